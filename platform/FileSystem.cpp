/*
 * Wraps the POSIX calls for making, reading, renaming and removing files and folders, and turns an
 * errno into an Error whose text carries the path. Paths go through QFile::encodeName on their way
 * to the system, and links are examined as links where a path is checked or removed. Immediate
 * removal descends folder by folder through open descriptors. Deferred removal puts a function on
 * a queue that one background thread empties, and callers can wait until that queue has been
 * worked off. The settle time is the other state shared between threads, held in an atomic.
 */
#include "FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

// Each level holds two descriptors open; this keeps a hostile tree far from the limit.
constexpr int kMaximumDepth = 128;

// 0 once `name` in `dir` is gone (or was never there), else the errno.
int removeEntry(int dir, const char *name, int depth)
{
    // A plain unlink comes first, so files and links are done in one call and a link goes without
    // its target being touched.
    if (::unlinkat(dir, name, 0) == 0 || errno == ENOENT)
        return 0;
    const int unlinkError = errno;
    // Unlinking a folder gives EISDIR on Linux and EPERM by POSIX. EPERM can also concern a file,
    // so the error is kept for the case where the entry proves not to be a folder.
    if (unlinkError != EISDIR && unlinkError != EPERM)
        return unlinkError;
    if (depth < kMaximumDepth) {
        // O_NOFOLLOW with O_DIRECTORY makes the open fail on a link, so the descent can't leave
        // the tree through one.
        const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            ::fchmod(fd, 0700);
            if (DIR *listing = ::fdopendir(fd)) {
                while (const dirent *entry = ::readdir(listing)) {
                    // The result of a child is not needed here: an entry that stays makes the
                    // rmdir below fail with ENOTEMPTY, and that is what the caller gets.
                    if (!FileSystem::isDotOrDotDot(entry->d_name))
                        removeEntry(fd, entry->d_name, depth + 1);
                }
                ::closedir(listing);
            } else {
                ::close(fd);
            }
        }
    }
    if (::unlinkat(dir, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
        return 0;
    // Not a folder after all: what refused the unlink is the reason.
    return errno == ENOTDIR ? unlinkError : errno;
}

} // namespace

namespace FileSystem {

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

Error systemError(const QString &path, int error)
{
    // Both texts go into one arg call, which fills the places in a single pass. A path that itself
    // contains "%2" is therefore left as it is.
    return Error(ErrorDomain, error, QStringLiteral("%1: %2").arg(path, errnoText(error)));
}

Error failure(const QString &text)
{
    // Code 0 marks a failure that has no errno behind it.
    return Error(ErrorDomain, 0, text);
}

QString joined(const QString &folder, const QString &name)
{
    // An empty folder gives an empty path, since "/name" would point into the root of the file
    // system.
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

QString cleanAbsolutePath(const QString &path)
{
    // Works on the text alone: "/a/../b" becomes "/b" even where "a" is a link, and the path need
    // not exist.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

FileStamp stampOf(const struct stat &status)
{
    return FileStamp { quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
        qint64(status.st_mtim.tv_sec), qint64(status.st_mtim.tv_nsec),
        qint64(status.st_ctim.tv_sec), qint64(status.st_ctim.tv_nsec) };
}

namespace {
std::atomic<qint64> g_settleMilliseconds { 2000 };
}

bool isSettled(const FileStamp &stamp, std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    // With 2000 ms and a clock at 10 s the limit is 8 s: a file stamped exactly 8 s is settled,
    // one a nanosecond later is not, nor is one stamped in the future.
    const auto limit = duration_cast<nanoseconds>(now.time_since_epoch())
        - milliseconds(g_settleMilliseconds.load());
    const auto at = [](qint64 seconds, qint64 nanoseconds) {
        return std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds);
    };
    // The change time has to be old as well, because a program can set the modification time back
    // but doing so moves the change time.
    return at(stamp.modifiedSeconds, stamp.modifiedNanoseconds) <= limit
        && at(stamp.changedSeconds, stamp.changedNanoseconds) <= limit;
}

void setSettleTime(std::chrono::milliseconds age)
{
    g_settleMilliseconds = age.count();
}

bool exists(const QString &path)
{
    struct stat status;
    // lstat makes a link count as existing even when its target is gone.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

std::optional<struct stat> linkStatus(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

Result<void> makeFolder(const QString &path, mode_t mode)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), mode) != 0)
        return systemError(path, errno);
    // mkdir filters the mode through the umask (0770 becomes 0750 under 022), so it is set again
    // explicitly.
    if (::chmod(native.constData(), mode) != 0) {
        // Saved first, because rmdir may overwrite errno.
        const int error = errno;
        ::rmdir(native.constData());
        return systemError(path, error);
    }
    if (::chown(native.constData(), ::getuid(), ::getgid()) != 0) {
        // Only root could give it away; it is ours already.
    }
    return {};
}

Result<QByteArray> readOwnFile(const QString &path, qint64 maximumSize)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a pipe; the check for a
    // regular file then refuses it.
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return systemError(path, errno);
    const auto fail = [&](int error) -> Result<QByteArray> {
        ::close(fd);
        return systemError(path, error);
    };
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return fail(errno);
    if (!S_ISREG(status.st_mode))
        return fail(EINVAL);
    if (status.st_uid != ::geteuid())
        return fail(EPERM);
    if (status.st_size > maximumSize)
        return fail(EFBIG);
    // The buffer has the size seen by fstat, which was held against the maximum, so a file that
    // grows meanwhile can't exceed it; the added bytes are not read.
    QByteArray data(qsizetype(status.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t got = ::read(fd, data.data() + done, size_t(data.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(errno);
        if (got == 0)
            break; // shorter than it was: what is there
        done += got;
    }
    data.truncate(done);
    ::close(fd);
    return data;
}

Result<void> createNewFile(const QString &path, mode_t mode, const QByteArray &contents)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL fails on any existing name, a link included. That failure returns before `fail`
    // exists, so a file that was already there is never unlinked.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return systemError(path, errno);
    // `open` is false once close was called: the descriptor number may by then belong to a file
    // another thread opened.
    const auto fail = [&](int error, bool open) -> Result<void> {
        if (open)
            ::close(fd);
        ::unlink(native.constData());
        return systemError(path, error);
    };
    if (::fchmod(fd, mode) != 0)
        return fail(errno, true);
    if (::fchown(fd, ::getuid(), ::getgid()) != 0) {
        // Only root could give it away; it is ours already.
    }
    for (qsizetype written = 0; written < contents.size();) {
        const ssize_t put
            = ::write(fd, contents.constData() + written, size_t(contents.size() - written));
        if (put < 0 && errno == EINTR)
            continue;
        // A write that returns 0 sets no errno, so EIO stands in for it.
        if (put <= 0)
            return fail(put < 0 ? errno : EIO, true);
        written += put;
    }
    // Closed here so that a late write error (network file systems) is seen.
    if (::close(fd) != 0 && errno != EINTR)
        return fail(errno, false);
    return {};
}

int renameNoReplaceAt(int fromFolder, const char *from, int toFolder, const char *to)
{
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return 0;
    // These errors can mean that the file system or kernel doesn't know the flag, which leads to
    // the check and plain rename below. Others, such as EEXIST, are final.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    struct stat status;
    if (::fstatat(toFolder, to, &status, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(fromFolder, from, toFolder, to) == 0 ? 0 : errno;
}

Result<void> renameNoReplace(const QString &from, const QString &to)
{
    const int error = renameNoReplaceAt(
        AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData());
    if (error == 0)
        return {};
    // The taken name is the one to report; any other failure may be either side's.
    return systemError(error == EEXIST ? to : from, error);
}

int removeTreeAt(int folder, const char *name)
{
    return removeEntry(folder, name, 0);
}

Result<void> removeTree(const QString &path)
{
    const int error = removeTreeAt(AT_FDCWD, QFile::encodeName(path).constData());
    if (error == 0)
        return {};
    return systemError(path, error);
}

Result<void> makeOwnerWritable(const QString &path)
{
    // A stack of paths takes the place of recursion, and each listing is closed before its entries
    // are visited, so depth costs no descriptors.
    QList<QByteArray> pending { QFile::encodeName(path) };
    while (!pending.isEmpty()) {
        const QByteArray current = pending.takeLast();
        struct stat status;
        if (::lstat(current.constData(), &status) != 0)
            return systemError(QFile::decodeName(current), errno);
        // chmod follows links and would change a file that may lie outside the tree.
        if (S_ISLNK(status.st_mode))
            continue;
        // Bits are only added: a file of 0444 becomes 0644, a folder of 0555 becomes 0755. A
        // folder also needs read and search permission for the listing and the lstat of its
        // entries, so its chmod comes before opendir.
        const mode_t wanted
            = status.st_mode | S_IWUSR | (S_ISDIR(status.st_mode) ? S_IRUSR | S_IXUSR : 0);
        if ((status.st_mode & 07777) != (wanted & 07777)
            && ::chmod(current.constData(), wanted & 07777) != 0)
            return systemError(QFile::decodeName(current), errno);
        if (!S_ISDIR(status.st_mode))
            continue;
        DIR *directory = ::opendir(current.constData());
        if (!directory)
            return systemError(QFile::decodeName(current), errno);
        while (const dirent *entry = ::readdir(directory)) {
            if (!isDotOrDotDot(entry->d_name))
                pending.append(current + '/' + entry->d_name);
        }
        ::closedir(directory);
    }
    return {};
}

namespace {

// The one thread of removeTreeLater, started on first use and joined at the process's end
// after the tree under way (the rest is dropped).
class Remover
{
public:
    ~Remover()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_queue.clear();
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void add(std::function<void()> removal)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(removal));
            ++m_pending;
            // Decided under the mutex, so two first callers can't both start a thread.
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
        }
        m_wake.notify_all();
    }

    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_pending == 0; });
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // The condition is tested under the mutex before sleeping, so an add that came earlier
            // is not missed.
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            const std::function<void()> removal = std::move(m_queue.front());
            m_queue.pop_front();
            // Runs unlocked so that add doesn't block during a long removal, and a removal may
            // itself queue another.
            lock.unlock();
            removal();
            lock.lock();
            if (--m_pending == 0)
                m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    // Counts the queued removals and the one under way. An empty queue alone would let wait return
    // while the last tree is still being removed, and a removal that called wait would wait for
    // itself.
    int m_pending = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

Remover &remover()
{
    // Built on first use, which the language makes thread-safe, and destroyed at exit, where the
    // destructor joins the thread.
    static Remover instance;
    return instance;
}

} // namespace

void removeTreeLater(const QString &path)
{
    if (!path.isEmpty())
        remover().add([path] { (void)FileSystem::removeTree(path); });
}

void removeLater(std::function<void()> removal)
{
    // Calling an empty function would throw on the thread, where nothing catches it.
    if (removal)
        remover().add(std::move(removal));
}

void waitForRemovals()
{
    remover().wait();
}

} // namespace FileSystem

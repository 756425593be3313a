#include "FileCopy.h"

#include "FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Permissions and the sticky bit travel with a copy; set-ID bits would hand the copier's
// identity to whatever the copied file runs, so they never do.
constexpr mode_t kCopiedModeBits = 01777;
// Each level holds two descriptors open; this keeps a hostile tree far from the limit.
constexpr int kMaximumDepth = 128;
constexpr size_t kBufferSize = 256 * 1024;
// copy_file_range moves at most this much per call on some kernels.
constexpr size_t kMaximumRangeChunk = size_t(1) << 30;

class UniqueFd
{
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) { }
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes now so that a late write error (network file systems) is seen.
    bool close()
    {
        const int fd = release();
        return fd < 0 || ::close(fd) == 0 || errno == EINTR;
    }

private:
    int m_fd;
};

struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// A listing of the open folder `fd`, which stays open and the caller's; null on failure.
UniqueDir listingOf(int fd)
{
    const int listed = ::dup(fd);
    if (listed < 0)
        return UniqueDir(nullptr);
    UniqueDir listing(::fdopendir(listed));
    if (!listing)
        ::close(listed);
    return listing;
}

Error specialFileError(const QString &path)
{
    return FileSystem::failure(
        QStringLiteral("%1: a named pipe, socket or device, which cannot be copied").arg(path));
}

// The kind of a listed entry whose listing did not say (DT_FIFO for anything no copy
// carries); 0 with errno set when it cannot be looked at.
unsigned char entryType(int folder, const char *name, unsigned char listed)
{
    if (listed != DT_UNKNOWN)
        return listed;
    struct stat status;
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    return S_ISREG(status.st_mode) ? DT_REG
        : S_ISDIR(status.st_mode)  ? DT_DIR
        : S_ISLNK(status.st_mode)  ? DT_LNK
                                   : DT_FIFO;
}

bool isUnsupportedError(int error)
{
    return error == EOPNOTSUPP || error == ENOTTY || error == EXDEV || error == EINVAL
        || error == ENOSYS || error == EPERM || error == EBADF || error == ETXTBSY;
}

// File times come from a clock that moves in ticks of some milliseconds: a file written
// again in the tick of the copy that made `b` would keep its time. Only a file last
// changed well before that copy (which set the change time of b's entry) is trusted.
constexpr qint64 kTrustedAgeSeconds = 1;

bool sameStatus(const struct stat &a, const struct stat &b)
{
    if ((a.st_mode & S_IFMT) != (b.st_mode & S_IFMT)
        || (a.st_mode & kCopiedModeBits) != (b.st_mode & kCopiedModeBits)
        || a.st_mtim.tv_sec != b.st_mtim.tv_sec || a.st_mtim.tv_nsec != b.st_mtim.tv_nsec)
        return false;
    if (S_ISDIR(a.st_mode))
        return true;
    return a.st_size == b.st_size && a.st_mtim.tv_sec + kTrustedAgeSeconds < b.st_ctim.tv_sec;
}

// One copy of one tree. Remembers which kernel shortcuts the two file systems refused so
// each is tried once per tree, not once per file.
class TreeCopier
{
public:
    TreeCopier(
        std::string sourceRoot, std::string destinationRoot, FileCopy::Sharing *sharing = nullptr)
        : m_sourcePath(std::move(sourceRoot)), m_destinationPath(std::move(destinationRoot)),
          m_tryReflink(!sharing || !sharing->reflinkRefused()), m_sharing(sharing)
    {
    }

    // With `counterpartParent`, the folder of the previous version that holds the entry's
    // namesake (see FileCopy::copyTreeTakingUnchanged).
    bool copyEntry(int sourceDir, const char *sourceName, int destinationDir,
        const char *destinationName, unsigned char type, int depth, int counterpartParent = -1);
    // `counterpart`: the previous version's copy of the folder, or -1.
    bool copyDirectory(int sourceDir, const char *sourceName, int destinationDir,
        const char *destinationName, int depth, int counterpart = -1);
    // copyDirectory onto the folder destinationDir/name, a reused one of ours (see
    // isReusableFolder): entries already right stay, others go and are made anew.
    bool updateDirectory(int sourceDir, const char *sourceName, int destinationDir,
        const char *destinationName, int depth, int counterpart, const struct stat &existing);
    // A folder of ours alone, on the reused tree's device.
    bool isReusableFolder(const struct stat &status) const;
    // The device the reused tree lies on; a folder elsewhere is not reused.
    void setReuseDevice(dev_t device) { m_reuseDevice = device; }
    // The bytes of `in` (`size` of them as fstat saw it) appended to `out`.
    bool copyData(int in, int out, off_t size);
    const Error &error() const { return m_error; }

private:
    // Calls each(listing fd, name, listed type) for every entry of the open folder, which
    // the listing takes over; false once one call is.
    template<typename Each> bool eachEntry(UniqueFd &folder, const Each &each);
    // The folder's own permission bits and times, from the source's `status`.
    bool finishFolder(int out, const struct stat &status);
    // The source folder opened, with its status, or -1 once failed (too deep included).
    int openSourceFolder(int sourceDir, const char *name, int depth, struct stat &status);
    bool copyRegularFile(
        int sourceDir, const char *sourceName, int destinationDir, const char *destinationName);
    // `existing`: what a reused folder holds under that name, else null.
    bool takeOrCopyFile(int sourceDir, int counterpartParent, int destinationDir, const char *name,
        const struct stat *existing = nullptr);
    bool updateEntry(int sourceDir, int destinationDir, const char *name, unsigned char type,
        int depth, int counterpartParent);
    bool copySymbolicLink(
        int sourceDir, const char *sourceName, int destinationDir, const char *destinationName);

    bool fail(const std::string &path, int error);
    bool failSpecialFile();
    bool failSource(int error) { return fail(m_sourcePath, error); }
    bool failDestination(int error) { return fail(m_destinationPath, error); }

    // The paths of the entry being copied, kept for error messages only.
    std::string m_sourcePath;
    std::string m_destinationPath;
    bool m_tryReflink = true;
    bool m_tryCopyRange = true;
    FileCopy::Sharing *m_sharing = nullptr;
    dev_t m_reuseDevice = 0;
    std::unique_ptr<char[]> m_buffer;
    Error m_error;
};

bool TreeCopier::fail(const std::string &path, int error)
{
    m_error = FileSystem::systemError(QFile::decodeName(path.c_str()), error);
    return false;
}

bool TreeCopier::failSpecialFile()
{
    m_error = specialFileError(QFile::decodeName(m_sourcePath.c_str()));
    return false;
}

// Appends "/name" to a path for the time of one entry's copy.
class PathComponent
{
public:
    PathComponent(std::string &path, const char *name) : m_path(path), m_length(path.size())
    {
        m_path.append(1, '/').append(name);
    }
    ~PathComponent() { m_path.resize(m_length); }

private:
    std::string &m_path;
    size_t m_length;
};

bool TreeCopier::copyEntry(int sourceDir, const char *sourceName, int destinationDir,
    const char *destinationName, unsigned char type, int depth, int counterpartParent)
{
    PathComponent source(m_sourcePath, sourceName);
    PathComponent destination(m_destinationPath, destinationName);
    type = entryType(sourceDir, sourceName, type);
    if (type == 0)
        return failSource(errno);
    switch (type) {
    case DT_REG:
        return counterpartParent >= 0
            ? takeOrCopyFile(sourceDir, counterpartParent, destinationDir, sourceName)
            : copyRegularFile(sourceDir, sourceName, destinationDir, destinationName);
    case DT_DIR: {
        // A link in the previous version is not its folder: nothing is taken through it.
        const UniqueFd counterpart(counterpartParent >= 0 ? ::openat(counterpartParent, sourceName,
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                                          : -1);
        return copyDirectory(
            sourceDir, sourceName, destinationDir, destinationName, depth, counterpart.get());
    }
    case DT_LNK:
        return copySymbolicLink(sourceDir, sourceName, destinationDir, destinationName);
    default:
        // A copy that left it out would pass for a whole one.
        return failSpecialFile();
    }
}

bool TreeCopier::takeOrCopyFile(int sourceDir, int counterpartParent, int destinationDir,
    const char *name, const struct stat *existing)
{
    struct stat current, previous;
    const bool same = counterpartParent >= 0
        && ::fstatat(sourceDir, name, &current, AT_SYMLINK_NOFOLLOW) == 0
        && ::fstatat(counterpartParent, name, &previous, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(current.st_mode) && sameStatus(current, previous);
    static const uid_t owner = ::geteuid();
    if (existing) {
        // A reused entry that is the previous version's own file is what a hard link would
        // make: it stays. Its two names are that version's and this one's, nothing else's.
        if (same && m_sharing && m_sharing->mayHardLink() && S_ISREG(existing->st_mode)
            && existing->st_ino == previous.st_ino && existing->st_dev == previous.st_dev
            && previous.st_nlink == 2 && previous.st_uid == owner
            && (previous.st_mode & (S_ISUID | S_ISGID)) == 0)
            return true;
        // Never written in place: the file may be the live version's too.
        if (const int error = FileSystem::removeTreeAt(destinationDir, name); error != 0)
            return failDestination(error);
    }
    if (!same)
        return copyRegularFile(sourceDir, name, destinationDir, name);
    // The previous version's file serves: reflinked while the file system makes reflinks
    // (the copy below tries one), else hard-linked where allowed. Only a file nothing else
    // names: linking one that has other names would tie the copy to them. Set-ID bits,
    // which a copy drops, would stay on a link.
    if (m_tryReflink)
        return copyRegularFile(counterpartParent, name, destinationDir, name);
    if (m_sharing && m_sharing->mayHardLink() && previous.st_nlink == 1 && previous.st_uid == owner
        && (previous.st_mode & (S_ISUID | S_ISGID)) == 0
        && ::linkat(counterpartParent, name, destinationDir, name, 0) == 0)
        return true;
    return copyRegularFile(sourceDir, name, destinationDir, name);
}

bool TreeCopier::copyRegularFile(
    int sourceDir, const char *sourceName, int destinationDir, const char *destinationName)
{
    // O_NONBLOCK: should the entry have become a pipe since it was listed, opening it must
    // not wait for a writer.
    UniqueFd in(::openat(sourceDir, sourceName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!in.isValid())
        return failSource(errno);
    struct stat status;
    if (::fstat(in.get(), &status) != 0)
        return failSource(errno);
    if (!S_ISREG(status.st_mode))
        return failSpecialFile();
    const mode_t mode = status.st_mode & kCopiedModeBits;
    UniqueFd out(::openat(destinationDir, destinationName,
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0700));
    if (!out.isValid())
        return failDestination(errno);
    if (status.st_size > 0 && !copyData(in.get(), out.get(), status.st_size))
        return false;
    const struct timespec times[2] = { status.st_atim, status.st_mtim };
    if (::fchmod(out.get(), mode) != 0 || ::futimens(out.get(), times) != 0 || !out.close())
        return failDestination(errno);
    return true;
}

bool TreeCopier::copyData(int in, int out, off_t size)
{
    if (m_tryReflink) {
        if (::ioctl(out, FICLONE, in) == 0)
            return true;
        if (!isUnsupportedError(errno))
            return failDestination(errno);
        m_tryReflink = false;
        if (m_sharing)
            m_sharing->refuseReflink();
    }
    off_t remaining = size;
    while (m_tryCopyRange && remaining > 0) {
        const size_t chunk = size_t(std::min<off_t>(remaining, off_t(kMaximumRangeChunk)));
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
        if (copied > 0) {
            remaining -= copied;
        } else if (copied == 0) {
            return true; // the file was shortened while we copied it
        } else if (errno == EINTR) {
            continue;
        } else if (remaining == size && isUnsupportedError(errno)) {
            m_tryCopyRange = false;
        } else {
            return failDestination(errno);
        }
    }
    if (remaining == 0)
        return true;
    if (!m_buffer)
        m_buffer = std::make_unique<char[]>(kBufferSize);
    for (;;) {
        const ssize_t got = ::read(in, m_buffer.get(), kBufferSize);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failSource(errno);
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out, m_buffer.get() + written, size_t(got - written));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return failDestination(errno);
            }
            written += put;
        }
    }
}

bool TreeCopier::copySymbolicLink(
    int sourceDir, const char *sourceName, int destinationDir, const char *destinationName)
{
    std::array<char, PATH_MAX + 1> target;
    const ssize_t length = ::readlinkat(sourceDir, sourceName, target.data(), target.size());
    if (length < 0)
        return failSource(errno);
    if (size_t(length) >= target.size())
        return failSource(ENAMETOOLONG);
    target[size_t(length)] = '\0';
    if (::symlinkat(target.data(), destinationDir, destinationName) != 0)
        return failDestination(errno);
    struct stat status;
    if (::fstatat(sourceDir, sourceName, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return failSource(errno);
    const struct timespec times[2] = { status.st_atim, status.st_mtim };
    if (::utimensat(destinationDir, destinationName, times, AT_SYMLINK_NOFOLLOW) != 0)
        return failDestination(errno);
    return true;
}

int TreeCopier::openSourceFolder(int sourceDir, const char *name, int depth, struct stat &status)
{
    if (depth >= kMaximumDepth) {
        failSource(ELOOP);
        return -1;
    }
    UniqueFd in(::openat(sourceDir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.isValid() || ::fstat(in.get(), &status) != 0) {
        failSource(errno);
        return -1;
    }
    return in.release();
}

bool TreeCopier::copyDirectory(int sourceDir, const char *sourceName, int destinationDir,
    const char *destinationName, int depth, int counterpart)
{
    struct stat status;
    UniqueFd in(openSourceFolder(sourceDir, sourceName, depth, status));
    if (!in.isValid())
        return false;
    // Owner-only until filled: nobody else sees a half-made folder, and a read-only source
    // folder still takes its entries.
    if (::mkdirat(destinationDir, destinationName, 0700) != 0)
        return failDestination(errno);
    UniqueFd out(
        ::openat(destinationDir, destinationName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!out.isValid())
        return failDestination(errno);
    return eachEntry(in, [&](int listed, const char *entryName, unsigned char type) {
        return copyEntry(listed, entryName, out.get(), entryName, type, depth + 1, counterpart);
    }) && finishFolder(out.get(), status);
}

template<typename Each> bool TreeCopier::eachEntry(UniqueFd &folder, const Each &each)
{
    UniqueDir listing(::fdopendir(folder.get()));
    if (!listing)
        return failSource(errno);
    const int listed = folder.release();
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(listing.get());
        if (!entry) {
            if (errno != 0)
                return failSource(errno);
            return true;
        }
        if (!FileSystem::isDotOrDotDot(entry->d_name)
            && !each(listed, entry->d_name, entry->d_type))
            return false;
    }
}

bool TreeCopier::finishFolder(int out, const struct stat &status)
{
    // Last: adding the entries has just changed the folder's own times.
    const struct timespec times[2] = { status.st_atim, status.st_mtim };
    if (::fchmod(out, status.st_mode & kCopiedModeBits) != 0 || ::futimens(out, times) != 0)
        return failDestination(errno);
    return true;
}

bool TreeCopier::isReusableFolder(const struct stat &status) const
{
    // Ours alone: a folder someone else owns or may write to could change under the walk.
    static const uid_t owner = ::geteuid();
    return S_ISDIR(status.st_mode) && status.st_uid == owner && status.st_dev == m_reuseDevice
        && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool TreeCopier::updateEntry(int sourceDir, int destinationDir, const char *name,
    unsigned char type, int depth, int counterpartParent)
{
    {
        PathComponent source(m_sourcePath, name);
        PathComponent destination(m_destinationPath, name);
        struct stat existing;
        if (::fstatat(destinationDir, name, &existing, AT_SYMLINK_NOFOLLOW) != 0)
            return failDestination(errno);
        type = entryType(sourceDir, name, type);
        if (type == 0)
            return failSource(errno);
        if (type == DT_REG)
            return takeOrCopyFile(sourceDir, counterpartParent, destinationDir, name, &existing);
        if (type == DT_DIR && isReusableFolder(existing)) {
            const UniqueFd counterpart(counterpartParent >= 0 ? ::openat(counterpartParent, name,
                                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                                              : -1);
            return updateDirectory(
                sourceDir, name, destinationDir, name, depth, counterpart.get(), existing);
        }
        if (const int error = FileSystem::removeTreeAt(destinationDir, name); error != 0)
            return failDestination(error);
    }
    return copyEntry(sourceDir, name, destinationDir, name, type, depth, counterpartParent);
}

bool TreeCopier::updateDirectory(int sourceDir, const char *sourceName, int destinationDir,
    const char *destinationName, int depth, int counterpart, const struct stat &existing)
{
    struct stat status;
    UniqueFd in(openSourceFolder(sourceDir, sourceName, depth, status));
    if (!in.isValid())
        return false;
    UniqueFd out(
        ::openat(destinationDir, destinationName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened;
    if (!out.isValid() || ::fstat(out.get(), &opened) != 0)
        return failDestination(errno);
    // The folder looked at is the one opened.
    if (opened.st_ino != existing.st_ino || opened.st_dev != existing.st_dev)
        return failDestination(ESTALE);
    if ((opened.st_mode & S_IRWXU) != S_IRWXU && ::fchmod(out.get(), S_IRWXU) != 0)
        return failDestination(errno);

    // What the folder holds now; whatever the source lacks goes once it is filled.
    std::vector<std::string> held;
    {
        UniqueDir listing = listingOf(out.get());
        if (!listing)
            return failDestination(errno);
        while (const dirent *entry = ::readdir(listing.get())) {
            if (!FileSystem::isDotOrDotDot(entry->d_name))
                held.emplace_back(entry->d_name);
        }
    }
    std::sort(held.begin(), held.end());
    std::vector<char> wanted(held.size(), 0);

    const bool filled = eachEntry(in, [&](int listed, const char *entryName, unsigned char type) {
        const auto found = std::lower_bound(held.begin(), held.end(), entryName,
            [](const std::string &a, const char *b) { return std::strcmp(a.c_str(), b) < 0; });
        if (found == held.end() || *found != entryName)
            return copyEntry(listed, entryName, out.get(), entryName, type, depth + 1, counterpart);
        wanted[size_t(found - held.begin())] = 1;
        return updateEntry(listed, out.get(), entryName, type, depth + 1, counterpart);
    });
    if (!filled)
        return false;
    for (size_t i = 0; i < held.size(); ++i) {
        if (wanted[i])
            continue;
        if (const int error = FileSystem::removeTreeAt(out.get(), held[i].c_str()); error != 0) {
            PathComponent extra(m_destinationPath, held[i].c_str());
            return failDestination(error);
        }
    }
    return finishFolder(out.get(), status);
}

} // namespace

namespace FileCopy {

namespace {

Result<void> copyTreeWith(const QString &source, const QString &destination,
    FileCopy::Sharing *sharing, const QString &previous = {}, const QString &reusable = {})
{
    const QFileInfo sourceInfo(source);
    const QFileInfo destinationInfo(destination);
    const QByteArray sourceName = QFile::encodeName(sourceInfo.fileName());
    const QByteArray destinationName = QFile::encodeName(destinationInfo.fileName());
    const QByteArray sourceParent = QFile::encodeName(sourceInfo.absolutePath());
    const QByteArray destinationParent = QFile::encodeName(destinationInfo.absolutePath());

    const auto failWith
        = [](const QString &path, int code) { return FileSystem::systemError(path, code); };
    if (sourceName.isEmpty() || sourceName == "." || sourceName == "..")
        return failWith(source, EINVAL);
    if (destinationName.isEmpty() || destinationName == "." || destinationName == "..")
        return failWith(destination, EINVAL);

    UniqueFd sourceDir(::open(sourceParent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!sourceDir.isValid())
        return failWith(source, errno);
    UniqueFd destinationDir(
        ::open(destinationParent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!destinationDir.isValid())
        return failWith(destination, errno);
    struct stat status;
    if (::fstatat(sourceDir.get(), sourceName.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return failWith(source, errno);
    const unsigned char type = S_ISREG(status.st_mode) ? DT_REG
        : S_ISDIR(status.st_mode)                      ? DT_DIR
        : S_ISLNK(status.st_mode)                      ? DT_LNK
                                                       : DT_UNKNOWN;
    if (type == DT_UNKNOWN)
        return specialFileError(source);
    if (::faccessat(destinationDir.get(), destinationName.constData(), F_OK, AT_SYMLINK_NOFOLLOW)
        == 0)
        return failWith(destination, EEXIST);

    TreeCopier copier(sourceParent.toStdString(), destinationParent.toStdString(), sharing);
    // A previous version that is missing or not a folder has nothing to take.
    const UniqueFd counterpart(previous.isEmpty() || type != DT_DIR
            ? -1
            : ::open(QFile::encodeName(previous).constData(),
                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A reusable folder is moved into place, then brought in line with the source.
    struct stat held;
    bool reused = false;
    if (!reusable.isEmpty() && type == DT_DIR && ::fstat(destinationDir.get(), &status) == 0) {
        const QFileInfo reusableInfo(reusable);
        const QByteArray reusableName = QFile::encodeName(reusableInfo.fileName());
        const UniqueFd reusableParent(::open(
            QFile::encodeName(reusableInfo.absolutePath()), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        copier.setReuseDevice(status.st_dev);
        reused = reusableParent.isValid()
            && ::fstatat(reusableParent.get(), reusableName.constData(), &held, AT_SYMLINK_NOFOLLOW)
                == 0
            && copier.isReusableFolder(held)
            && FileSystem::renameNoReplaceAt(reusableParent.get(), reusableName.constData(),
                   destinationDir.get(), destinationName.constData())
                == 0;
    }
    const bool ok = reused
        ? copier.updateDirectory(sourceDir.get(), sourceName.constData(), destinationDir.get(),
            destinationName.constData(), 0, counterpart.get(), held)
        : counterpart.isValid() ? copier.copyDirectory(sourceDir.get(), sourceName.constData(),
              destinationDir.get(), destinationName.constData(), 0, counterpart.get())
                                : copier.copyEntry(sourceDir.get(), sourceName.constData(),
                                    destinationDir.get(), destinationName.constData(), type, 0);
    if (!ok) {
        // The destination did not exist before, so everything there is this call's.
        FileSystem::removeTreeAt(destinationDir.get(), destinationName.constData());
        return copier.error();
    }
    return {};
}

std::optional<std::string> linkTarget(int folder, const char *name)
{
    std::array<char, PATH_MAX + 1> target;
    const ssize_t length = ::readlinkat(folder, name, target.data(), target.size());
    if (length < 0 || size_t(length) >= target.size())
        return std::nullopt;
    return std::string(target.data(), size_t(length));
}

// Both are open folders whose own status matched.
bool sameFolder(int a, int b, int depth)
{
    if (depth >= kMaximumDepth)
        return false;
    UniqueDir listing = listingOf(a);
    if (!listing)
        return false;
    qsizetype entries = 0;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(listing.get());
        if (!entry) {
            if (errno != 0)
                return false;
            break;
        }
        const char *name = entry->d_name;
        if (FileSystem::isDotOrDotDot(name))
            continue;
        ++entries;
        struct stat left, right;
        if (::fstatat(a, name, &left, AT_SYMLINK_NOFOLLOW) != 0
            || ::fstatat(b, name, &right, AT_SYMLINK_NOFOLLOW) != 0 || !sameStatus(left, right))
            return false;
        if (S_ISLNK(left.st_mode)) {
            const std::optional<std::string> target = linkTarget(a, name);
            if (!target || target != linkTarget(b, name))
                return false;
        } else if (S_ISDIR(left.st_mode)) {
            UniqueFd innerA(::openat(a, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            UniqueFd innerB(::openat(b, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!innerA.isValid() || !innerB.isValid()
                || !sameFolder(innerA.get(), innerB.get(), depth + 1))
                return false;
        } else if (!S_ISREG(left.st_mode)) {
            return false; // no copy carries it
        }
    }
    // Every entry of `a` is in `b`; `b` holds nothing more when it has as many.
    UniqueDir other = listingOf(b);
    if (!other)
        return false;
    qsizetype otherEntries = 0;
    while (const dirent *entry = ::readdir(other.get())) {
        if (!FileSystem::isDotOrDotDot(entry->d_name))
            ++otherEntries;
    }
    return otherEntries == entries;
}

} // namespace

Result<void> copyTree(const QString &source, const QString &destination)
{
    return copyTreeWith(source, destination, nullptr);
}

Result<void> copyTreeTakingUnchanged(const QString &source, const QString &previous,
    const QString &destination, Sharing &sharing, const QString &reusable)
{
    return copyTreeWith(source, destination, &sharing, previous, reusable);
}

bool sameTree(const QString &a, const QString &b)
{
    UniqueFd left(
        ::open(QFile::encodeName(a).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    UniqueFd right(
        ::open(QFile::encodeName(b).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat leftStatus, rightStatus;
    return left.isValid() && right.isValid() && ::fstat(left.get(), &leftStatus) == 0
        && ::fstat(right.get(), &rightStatus) == 0 && sameStatus(leftStatus, rightStatus)
        && sameFolder(left.get(), right.get(), 0);
}

namespace {

bool isInside(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

} // namespace

QList<LinkOut> linksLeavingTree(const QString &root)
{
    QList<LinkOut> found;
    const QString lexicalRoot = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const QString canonicalRoot = QFileInfo(lexicalRoot).canonicalFilePath();
    const auto check = [&](const QString &path) {
        const QByteArray native = QFile::encodeName(path);
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(native.constData(), buffer, sizeof buffer - 1);
        if (length < 0)
            return;
        const QString written = QFile::decodeName(QByteArray(buffer, int(length)));
        // Spelled out: absolute, or climbing out past the root.
        bool out = written.startsWith(QLatin1Char('/'))
            || !isInside(
                QDir::cleanPath(QFileInfo(path).absolutePath() + QLatin1Char('/') + written),
                lexicalRoot);
        // Through other links: where the kernel would end up.
        if (!out) {
            const QString resolved = QFileInfo(path).canonicalFilePath();
            out = !resolved.isEmpty() && !canonicalRoot.isEmpty()
                && !isInside(resolved, canonicalRoot);
        }
        if (out)
            found.append({ path, written });
    };
    struct stat status;
    if (::lstat(QFile::encodeName(lexicalRoot).constData(), &status) != 0)
        return found;
    if (S_ISLNK(status.st_mode)) {
        check(lexicalRoot);
        return found;
    }
    if (!S_ISDIR(status.st_mode))
        return found;
    QList<QString> pending { lexicalRoot };
    while (!pending.isEmpty()) {
        const QString folder = pending.takeLast();
        const QByteArray native = QFile::encodeName(folder);
        DIR *directory = ::opendir(native.constData());
        if (!directory)
            continue;
        while (const dirent *entry = ::readdir(directory)) {
            if (FileSystem::isDotOrDotDot(entry->d_name))
                continue;
            const QString child = folder + QLatin1Char('/') + QFile::decodeName(entry->d_name);
            if (::fstatat(::dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISLNK(status.st_mode))
                check(child);
            else if (S_ISDIR(status.st_mode))
                pending.append(child);
        }
        ::closedir(directory);
    }
    return found;
}

} // namespace FileCopy

// Beside the tree copy, whose byte mover it shares.
Result<void> FileSystem::copyIntoNewFile(
    const QString &source, const QString &destination, mode_t mode)
{
    UniqueFd in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (!in.isValid())
        return systemError(source, errno);
    struct stat status;
    if (::fstat(in.get(), &status) != 0)
        return systemError(source, errno);
    const QByteArray target = QFile::encodeName(destination);
    UniqueFd out(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!out.isValid())
        return systemError(destination, errno);
    TreeCopier copier(QFile::encodeName(source).toStdString(), target.toStdString());
    const auto failed = [&](const Error &error) {
        out.close();
        ::unlink(target.constData());
        return error;
    };
    if (status.st_size > 0 && !copier.copyData(in.get(), out.get(), status.st_size))
        return failed(copier.error());
    // Ours, not a set-group-ID folder's group; only root could make it anyone else's.
    if (::fchmod(out.get(), mode) != 0
        || (::fchown(out.get(), ::getuid(), ::getgid()) != 0 && errno != EPERM))
        return failed(systemError(destination, errno));
    if (!out.close()) {
        const int code = errno;
        ::unlink(target.constData());
        return systemError(destination, code);
    }
    return {};
}

#include "SafeSave.h"

#include "FileSystem.h"
#include "LocalizedStrings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Layout of a staging folder ".<name>.saving-XXXXXX" beside the destination:
//   destination   the destination's full name (the folder's own name may be cut short)
//   new/<name>    the new version as the writer made it
//   complete      present once the writer succeeded
//   previous      the old version, only while the fallback moves it aside
//   reuse/<name>  a tree an earlier save replaced, set aside for the writer to build from
// While a save runs, the staging folder is flock()ed, so recovery leaves it alone. A
// staging folder kept for the next save (writeReusing) stays locked while it is kept, and
// holds the replaced version at new/<name> without "complete": should the process stop,
// the next recovery removes it, and never takes it for a new version.

namespace {

constexpr int kPrefixBytes = 100; // keeps the staging folder's name within NAME_MAX

SafeSave::FaultHook &faultHook()
{
    static SafeSave::FaultHook hook;
    return hook;
}

// True (with errno set) when a test asks this step to fail.
bool injectedFault(SafeSave::Step step)
{
    if (!faultHook())
        return false;
    const int error = faultHook()(step);
    if (error == 0)
        return false;
    errno = error;
    return true;
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

bool exists(const QByteArray &path)
{
    return FileSystem::exists(QFile::decodeName(path));
}

void removeTree(const QByteArray &path)
{
    // Best effort: what is left is cleared by the next recovery.
    (void)FileSystem::removeTree(QFile::decodeName(path));
}

// Removes a staging folder, its name file last: a save or a recovery stopped part way
// through then leaves a folder that still names its destination, which the next recovery
// clears. (Removed in any order, a folder that had lost its name file first was no longer
// known for ours and stayed for good.)
void removeStaging(const QByteArray &staging)
{
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(fs::path(staging.toStdString()), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().filename() != "destination")
            entries.push_back(it->path());
    }
    for (const fs::path &entry : entries)
        removeTree(QByteArray::fromStdString(entry.string()));
    if (injectedFault(SafeSave::Step::ClearStaging))
        return;
    ::unlink((staging + "/destination").constData());
    ::rmdir(staging.constData());
}

QByteArray stagingPrefix(const QByteArray &name)
{
    return '.' + name.left(kPrefixBytes) + ".saving-";
}

bool renameExchange(const QByteArray &from, const QByteArray &to)
{
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0;
}

bool renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    errno = FileSystem::renameNoReplaceAt(AT_FDCWD, from.constData(), AT_FDCWD, to.constData());
    return errno == 0;
}

bool exchangeRefused(int error)
{
    // NFS, FUSE, 9p and older kernels do not offer the exchange.
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

Error saveError(const QString &destination, const QString &suggestion, int code)
{
    const QString name = QFileInfo(destination).fileName();
    return Error(QStringLiteral("TWBSafeSaveErrorDomain"), code,
        TWBLocalizedFormat(QStringLiteral("“%1” could not be saved."), name), suggestion);
}

// A step that failed with errno `code`: `format`'s %1 is the system's reason.
Error stepError(const QString &destination, const QString &format, int code)
{
    return saveError(
        destination, TWBLocalizedString(format).arg(FileSystem::errnoText(code)), code);
}

// Holds the staging folder's lock for the duration of a save.
class StagingLock
{
public:
    explicit StagingLock(const QByteArray &path)
        : m_fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
        if (m_fd >= 0)
            m_locked = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
    }
    // Takes over the descriptor of a lock already held.
    explicit StagingLock(int heldFd) : m_fd(heldFd), m_locked(heldFd >= 0) { }
    ~StagingLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StagingLock(const StagingLock &) = delete;
    StagingLock &operator=(const StagingLock &) = delete;

    // False when another process holds the folder (a save running there).
    bool isHeld() const { return m_fd >= 0 && m_locked; }
    // The descriptor holding the lock, now the caller's to close.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
    bool m_locked = false;
};

bool writeWholeFile(const QByteArray &path, const QByteArray &contents)
{
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

QByteArray readWholeFile(const QByteArray &path)
{
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool isEmptyFolder(const QByteArray &path)
{
    std::error_code ec;
    return fs::is_empty(fs::path(path.toStdString()), ec) && !ec;
}

// A staging folder that holds nothing but empty "destination" and "complete" files: a save
// stopped between creating the name file and writing the name into it, or a removal by an
// earlier version that took the name file first.
bool holdsOnlyEmptyMarkers(const QByteArray &staging)
{
    std::error_code ec;
    bool markers = true;
    for (fs::directory_iterator it(fs::path(staging.toStdString()), ec), end;
         markers && !ec && it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        markers = (name == "destination" || name == "complete")
            && fs::is_regular_file(it->symlink_status(ec)) && !ec
            && fs::file_size(it->path(), ec) == 0 && !ec;
    }
    return !ec && markers;
}

// The destination a save replaces: the item a link points at, so the link itself stays.
QString resolvedDestination(const QString &destination)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(destination).absoluteFilePath()));
    if (info.isSymLink() && info.exists())
        return info.canonicalFilePath();
    return info.absoluteFilePath();
}

// The new version takes the old one's permission bits, so a private file stays private.
void keepPermissions(const QByteArray &oldPath, const QByteArray &newPath)
{
    struct stat oldStat, newStat;
    if (::lstat(oldPath.constData(), &oldStat) != 0 || ::lstat(newPath.constData(), &newStat) != 0)
        return;
    if ((oldStat.st_mode & S_IFMT) != (newStat.st_mode & S_IFMT) || S_ISLNK(oldStat.st_mode))
        return;
    ::chmod(newPath.constData(), oldStat.st_mode & 07777);
}

} // namespace

namespace SafeSave {

void setFaultHook(FaultHook hook)
{
    faultHook() = std::move(hook);
}

Result<void> writeStaged(const QString &destinationPath, const ReusingWriteFunction &write,
    Leftover *leftover, bool reuse);

Result<void> writeSafely(
    const QString &destinationPath, const WriteFunction &write, Leftover *leftover)
{
    return writeStaged(
        destinationPath, [&](const QString &path, const QString &) { return write(path); },
        leftover, false);
}

Result<void> writeReusing(
    const QString &destination, const ReusingWriteFunction &write, Leftover &kept)
{
    return writeStaged(destination, write, &kept, true);
}

Result<void> writeStaged(const QString &destinationPath, const ReusingWriteFunction &write,
    Leftover *leftover, bool reuse)
{
    // The name as given: "x/." or "x/" must not turn into a save over the folder x.
    const QString givenName = destinationPath.section(QLatin1Char('/'), -1);
    const QString destination = resolvedDestination(destinationPath);
    const QFileInfo destinationInfo(destination);
    const QString name = destinationInfo.fileName();
    if (givenName.isEmpty() || givenName == QLatin1String(".") || givenName == QLatin1String("..")
        || name.isEmpty()) {
        return saveError(destination,
            TWBLocalizedString(QStringLiteral("The location is not a valid file name.")), EINVAL);
    }
    recoverInterruptedSave(destination);

    const QByteArray dest = encoded(destination);
    const QByteArray nameBytes = encoded(name);
    const QByteArray folder = encoded(destinationInfo.absolutePath());

    QByteArray staging;
    std::optional<StagingLock> lock;
    QByteArray reusable;
    // The folder the last save of this destination left, while a new one could still be
    // made there: a folder turned read-only fails as it always did, before any writing.
    if (reuse && leftover->m_destination == dest && !injectedFault(Step::MakeStagingFolder)
        && ::access(folder.constData(), W_OK | X_OK) == 0 && leftover->isOurs()
        && readWholeFile(leftover->m_path + "/destination") == nameBytes) {
        // Its replaced version is set aside for the writer to build from.
        staging = std::exchange(leftover->m_path, {});
        leftover->m_destination.clear();
        lock.emplace(std::exchange(leftover->m_lock, -1));
        const QByteArray setAside = staging + "/reuse";
        removeTree(setAside); // what a trim did not get to
        const QByteArray replaced = staging + "/new/" + nameBytes;
        if (!injectedFault(Step::SetAsideReplaced) && ::mkdir(setAside.constData(), 0700) == 0
            && ::rename(replaced.constData(), (setAside + '/' + nameBytes).constData()) == 0)
            reusable = setAside + '/' + nameBytes;
        else
            removeTree(replaced);
    } else {
        QByteArray stagingTemplate = folder + '/' + stagingPrefix(nameBytes) + "XXXXXX";
        if (injectedFault(Step::MakeStagingFolder) || !::mkdtemp(stagingTemplate.data())) {
            const int code = errno;
            return saveError(destination,
                TWBLocalizedString(
                    QStringLiteral("A temporary copy could not be made in the folder “%1” "
                                   "(%2). Choose a folder you can write to, or make room, then "
                                   "save again."))
                    .arg(destinationInfo.absolutePath(), FileSystem::errnoText(code)),
                code);
        }
        staging = stagingTemplate;
        lock.emplace(staging);
        writeWholeFile(staging + "/destination", nameBytes);
        ::mkdir((staging + "/new").constData(), 0700);
    }
    const QByteArray newPath = staging + "/new/" + nameBytes;

    const Result<void> written = write(QFile::decodeName(newPath), QFile::decodeName(reusable));
    if (!written || !exists(newPath)) {
        removeStaging(staging);
        if (!written && !written.error().isNull())
            return written.error();
        return saveError(destination,
            TWBLocalizedString(QStringLiteral("The new version could not be written.")), EIO);
    }
    writeWholeFile(staging + "/complete", QByteArray());
    // Once saved, what was kept for another place (before a Save As) goes on the removal
    // thread, so the save does not wait for its thousands of files.
    const auto dropKeptForElsewhere = [&] {
        if (reuse && !leftover->m_path.isEmpty()) {
            FileSystem::removeLater(
                [old = std::make_shared<Leftover>(std::move(*leftover))] { old->remove(); });
        }
    };

    if (!exists(dest)) {
        if (injectedFault(Step::MoveNewIntoPlace) || !renameNoReplace(newPath, dest)) {
            const int code = errno;
            removeStaging(staging);
            return stepError(destination,
                QStringLiteral("The new version could not be moved into place (%1)."), code);
        }
        removeStaging(staging);
        dropKeptForElsewhere();
        return {};
    }

    keepPermissions(dest, newPath);
    bool exchanged = true;
    if (injectedFault(Step::Exchange) || !renameExchange(newPath, dest)) {
        const int code = errno;
        if (!exchangeRefused(code)) {
            removeStaging(staging);
            return stepError(destination,
                QStringLiteral("The new version could not take the place of the old "
                               "one (%1). The previous version is unchanged."),
                code);
        }
        exchanged = false;
        // Two renames instead of one; the old version waits in the staging folder, where
        // recovery finds it should anything stop us between the two.
        const QByteArray previous = staging + "/previous";
        if (injectedFault(Step::MoveOldAside)
            || ::rename(dest.constData(), previous.constData()) != 0) {
            const int moveCode = errno;
            removeStaging(staging);
            return stepError(destination,
                QStringLiteral("The previous version could not be moved aside (%1). "
                               "It is unchanged."),
                moveCode);
        }
        if (injectedFault(Step::MoveNewIntoPlace)
            || ::rename(newPath.constData(), dest.constData()) != 0) {
            const int moveCode = errno;
            if (injectedFault(Step::RestoreOld)
                || ::rename(previous.constData(), dest.constData()) != 0) {
                // Keep the staging folder: the previous version is only there now.
                return saveError(destination,
                    TWBLocalizedString(
                        QStringLiteral("The new version could not be moved into place (%1). "
                                       "The previous version is kept at “%2” and is put back "
                                       "the next time the document is opened or saved."))
                        .arg(FileSystem::errnoText(moveCode), QFile::decodeName(previous)),
                    moveCode);
            }
            removeStaging(staging);
            return stepError(destination,
                QStringLiteral("The new version could not be moved into place (%1). "
                               "The previous version is unchanged."),
                moveCode);
        }
    }

    // The new version is in place; the old one now sits in the staging folder. Failing to
    // remove it does not fail the save: recovery clears it later.
    if (!injectedFault(Step::RemoveOld)) {
        if (leftover) {
            dropKeptForElsewhere();
            leftover->remove();
            leftover->m_path = staging;
            leftover->m_lock = lock->release();
            if (reuse && exchanged) {
                // Kept for the next save, not as a version to put back.
                ::unlink((staging + "/complete").constData());
                leftover->m_destination = dest;
            }
        } else {
            removeStaging(staging);
        }
    }
    return {};
}

Leftover::Leftover(Leftover &&other) noexcept
    : m_path(std::exchange(other.m_path, {})),
      m_destination(std::exchange(other.m_destination, {})), m_lock(std::exchange(other.m_lock, -1))
{
}

Leftover &Leftover::operator=(Leftover &&other) noexcept
{
    if (this != &other) {
        remove();
        m_path = std::exchange(other.m_path, {});
        m_destination = std::exchange(other.m_destination, {});
        m_lock = std::exchange(other.m_lock, -1);
    }
    return *this;
}

void Leftover::remove()
{
    // A folder put at our folder's place is not ours to remove.
    if (!m_path.isEmpty() && (m_lock < 0 || isOurs()))
        removeStaging(m_path);
    m_path.clear();
    m_destination.clear();
    if (m_lock >= 0)
        ::close(std::exchange(m_lock, -1));
}

void Leftover::trim()
{
    if (!m_path.isEmpty() && isOurs())
        removeTree(m_path + "/reuse");
}

QString Leftover::path() const
{
    return QFile::decodeName(m_path);
}

bool Leftover::isOurs() const
{
    static const uid_t owner = ::geteuid();
    struct stat held, there;
    return m_lock >= 0 && !m_path.isEmpty() && ::fstat(m_lock, &held) == 0
        && ::lstat(m_path.constData(), &there) == 0 && S_ISDIR(there.st_mode)
        && held.st_dev == there.st_dev && held.st_ino == there.st_ino && there.st_uid == owner
        && (there.st_mode & 077) == 0;
}

QString replacedPath(const QString &destination)
{
    return resolvedDestination(destination);
}

bool recoverInterruptedSave(const QString &destinationPath)
{
    const QString destination = resolvedDestination(destinationPath);
    const QFileInfo destinationInfo(destination);
    const QByteArray nameBytes = encoded(destinationInfo.fileName());
    if (nameBytes.isEmpty())
        return false;
    const QByteArray folder = encoded(destinationInfo.absolutePath());
    const QByteArray dest = encoded(destination);
    const QByteArray prefix = stagingPrefix(nameBytes);

    QList<QByteArray> candidates;
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray entryName(entry->d_name);
            if (entryName.startsWith(prefix) && entryName.size() == prefix.size() + 6)
                candidates.append(folder + '/' + entryName);
        }
        ::closedir(dir);
    }

    bool restored = false;
    for (const QByteArray &staging : candidates) {
        struct stat st;
        if (::lstat(staging.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        const StagingLock lock(staging);
        if (!lock.isHeld())
            continue;
        const QByteArray recordedName = readWholeFile(staging + "/destination");
        if (recordedName.isEmpty()) {
            // Stopped right after the folder was made (perhaps before the name went into
            // its file), or not ours: only a folder holding nothing more goes.
            if (holdsOnlyEmptyMarkers(staging)) {
                ::unlink((staging + "/complete").constData());
                ::unlink((staging + "/destination").constData());
            }
            if (isEmptyFolder(staging))
                ::rmdir(staging.constData());
            continue;
        }
        if (recordedName != nameBytes)
            continue; // another destination whose name starts the same way
        const QByteArray previous = staging + "/previous";
        const QByteArray written = staging + "/new/" + nameBytes;
        if (!exists(dest)) {
            if (exists(previous)) {
                restored = ::rename(previous.constData(), dest.constData()) == 0 || restored;
            } else if (exists(staging + "/complete") && exists(written)) {
                restored = ::rename(written.constData(), dest.constData()) == 0 || restored;
            }
        }
        // Whatever is left is either superseded or a partial write; but never remove the
        // only copy of a previous version that could not be put back.
        const bool keepsWork
            = exists(previous) || (exists(staging + "/complete") && exists(written));
        if (exists(dest) || !keepsWork)
            removeStaging(staging);
    }
    return restored;
}

} // namespace SafeSave

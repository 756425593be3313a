/*
 * Builds the paths of a command's folder and creates, checks and renames what lies in it. A
 * command's folder is the working folder plus its uuid, so a record needs its uuid before any path
 * can be made. Creating and renaming a script both refuse a name that exists in the one system
 * call that does the work, so no separate check can go stale in between; failures come back as
 * false with the system's text in *why.
 */
#include "TWBCommandFiles.h"

#include "LocalizedStrings.h"
#include "TaviScriptPlugInKeys.h"
#include "VelmoCore.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A folder that exists already makes mkdir fail and is left with the mode it has. For a new one
// chmod repeats the mode, because mkdir lets the umask cut it: with umask 077, 0755 would become
// 0700.
void makeFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0755) != 0)
        return;
    ::chmod(native.constData(), 0755);
    if (::chown(native.constData(), ::getuid(), ::getgid()) != 0) {
        // Only root could give it away; it is ours already.
    }
}

// Uses lstat, so a link counts as existing even when its target is gone.
bool exists(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

} // namespace

QString TWBCommandFolderPath(const PlistDictionaryRef &command)
{
    if (!command)
        return {};
    const QString uuid = command->string(TaviScriptPlugInKeyUUID);
    const QString working = vl_chewableItemsFolderCreate(true);
    // The uuid becomes part of a path, so one that is not a single component gives no folder at
    // all.
    if (!TWBIsSinglePathComponent(uuid) || working.isEmpty())
        return {};
    return working + QLatin1Char('/') + uuid;
}

PlistDictionaryRef TWBMakeCommandRecord(const QString &name)
{
    PlistDictionaryRef record = PlistDictionary::create();
    record->set(TaviScriptPlugInKeyUUID, VLUUID::UUID().stringValue());
    record->set(TaviScriptPlugInKeyName, name);
    const QString folder = TWBCommandFolderPath(record);
    makeFolder(folder);
    // Made second, since mkdir creates one level at a time and needs the parent there.
    makeFolder(folder + QLatin1Char('/') + TaviScriptPlugInSupportFilesFolder);
    return record;
}

QString TWBScriptNameProblem(const QString &name, const QString &folder, const QString &currentName)
{
    if (name.isEmpty())
        return TWBLocalizedString(QStringLiteral("ScriptNameEmptyMsg"));
    if (!TWBIsSinglePathComponent(name))
        return TWBLocalizedFormat(QStringLiteral("ScriptNameComponentMsg"), name);
    // Keeping the current name is allowed, and has to be decided before the next test, which would
    // find the script's own file and call the name taken.
    if (name == currentName)
        return {};
    if (name == TaviScriptPlugInSupportFilesFolder || exists(folder + QLatin1Char('/') + name))
        return TWBLocalizedFormat(QStringLiteral("ScriptNameTakenMsg"), name);
    return {};
}

bool TWBCreateScriptFile(const QString &path, QString *why, const QByteArray &contents)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL: an existing file, or a link planted in its place, is never opened.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (fd < 0) {
        if (why)
            *why = reason(errno);
        return false;
    }
    ::fchmod(fd, 0755);
    if (::fchown(fd, ::getuid(), ::getgid()) != 0) {
        // Only root could give it away; it is ours already.
    }
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped: 10 bytes
    // may go as 4 and then 6. Empty contents skip the loop and leave an empty file.
    for (qsizetype written = 0; written < contents.size();) {
        const ssize_t step
            = ::write(fd, contents.constData() + written, size_t(contents.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            // The text is made before close and unlink, either of which may change errno. The
            // unlink takes away the half-written file, so the name is free for another try.
            if (why)
                *why = reason(step < 0 ? errno : EIO);
            ::close(fd);
            ::unlink(native.constData());
            return false;
        }
        written += step;
    }
    ::close(fd);
    return true;
}

bool TWBRenameScriptFile(const QString &from, const QString &to, QString *why)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray destination = QFile::encodeName(to);
    // renameat2 with RENAME_NOREPLACE refuses to replace atomically; without it (older
    // kernels, some file systems) fall back to a hard link, which also refuses.
    if (::renameat2(
            AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE)
        == 0)
        return true;
    // Just these two errors mean that the call or its flag is not supported. Others, such as
    // EEXIST for a taken name, are the answer itself.
    if (errno != EINVAL && errno != ENOSYS) {
        if (why)
            *why = reason(errno);
        return false;
    }
    if (::link(source.constData(), destination.constData()) != 0) {
        if (why)
            *why = reason(errno);
        return false;
    }
    ::unlink(source.constData());
    return true;
}

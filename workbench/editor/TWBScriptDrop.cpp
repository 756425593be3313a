#include "TWBScriptDrop.h"

#include "ExternalEditing.h"
#include "LocalizedStrings.h"
#include "TWBCommandFiles.h"
#include "TaviScriptPlugInKeys.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Copies the bytes into a new file; O_EXCL, so nothing there (not even a planted link) is
// ever written through or replaced.
bool copyIntoNewFile(const QString &source, const QString &destination, QString *why)
{
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *why = reason(errno);
        return false;
    }
    const QByteArray target = QFile::encodeName(destination);
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (out < 0) {
        *why = reason(errno);
        ::close(in);
        return false;
    }
    bool copied = true;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(in, buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            copied = false;
            break;
        }
        for (ssize_t done = 0; done < count;) {
            const ssize_t written = ::write(out, buffer + done, size_t(count - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                copied = false;
                break;
            }
            done += written;
        }
        if (!copied)
            break;
    }
    if (copied)
        copied = ::fchmod(out, 0755) == 0;
    if (copied && ::fchown(out, ::getuid(), ::getgid()) != 0 && errno != EPERM)
        copied = false;
    if (!copied)
        *why = reason(errno);
    if (::close(out) != 0 && copied) {
        *why = reason(errno);
        copied = false;
    }
    ::close(in);
    if (!copied)
        ::unlink(target.constData());
    return copied;
}

} // namespace

bool TWBReplaceScriptWithFile(const PlistDictionaryRef &command, const QString &source,
    ExternalEditing *editing, QString *why)
{
    const auto refuse = [&](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    const QString folder = TWBCommandFolderPath(command);
    if (folder.isEmpty() || command->contains(TaviScriptPlugInKeyChildren))
        return refuse(TWBLocalizedString(QStringLiteral("ScriptFolderMissingMsg")));
    const QString name = QFileInfo(source).fileName();
    struct stat status;
    if (::stat(QFile::encodeName(source).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return refuse(TWBLocalizedFormat(
            QStringLiteral("“%@” is not a file, so it cannot become the script."), name));
    if (!TWBIsSinglePathComponent(name))
        return refuse(TWBLocalizedFormat(QStringLiteral("ScriptNameComponentMsg"), name));
    const QString destination = folder + QLatin1Char('/') + name;
    if (::lstat(QFile::encodeName(destination).constData(), &status) == 0)
        return refuse(TWBLocalizedFormat(QStringLiteral("ScriptNameTakenMsg"), name));

    const QString oldName = command->string(TaviScriptPlugInKeyScript);
    const QString oldPath
        = TWBIsSinglePathComponent(oldName) ? folder + QLatin1Char('/') + oldName : QString();
    // Lifted first: the old script may be missing and share the new name, and the copy
    // must not read as its return.
    const bool watched = editing && !oldPath.isEmpty() && editing->isWatchingPath(oldPath);
    if (watched)
        editing->stopWatchingPath(oldPath);
    QString failure;
    if (!copyIntoNewFile(source, destination, &failure)) {
        if (watched)
            editing->startWatchingPath(oldPath);
        return refuse(TWBLocalizedFormat(QStringLiteral("ScriptCreateFailedMsg"), name)
            + QLatin1Char(' ') + failure);
    }
    if (!oldPath.isEmpty() && oldName != name) {
        const QByteArray native = QFile::encodeName(oldPath);
        if (::lstat(native.constData(), &status) == 0 && !S_ISDIR(status.st_mode))
            ::unlink(native.constData());
    }
    command->set(TaviScriptPlugInKeyScript, name);
    return true;
}

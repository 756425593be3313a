#include "Workspace.h"

#include "DesktopModule.h"
#include "FileCopy.h"
#include "FileSystem.h"
#include "Modules.h"
#include "Settings.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using DesktopApplication = TWBDesktop::Application;

QString contentTypeOfFile(const TWBDesktop &desktop, const QString &path)
{
    // Guess from the name and the first bytes, as a file manager would.
    QFile file(path);
    QByteArray head;
    if (file.open(QIODevice::ReadOnly))
        head = file.read(4096);
    return desktop.contentType(path, head);
}

// The default application for a type, unless it lives inside a backup snapshot (an
// application there is a stale copy that the user never meant to launch).
DesktopApplication usableDefaultForType(const TWBDesktop &desktop, const QString &type)
{
    if (type.isEmpty())
        return {};
    DesktopApplication app = desktop.defaultApplicationForType(type);
    if (app.location.contains(QLatin1String(".backupdb")))
        return {};
    return app;
}

DesktopApplication defaultApplicationForFile(const TWBDesktop &desktop, const QString &path)
{
    if (DesktopApplication app = usableDefaultForType(desktop, contentTypeOfFile(desktop, path));
        app.handle)
        return app;
    return usableDefaultForType(desktop, QStringLiteral("text/plain"));
}

// Starts the application on the file; a failure gives the launcher's reason.
Result<void> launch(
    const TWBDesktop &desktop, const DesktopApplication &app, const QString &absolute)
{
    if (const QString why = desktop.launch(app, absolute); !why.isEmpty())
        return FileSystem::failure(why).withFilePath(absolute);
    return {};
}

Workspace::Application describe(const DesktopApplication &found)
{
    Workspace::Application app;
    if (!found.handle)
        return app;
    app.name = found.name;
    app.identifier = found.identifier;
    return app;
}

// The Trash ---------------------------------------------------------------------------

// Past this many taken names something is wrong with the Trash; give up rather than spin.
constexpr int kMaximumTrashNameAttempts = 10000;
constexpr qsizetype kMaximumNameBytes = 255;
constexpr char kInfoSuffix[] = ".trashinfo";

struct TrashFd
{
    int fd = -1;
    ~TrashFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

Error trashFailure(const QString &path, int code)
{
    return FileSystem::systemError(path, code).withFilePath(path);
}

// A failure to open a file or show it, told in words: the file's name and what failed.
Error openFailure(const QString &path, const QString &message)
{
    return FileSystem::failure(message).withFilePath(path);
}

QString dataHome()
{
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    if (QDir::isAbsolutePath(configured))
        return QDir::cleanPath(configured);
    return QDir::homePath() + QStringLiteral("/.local/share");
}

// Makes each missing folder of an absolute path, owner-only as the Trash wants.
Result<void> makeFolders(const QString &path)
{
    QString partial;
    for (const QString &component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        partial += QLatin1Char('/') + component;
        const QByteArray encoded = QFile::encodeName(partial);
        if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
            return trashFailure(partial, errno);
        struct stat status;
        if (::stat(encoded.constData(), &status) != 0)
            return trashFailure(partial, errno);
        if (!S_ISDIR(status.st_mode))
            return trashFailure(partial, ENOTDIR);
    }
    return {};
}

// "name", "name.2", "name.3"...; a long name is shortened (never inside a character) so
// that its info file's name still fits.
QByteArray trashName(const QByteArray &name, int attempt)
{
    const QByteArray suffix = attempt == 1 ? QByteArray() : '.' + QByteArray::number(attempt);
    const qsizetype room = kMaximumNameBytes - qsizetype(sizeof(kInfoSuffix) - 1) - suffix.size();
    if (name.size() <= room)
        return name + suffix;
    QByteArray base = name.left(room);
    while (!base.isEmpty() && (uchar(name.at(base.size())) & 0xC0) == 0x80)
        base.chop(1);
    if (base.isEmpty())
        base = name.left(room);
    return base + suffix;
}

bool writeAll(int fd, const QByteArray &data)
{
    for (qsizetype written = 0; written < data.size();) {
        const ssize_t put = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += put;
    }
    return true;
}

} // namespace

namespace Workspace {

Application preferredApplicationForFile(const QString &path)
{
    const QString editor = Settings::stringValue(ExternalEditorSettingKey).trimmed();
    if (!editor.isEmpty()) {
        Application app;
        app.identifier = editor;
        app.name = QProcess::splitCommand(editor).value(0);
        app.isExternalEditorSetting = true;
        return app;
    }
    const Result<TWBDesktop *> desktop = TWBModuleInterface<TWBDesktop>(TWBDesktopModule);
    if (!desktop)
        return {};
    return describe(defaultApplicationForFile(**desktop, path));
}

Result<void> openFile(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString editor = Settings::stringValue(ExternalEditorSettingKey).trimmed();
    if (!editor.isEmpty()) {
        QStringList arguments = QProcess::splitCommand(editor);
        const QString program = arguments.isEmpty() ? QString() : arguments.takeFirst();
        arguments.append(absolute);
        if (!program.isEmpty() && QProcess::startDetached(program, arguments))
            return {};
        return openFailure(absolute,
            QStringLiteral("The external editor “%1” could not be started to open “%2”. Check "
                           "the external editor in Preferences.")
                .arg(editor, QFileInfo(path).fileName()));
    }

    // The application for the file's type, then the default text editor: a terminal
    // editor whose terminal is missing, or an entry whose program is gone, must not leave
    // the user with nothing.
    const QString name = QFileInfo(path).fileName();
    const Result<TWBDesktop *> module = TWBModuleInterface<TWBDesktop>(TWBDesktopModule);
    if (!module)
        return openFailure(absolute,
            QStringLiteral("“%1” could not be opened: %2. Choose an external editor in "
                           "Preferences.")
                .arg(name, module.error().localizedDescription()));
    const TWBDesktop &desktop = **module;
    const DesktopApplication forType
        = usableDefaultForType(desktop, contentTypeOfFile(desktop, absolute));
    const DesktopApplication forText = usableDefaultForType(desktop, QStringLiteral("text/plain"));
    QStringList failures;
    for (const DesktopApplication *app : { &forType, &forText }) {
        if (!app->handle
            || (app == &forText && forType.handle && desktop.sameApplication(forText, forType)))
            continue;
        const Result<void> launched = launch(desktop, *app, absolute);
        if (launched)
            return {};
        failures.append(
            QStringLiteral("%1: %2").arg(app->name, launched.error().localizedDescription()));
    }
    return openFailure(absolute,
        failures.isEmpty()
            ? QStringLiteral("No application is set up to open “%1”. Choose an external "
                             "editor in Preferences.")
                  .arg(name)
            : QStringLiteral("“%1” could not be opened. %2. Choose an external editor in "
                             "Preferences.")
                  .arg(name, failures.join(QStringLiteral("; "))));
}

namespace {

FileManagerHook &fileManagerHook()
{
    static FileManagerHook hook;
    return hook;
}

} // namespace

void setFileManagerHook(FileManagerHook hook)
{
    fileManagerHook() = std::move(hook);
}

Result<void> showInFileManager(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (fileManagerHook())
        return fileManagerHook()(absolute);
    QDBusInterface manager(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QDBusConnection::sessionBus());
    if (manager.isValid()) {
        const QDBusMessage reply = manager.call(QStringLiteral("ShowItems"),
            QStringList { QUrl::fromLocalFile(absolute).toString() }, QString());
        if (reply.type() == QDBusMessage::ReplyMessage)
            return {};
    }
    // A folder is no program, so its default application is safe to hand it to.
    const QString folder = QFileInfo(absolute).isDir() ? absolute : QFileInfo(absolute).path();
    const Result<TWBDesktop *> module = TWBModuleInterface<TWBDesktop>(TWBDesktopModule);
    if (!module)
        return openFailure(folder,
            QStringLiteral("No file manager could show “%1”: %2")
                .arg(QFileInfo(folder).fileName(), module.error().localizedDescription()));
    const DesktopApplication folders
        = (*module)->defaultApplicationForType(QStringLiteral("inode/directory"));
    if (!folders.handle)
        return openFailure(folder,
            QStringLiteral("No file manager is set up to show “%1”.")
                .arg(QFileInfo(folder).fileName()));
    if (const QString why = (*module)->launch(folders, folder); !why.isEmpty())
        return openFailure(folder,
            QStringLiteral("No file manager could show “%1”: %2")
                .arg(QFileInfo(folder).fileName(), why));
    return {};
}

Result<QString> moveToTrash(const QString &path)
{
    // The file itself is never resolved, so a link goes as a link; the folder holding it is,
    // so that the info file records where the file really was.
    QString cleaned = path;
    while (cleaned.size() > 1 && cleaned.endsWith(QLatin1Char('/')))
        cleaned.chop(1);
    const QFileInfo given(cleaned);
    const QString name = given.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return trashFailure(path, EINVAL);
    const QString parent = QFileInfo(given.absolutePath()).canonicalFilePath();
    if (parent.isEmpty())
        return trashFailure(path, ENOENT);
    const QString source
        = (parent == QLatin1String("/") ? QString() : parent) + QLatin1Char('/') + name;
    const QByteArray sourceBytes = QFile::encodeName(source);
    const QByteArray parentBytes = QFile::encodeName(parent);
    struct stat status;
    if (::lstat(sourceBytes.constData(), &status) != 0)
        return trashFailure(path, errno);
    // Its folder must let it go: known now, not after copying a whole tree.
    struct stat parentStatus;
    if (::stat(parentBytes.constData(), &parentStatus) != 0
        || ::access(parentBytes.constData(), W_OK | X_OK) != 0)
        return trashFailure(path, errno);
    const uid_t user = ::geteuid();
    if ((parentStatus.st_mode & S_ISVTX) && user != 0 && status.st_uid != user
        && parentStatus.st_uid != user)
        return trashFailure(path, EPERM);

    const QString trash = dataHome() + QStringLiteral("/Trash");
    const QString filesFolder = trash + QStringLiteral("/files");
    const QString infoFolder = trash + QStringLiteral("/info");
    if (Result<void> made = makeFolders(filesFolder); !made)
        return made.error();
    if (Result<void> made = makeFolders(infoFolder); !made)
        return made.error();
    // A folder cannot go into a Trash that lies inside it.
    const QString trashLocation = QFileInfo(filesFolder).canonicalFilePath();
    if (S_ISDIR(status.st_mode)
        && (trashLocation == source || trashLocation.startsWith(source + QLatin1Char('/'))))
        return trashFailure(path, EINVAL);
    TrashFd files { ::open(
        QFile::encodeName(filesFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) };
    if (files.fd < 0)
        return trashFailure(filesFolder, errno);
    TrashFd info { ::open(
        QFile::encodeName(infoFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) };
    if (info.fd < 0)
        return trashFailure(infoFolder, errno);

    const QByteArray infoText = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(source, "/")
        + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1()
        + '\n';
    const QByteArray nameBytes = QFile::encodeName(name);
    for (int attempt = 1; attempt <= kMaximumTrashNameAttempts; ++attempt) {
        const QByteArray candidate = trashName(nameBytes, attempt);
        const QByteArray infoName = candidate + kInfoSuffix;
        const QString infoPath = infoFolder + QLatin1Char('/') + QFile::decodeName(infoName);
        // The info file claims the name: made exclusively, it is ours alone.
        TrashFd infoFile { ::openat(info.fd, infoName.constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) };
        if (infoFile.fd < 0) {
            if (errno == EEXIST)
                continue;
            return trashFailure(infoPath, errno);
        }
        auto dropInfo = [&] { ::unlinkat(info.fd, infoName.constData(), 0); };
        const bool written = writeAll(infoFile.fd, infoText);
        const int writeError = errno;
        const int closed = ::close(std::exchange(infoFile.fd, -1));
        if (!written || closed != 0) {
            const int code = !written ? writeError : errno;
            dropInfo();
            return trashFailure(infoPath, code);
        }

        const QString destination = filesFolder + QLatin1Char('/') + QFile::decodeName(candidate);
        const int moved = FileSystem::renameNoReplaceAt(
            AT_FDCWD, sourceBytes.constData(), files.fd, candidate.constData());
        if (moved == EEXIST) {
            // An entry whose info file is gone still holds its name.
            dropInfo();
            continue;
        }
        if (moved != 0 && moved != EXDEV) {
            dropInfo();
            return trashFailure(path, moved);
        }
        if (moved == EXDEV) {
            // Another file system: the original goes only once its copy is whole.
            if (const Result<void> copied = FileCopy::copyTree(source, destination); !copied) {
                dropInfo();
                return Error(copied.error()).withFilePath(path);
            }
            if (!S_ISDIR(status.st_mode)) {
                if (::unlink(sourceBytes.constData()) != 0) {
                    const int code = errno;
                    ::unlinkat(files.fd, candidate.constData(), 0);
                    dropInfo();
                    return trashFailure(path, code);
                }
            } else {
                const Result<void> removed = FileSystem::removeTree(source);
                if (!removed) {
                    // Part of the folder may be gone already; its whole copy stays in the
                    // Trash, so nothing is lost.
                    return Error(FileSystem::ErrorDomain, removed.error().code(),
                        QStringLiteral("%1 was copied to the Trash but could not be "
                                       "removed entirely: %2")
                            .arg(path, removed.error().localizedDescription()))
                        .withFilePath(destination);
                }
            }
        }
        return destination;
    }
    return trashFailure(path, EEXIST);
}

Result<void> restoreFromTrash(const QString &trashedPath, const QString &destination)
{
    if (!FileSystem::exists(trashedPath))
        return trashFailure(trashedPath, errno);
    const QByteArray trashed = QFile::encodeName(trashedPath);
    const QByteArray target = QFile::encodeName(destination);
    const int moved = FileSystem::renameNoReplaceAt(
        AT_FDCWD, trashed.constData(), AT_FDCWD, target.constData());
    if (moved == EXDEV) {
        // The Trash lies on another file system: the copy comes back whole, then the Trash's
        // entry goes.
        if (FileSystem::exists(destination))
            return trashFailure(destination, EEXIST);
        if (const Result<void> copied = FileCopy::copyTree(trashedPath, destination); !copied)
            return Error(copied.error()).withFilePath(destination);
        // The file is back whole; an entry that stays behind is a spare copy in the Trash.
        (void)FileSystem::removeTree(trashedPath);
    } else if (moved != 0) {
        return trashFailure(destination, moved);
    }
    const QString info = dataHome() + QStringLiteral("/Trash/info/")
        + QFileInfo(trashedPath).fileName() + QLatin1String(kInfoSuffix);
    QFile::remove(info);
    return {};
}

} // namespace Workspace

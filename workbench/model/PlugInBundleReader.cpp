#include "PlugInBundleReader.h"

#include "FileCopy.h"
#include "FileSystem.h"
#include "ParallelFor.h"
#include "TWBError.h"

#include "Plist.h"
#include "TWBColorAdditions.h"
#include "TWBCommandTree.h"
#include "TWBIconMask.h"
#include "TaviScriptPlugInKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PlugInBundleReader {

QString specialFileReason()
{
    return QStringLiteral("a named pipe, socket or device, which a plug-in cannot hold");
}

namespace {

struct Refusal
{
    Failure kind;
    QString reason;
    QString file;
};

std::optional<QString> stringValue(const PlistDictionaryRef &info, const QString &key)
{
    const PlistValue value = info->value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// The entry a copy could not read, and why.
Error unreadable(const QByteArray &path, const QString &reason)
{
    const QString name = QFile::decodeName(path);
    return FileSystem::failure(QStringLiteral("%1: %2").arg(name, reason)).withFilePath(name);
}

// Fails on the first entry below `folder` (itself a real folder) that a copy could not read: a
// folder it cannot list or enter, a plain file it cannot open, or a named pipe, socket or
// device, which no copy carries (one that left it out would lose it at the next save).
// Links are copied as links, so they need nothing here; gives whether there is one. Walked
// with a list of folders still to visit rather than recursion, so a deep tree holds one
// descriptor.
Result<bool> everyEntryReadable(const QByteArray &folder)
{
    bool links = false;
    QList<QByteArray> pending { folder };
    while (!pending.isEmpty()) {
        const QByteArray current = pending.takeLast();
        DIR *directory = ::opendir(current.constData());
        if (!directory)
            return unreadable(current, FileSystem::errnoText(errno));
        const int descriptor = ::dirfd(directory);
        while (const dirent *entry = ::readdir(directory)) {
            const char *name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            struct stat status;
            if (::fstatat(descriptor, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                const int error = errno;
                ::closedir(directory);
                return unreadable(current + '/' + name, FileSystem::errnoText(error));
            }
            const QByteArray child = current + '/' + name;
            if (S_ISDIR(status.st_mode)) {
                pending.append(child);
            } else if (S_ISREG(status.st_mode) && ::faccessat(descriptor, name, R_OK, 0) != 0) {
                const int error = errno;
                ::closedir(directory);
                return unreadable(child, FileSystem::errnoText(error));
            } else if (S_ISLNK(status.st_mode)) {
                links = true;
            } else if (!S_ISREG(status.st_mode)) {
                ::closedir(directory);
                return unreadable(child, specialFileReason());
            }
        }
        ::closedir(directory);
    }
    return links;
}

// What copying one command's folder would refuse.
std::optional<Refusal> oneFolderProblem(const QString &folder)
{
    const QByteArray native = QFile::encodeName(folder);
    struct stat status;
    if (::lstat(native.constData(), &status) != 0) {
        if (errno == ENOENT)
            return std::nullopt; // the command starts with an empty folder
        return Refusal { Failure::UnusableCommandFolder,
            QStringLiteral("%1: %2").arg(folder, FileSystem::errnoText(errno)), folder };
    }
    // A link in place of the folder would carry whatever it points at into the copy,
    // and the editor would later write through it.
    if (!S_ISDIR(status.st_mode))
        return Refusal { Failure::UnusableCommandFolder,
            S_ISLNK(status.st_mode) ? QStringLiteral("%1: a link, not a folder").arg(folder)
                                    : QStringLiteral("%1: not a folder").arg(folder),
            folder };
    // An unreadable entry is not an absent one: copying around it would lose it at the
    // next save.
    const Result<bool> readable = everyEntryReadable(native);
    if (!readable)
        return Refusal { Failure::UnusableCommandFolder, readable.error().localizedDescription(),
            readable.error().filePath() };
    // Copied as links, they would have the user's editor write through to whatever
    // they point at; links within the command's folder stay as they are. A folder without
    // links is not walked again for them.
    if (!*readable)
        return std::nullopt;
    const QList<FileCopy::LinkOut> out = FileCopy::linksLeavingTree(folder);
    if (!out.isEmpty()) {
        QStringList named;
        for (const FileCopy::LinkOut &link : out)
            named.append(QStringLiteral("%1 (a link to %2)").arg(link.link, link.target));
        return Refusal { Failure::LinkOutOfCommandFolder,
            QStringLiteral("symbolic links that point out of their command's folder: %1")
                .arg(named.join(QStringLiteral(", "))),
            out.constFirst().link };
    }
    return std::nullopt;
}

// The commands' uuids (their folders' names) in tree order, up to the first used twice
// (then *duplicate). The uuids are the records' own strings: the paths are made where each
// folder is looked at, so the reading thread keeps no list of them.
void collectCommandFolders(const PlistArrayRef &records, const QString &resources,
    QSet<QString> &seen, QStringList &uuids, std::optional<Refusal> &duplicate)
{
    for (const PlistDictionaryRef &record : TWBCommandRecords(records)) {
        if (duplicate)
            return;
        if (TWBIsSubmenu(record)) {
            collectCommandFolders(record->value(TaviScriptPlugInKeyChildren).toArray(), resources,
                seen, uuids, duplicate);
            continue;
        }
        const QString uuid = record->string(TaviScriptPlugInKeyUUID);
        if (seen.contains(uuid)) {
            const QString folder = resources + QLatin1Char('/') + uuid;
            duplicate = Refusal { Failure::DuplicateUUID,
                QStringLiteral("%1: uuid %2 is used by more than one command").arg(folder, uuid),
                folder };
            return;
        }
        seen.insert(uuid);
        uuids.append(uuid);
    }
}

// What copying the command folders would refuse, found before anything is copied: the
// first problem in tree order. The folders are looked at on all cores, as they are copied.
std::optional<Refusal> commandFolderProblem(const PlistArrayRef &records, const QString &resources)
{
    QSet<QString> seen;
    QStringList uuids;
    std::optional<Refusal> duplicate;
    collectCommandFolders(records, resources, seen, uuids, duplicate);
    // The problem of the first folder in tree order that has one: only it is kept.
    std::mutex lock;
    std::optional<Refusal> first;
    std::atomic<qsizetype> firstProblem { uuids.size() };
    TWBParallelFor(uuids.size(), 16, [&](qsizetype i) {
        // Those after a problem found already cannot be the first one.
        if (i > firstProblem.load())
            return true;
        std::optional<Refusal> problem
            = oneFolderProblem(resources + QLatin1Char('/') + uuids.at(i));
        if (problem) {
            const std::lock_guard<std::mutex> locked(lock);
            if (i < firstProblem.load()) {
                first = std::move(problem);
                firstProblem = i;
            }
        }
        return true;
    });
    return first ? std::move(first) : std::move(duplicate);
}

// Fills `data` from the bundle at `path`, or gives what refuses it.
std::optional<Refusal> readInto(const QString &path, PlugInBundleData &data)
{
    const QFileInfo bundle(path);
    if (path.isEmpty() || !bundle.isDir())
        return Refusal { Failure::NotABundle, QStringLiteral("%1: not a folder").arg(path), path };

    // Through a link, the read would take the plug-in, and copy command folders, from
    // wherever the link points: those parts must be the bundle's own.
    for (const char *part : { "/Contents", "/Contents/Info.plist", "/Contents/Resources" }) {
        const QString partPath = path + QLatin1String(part);
        if (QFileInfo(partPath).isSymLink())
            return Refusal { Failure::NotABundle,
                QStringLiteral("%1: a link, not part of the bundle").arg(partPath), partPath };
    }

    const QString infoPath = path + QStringLiteral("/Contents/Info.plist");
    // The shortcut check gives every command its conflict flag after the read: each record
    // keeps room for it.
    const Result<PlistDictionaryRef> info
        = Plist::readDictionaryFile(infoPath, { .spareEntries = 1 });
    if (!info)
        return Refusal { Failure::NotABundle, info.error().localizedDescription(), infoPath };
    data.info = *info;
    const PlistValue principalClass = data.info->value(TaviPrincipalClassKey);
    if (principalClass.toString() != TaviScriptPlugInPrincipalClass)
        return Refusal { Failure::NotAScriptPlugIn,
            QStringLiteral("%1: %2 is \"%3\", not \"%4\"")
                .arg(infoPath, TaviPrincipalClassKey, principalClass.toString(),
                    TaviScriptPlugInPrincipalClass),
            infoPath };

    const PlistValue commands = data.info->value(TaviScriptPlugInKeyCommands);
    const QList<TWBCommandRecordProblem> problems = TWBCheckCommandRecords(commands);
    if (!problems.isEmpty())
        return Refusal { Failure::UnsafeCommandTree,
            QStringLiteral("%1: %2").arg(infoPath, problems.first().describe()), infoPath };
    data.commands = commands.isArray() ? commands.toArray() : PlistArray::create();
    data.resourcesPath = path + QStringLiteral("/Contents/Resources");
    if (const auto problem = commandFolderProblem(data.commands, data.resourcesPath))
        return problem;

    data.author = stringValue(data.info, TaviPlugInAuthor);
    data.description = stringValue(data.info, TaviPlugInDescription);
    data.bundleIdentifier = stringValue(data.info, TaviBundleIdentifierKey);
    data.version = stringValue(data.info, TaviBundleVersionKey);
    data.iconMaskFileName = stringValue(data.info, TaviPlugInIconMaskImageName);
    if (data.iconMaskFileName && data.iconMaskFileName->isEmpty())
        data.iconMaskFileName.reset(); // no icon, not the Resources folder
    if (data.iconMaskFileName) {
        // The next save writes the mask under this name inside the new bundle.
        if (!TWBIsSinglePathComponent(*data.iconMaskFileName))
            return Refusal { Failure::UnsafeIconMaskName,
                QStringLiteral("%1: %2 is not a single file name: \"%3\"")
                    .arg(infoPath, TaviPlugInIconMaskImageName, *data.iconMaskFileName),
                infoPath };
        data.iconMaskPDFData
            = TWBReadIconMaskFile(data.resourcesPath + QLatin1Char('/') + *data.iconMaskFileName);
        data.iconMaskDrawable = data.iconMaskPDFData.has_value();
        if (!data.iconMaskDrawable)
            data.iconMaskPDFData
                = TWBIconMaskDataInFolder(data.resourcesPath, *data.iconMaskFileName);
    }
    if (const auto tint = stringValue(data.info, TaviPlugInIconHighlightHexColor))
        data.iconMaskTint = colorFromHexadecimalValue(*tint);
    return std::nullopt;
}

} // namespace

namespace {

Result<PlugInBundleData> readNow(const QString &path)
{
    PlugInBundleData data;
    const std::optional<Refusal> refusal = readInto(path, data);
    if (!refusal)
        return data;
    return TWBError(refusal->reason, int(refusal->kind)).withFilePath(refusal->file);
}

std::optional<FileSystem::FileStamp> infoStamp(const QString &bundle)
{
    const std::optional<struct stat> status
        = FileSystem::linkStatus(bundle + QStringLiteral("/Contents/Info.plist"));
    if (!status)
        return std::nullopt;
    return FileSystem::stampOf(*status);
}

struct ReadAhead
{
    QString path;
    // Taken before the read; none when the file was not settled then, nor there.
    std::optional<FileSystem::FileStamp> stamp;
    std::mutex lock;
    std::condition_variable finished;
    std::optional<Result<PlugInBundleData>> result;
};

std::mutex readsAheadLock;
QList<std::shared_ptr<ReadAhead>> readsAhead;

QString readAheadKey(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

std::shared_ptr<ReadAhead> takeReadAhead(const QString &path)
{
    const std::lock_guard<std::mutex> locked(readsAheadLock);
    if (readsAhead.isEmpty())
        return nullptr;
    const QString key = readAheadKey(path);
    for (qsizetype i = 0; i < readsAhead.size(); ++i) {
        if (readsAhead.at(i)->path == key)
            return readsAhead.takeAt(i);
    }
    return nullptr;
}

} // namespace

void readAhead(const QString &path)
{
    auto ahead = std::make_shared<ReadAhead>();
    ahead->path = readAheadKey(path);
    {
        const std::lock_guard<std::mutex> locked(readsAheadLock);
        readsAhead.append(ahead);
    }
    QThreadPool::globalInstance()->start([ahead] {
        std::optional<FileSystem::FileStamp> stamp = infoStamp(ahead->path);
        // Changed within the clock's tick, a change after the read could keep the stamp.
        if (stamp && !FileSystem::isSettled(*stamp, std::chrono::system_clock::now()))
            stamp.reset();
        Result<PlugInBundleData> result = readNow(ahead->path);
        {
            const std::lock_guard<std::mutex> locked(ahead->lock);
            ahead->stamp = stamp;
            ahead->result = std::move(result);
        }
        ahead->finished.notify_all();
    });
}

void dropReadsAhead()
{
    const std::lock_guard<std::mutex> locked(readsAheadLock);
    readsAhead.clear();
}

Result<PlugInBundleData> read(const QString &path)
{
    if (const std::shared_ptr<ReadAhead> ahead = takeReadAhead(path)) {
        std::unique_lock<std::mutex> locked(ahead->lock);
        ahead->finished.wait(locked, [&ahead] { return ahead->result.has_value(); });
        // A failure is read again, so that its message says what is there now.
        if (*ahead->result && ahead->stamp && ahead->stamp == infoStamp(ahead->path))
            return std::move(*ahead->result);
    }
    return readNow(path);
}

Failure failureOf(const Error &error)
{
    if (error.isNull())
        return Failure::None;
    return error.domain() == TWBErrorDomain ? Failure(error.code()) : Failure::NotABundle;
}

} // namespace PlugInBundleReader

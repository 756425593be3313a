/*
 * Makes plug-in bundles on disk for tests and reads folder trees back in a form that can be
 * compared. Records from command(), shortcutCommand() and submenu() go into a list, plugInInfo()
 * wraps that list in the keys of an Info.plist, and makeBundle() writes it with one resource
 * folder per uuid; makePlugIn() runs the whole chain. The inspecting half walks a tree with
 * QDirIterator and asks lstat about the entries, so a symbolic link is described as itself and not
 * as what it points to. The working-folder helpers act on the one folder that
 * vl_chewableItemsFolderCreate() names, shared by whatever runs in the process.
 */
#include "BundleFixtures.h"

#include "FileCopy.h"
#include "FileSystem.h"
#include "Plist.h"
#include "PlugInDocumentModel.h"
#include "TaviScriptPlugInKeys.h"
#include "VelmoCore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <ctime>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>

namespace BundleFixtures {

QString fixturePath(const QString &name)
{
    return QStringLiteral(TWB_FIXTURES_DIR "/bundles/") + name;
}

QString templatePath()
{
    return fixturePath(QStringLiteral("Template.taviplugin"));
}

QString copyFixture(const QString &name, const QString &folder)
{
    const QString destination = folder + QLatin1Char('/') + name;
    return FileCopy::copyTree(fixturePath(name), destination) ? destination : QString();
}

bool makeBundle(const QString &path, const PlistDictionaryRef &info, const QStringList &folders)
{
    // The principal class is added to a copy, so the caller's dictionary does not gain a key and
    // can be used for another bundle.
    PlistDictionaryRef contents = info->shallowCopy();
    if (!contents->contains(TaviPrincipalClassKey))
        contents->set(TaviPrincipalClassKey, TaviScriptPlugInPrincipalClass);
    // This also makes Contents on the way, the folder that Info.plist goes into next.
    if (!QDir().mkpath(path + QStringLiteral("/Contents/Resources")))
        return false;
    if (!Plist::writeFile(path + QStringLiteral("/Contents/Info.plist"), contents))
        return false;
    // A failure part-way returns false and leaves on disk what was already made.
    for (const QString &uuid : folders) {
        const QString folder = path + QStringLiteral("/Contents/Resources/") + uuid;
        // Making "Support Files" first creates the uuid folder too; writeFile() makes no folders,
        // so run.sh could not be opened before it.
        if (!QDir().mkpath(folder + QStringLiteral("/Support Files"))
            || !writeFile(folder + QStringLiteral("/run.sh"), "#!/bin/sh\n"))
            return false;
    }
    return true;
}

PlistDictionaryRef plugInInfo(const QList<PlistValue> &commands)
{
    auto info = PlistDictionary::create();
    info->set(TaviPlugInAuthor, "Ada");
    info->set(TaviPlugInDescription, "Tools");
    info->set(TaviBundleIdentifierKey, "com.example.tools");
    info->set(TaviBundleVersionKey, "1.0");
    info->set(TaviScriptPlugInKeyCommands, PlistArray::create(commands));
    return info;
}

void fillIdentity(PlugInDocumentModel &document)
{
    document.setAuthor(QStringLiteral("Ada"));
    document.setDescription(QStringLiteral("Tools"));
    document.setBundleIdentifier(QStringLiteral("com.example.tools"));
    document.setVersion(QStringLiteral("1.0"));
}

PlistDictionaryRef command(const QString &name, const QString &uuid, const QString &script)
{
    auto record = PlistDictionary::create();
    record->set(TaviScriptPlugInKeyName, name);
    record->set(TaviScriptPlugInKeyUUID, uuid);
    // With no script the key is absent from the record, which is not the same as a key holding an
    // empty string.
    if (!script.isEmpty())
        record->set(TaviScriptPlugInKeyScript, script);
    return record;
}

PlistDictionaryRef shortcutCommand(
    const QString &name, const QString &uuid, const QString &shortcut)
{
    PlistDictionaryRef record = command(name, uuid, QStringLiteral("run.sh"));
    if (!shortcut.isEmpty())
        record->set(TaviScriptPlugInKeyKeyEquivalent, shortcut);
    return record;
}

QStringList uuidsOf(const QList<PlistValue> &commands)
{
    QStringList uuids;
    for (const PlistValue &value : commands) {
        const PlistDictionaryRef record = value.toDictionary();
        // The children key alone tells a submenu from a command. A submenu adds only what is below
        // it, never a uuid of its own: A, Menu/(B, C), D gives A, B, C, D, so makePlugIn() makes
        // no folder for Menu.
        if (record->contains(TaviScriptPlugInKeyChildren))
            uuids += uuidsOf(record->value(TaviScriptPlugInKeyChildren).toArray()->items());
        else
            uuids.append(record->string(TaviScriptPlugInKeyUUID));
    }
    return uuids;
}

bool makePlugIn(const QString &path, const QList<PlistValue> &commands)
{
    return makeBundle(path, plugInInfo(commands), uuidsOf(commands));
}

PlistDictionaryRef submenu(const QString &name, const QList<PlistValue> &children)
{
    auto record = PlistDictionary::create();
    record->set(TaviScriptPlugInKeyName, name);
    record->set(TaviScriptPlugInKeyChildren, PlistArray::create(children));
    return record;
}

QMap<QString, QString> snapshot(const QString &root, SnapshotTimes times)
{
    QMap<QString, QString> entries;
    // Hidden brings in dot files, and System brings in pipes, sockets and links whose target is
    // missing, which QDir would otherwise pass over.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status;
        // An entry that can no longer be examined is left out of the map.
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            continue;
        // The mode is written in octal with its type bits, so a plain file of mode 0644 starts
        // with "100644 " and a file replaced by a folder shows as a difference.
        QString description = QStringLiteral("%1 ").arg(status.st_mode, 0, 8);
        if (times == SnapshotTimes::Kept)
            description += QStringLiteral("%1 ").arg(qint64(status.st_mtim.tv_sec));
        if (times == SnapshotTimes::Exact)
            description += QStringLiteral("%1 %2.%3 ")
                               .arg(qint64(status.st_size))
                               .arg(qint64(status.st_mtim.tv_sec))
                               .arg(qint64(status.st_mtim.tv_nsec));
        // read_symlink gives the link's text as stored, while symLinkTarget() below makes a
        // relative target absolute and so would carry the tree's own place into the description.
        if (S_ISLNK(status.st_mode) && times == SnapshotTimes::Left)
            description += QStringLiteral("-> ")
                + QFile::decodeName(QByteArray::fromStdString(
                    std::filesystem::read_symlink(QFile::encodeName(path).toStdString()).string()));
        else if (S_ISLNK(status.st_mode))
            description += QStringLiteral("-> ") + QFile::symLinkTarget(path);
        else if (S_ISREG(status.st_mode)
            && (times != SnapshotTimes::Exact || status.st_size < 65536))
            description += QString::fromLatin1(readFile(path).toHex());
        // Keys are relative to the root, so the maps of two trees in different places can be
        // compared directly.
        entries.insert(QDir(root).relativeFilePath(path), description);
    }
    return entries;
}

QStringList filesWithOtherNames(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status;
        // Folders normally have a link count above one as well, hence the test for a regular file;
        // a symbolic link fails that test because lstat describes the link.
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode)
            && status.st_nlink > 1)
            files.append(QDir(root).relativeFilePath(path));
    }
    // The iterator promises no order; sorting makes the list comparable with a fixed one.
    files.sort();
    return files;
}

void backdate(const QString &root)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    // utimensat takes the access time first and the modification time second; both get the same
    // moment, 3600 seconds back.
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    // The iterator does not yield the root itself, so it is put in by hand. The paths are gathered
    // before the first time is changed.
    QStringList paths { root };
    while (it.hasNext())
        paths.append(it.next());
    for (const QString &path : std::as_const(paths))
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, which compares equal to the contents of
    // an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    // The folder must exist already. A write that takes fewer bytes than given counts as a
    // failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(contents) == contents.size();
}

int permissions(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // The mask keeps the set-id and sticky bits beside the nine access bits; lstat means a link
    // answers with its own mode.
    return int(status.st_mode & 07777);
}

QStringList workingFolderEntries()
{
    // Removals still running on their thread would otherwise show up in the listing.
    FileSystem::waitForRemovals();
    QStringList entries
        = QDir(vl_chewableItemsFolderCreate(true))
              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    entries.removeAll(QStringLiteral(".instance-lock"));
    return entries;
}

void emptyWorkingFolder()
{
    QDir folder(vl_chewableItemsFolderCreate(true));
    // The list is complete before the first removal, so deleting does not disturb the loop. Plain
    // files are passed over.
    for (const QString &entry : workingFolderEntries()) {
        const QString path = folder.filePath(entry);
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
    }
}

} // namespace BundleFixtures

#pragma once

#include "PlistValue.h"

class PlugInDocumentModel;

#include <QMap>
#include <QString>

// Helpers the model and tool tests share: fixture bundles, bundles made on the fly, and snapshots
// of folder trees to prove that something on disk was left alone.
namespace BundleFixtures {

QString fixturePath(const QString &name); // tests/fixtures/bundles/<name>
QString templatePath(); // the test template bundle

// Copies a fixture bundle into `folder`; the copy's path.
QString copyFixture(const QString &name, const QString &folder);

// A plug-in bundle at `path` with the given Info.plist keys (principal class included
// unless `info` overrides it) and, for each command uuid listed in `folders`, a folder
// holding a script "run.sh".
bool makeBundle(
    const QString &path, const PlistDictionaryRef &info, const QStringList &folders = {});

// The Info.plist keys of a plug-in with a complete identity (Ada's "Tools",
// com.example.tools 1.0) and `commands` as its command tree.
PlistDictionaryRef plugInInfo(const QList<PlistValue> &commands);
// The same identity on a document, so that its save is accepted.
void fillIdentity(PlugInDocumentModel &document);

// A bundle with plugInInfo(commands) and a folder for every command of the tree.
bool makePlugIn(const QString &path, const QList<PlistValue> &commands);

PlistDictionaryRef command(const QString &name, const QString &uuid, const QString &script = {});
// A command running "run.sh", with `shortcut` as its key equivalent unless that is empty.
PlistDictionaryRef shortcutCommand(
    const QString &name, const QString &uuid, const QString &shortcut);
PlistDictionaryRef submenu(const QString &name, const QList<PlistValue> &children);
// The uuids of the commands of a tree, depth first.
QStringList uuidsOf(const QList<PlistValue> &commands);

// Every entry below `root` (links not followed): relative path to type, mode, mtime and
// contents or link target. Without times, a link is recorded by the target it holds, so
// that two trees in different places compare equal when their files are the same. Exact
// adds the size and the modification time to the nanosecond, so that anything written,
// created, removed or touched shows, and reads only files under 64 KiB (a hostile tree may
// hold an enormous sparse one).
enum class SnapshotTimes { Kept, Left, Exact };
QMap<QString, QString> snapshot(const QString &root, SnapshotTimes times = SnapshotTimes::Kept);

// The files below `root` that have another name besides (a hard link), relative to root.
QStringList filesWithOtherNames(const QString &root);
// Puts the modification time of every entry below `root` an hour back, as if its files
// had been written long before (the change time becomes now).
void backdate(const QString &root);

QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &contents);
int permissions(const QString &path); // the mode's permission bits, -1 when missing

// The working folder's entries, without the instance's lock file, once the trees handed
// to the removal thread are gone.
QStringList workingFolderEntries();
// Removes every folder in the working folder; the instance's lock file stays.
void emptyWorkingFolder();

} // namespace BundleFixtures

#pragma once

#include "PlistValue.h"

#include <QMap>
#include <QString>

// Helpers the model tests share: fixture bundles, bundles made on the fly, and snapshots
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

PlistDictionaryRef command(const QString &name, const QString &uuid, const QString &script = {});
PlistDictionaryRef submenu(const QString &name, const QList<PlistValue> &children);

// Every entry below `root` (links not followed): relative path to type, mode, mtime and
// contents or link target.
QMap<QString, QString> snapshot(const QString &root);

QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &contents);

} // namespace BundleFixtures

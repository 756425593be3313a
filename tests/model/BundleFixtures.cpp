/*
 * Builds, copies and describes plug-in bundles on disk for tests. Paths start from the fixtures
 * folder fixed at build time; copyFixture clones a bundle from there, while makeBundle writes a
 * new one from records that command and submenu put together. snapshot turns a tree into a map of
 * text lines, so two trees, or one tree at two moments, can be compared with a plain equality.
 */
#include "BundleFixtures.h"

#include "FileCopy.h"
#include "Plist.h"
#include "TaviScriptPlugInKeys.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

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
    // An empty string tells the caller that the copy failed, so check isEmpty() before using the
    // path.
    const QString destination = folder + QLatin1Char('/') + name;
    return FileCopy::copyTree(fixturePath(name), destination) ? destination : QString();
}

bool makeBundle(const QString &path, const PlistDictionaryRef &info, const QStringList &folders)
{
    // The copy keeps the principal class added below out of the caller's dictionary.
    PlistDictionaryRef contents = info->shallowCopy();
    if (!contents->contains(TaviPrincipalClassKey))
        contents->set(TaviPrincipalClassKey, TaviScriptPlugInPrincipalClass);
    // This also makes Contents, which must exist before Info.plist is written into it.
    if (!QDir().mkpath(path + QStringLiteral("/Contents/Resources")))
        return false;
    if (!Plist::writeFile(path + QStringLiteral("/Contents/Info.plist"), contents))
        return false;
    for (const QString &uuid : folders) {
        const QString folder = path + QStringLiteral("/Contents/Resources/") + uuid;
        if (!QDir().mkpath(folder + QStringLiteral("/Support Files"))
            || !writeFile(folder + QStringLiteral("/run.sh"), "#!/bin/sh\n"))
            return false;
    }
    return true;
}

PlistDictionaryRef command(const QString &name, const QString &uuid, const QString &script)
{
    auto record = PlistDictionary::create();
    record->set(TaviScriptPlugInKeyName, name);
    record->set(TaviScriptPlugInKeyUUID, uuid);
    // An empty script leaves the key out altogether, so the record has no script entry at all.
    if (!script.isEmpty())
        record->set(TaviScriptPlugInKeyScript, script);
    return record;
}

PlistDictionaryRef submenu(const QString &name, const QList<PlistValue> &children)
{
    auto record = PlistDictionary::create();
    record->set(TaviScriptPlugInKeyName, name);
    record->set(TaviScriptPlugInKeyChildren, PlistArray::create(children));
    return record;
}

QMap<QString, QString> snapshot(const QString &root)
{
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status;
        // lstat describes a link itself, not what it points at. An entry gone since the listing is
        // skipped.
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            continue;
        // The mode is octal with its type bits: a plain 0644 file holding "x" gives "100644
        // <seconds> 78".
        QString description = QStringLiteral("%1 %2 ")
                                  .arg(status.st_mode, 0, 8)
                                  .arg(qint64(status.st_mtim.tv_sec));
        // Other types, such as pipes, get no content part: opening a pipe could block.
        if (S_ISLNK(status.st_mode))
            description += QStringLiteral("-> ") + QFile::symLinkTarget(path);
        else if (S_ISREG(status.st_mode))
            description += QString::fromLatin1(readFile(path).toHex());
        entries.insert(QDir(root).relativeFilePath(path), description);
    }
    return entries;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    // A short write fails too, since write returns the number of bytes taken, or -1.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(contents) == contents.size();
}

} // namespace BundleFixtures

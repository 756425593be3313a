#include "EditorTestSupport.h"

#include "TaviScriptPlugInKeys.h"
#include "VelmoCore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace EditorTestSupport {

PlistDictionaryRef command(const QString &name, const QString &uuid, const QString &shortcut)
{
    PlistDictionaryRef record = PlistDictionary::create();
    record->set(TaviScriptPlugInKeyName, name);
    record->set(TaviScriptPlugInKeyUUID, uuid.isEmpty() ? VLUUID::UUID().stringValue() : uuid);
    if (!shortcut.isEmpty())
        record->set(TaviScriptPlugInKeyKeyEquivalent, shortcut);
    return record;
}

PlistDictionaryRef submenu(const QString &name, const QList<PlistDictionaryRef> &children)
{
    PlistDictionaryRef record = PlistDictionary::create();
    record->set(TaviScriptPlugInKeyName, name);
    record->set(TaviScriptPlugInKeyChildren, list(children));
    return record;
}

PlistArrayRef list(const QList<PlistDictionaryRef> &records)
{
    PlistArrayRef array = PlistArray::create();
    for (const PlistDictionaryRef &record : records)
        array->append(record);
    return array;
}

QStringList names(const PlistArrayRef &records)
{
    QStringList result;
    for (const PlistValue &value : *records)
        result.append(value.toDictionary()->string(TaviScriptPlugInKeyName));
    return result;
}

PlistDictionaryRef at(const PlistArrayRef &records, int row)
{
    return records ? records->value(row).toDictionary() : nullptr;
}

PlistArrayRef childrenOf(const PlistDictionaryRef &record)
{
    return record->value(TaviScriptPlugInKeyChildren).toArray();
}

QString folderOf(const PlistDictionaryRef &command)
{
    return vl_chewableItemsFolderCreate(true) + QLatin1Char('/')
        + command->string(TaviScriptPlugInKeyUUID);
}

bool makeCommandFolder(
    const PlistDictionaryRef &command, const QString &script, const QByteArray &contents)
{
    const QString folder = folderOf(command);
    if (!QDir().mkpath(folder + QLatin1Char('/') + TaviScriptPlugInSupportFilesFolder))
        return false;
    if (script.isEmpty())
        return true;
    command->set(TaviScriptPlugInKeyScript, script);
    QFile file(folder + QLatin1Char('/') + script);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

QStringList workingFolderEntries()
{
    QStringList entries
        = QDir(vl_chewableItemsFolderCreate(true))
              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    entries.removeAll(QStringLiteral(".instance-lock"));
    return entries;
}

void emptyWorkingFolder()
{
    QDir folder(vl_chewableItemsFolderCreate(true));
    for (const QString &entry : workingFolderEntries()) {
        const QString path = folder.filePath(entry);
        // The instance's lock file stays; everything else goes.
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
    }
}

int permissions(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

} // namespace EditorTestSupport

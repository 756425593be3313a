#include "TWBCommandFiles.h"

#include "FileSystem.h"
#include "LocalizedStrings.h"
#include "TaviScriptPlugInKeys.h"
#include "VelmoCore.h"

namespace {

// The system's reason alone: the caller's message names the file.
bool refuse(const Result<void> &result, QString *why)
{
    if (why)
        *why = FileSystem::errnoText(result.error().code());
    return false;
}

} // namespace

QString TWBCommandFolderPath(const PlistDictionaryRef &command)
{
    return command ? TWBCommandFolderPathForUUID(command->string(TaviScriptPlugInKeyUUID))
                   : QString();
}

QString TWBCommandFolderPathForUUID(const QString &uuid)
{
    const QString working = vl_chewableItemsFolderCreate(true);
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
    if (FileSystem::makeFolder(folder, 0755))
        (void)FileSystem::makeFolder(
            FileSystem::joined(folder, TaviScriptPlugInSupportFilesFolder), 0755);
    return record;
}

QString TWBScriptNameProblem(const QString &name, const QString &folder, const QString &currentName)
{
    if (name.isEmpty())
        return TWBLocalizedString(QStringLiteral("ScriptNameEmptyMsg"));
    if (!TWBIsSinglePathComponent(name))
        return TWBLocalizedFormat(QStringLiteral("ScriptNameComponentMsg"), name);
    if (name == currentName)
        return {};
    if (name == TaviScriptPlugInSupportFilesFolder
        || FileSystem::exists(FileSystem::joined(folder, name)))
        return TWBLocalizedFormat(QStringLiteral("ScriptNameTakenMsg"), name);
    return {};
}

bool TWBCreateScriptFile(const QString &path, QString *why, const QByteArray &contents)
{
    const Result<void> created = FileSystem::createNewFile(path, 0755, contents);
    return created || refuse(created, why);
}

bool TWBRenameScriptFile(const QString &from, const QString &to, QString *why)
{
    const Result<void> renamed = FileSystem::renameNoReplace(from, to);
    return renamed || refuse(renamed, why);
}

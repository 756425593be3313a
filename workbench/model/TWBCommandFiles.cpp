/*
 * Builds the paths of command folders and makes the records, folders and script files that go with
 * them. The path functions all end in TWBCommandFolderPathIn, where the uuid is checked before it
 * becomes part of a path. Creating and renaming a script do not check the name themselves; a
 * caller that needs this asks TWBScriptNameProblem first.
 */
#include "TWBCommandFiles.h"

#include "FileSystem.h"
#include "LocalizedStrings.h"
#include "TWBError.h"
#include "TaviScriptPlugInKeys.h"
#include "VelmoCore.h"

#include <cerrno>

namespace {

// The system's reason alone as the text: the caller's message names the file.
Result<void> refused(const Result<void> &result, const QString &path)
{
    if (result)
        return {};
    const QString reason = FileSystem::errnoText(result.error().code());
    return TWBError(reason).withDetail(reason).withFilePath(path);
}

} // namespace

QString TWBCommandFolderPath(const PlistDictionaryRef &command)
{
    return command ? TWBCommandFolderPathForUUID(command->string(TaviScriptPlugInKeyUUID))
                   : QString();
}

QString TWBCommandFolderPathForUUID(const QString &uuid)
{
    return TWBCommandFolderPathIn(vl_chewableItemsFolderCreate(true), uuid);
}

QString TWBCommandFolderPathIn(const QString &working, const QString &uuid)
{
    // A uuid such as ".." or "a/b" would lead out of the command's own place, so it gives an empty
    // path, which callers must test for before using it.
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
    // The inner folder needs its parent, so it is tried only once the parent was made.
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
    // This must come before the test on disk: the command's own script exists there and would be
    // reported as taken.
    if (name == currentName)
        return {};
    // The support folder's name is refused even where that folder has not been made yet.
    if (name == TaviScriptPlugInSupportFilesFolder
        || FileSystem::exists(FileSystem::joined(folder, name)))
        return TWBLocalizedFormat(QStringLiteral("ScriptNameTakenMsg"), name);
    return {};
}

Result<void> TWBCreateScriptFile(const QString &path, const QByteArray &contents)
{
    return refused(FileSystem::createNewFile(path, 0755, contents), path);
}

Result<void> TWBRenameScriptFile(const QString &from, const QString &to)
{
    const Result<void> renamed = FileSystem::renameNoReplace(from, to);
    return refused(renamed, renamed.error().code() == EEXIST ? to : from);
}

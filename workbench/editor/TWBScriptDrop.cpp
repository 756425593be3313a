/*
 * Makes a copy of a chosen file the script of a command. The checks come first and touch nothing;
 * then the old script's watch is lifted, the file copied, the old file removed or kept, and the
 * record changed last. A failed copy therefore leaves the record naming the old script, with its
 * watch put back.
 */
#include "TWBScriptDrop.h"

#include "ExternalEditing.h"
#include "FileSystem.h"
#include "LocalizedStrings.h"
#include "TWBCommandFiles.h"
#include "TWBError.h"
#include "TaviScriptPlugInKeys.h"

#include <QFile>
#include <QFileInfo>

Result<QString> TWBReplaceScriptWithFile(const PlistDictionaryRef &command, const QString &source,
    ExternalEditing *editing, TWBOldScript keep)
{
    const auto refuse = [&](const QString &text) -> Result<QString> {
        return TWBError(text).withFilePath(source);
    };
    const QString folder = TWBCommandFolderPath(command);
    // A null command already gives an empty folder, so the test for children is not reached with
    // one.
    if (folder.isEmpty() || command->contains(TaviScriptPlugInKeyChildren))
        return refuse(TWBLocalizedString(QStringLiteral("ScriptFolderMissingMsg")));
    const QString name = QFileInfo(source).fileName();
    if (!QFileInfo(source).isFile())
        return refuse(TWBLocalizedFormat(
            QStringLiteral("“%@” is not a file, so it cannot become the script."), name));
    if (!TWBIsSinglePathComponent(name))
        return refuse(TWBLocalizedFormat(QStringLiteral("ScriptNameComponentMsg"), name));
    const QString destination = folder + QLatin1Char('/') + name;
    if (FileSystem::exists(destination))
        return refuse(TWBLocalizedFormat(QStringLiteral("ScriptNameTakenMsg"), name));

    const QString oldName = command->string(TaviScriptPlugInKeyScript);
    // An old name that is not a single component gives no path, so nothing outside the folder is
    // unwatched or removed.
    const QString oldPath
        = TWBIsSinglePathComponent(oldName) ? folder + QLatin1Char('/') + oldName : QString();
    // Lifted first: the old script may be missing and share the new name, and the copy
    // must not read as its return.
    const bool watched = editing && !oldPath.isEmpty() && editing->isWatchingPath(oldPath);
    if (watched)
        editing->stopWatchingPath(oldPath);
    const Result<void> copied = FileSystem::copyIntoNewFile(source, destination, 0755);
    if (!copied) {
        if (watched)
            editing->startWatchingPath(oldPath);
        return refuse(TWBLocalizedFormat(QStringLiteral("ScriptCreateFailedMsg"), name)
            + QLatin1Char(' ') + FileSystem::errnoText(copied.error().code()));
    }
    QString replaced;
    // With equal names the old path is now the new copy, and removing it would delete the script
    // just put in place.
    if (!oldPath.isEmpty() && oldName != name) {
        const std::optional<struct stat> old = FileSystem::linkStatus(oldPath);
        // A directory under the old name is neither removed nor reported as the replaced script.
        if (old && !S_ISDIR(old->st_mode)) {
            if (keep == TWBOldScript::Keep)
                replaced = oldPath;
            else
                QFile::remove(oldPath);
        }
    }
    command->set(TaviScriptPlugInKeyScript, name);
    return replaced;
}

/*
 * Checks a plug-in bundle on disk and lists what is wrong with it, changing nothing.
 * PlugInBundleReader::read runs first: when it refuses the bundle, refusalKind turns its Failure
 * into a Kind and that single problem is the whole answer. Otherwise the data it read goes through
 * the checks of the icon mask, the identity texts and then the command tree. They add to one
 * Checker passed by reference, so the order of these calls is the order of the problems returned.
 */
#include "PlugInBundleValidator.h"

#include "FileSystem.h"
#include "Plist.h"
#include "PlugInBundleReader.h"
#include "TWBCommandTree.h"
#include "TWBIconMask.h"
#include "TaviScriptPlugInKeys.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

using Kind = PlugInBundleProblem::Kind;

struct Checker
{
    QList<PlugInBundleProblem> problems;

    void add(Kind kind, const QString &message, const QString &path)
    {
        problems.append({ kind, message, path });
    }
};

// Gives the subject of a message: a record named Build yields command "Build". Unnamed records all
// read "a command", so the uuid or the path reported beside it is what tells them apart.
QString recordName(const PlistDictionaryRef &record)
{
    const QString name = record->string(TaviScriptPlugInKeyName);
    return name.isEmpty() ? QStringLiteral("a command")
                          : QStringLiteral("command \"%1\"").arg(name);
}

// What the reader lets through but leaves a command without its files. The reader has
// refused links, unreadable folders and repeated uuids already.
void checkCommandFolders(const PlistArrayRef &records, const QString &resources, Checker &checker)
{
    for (const PlistDictionaryRef &record : TWBCommandRecords(records)) {
        if (TWBIsSubmenu(record)) {
            // A submenu gets no folder check of its own, and its children's folders lie directly
            // in the same resources folder however deep the nesting, so `resources` is passed on
            // unchanged.
            checkCommandFolders(
                record->value(TaviScriptPlugInKeyChildren).toArray(), resources, checker);
            continue;
        }
        // The file concerned is the Info.plist beside the resources folder: taking the nine
        // characters of "Resources" off Demo/Contents/Resources leaves Demo/Contents/, and
        // "Info.plist" is added to that. This holds only while `resources` ends in exactly that
        // name, with no trailing slash. The folder checks below still run, as this is only a
        // warning.
        if (Plist::holdsCharactersXmlCannotHold(PlistValue(record)))
            checker.add(Kind::CharactersStrictXmlRefuses,
                QStringLiteral("warning: %1 holds characters that XML 1.0 cannot hold (such as "
                               "ESC or ETX in its shortcut); the plug-in works, but strict XML "
                               "readers refuse its Info.plist")
                    .arg(recordName(record)),
                resources.chopped(QStringLiteral("Resources").size())
                    + QStringLiteral("Info.plist"));
        const QString uuid = record->string(TaviScriptPlugInKeyUUID);
        const QString folder = resources + QLatin1Char('/') + uuid;
        // The script would lie inside this folder, so the script check is skipped rather than
        // reporting the same loss twice.
        if (!FileSystem::exists(folder)) {
            checker.add(Kind::CommandFolderMissing,
                QStringLiteral("%1 has no command folder %2").arg(recordName(record), uuid),
                folder);
            continue;
        }
        const QString script = record->string(TaviScriptPlugInKeyScript);
        // A record without a script names no file to look for, so only its folder is required.
        if (!script.isEmpty()) {
            const QString scriptPath = folder + QLatin1Char('/') + script;
            if (!FileSystem::exists(scriptPath))
                checker.add(Kind::ScriptMissing,
                    QStringLiteral("the script \"%1\" of %2 is missing")
                        .arg(script, recordName(record)),
                    scriptPath);
        }
    }
}

// Two failures share UnusableCommandFolder, since a link leading out of a command folder has no
// kind of its own; the message still tells them apart. The switch has no default, so a compiler
// that warns of unhandled enumerators can point here when a Failure is added.
Kind refusalKind(PlugInBundleReader::Failure failure)
{
    using Failure = PlugInBundleReader::Failure;
    switch (failure) {
    case Failure::NotAScriptPlugIn:
        return Kind::NotAScriptPlugIn;
    case Failure::UnsafeCommandTree:
        return Kind::UnsafeRecord;
    case Failure::UnsafeIconMaskName:
        return Kind::UnsafeIconMaskName;
    case Failure::UnusableCommandFolder:
    case Failure::LinkOutOfCommandFolder:
        return Kind::UnusableCommandFolder;
    case Failure::DuplicateUUID:
        return Kind::DuplicateUUID;
    case Failure::NotABundle:
    case Failure::None:
        break;
    }
    return Kind::NotABundle;
}

// Looks at the raw Info.plist values instead of the reader's optional fields, so that the message
// can name the key and a value of the wrong type is caught too.
void checkIdentity(const PlistDictionaryRef &info, const QString &infoPath, Checker &checker)
{
    const std::pair<QString, QString> keys[] = {
        { TaviPlugInAuthor, QStringLiteral("author") },
        { TaviPlugInDescription, QStringLiteral("description") },
        { TaviBundleIdentifierKey, QStringLiteral("bundle identifier") },
        { TaviBundleVersionKey, QStringLiteral("version") },
    };
    for (const auto &[key, what] : keys) {
        // A version stored as a number counts as missing, just like an absent key or an empty
        // string.
        const PlistValue value = info->value(key);
        if (!value.isString() || value.toString().isEmpty())
            checker.add(Kind::IdentityMissing,
                QStringLiteral("the %1 (%2) is missing").arg(what, key), infoPath);
    }
    // An exact comparison. PlugInDocumentModel::identityFieldsText can turn this identifier into
    // an empty text, and prepareSave refuses a save while one of the identity texts is empty.
    if (info->string(TaviBundleIdentifierKey) == TaviScriptPlugInTemplateIdentifier)
        checker.add(Kind::TemplateIdentifier,
            QStringLiteral("the bundle identifier is still the template's (%1)")
                .arg(TaviScriptPlugInTemplateIdentifier),
            infoPath);
}

} // namespace

// The kinds listed are those refusalKind can return, and the two must be kept in step: a new
// refusal kind left out here falls to the default and would pass as one the reader accepts.
bool PlugInBundleProblem::refusesReading() const
{
    switch (kind) {
    case Kind::NotABundle:
    case Kind::NotAScriptPlugIn:
    case Kind::UnsafeRecord:
    case Kind::UnsafeIconMaskName:
    case Kind::UnusableCommandFolder:
    case Kind::DuplicateUUID:
        return true;
    default:
        return false;
    }
}

// Scripts match on these texts, so an existing one must keep its spelling even if its enumerator
// is renamed.
QString PlugInBundleProblem::code() const
{
    switch (kind) {
    case Kind::NotABundle:
        return QStringLiteral("not-a-bundle");
    case Kind::NotAScriptPlugIn:
        return QStringLiteral("not-a-script-plugin");
    case Kind::UnsafeRecord:
        return QStringLiteral("unsafe-record");
    case Kind::UnsafeIconMaskName:
        return QStringLiteral("unsafe-icon-mask-name");
    case Kind::UnusableCommandFolder:
        return QStringLiteral("unusable-command-folder");
    case Kind::IdentityMissing:
        return QStringLiteral("identity-missing");
    case Kind::TemplateIdentifier:
        return QStringLiteral("template-identifier");
    case Kind::CommandFolderMissing:
        return QStringLiteral("command-folder-missing");
    case Kind::ScriptMissing:
        return QStringLiteral("script-missing");
    case Kind::DuplicateUUID:
        return QStringLiteral("duplicate-uuid");
    case Kind::IconMaskMissing:
        return QStringLiteral("icon-mask-missing");
    case Kind::CharactersStrictXmlRefuses:
        return QStringLiteral("characters-strict-xml-refuses");
    }
    // Reached only by a value outside the enumeration, as each Kind returns above.
    return {};
}

QList<PlugInBundleProblem> TWBValidatePlugInBundle(const QString &path)
{
    Checker checker;
    // What the workbench would refuse, in its own words: the same reader decides.
    const Result<PlugInBundleData> data = PlugInBundleReader::read(path);
    // Without data there is nothing further to check, hence the early return. The message is the
    // error's recovery suggestion, the same text readBundle shows when a document is opened.
    if (!data) {
        checker.add(refusalKind(PlugInBundleReader::failureOf(data.error())),
            data.error().localizedRecoverySuggestion(), data.error().filePath());
        return checker.problems;
    }

    const QString infoPath = path + QStringLiteral("/Contents/Info.plist");
    // Both halves are needed: a bundle that names no icon mask is complete without one, and only a
    // name for which the reader found no data is a problem.
    if (data->iconMaskFileName && !data->iconMaskPDFData)
        checker.add(Kind::IconMaskMissing,
            QStringLiteral("the icon mask \"%1\" is missing").arg(*data->iconMaskFileName),
            data->resourcesPath + QLatin1Char('/') + *data->iconMaskFileName);
    checkIdentity(data->info, infoPath, checker);
    checkCommandFolders(data->commands, data->resourcesPath, checker);
    return checker.problems;
}

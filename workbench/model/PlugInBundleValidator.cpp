#include "PlugInBundleValidator.h"

#include "Plist.h"
#include "TWBCommandTree.h"
#include "TWBIconMask.h"
#include "TaviScriptPlugInKeys.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sys/stat.h>
#include <unistd.h>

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

bool lstatPath(const QString &path, struct stat *status)
{
    return ::lstat(QFile::encodeName(path).constData(), status) == 0;
}

// What a copy of the folder into the working folder needs: every folder readable and
// searchable, every plain file readable. Links are not followed, so their targets do not
// matter.
QString firstUnreadableEntry(const QString &folder)
{
    if (::access(QFile::encodeName(folder).constData(), R_OK | X_OK) != 0)
        return folder;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status;
        if (!lstatPath(path, &status))
            return path;
        const int needed = S_ISDIR(status.st_mode) ? R_OK | X_OK
            : S_ISREG(status.st_mode)              ? R_OK
                                                   : 0;
        if (needed && ::access(QFile::encodeName(path).constData(), needed) != 0)
            return path;
    }
    return {};
}

QString recordName(const PlistDictionaryRef &record)
{
    const QString name = record->string(TaviScriptPlugInKeyName);
    return name.isEmpty() ? QStringLiteral("a command")
                          : QStringLiteral("command \"%1\"").arg(name);
}

void checkCommandFolders(const PlistArrayRef &records, const QString &resources,
    QHash<QString, int> &uuidCounts, Checker &checker)
{
    for (const PlistDictionaryRef &record : TWBCommandRecords(records)) {
        if (TWBIsSubmenu(record)) {
            checkCommandFolders(record->value(TaviScriptPlugInKeyChildren).toArray(), resources,
                uuidCounts, checker);
            continue;
        }
        const QString uuid = record->string(TaviScriptPlugInKeyUUID);
        if (!TWBIsSinglePathComponent(uuid))
            continue; // reported with the records
        if (++uuidCounts[uuid] == 2)
            checker.add(Kind::DuplicateUUID,
                QStringLiteral("uuid %1 is used by more than one command").arg(uuid),
                resources + QLatin1Char('/') + uuid);
        if (uuidCounts[uuid] > 1)
            continue;

        const QString folder = resources + QLatin1Char('/') + uuid;
        struct stat status;
        if (!lstatPath(folder, &status)) {
            checker.add(Kind::CommandFolderMissing,
                QStringLiteral("%1 has no command folder %2").arg(recordName(record), uuid),
                folder);
            continue;
        }
        if (!S_ISDIR(status.st_mode)) {
            checker.add(Kind::UnusableCommandFolder,
                QStringLiteral("the command folder of %1 is not a folder%2")
                    .arg(recordName(record),
                        S_ISLNK(status.st_mode) ? QStringLiteral(" but a link") : QString()),
                folder);
            continue;
        }
        const QString unreadable = firstUnreadableEntry(folder);
        if (!unreadable.isEmpty()) {
            checker.add(Kind::UnusableCommandFolder,
                QStringLiteral("%1: cannot be read").arg(unreadable), unreadable);
            continue;
        }
        const QString script = record->string(TaviScriptPlugInKeyScript);
        if (TWBIsSinglePathComponent(script)) {
            const QString scriptPath = folder + QLatin1Char('/') + script;
            if (!lstatPath(scriptPath, &status))
                checker.add(Kind::ScriptMissing,
                    QStringLiteral("the script \"%1\" of %2 is missing")
                        .arg(script, recordName(record)),
                    scriptPath);
        }
    }
}

void checkIdentity(const PlistDictionaryRef &info, const QString &infoPath, Checker &checker)
{
    const std::pair<QString, QString> keys[] = {
        { TaviPlugInAuthor, QStringLiteral("author") },
        { TaviPlugInDescription, QStringLiteral("description") },
        { TaviBundleIdentifierKey, QStringLiteral("bundle identifier") },
        { TaviBundleVersionKey, QStringLiteral("version") },
    };
    for (const auto &[key, what] : keys) {
        const PlistValue value = info->value(key);
        if (!value.isString() || value.toString().isEmpty())
            checker.add(Kind::IdentityMissing,
                QStringLiteral("the %1 (%2) is missing").arg(what, key), infoPath);
    }
    if (info->string(TaviBundleIdentifierKey) == TaviScriptPlugInTemplateIdentifier)
        checker.add(Kind::TemplateIdentifier,
            QStringLiteral("the bundle identifier is still the template's (%1)")
                .arg(TaviScriptPlugInTemplateIdentifier),
            infoPath);
}

} // namespace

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
    }
    return {};
}

QList<PlugInBundleProblem> TWBValidatePlugInBundle(const QString &path)
{
    Checker checker;
    if (!QFileInfo(path).isDir()) {
        checker.add(Kind::NotABundle, QStringLiteral("not a folder"), path);
        return checker.problems;
    }
    const QString infoPath = path + QStringLiteral("/Contents/Info.plist");
    QString plistError;
    const PlistDictionaryRef info = Plist::readDictionaryFile(infoPath, &plistError);
    if (!info) {
        checker.add(Kind::NotABundle,
            plistError.isEmpty() ? QStringLiteral("no readable Info.plist") : plistError, infoPath);
        return checker.problems;
    }
    const QString principalClass = info->string(TaviPrincipalClassKey);
    if (principalClass != TaviScriptPlugInPrincipalClass) {
        checker.add(Kind::NotAScriptPlugIn,
            QStringLiteral("%1 is \"%2\", not \"%3\": not a script plug-in")
                .arg(TaviPrincipalClassKey, principalClass, TaviScriptPlugInPrincipalClass),
            infoPath);
        return checker.problems;
    }

    const PlistValue commands = info->value(TaviScriptPlugInKeyCommands);
    for (const TWBCommandRecordProblem &problem : TWBCheckCommandRecords(commands))
        checker.add(Kind::UnsafeRecord, problem.describe(), infoPath);

    const QString resources = path + QStringLiteral("/Contents/Resources");
    const PlistValue iconName = info->value(TaviPlugInIconMaskImageName);
    if (iconName.isString()) {
        if (!TWBIsSinglePathComponent(iconName.toString()))
            checker.add(Kind::UnsafeIconMaskName,
                QStringLiteral("the icon mask file name (%1) is not a single file "
                               "name: \"%2\"")
                    .arg(TaviPlugInIconMaskImageName, iconName.toString()),
                infoPath);
        else if (!TWBIconMaskDataInFolder(resources, iconName.toString()))
            checker.add(Kind::IconMaskMissing,
                QStringLiteral("the icon mask \"%1\" is missing").arg(iconName.toString()),
                resources + QLatin1Char('/') + iconName.toString());
    }

    checkIdentity(info, infoPath, checker);
    QHash<QString, int> uuidCounts;
    checkCommandFolders(commands.toArray(), resources, uuidCounts, checker);
    return checker.problems;
}

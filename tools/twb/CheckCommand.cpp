// twb check: which shortcuts of plug-ins are already taken, and by whom, before installing.

#include "TwbArguments.h"
#include "TwbCommand.h"
#include "TwbInputReport.h"

#include "DesktopShortcutSet.h"
#include "HostShortcutSet.h"
#include "InstalledPlugIns.h"
#include "PlugInBundleReader.h"
#include "ShortcutChecker.h"
#include "TWBCommandTree.h"
#include "TaviScriptPlugInKeys.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <future>

namespace {

const QString kCommand = QStringLiteral("check");
const QString kPlugInsDirOption = QStringLiteral("--plugins-dir");

// The statuses explained here have to agree with what twbCheck returns: an unreadable bundle
// counts as a problem, an unreadable host list or plug-ins folder as a usage error.
QString helpText()
{
    return QStringLiteral(
               "Usage: twb check [--json] [--symbols] [--suggest] [--strict] [--plugins-dir DIR] "
               "PLUGIN...\n\n"
               "Reports every command whose shortcut is already taken, and by whom: a menu item "
               "of\n"
               "the host, a command of an installed plug-in, or another command of the same\n"
               "plug-in. Installed plug-ins are those of the host's plug-ins folder; a plug-in\n"
               "checked from inside that folder is not compared with itself. A shortcut the\n"
               "desktop (GNOME or KDE) takes for itself is reported as a warning.\n\n"
               "Options:\n"
               "  --plugins-dir DIR  compare with the plug-ins in DIR instead\n"
               "  --suggest          name up to three free shortcuts near each taken one\n"
               "  --strict           count the desktop's warnings as problems too\n"
               "  --symbols          write shortcuts with the symbols ⇧⌥⌃⌘ instead of Shift,\n"
               "                     Alt, Super and Ctrl\n"
               "  --json             print a JSON array, one object per plug-in (with the\n"
               "                     suggestions)\n"
               "  -h, --help         print this help\n\n")
        + twbExitStatusHelp(QStringLiteral("no conflicts (desktop warnings only without --strict)"),
            QStringLiteral("conflicts found, or a plug-in the workbench cannot "
                           "open (not a script\n     plug-in, a malformed "
                           "Info.plist, an unsafe command record)"))
        + QStringLiteral("     (the plug-ins folder and the host's shortcut list are "
                         "inputs too)\n");
}

// The option only this command takes, taken out before the shared parser sees the rest.
struct PlugInsDirOption
{
    QString folder;
    // Tells a folder named by the user, which must already exist, from the default one, which is
    // looked up instead.
    bool given = false;
    QString error;
    // Everything else in its first order, "--" included, for the parsing that follows.
    QStringList rest;
};

// Takes both "--plugins-dir DIR" and "--plugins-dir=DIR"; if the option is repeated, the last one
// counts. On an error it returns at once with rest incomplete, so the caller has to look at error
// before it uses the files.
PlugInsDirOption takePlugInsDir(const QStringList &arguments)
{
    PlugInsDirOption option;
    // Turns false at "--", after which even an argument spelled like the option is a plug-in's
    // path. The "--" itself goes on to rest, as the next parser needs it too.
    bool options = true;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (options && argument == QLatin1String("--"))
            options = false;
        QString value;
        bool matched = false;
        if (options && argument == kPlugInsDirOption) {
            matched = true;
            if (i + 1 >= arguments.size()) {
                option.error = QStringLiteral("%1 needs a folder").arg(kPlugInsDirOption);
                return option;
            }
            value = arguments.at(++i);
        } else if (options && argument.startsWith(kPlugInsDirOption + QLatin1Char('='))) {
            matched = true;
            // Skips the option's name and the equals sign: "--plugins-dir=/a" leaves "/a".
            value = argument.mid(kPlugInsDirOption.size() + 1);
        }
        if (!matched) {
            option.rest.append(argument);
            continue;
        }
        // Catches "--plugins-dir=" as well as an empty argument after the option, so a folder that
        // was given is never an empty string.
        if (value.isEmpty()) {
            option.error = QStringLiteral("%1 needs a folder").arg(kPlugInsDirOption);
            return option;
        }
        option.folder = value;
        option.given = true;
    }
    return option;
}

// Each command record of the tree to its place in the menu ("Tools ▸ Format").
void collectMenuPaths(const PlistArrayRef &records, const QString &prefix,
    QHash<const PlistDictionary *, QString> &paths)
{
    // The keys are the addresses of the records, so two commands of the same name stay apart. They
    // hold only while the tree lives and only for the very same record objects. A submenu gets an
    // entry too, and its path becomes the prefix for its children.
    for (const PlistDictionaryRef &record : TWBCommandRecords(records)) {
        const QString name = prefix + record->string(TaviScriptPlugInKeyName);
        paths.insert(record.get(), name);
        if (TWBIsSubmenu(record))
            collectMenuPaths(record->value(TaviScriptPlugInKeyChildren).toArray(),
                name + QStringLiteral(" ▸ "), paths);
    }
}

// These strings are part of the JSON output, so changing one breaks whatever reads it. The switch
// has no default, which lets a compiler warn when a new source is not handled; None ends in a null
// string.
QString sourceName(ShortcutConflict::Source source)
{
    switch (source) {
    case ShortcutConflict::Source::HostMenu:
        return QStringLiteral("hostMenu");
    case ShortcutConflict::Source::InstalledPlugIn:
        return QStringLiteral("installedPlugIn");
    case ShortcutConflict::Source::SameDocument:
        return QStringLiteral("sameDocument");
    case ShortcutConflict::Source::None:
        break;
    }
    return QString();
}

// Gives the shortcut in three forms: as stored, in symbols whatever the options, and in the
// notation the user chose.
QJsonObject shortcutJson(const QString &shortcut, ShortcutNotation notation)
{
    QJsonObject object;
    object.insert("keyEquivalent", shortcut);
    object.insert("keyEquivalentDisplay", TWBShortcutText(shortcut, ShortcutNotation::Symbols));
    object.insert("keyEquivalentText", TWBShortcutText(shortcut, notation));
    return object;
}

// What a conflict and a desktop warning both carry.
QJsonObject takenJson(const ShortcutConflict &conflict, const QString &menuPath,
    const QStringList &suggestions, ShortcutNotation notation)
{
    QJsonObject object = shortcutJson(conflict.shortcut, notation);
    object.insert("command", conflict.command->string(TaviScriptPlugInKeyName));
    object.insert("menuPath", menuPath);
    object.insert("uuid", conflict.command->string(TaviScriptPlugInKeyUUID));
    QJsonArray free;
    for (const QString &suggestion : suggestions)
        free.append(shortcutJson(suggestion, notation));
    object.insert("suggestions", free);
    // Stays null when no other command of the plug-in has the shortcut, so the key is there in
    // either case.
    QJsonValue sibling = QJsonValue::Null;
    if (conflict.sibling)
        sibling = QJsonObject { { "command", conflict.siblingName },
            { "uuid", conflict.sibling->string(TaviScriptPlugInKeyUUID) } };
    object.insert("alsoInPlugIn", sibling);
    return object;
}

// The same fields for every kind of holder; those that do not apply are null.
QJsonObject emptyHolder()
{
    // Starts with every field set to null; the callers then overwrite those that fit the kind of
    // holder.
    QJsonObject holder;
    for (const char *field :
        { "command", "desktopAction", "menuItem", "plugIn", "plugInName", "uuid" })
        holder.insert(QLatin1String(field), QJsonValue::Null);
    return holder;
}

// Kept apart from conflictJson because one shortcut can be taken both by the desktop and by a
// command. It then appears once in each list, with its own holder and description.
QJsonObject desktopWarningJson(const ShortcutConflict &conflict, const QString &menuPath,
    const QStringList &suggestions, ShortcutNotation notation)
{
    QJsonObject holder = emptyHolder();
    holder.insert("desktopAction", conflict.desktopAction);
    QJsonObject object = takenJson(conflict, menuPath, suggestions, notation);
    object.insert("source", QStringLiteral("desktop"));
    object.insert("holder", holder);
    object.insert("description", conflict.desktopDescription(notation));
    return object;
}

QJsonObject conflictJson(const ShortcutConflict &conflict, const QString &menuPath,
    const QStringList &suggestions, ShortcutNotation notation)
{
    QJsonObject holder = emptyHolder();
    switch (conflict.source) {
    case ShortcutConflict::Source::HostMenu:
        holder.insert("menuItem", conflict.hostMenuTitle);
        break;
    case ShortcutConflict::Source::InstalledPlugIn:
        holder.insert("plugIn", conflict.plugInPath);
        holder.insert("plugInName", conflict.plugInName);
        // An installed plug-in's command has a name and a UUID just as one of the same document
        // has, so after the plug-in's own fields it shares the code below.
        [[fallthrough]];
    case ShortcutConflict::Source::SameDocument:
        holder.insert("command", conflict.holderName);
        // Without a holder record the field becomes an empty string and not null, since a null
        // QString turns into a JSON string.
        holder.insert(
            "uuid", conflict.holder ? conflict.holder->string(TaviScriptPlugInKeyUUID) : QString());
        break;
    case ShortcutConflict::Source::None:
        break;
    }
    QJsonObject object = takenJson(conflict, menuPath, suggestions, notation);
    object.insert("source", sourceName(conflict.source));
    object.insert("holder", holder);
    object.insert("description", conflict.description(notation));
    return object;
}

QString suggestionsText(const QStringList &suggestions, ShortcutNotation notation)
{
    // An empty list gets words of its own, so that --suggest always has an answer for a taken
    // shortcut.
    if (suggestions.isEmpty())
        return QStringLiteral("no free shortcut nearby");
    QStringList shown;
    for (const QString &suggestion : suggestions)
        shown.append(TWBShortcutText(suggestion, notation));
    return QStringLiteral("free nearby: %1").arg(shown.join(QStringLiteral(", ")));
}

} // namespace

int twbCheck(const QStringList &arguments)
{
    // The order matters. The folder option goes first, because its value would otherwise be left
    // among the plug-ins to check. The three flags are then looked for in what remains, and the
    // shared parser sees the rest last.
    PlugInsDirOption plugInsDir = takePlugInsDir(arguments);
    const ShortcutNotation notation
        = TwbArguments::takeFlag(plugInsDir.rest, QStringLiteral("--symbols"))
        ? ShortcutNotation::Symbols
        : ShortcutNotation::Desktop;
    const bool suggest = TwbArguments::takeFlag(plugInsDir.rest, QStringLiteral("--suggest"));
    const bool strict = TwbArguments::takeFlag(plugInsDir.rest, QStringLiteral("--strict"));
    const TwbArguments parsed = TwbArguments::parse(plugInsDir.rest);
    // Help comes before the errors, so "-h" earlier on the line still prints the help when
    // --plugins-dir lacks its folder.
    if (parsed.help) {
        twbPrint(helpText());
        return TwbExitFine;
    }
    // The folder option's error goes first: its parsing stopped there, so what the shared parser
    // says rests on an incomplete list.
    const QString usageError = !plugInsDir.error.isEmpty() ? plugInsDir.error : parsed.error;
    if (!usageError.isEmpty() || parsed.files.isEmpty()) {
        twbError(kCommand,
            usageError.isEmpty() ? QStringLiteral("give at least one plug-in") : usageError);
        twbUsageHint(kCommand);
        return TwbExitUsage;
    }

    // A check against a list that could not be read would pass every shortcut: refuse it
    // rather than report no conflicts.
    const std::shared_ptr<const HostShortcutSet> host = TWBTaviShortcuts();
    if (host->isEmpty()) {
        twbError(kCommand,
            QStringLiteral("the host's shortcut list %1 could not be read")
                .arg(TWBHostShortcutsResourceName));
        return TwbExitUsage;
    }
    QString folder = plugInsDir.folder;
    if (plugInsDir.given) {
        // A mistyped folder is refused here rather than compared with as if it held no plug-ins.
        if (!QFileInfo(folder).isDir()) {
            twbError(kCommand, QStringLiteral("%1: no such folder").arg(folder));
            return TwbExitUsage;
        }
    } else {
        folder = TaviPlugInsPath();
        // The default folder is made when it is needed, so an empty path means that this failed.
        if (folder.isEmpty()) {
            twbError(kCommand, QStringLiteral("the host's plug-ins folder could not be made"));
            return TwbExitUsage;
        }
    }
    // The desktop's shortcuts come from a helper process; it runs while the installed
    // plug-ins are read.
    auto desktop = std::async(std::launch::async, [] { return TWBDesktopShortcuts(); });
    const std::shared_ptr<const InstalledPlugIns> installed = InstalledPlugIns::scanFolder(folder);
    // get() waits for the helper if it is still running, and can be called only once. The checker
    // is then shared by all the plug-ins on the command line, so the folder is scanned a single
    // time.
    const ShortcutChecker checker(host, installed, desktop.get());

    // The lambda collects the findings for one path. Its references to the checker and options
    // stay valid because they outlive this call, whose result is the exit status.
    return twbReportEachInput(
        kCommand, parsed.files, parsed.json, QStringLiteral("conflicts"),
        QStringLiteral("no conflicts"),
        [&](const QString &path) {
            TwbInputFindings findings;
            const Result<PlugInBundleData> bundle = PlugInBundleReader::read(path);
            if (!bundle) {
                // Read, and not a plug-in that could be installed: a problem with it, in
                // the words of "twb validate", "twb show" and the workbench's open.
                const QString detail = bundle.error().localizedRecoverySuggestion();
                // The bundle's own explanation is preferred; the general text only fills in when
                // there is none.
                findings.error
                    = detail.isEmpty() ? QStringLiteral("not a readable plug-in bundle") : detail;
                // Reported as a problem with the plug-in, not as wrong usage, in line with the
                // help text.
                findings.failure = TwbExitProblems;
                return findings;
            }

            // The bundle's own path is the document's, so that its installed copy is
            // skipped when it is checked where it is installed.
            const QString documentPath = QFileInfo(path).absoluteFilePath();
            // Indexed once for the check and all the suggestions, not once per command.
            const ShortcutTreeCheck tree(checker, bundle->commands, documentPath);
            const QList<ShortcutConflict> taken = tree.takenIn();
            // Filled from the same bundle->commands that the tree was built on, so the addresses
            // in the conflicts are found again as keys.
            QHash<const PlistDictionary *, QString> menuPaths;
            collectMenuPaths(bundle->commands, QString(), menuPaths);
            for (const ShortcutConflict &conflict : taken) {
                const QString menuPath = menuPaths.value(conflict.command.get());
                // Only the JSON and --suggest show them; searching costs more than the rest.
                const QStringList suggestions = parsed.json || suggest
                    ? tree.suggestionsFor(conflict.command)
                    : QStringList();
                // Starts every text line for this shortcut with the file, the place in the menu
                // and the shortcut. All three are filled in by one call, so a percent sign in a
                // name is not taken for a place to fill.
                const QString lead
                    = QStringLiteral("%1: %2 [%3]: ")
                          .arg(path, menuPath, TWBShortcutText(conflict.shortcut, notation));
                // This and the test for the desktop are separate questions, not alternatives: a
                // shortcut held by a host menu item and by the desktop adds to both lists.
                if (conflict.isConflict()) {
                    // The text report only counts the entries.
                    findings.entries.append(parsed.json
                            ? QJsonValue(conflictJson(conflict, menuPath, suggestions, notation))
                            : QJsonValue());
                    findings.text += lead + conflict.description(notation) + QLatin1Char('\n');
                }
                if (conflict.isTakenByDesktop()) {
                    // Warnings go to a list of their own, so that strict can decide whether they
                    // count as problems. As above, a null value stands in when no JSON is wanted.
                    findings.warnings.append(parsed.json ? QJsonValue(desktopWarningJson(
                                                 conflict, menuPath, suggestions, notation))
                                                         : QJsonValue());
                    findings.text += lead + QStringLiteral("warning: ")
                        + conflict.desktopDescription(notation) + QLatin1Char('\n');
                }
                // Stands after both reports, so a shortcut that is taken twice still gets its
                // suggestions once.
                if (suggest)
                    findings.text
                        += lead + suggestionsText(suggestions, notation) + QLatin1Char('\n');
            }
            return findings;
        },
        QStringLiteral("warnings"), strict);
}

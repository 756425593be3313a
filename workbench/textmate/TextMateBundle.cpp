/*
 * Turns a TextMate bundle, or one command file, into plug-in command records appended to the
 * caller's list. A bundle read has two stages: planBundle indexes the command files by uuid and
 * lets MenuPlanner arrange them by the main menu, then CommandConverter hands each planned command
 * to addTMCommand. The report is shared by both stages: the plan's left-out commands are stored
 * first, and the converter adds its own failures and warnings to them. A command that fails does
 * not stop the read, which fails as a whole when nothing was imported. The remaining functions
 * read the bundle's description and recognize bundle folders.
 */
#include "TextMateBundle.h"

#include "FileCopy.h"
#include "Plist.h"
#include "TWBError.h"
#include "TaviScriptPlugInKeys.h"
#include "TextMateCommand.h"
#include "TextMateKeys.h"
#include "VelmoCore.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace {

Error readFailure(const QString &path, const QString &cause)
{
    // The two-argument arg() fills both places in one pass, so a path that itself contains "%2" is
    // left as it is.
    return TWBError(QStringLiteral("%1: %2").arg(path, cause)).withFilePath(path);
}

// The commands of a bundle by uuid, in the order of their file names so that a bundle
// without a main menu always imports in the same order.
struct CommandIndex
{
    // Holds each uuid once, at the place of the first file that has it.
    QStringList uuids;
    QHash<QString, PlistDictionaryRef> commands;
};

// Files that cannot be read as a dictionary, and commands without a usable uuid string, are passed
// over: the menu refers to commands by uuid, so nothing could place them.
CommandIndex readCommandIndex(const QString &bundlePath)
{
    CommandIndex index;
    const QDir folder(bundlePath + QLatin1Char('/') + TWBTextMateCommandsFolder);
    // Files only: a pipe or device named like a command must not be opened.
    const QFileInfoList entries
        = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::Readable, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString extension = entry.suffix();
        if (extension.compare(u"tmCommand", Qt::CaseInsensitive) != 0
            && extension.compare(u"plist", Qt::CaseInsensitive) != 0)
            continue;
        const PlistDictionaryRef command
            = Plist::readDictionaryFile(entry.filePath()).valueOr(nullptr);
        if (!command)
            continue;
        const PlistValue uuid = command->value(TaviScriptPlugInKeyUUID);
        if (!uuid.isString() || uuid.toString().isEmpty())
            continue;
        // When two files share a uuid, the list keeps the first one's place while the hash takes
        // the last one's record. With "A.tmCommand" and "B.tmCommand" both holding uuid X, X
        // stands where A was but B is what gets imported.
        if (!index.commands.contains(uuid.toString()))
            index.uuids.append(uuid.toString());
        index.commands.insert(uuid.toString(), command);
    }
    return index;
}

PlistDictionaryRef readInformation(const QString &bundlePath)
{
    // The first name that exists as a file decides. If it cannot be read the result is null, and
    // the second name is not tried.
    for (const QString &name : { TWBTextMateInfoFile, QStringLiteral("Info.plist") }) {
        const QFileInfo file(bundlePath + QLatin1Char('/') + name);
        if (file.isFile())
            return Plist::readDictionaryFile(file.filePath()).valueOr(nullptr);
    }
    return {};
}

// The bundle's support folder (empty when it has none to copy) and the links in it that
// every command's copy leaves out.
struct SupportFolder
{
    QString path;
    QStringList linksLeftOut; // relative to path
};

TWBTextMateWarning linkWarning(const QString &link)
{
    return { {}, {}, TWBTextMateWarningKind::LinkLeftOut, link };
}

// A copy keeps links as links, and one leading out of the Support folder would have the
// plug-in reach for files it does not hold (the plug-in reader refuses such a bundle).
// A "Support" that is a link counts only when it leads to a folder inside the bundle:
// copying it must not pull in files from elsewhere.
SupportFolder supportFolderOf(const QString &bundlePath, QList<TWBTextMateWarning> &warnings)
{
    const QFileInfo support(bundlePath + QLatin1Char('/') + TWBTextMateSupportFolder);
    if (support.isSymLink()) {
        const QString target = support.canonicalFilePath();
        const QString bundle = QFileInfo(bundlePath).canonicalFilePath();
        // The slash keeps a sibling such as "/x/Foo.tmbundle2" from passing as the inside of
        // "/x/Foo.tmbundle"; it also refuses a link to the bundle folder itself. An empty target
        // means a link that leads nowhere.
        if (target.isEmpty() || bundle.isEmpty() || !target.startsWith(bundle + QLatin1Char('/'))) {
            warnings.append(linkWarning(TWBTextMateSupportFolder));
            return {};
        }
    }
    if (!support.isDir())
        return {};
    // A link is replaced by the folder it leads to, because addTMCommand does not copy a support
    // folder whose path is a symbolic link.
    SupportFolder folder { support.isSymLink() ? support.canonicalFilePath() : support.filePath(),
        {} };
    // Kept relative because addTMCommand joins these paths to each command's copy, not to the
    // bundle's own folder.
    const QDir root(folder.path);
    for (const FileCopy::LinkOut &link : FileCopy::linksLeavingTree(folder.path))
        folder.linksLeftOut.append(root.relativeFilePath(link.link));
    folder.linksLeftOut.sort(); // the report's order, whatever the folder's
    for (const QString &relative : std::as_const(folder.linksLeftOut))
        warnings.append(linkWarning(TWBTextMateSupportFolder + QLatin1Char('/') + relative));
    return folder;
}

// What a read will convert, in menu order, and what it leaves out by rule.
struct MenuPlan
{
    struct Item
    {
        // When false, `commands` holds exactly one command and `name` is unset; when true,
        // `commands` may be empty.
        bool isSubmenu = false;
        // Kept as the raw value so that a submenu whose name is missing or not a string gets no
        // name in the result.
        PlistValue name;
        QList<PlistDictionaryRef> commands;
    };
    QList<Item> items;
    // The sum over all items, used as the total for progress. Commands in leftOut are not part of
    // it.
    int commandCount = 0;
    QList<TWBTextMateLeftOut> leftOut;
};

QStringList uuidList(const PlistValue &items)
{
    // Anything but an array gives an empty list, and entries that are not strings are skipped.
    QStringList uuids;
    if (const PlistArrayRef array = items.toArray()) {
        for (const PlistValue &item : *array) {
            if (item.isString())
                uuids.append(item.toString());
        }
    }
    return uuids;
}

const QString kOtherCommands = QStringLiteral("Other Commands");
const QString kMenuPathSeparator = QStringLiteral(" ▸ ");

// A name that neither the planned items (submenus and commands) nor `taken` have.
QString uniqueName(
    const QString &name, const QList<MenuPlan::Item> &items, const QStringList &namesTaken)
{
    QSet<QString> taken(namesTaken.begin(), namesTaken.end());
    for (const MenuPlan::Item &item : items) {
        if (item.isSubmenu)
            taken.insert(item.name.toString());
        for (const PlistDictionaryRef &command : item.commands)
            taken.insert(command->string(TaviScriptPlugInKeyName));
    }
    QString candidate = name;
    // Numbering starts at 2: if "Other Commands" and "Other Commands 2" are taken, the result is
    // "Other Commands 3". The comparison is exact, including case.
    for (int n = 2; taken.contains(candidate); ++n)
        candidate = QStringLiteral("%1 %2").arg(name).arg(n);
    return candidate;
}

class MenuPlanner
{
public:
    // The index and the options are held by reference and must outlive the planner.
    MenuPlanner(const CommandIndex &index, const PlistDictionaryRef &submenus,
        const TWBTextMateImportOptions &options)
        : m_index(index), m_submenus(submenus), m_options(options)
    {
    }

    // Meant for one call per planner, as the plan and the sets of seen uuids build up in members.
    // The order of the passes matters: the whole menu is walked before a nested command is
    // reported, so one that also stands at the top level further down is placed and not left out.
    MenuPlan plan(const QStringList &topItems)
    {
        for (const QString &uuid : topItems) {
            // Asked before the command index, so a uuid known as both counts as a submenu. A uuid
            // that is neither, such as a separator, adds nothing.
            if (isSubmenu(uuid))
                addSubmenu(uuid);
            else if (m_index.commands.contains(uuid) && take(uuid))
                m_plan.items.append({ false, {}, { m_index.commands.value(uuid) } });
        }
        // A command found only in a nested submenu is left out once, at its first place,
        // unless another place of the menu took it.
        for (const auto &[uuid, menuPath] : std::as_const(m_nested)) {
            if (m_placed.contains(uuid) || m_reported.contains(uuid))
                continue;
            m_reported.insert(uuid);
            m_plan.leftOut.append(
                { nameOf(uuid), uuid, TWBTextMateLeftOutReason::NestedSubmenu, menuPath });
        }
        MenuPlan::Item others { true, {}, {} };
        // Goes by file name order, as the menu gives these commands none. Commands already
        // reported as nested are skipped, so they do not land in the extra submenu even when
        // includeUnlisted is set.
        for (const QString &uuid : m_index.uuids) {
            if (m_placed.contains(uuid) || m_reported.contains(uuid))
                continue;
            if (m_options.includeUnlisted)
                others.commands.append(m_index.commands.value(uuid));
            else
                m_plan.leftOut.append(
                    { nameOf(uuid), uuid, TWBTextMateLeftOutReason::NotInMenu, {} });
        }
        if (!others.commands.isEmpty()) {
            others.name = uniqueName(kOtherCommands, m_plan.items, m_options.namesTaken);
            m_plan.items.append(others);
        }
        for (const MenuPlan::Item &item : std::as_const(m_plan.items))
            m_plan.commandCount += int(item.commands.size());
        return m_plan;
    }

private:
    bool isSubmenu(const QString &uuid) const { return m_submenus && m_submenus->contains(uuid); }

    QString nameOf(const QString &uuid) const
    {
        // The uuid must be in the index, since a missing one would give a null record here. The
        // callers pass only uuids from the index or ones that collect() has looked up in it.
        return m_index.commands.value(uuid)->string(TaviScriptPlugInKeyName);
    }

    // A repeated menu entry is the same command again: it stays at its first place.
    bool take(const QString &uuid)
    {
        if (m_placed.contains(uuid))
            return false;
        m_placed.insert(uuid);
        return true;
    }

    QString submenuName(const QString &uuid) const
    {
        // Needs m_submenus to be set; callers get here only after isSubmenu() said yes, which
        // implies it.
        const PlistDictionaryRef description = m_submenus->value(uuid).toDictionary();
        return description ? description->string(TWBTextMateKeyName) : QString();
    }

    QStringList submenuItems(const QString &uuid) const
    {
        const PlistDictionaryRef description = m_submenus->value(uuid).toDictionary();
        return description ? uuidList(description->value(TWBTextMateKeyItems)) : QStringList();
    }

    void addSubmenu(const QString &uuid)
    {
        const PlistDictionaryRef description = m_submenus->value(uuid).toDictionary();
        MenuPlan::Item submenu { true, {}, {} };
        if (description)
            submenu.name = description->value(TWBTextMateKeyName);
        // Starts with the submenu itself, so that an inner submenu listing it again does not walk
        // it a second time.
        QSet<QString> open { uuid };
        // If the menu lists the same submenu twice, the second walk finds its commands taken and
        // leaves an empty item, which TWBReadTextMateBundle drops.
        collect(uuid, submenuName(uuid), submenu, open, false);
        m_plan.items.append(submenu);
    }

    // The commands of submenu `uuid`; those of submenus inside it go into `into` when
    // flattening, else they are noted as nested. `open` guards against a submenu that
    // holds itself.
    void collect(const QString &uuid, const QString &menuPath, MenuPlan::Item &into,
        QSet<QString> &open, bool nested)
    {
        for (const QString &child : submenuItems(uuid)) {
            if (isSubmenu(child)) {
                if (open.contains(child))
                    continue;
                open.insert(child);
                // With flattening, every level is walked as if direct and its commands join `into`
                // at this point of the order. Without it, everything below the first level is only
                // noted, with a path such as "Tools ▸ Text" for the report.
                collect(child, menuPath + kMenuPathSeparator + submenuName(child), into, open,
                    !m_options.flattenNested);
                // `open` holds just the submenus on the way down to here. A cycle A, B, A ends at
                // the second A, while the same submenu standing in two separate places is walked
                // in both.
                open.remove(child);
            } else if (!m_index.commands.contains(child)) {
                continue; // a separator, or a command the bundle does not have
            } else if (nested) {
                m_nested.append({ child, menuPath });
            } else if (take(child)) {
                into.commands.append(m_index.commands.value(child));
            }
        }
    }

    const CommandIndex &m_index;
    PlistDictionaryRef m_submenus;
    const TWBTextMateImportOptions &m_options;
    MenuPlan m_plan;
    // Uuids that take() has given a place in the menu.
    QSet<QString> m_placed;
    // Uuids already left out as nested, so that none is reported twice or treated as unlisted.
    QSet<QString> m_reported;
    QList<QPair<QString, QString>> m_nested; // uuid, the menu path of its submenu
};

MenuPlan planBundle(const QString &bundlePath, const TWBTextMateImportOptions &options)
{
    const CommandIndex index = readCommandIndex(bundlePath);
    const PlistDictionaryRef information = readInformation(bundlePath);
    const PlistDictionaryRef mainMenu
        = information ? information->value(TWBTextMateKeyMainMenu).toDictionary() : nullptr;
    const PlistValue topItems = mainMenu ? mainMenu->value(TWBTextMateKeyItems) : PlistValue();

    // An empty items array is still a menu: each command is then unlisted, and left out unless
    // includeUnlisted is set. Only without an array do all commands go to the top level, in file
    // name order.
    if (!topItems.isArray()) {
        MenuPlan plan;
        for (const QString &uuid : index.uuids)
            plan.items.append({ false, {}, { index.commands.value(uuid) } });
        plan.commandCount = int(index.uuids.size());
        return plan;
    }
    // mainMenu cannot be null here, because topItems is an array only when it was read from one.
    // The index outlives the planner, which is done before this function returns.
    return MenuPlanner(index, mainMenu->value(TWBTextMateKeySubmenus).toDictionary(), options)
        .plan(uuidList(topItems));
}

// Bundle contents that are not commands, which the plug-in format has no place for: the
// files of each kind's folder (the folders of "Templates", each template being one).
QList<TWBTextMateNotCarried> countNotCarried(const QString &bundlePath)
{
    struct Folder
    {
        QString name;
        QStringList extensions;
    };
    // Matched by position with the list from TWBTextMateNotCarriedKinds(), so the two must keep
    // the same order.
    const QList<Folder> folders {
        { QStringLiteral("Snippets"), { QStringLiteral("tmSnippet"), QStringLiteral("plist") } },
        { QStringLiteral("Macros"), { QStringLiteral("tmMacro"), QStringLiteral("plist") } },
        { QStringLiteral("Syntaxes"),
            { QStringLiteral("tmLanguage"), QStringLiteral("tmGrammar"),
                QStringLiteral("plist") } },
        { QStringLiteral("Preferences"),
            { QStringLiteral("tmPreferences"), QStringLiteral("plist") } },
        { QStringLiteral("DragCommands"),
            { QStringLiteral("tmDragCommand"), QStringLiteral("plist") } },
        { QStringLiteral("Templates"), { QStringLiteral("tmTemplate") } },
    };
    QList<TWBTextMateNotCarried> kinds = TWBTextMateNotCarriedKinds();
    for (qsizetype i = 0; i < kinds.size() && i < folders.size(); ++i) {
        const QDir folder(bundlePath + QLatin1Char('/') + folders.at(i).name);
        const bool templates = folders.at(i).name == u"Templates";
        const QFileInfoList entries = folder.entryInfoList(
            templates ? QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot : QDir::Files);
        for (const QFileInfo &entry : entries) {
            // A folder in "Templates" counts whatever its name, a loose file only by its
            // extension: two folders and a "readme.txt" make 2.
            if (entry.isDir() && templates)
                ++kinds[i].count;
            else if (folders.at(i).extensions.contains(entry.suffix(), Qt::CaseInsensitive))
                ++kinds[i].count;
        }
    }
    return kinds;
}

// Converts one command of a read, or says in the report why it did not.
class CommandConverter
{
public:
    CommandConverter(const SupportFolder &supportFolder, const TWBTextMateImportOptions &options,
        TWBTextMateImportReport &report)
        : m_support(supportFolder), m_options(options), m_report(report)
    {
    }

    // On success the record is in `siblings` and the imported count goes up by one; on failure
    // `siblings` is unchanged and the report has one more left-out entry. The command is taken by
    // value because it may be swapped for a copy with another uuid.
    bool convert(PlistDictionaryRef command, const PlistArrayRef &siblings)
    {
        const QString name = command->string(TaviScriptPlugInKeyName);
        // Read before any fresh uuid is set, so a later failure is reported under the uuid the
        // bundle uses.
        const QString uuid = command->string(TaviScriptPlugInKeyUUID);
        auto leaveOut = [&](TWBTextMateLeftOutReason reason, const QString &detail) {
            m_report.leftOut.append({ name, uuid, reason, detail });
            // Only the first message is kept, for the error returned when nothing at all is
            // imported.
            if (m_firstFailure.isEmpty())
                m_firstFailure = m_report.leftOut.last().message();
            return false;
        };
        if (!command->value(TWBTextMateKeyCommand).isString())
            return leaveOut(TWBTextMateLeftOutReason::NoCommandText, {});
        // addTMCommand names the command's folder after the uuid, so it has to work as a single
        // path component.
        if (!command->value(TaviScriptPlugInKeyUUID).isString() || !TWBIsSinglePathComponent(uuid))
            return leaveOut(TWBTextMateLeftOutReason::UnusableUUID, {});
        // Tested before the window check: a command that gets a fresh uuid no longer clashes with
        // the one an open window holds, so it is imported and not left out.
        if (m_options.isUUIDTaken && m_options.isUUIDTaken(uuid)) {
            // The dictionary is shared with whoever passed it in, so the new uuid goes into a
            // copy.
            command = command->shallowCopy();
            command->set(TaviScriptPlugInKeyUUID, VLUUID::UUID().stringValue());
        } else if (m_options.windowHoldingUUID) {
            if (const QString window = m_options.windowHoldingUUID(uuid); !window.isEmpty())
                return leaveOut(TWBTextMateLeftOutReason::OpenElsewhere, window);
        }
        if (const Result<void> added = addTMCommand(command, m_support.path, siblings,
                m_options.commandsFolder, m_support.linksLeftOut);
            !added)
            return leaveOut(TWBTextMateLeftOutReason::NotConverted,
                added.error().localizedRecoverySuggestion());
        ++m_report.imported;
        // Taken from the TextMate command and not from the converted record, which no longer has
        // the script text, the tab trigger or the scope that the warnings look at.
        m_report.warnings.append(TWBTextMateCommandWarnings(command));
        return true;
    }

    QString firstFailure() const { return m_firstFailure; }

private:
    // A copy, since both readers pass a temporary.
    SupportFolder m_support;
    const TWBTextMateImportOptions &m_options;
    TWBTextMateImportReport &m_report;
    QString m_firstFailure;
};

} // namespace

Result<void> TWBReadTextMateBundle(const QString &bundlePath, const PlistArrayRef &commands,
    const TWBTextMateImportOptions &options, TWBTextMateImportReport *report)
{
    TWBTextMateImportReport ownReport;
    TWBTextMateImportReport &result = report ? *report : ownReport;
    // Clears whatever a caller's report held from an earlier read.
    result = TWBTextMateImportReport::about(bundlePath);
    if (!QFileInfo(bundlePath).isDir())
        return readFailure(bundlePath, QStringLiteral("not a folder"));
    if (const auto information = TWBReadTextMateBundleInformation(bundlePath))
        result.name = information->name.simplified();
    if (result.name.isEmpty())
        result.name = QFileInfo(bundlePath).completeBaseName();
    // Filled in before the conversion, so the report has these counts even when the read then
    // fails.
    result.notCarried = countNotCarried(bundlePath);

    MenuPlan plan = planBundle(bundlePath, options);
    // Has to come before the converter runs: assigning the list later would wipe the failures it
    // adds.
    result.leftOut = plan.leftOut;
    // Links left out of the support folder are warned about once here, although every command's
    // copy omits them.
    CommandConverter converter(supportFolderOf(bundlePath, result.warnings), options, result);
    int tried = 0;
    auto convert = [&](const PlistDictionaryRef &command, const PlistArrayRef &siblings) {
        // The result is not needed, as the report has the failure and progress counts the command
        // either way.
        converter.convert(command, siblings);
        if (options.progress)
            options.progress(++tried, plan.commandCount);
    };

    for (const MenuPlan::Item &item : std::as_const(plan.items)) {
        if (!item.isSubmenu) {
            convert(item.commands.first(), commands);
            continue;
        }
        // Commands are collected apart and the submenu is appended only afterwards, so one that
        // was empty in the plan, or whose commands all failed, leaves no trace in the list.
        const PlistArrayRef children = PlistArray::create();
        for (const PlistDictionaryRef &command : item.commands)
            convert(command, children);
        if (children->isEmpty())
            continue;
        const PlistDictionaryRef submenu = PlistDictionary::create();
        if (item.name.isString())
            submenu->set(TaviScriptPlugInKeyName, item.name);
        submenu->set(TaviScriptPlugInKeyChildren, children);
        commands->append(submenu);
    }

    if (result.imported > 0)
        return {};
    if (plan.commandCount == 0)
        return readFailure(bundlePath, QStringLiteral("the bundle has no commands"));
    // Commands were tried and none succeeded, so the converter has recorded a first failure.
    return readFailure(bundlePath,
        QStringLiteral("no command could be imported (%1)").arg(converter.firstFailure()));
}

Result<void> TWBReadTextMateCommand(const QString &path, const PlistArrayRef &commands,
    const TWBTextMateImportOptions &options, TWBTextMateImportReport *report)
{
    TWBTextMateImportReport ownReport;
    TWBTextMateImportReport &result = report ? *report : ownReport;
    result = TWBTextMateImportReport::about(path);
    result.name = QFileInfo(path).completeBaseName();
    // Not a pipe or device: reading one could wait for ever.
    if (!QFileInfo(path).isFile())
        return readFailure(path, QStringLiteral("not a file"));
    const Result<PlistDictionaryRef> read = Plist::readDictionaryFile(path);
    if (!read)
        return TWBError(read.error().localizedDescription()).withFilePath(path);
    PlistDictionaryRef command = *read;
    if (const QString name = command->string(TaviScriptPlugInKeyName).simplified(); !name.isEmpty())
        result.name = name;
    // Only a missing uuid is replaced. One that is present but not a string, or unfit as a folder
    // name, is left for convert() to refuse.
    if (!command->contains(TaviScriptPlugInKeyUUID)) {
        // The folder needs a name; a file read alone has nothing to clash with.
        command = command->shallowCopy();
        command->set(TaviScriptPlugInKeyUUID, VLUUID::UUID().stringValue());
    }
    // With an empty support path, addTMCommand makes an empty support folder for the command.
    CommandConverter converter(SupportFolder(), options, result);
    const bool converted = converter.convert(command, commands);
    if (options.progress)
        options.progress(1, 1);
    if (converted)
        return {};
    return readFailure(path, converter.firstFailure());
}

std::optional<TWBTextMateBundleInformation> TWBReadTextMateBundleInformation(
    const QString &bundlePath)
{
    if (!QFileInfo(bundlePath).isDir())
        return std::nullopt;
    const PlistDictionaryRef information = readInformation(bundlePath);
    if (!information)
        return std::nullopt;
    return TWBTextMateBundleInformation { information->string(TWBTextMateKeyName),
        information->string(TWBTextMateKeyContactName),
        information->string(TWBTextMateKeyDescription) };
}

namespace {

QString plainText(const QString &html)
{
    if (!html.contains(QLatin1Char('<')) && !html.contains(QLatin1Char('&')))
        return html.simplified();
    QString text = html;
    // Tags become spaces so that neighbouring words stay apart: "<p>One</p><p>Two</p>" ends as
    // "One Two". This runs before the entities are decoded, so an escaped "&lt;b&gt;" survives as
    // the text "<b>".
    text.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral(" "));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    // Decoded last, so that "&amp;lt;" becomes the text "&lt;" and is not decoded a second time
    // into "<".
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text.simplified();
}

} // namespace

QString TWBTextMateBundleInformation::plugInAuthor() const
{
    return contactName.simplified();
}

QString TWBTextMateBundleInformation::plugInDescription() const
{
    const QString text = plainText(description);
    // A description made up of tags alone, such as "<br>", is empty as plain text and gives way to
    // the name.
    return text.isEmpty() ? name.simplified() : text;
}

bool TWBIsTextMateBundleFolder(const QString &path)
{
    // The property list must be readable as a dictionary; its mere presence is not enough.
    return QFileInfo(path).isDir() && readInformation(path)
        && QFileInfo(path + QLatin1Char('/') + TWBTextMateCommandsFolder).isDir();
}

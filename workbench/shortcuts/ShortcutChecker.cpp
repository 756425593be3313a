/*
 * Finds out whether a command's keyboard shortcut is already held by a host menu item, an
 * installed plug-in, another command of the same document or the desktop, words the answer and
 * proposes free alternatives. A checker shares three sets of outside shortcuts; a tree check adds
 * an index of one document's commands and does the comparing, so most checker calls build one and
 * ask it. Results are returned as conflicts or stored as a flag in the command records themselves.
 * A separate registry of hooks lets a saved document make the others check again.
 */
#include "ShortcutChecker.h"

#include "KeyEquivalent.h"
#include "LocalizedStrings.h"
#include "ShortcutCommands.h"
#include "ShortcutSuggestions.h"
#include "TaviScriptPlugInKeys.h"

#include <QMap>

#include <algorithm>

using namespace ShortcutCommands;

namespace {

// Stores the flag under one key whose characters every record shares: a literal key is
// copied into each record given it.
void storeConflictFlag(const PlistDictionaryRef &record, bool conflict)
{
    static const QString key(TaviScriptPlugInKeyKeyEquivalentConflict.constData(),
        TaviScriptPlugInKeyKeyEquivalentConflict.size());
    record->set(key, conflict);
}

} // namespace

// Shares the checker's three sets and walks the command tree once to build both indexes.
// m_ownPlugIn is computed from m_installed, so m_installed has to be declared before it in the
// class. Positions are handed out here, in walking order, and a record that joins the tree later
// has none.
ShortcutTreeCheck::ShortcutTreeCheck(
    const ShortcutChecker &checker, const PlistArrayRef &commands, const QString &documentPath)
    : m_host(checker.m_host), m_installed(checker.m_installed), m_desktop(checker.m_desktop),
      m_commands(commands), m_ownPlugIn(m_installed->indexOfPlugIn(documentPath))
{
    qsizetype position = 0;
    forEachCommand(commands, [this, &position](const PlistDictionaryRef &record) {
        const QString shortcut = shortcutOf(record);
        if (!shortcut.isEmpty())
            m_tree[shortcut].append(record);
        // Commands without a shortcut are indexed too, so that shortcutChanged() knows their place
        // when they gain one.
        m_indexed.insert(record.get(), { position++, shortcut });
    });
}

// Names one source by precedence: host menu, then installed plug-in, then a command of the same
// document. The desktop's action is filled in beside it and never decides the source. A command
// with no shortcut comes back with nothing but itself set.
ShortcutConflict ShortcutTreeCheck::conflictFor(const PlistDictionaryRef &command) const
{
    ShortcutConflict conflict;
    conflict.command = command;
    conflict.shortcut = shortcutOf(command);
    if (conflict.shortcut.isEmpty())
        return conflict;
    conflict.desktopAction = m_desktop->actionFor(conflict.shortcut);
    // Sought before the source is known, because a sibling is also reported next to a host or
    // plug-in conflict.
    const PlistDictionaryRef sibling = siblingHolding(conflict.shortcut, command);
    if (m_host->contains(conflict.shortcut)) {
        conflict.source = ShortcutConflict::Source::HostMenu;
        conflict.hostMenuTitle = m_host->titleFor(conflict.shortcut);
    } else if (const auto holder = m_installed->firstHolder(conflict.shortcut, m_ownPlugIn)) {
        conflict.source = ShortcutConflict::Source::InstalledPlugIn;
        conflict.plugInPath = m_installed->pathAt(holder->plugIn);
        conflict.plugInName = m_installed->nameAt(holder->plugIn);
        conflict.holder = holder->command;
        conflict.holderName = holder->command->string(TaviScriptPlugInKeyName);
    } else if (sibling) {
        conflict.source = ShortcutConflict::Source::SameDocument;
        conflict.holder = sibling;
        conflict.holderName = sibling->string(TaviScriptPlugInKeyName);
        // The sibling is already the holder here; going on would name it a second time.
        return conflict;
    }
    if (conflict.isConflict() && sibling) {
        conflict.sibling = sibling;
        conflict.siblingName = sibling->string(TaviScriptPlugInKeyName);
    }
    return conflict;
}

// Gives the first other holder in tree order, or null. Reading with value() leaves the index
// without an entry for a shortcut that nobody holds.
PlistDictionaryRef ShortcutTreeCheck::siblingHolding(
    const QString &shortcut, const PlistDictionaryRef &command) const
{
    // Each command excludes only itself, by identity, so two equal records both count.
    for (const PlistDictionaryRef &other : m_tree.value(shortcut)) {
        if (other != command)
            return other;
    }
    return {};
}

// Stricter than having no conflict: a shortcut the desktop uses is not free either, and an empty
// one never is.
bool ShortcutTreeCheck::isFreeFor(const QString &shortcut, const PlistDictionaryRef &command) const
{
    if (shortcut.isEmpty() || m_host->contains(shortcut) || m_desktop->contains(shortcut)
        || m_installed->firstHolder(shortcut, m_ownPlugIn))
        return false;
    return !siblingHolding(shortcut, command);
}

// Keeps the order of the candidates and stops at `count`. With a count of 2 and candidates taken,
// free, free, free, it returns the second and third; when candidates run out the list is shorter.
QStringList ShortcutTreeCheck::suggestionsFor(const PlistDictionaryRef &command, int count) const
{
    QStringList suggestions;
    if (!command || isSubmenu(command) || count <= 0)
        return suggestions;
    for (const QString &candidate : TWBShortcutCandidates(shortcutOf(command))) {
        if (!isFreeFor(candidate, command))
            continue;
        suggestions.append(candidate);
        if (suggestions.size() == count)
            break;
    }
    return suggestions;
}

// Stores false as well as true, so a flag left from an earlier check is cleared. The check itself
// is const, but the shared records are changed.
void ShortcutTreeCheck::validateAll() const
{
    forEachCommand(m_commands, [this](const PlistDictionaryRef &record) {
        storeConflictFlag(record, conflictFor(record).isConflict());
    });
}

QList<ShortcutConflict> ShortcutTreeCheck::takenIn() const
{
    QList<ShortcutConflict> taken;
    forEachTaken([&taken](const ShortcutConflict &conflict) { taken.append(conflict); });
    return taken;
}

// The conflict passed on lives only for the duration of the call; takenIn() copies it to keep it.
void ShortcutTreeCheck::forEachTaken(
    const std::function<void(const ShortcutConflict &)> &each) const
{
    forEachCommand(m_commands, [&](const PlistDictionaryRef &record) {
        const ShortcutConflict conflict = conflictFor(record);
        if (conflict.isTaken())
            each(conflict);
    });
}

// Call it after the record has its new shortcut. Moves the command within the index, then stores
// the flag anew for it and for each holder of the previous, old or new shortcut, and returns those
// records. A command that was not in the tree at construction gives an empty list and changes
// nothing.
QList<PlistDictionaryRef> ShortcutTreeCheck::shortcutChanged(
    const PlistDictionaryRef &command, const QString &previous)
{
    const auto indexed = m_indexed.find(command.get());
    if (!command || indexed == m_indexed.end())
        return {};
    const qsizetype position = indexed->first;
    const QString old = indexed->second;
    const QString now = shortcutOf(command);
    if (!old.isEmpty()) {
        QList<PlistDictionaryRef> &holders = m_tree[old];
        holders.removeOne(command);
        // The entry goes with its last holder; `holders` refers into it and must not be used
        // afterwards.
        if (holders.isEmpty())
            m_tree.remove(old);
    }
    if (!now.isEmpty()) {
        // In tree order, so the holder named first stays the one a full check names.
        QList<PlistDictionaryRef> &holders = m_tree[now];
        const auto at
            = std::find_if(holders.begin(), holders.end(), [&](const PlistDictionaryRef &other) {
                  // With holders at positions 1 and 6 and the changed command at 4, this stops at
                  // 6 and the order becomes 1, 4, 6.
                  return m_indexed.value(other.get()).first > position;
              });
        holders.insert(at, command);
    }
    indexed->second = now;

    QList<PlistDictionaryRef> touched { command };
    // Going from "@a" to "@b" can free another holder of "@a" and put one of "@b" in conflict, so
    // both groups are visited. When `previous` equals `old` the second pass adds nothing.
    for (const QString &shortcut : { previous, old, now }) {
        if (shortcut.isEmpty())
            continue;
        for (const PlistDictionaryRef &other : m_tree.value(shortcut)) {
            if (!touched.contains(other))
                touched.append(other);
        }
    }
    // Only now do the indexes show the change, which conflictFor() relies on.
    for (const PlistDictionaryRef &record : std::as_const(touched))
        storeConflictFlag(record, conflictFor(record).isConflict());
    return touched;
}

QString ShortcutConflict::description() const
{
    return description(TWBShortcutNotation());
}

QString ShortcutConflict::desktopDescription() const
{
    return desktopDescription(TWBShortcutNotation());
}

QString ShortcutConflict::desktopDescription(ShortcutNotation notation) const
{
    if (desktopAction.isEmpty())
        return QString();
    return TWBLocalizedString(QStringLiteral("%1 is taken by the desktop: %2."))
        .arg(TWBShortcutText(shortcut, notation), desktopAction);
}

QString ShortcutConflict::description(ShortcutNotation notation) const
{
    const QString shown = TWBShortcutText(shortcut, notation);
    // Starts with its own space, as it is added behind a finished sentence. The same-document case
    // leaves it out, since conflictFor() sets no sibling there.
    const QString alsoSibling = sibling ? QLatin1Char(' ')
            + TWBLocalizedFormat(
                QStringLiteral("The command “%1” in this plug-in has it too."), siblingName)
                                        : QString();
    switch (source) {
    case Source::None:
        return QString();
    case Source::HostMenu:
        if (hostMenuTitle.isEmpty())
            return TWBLocalizedString(QStringLiteral("%1 is one of Tavi's own shortcuts."))
                       .arg(shown)
                + alsoSibling;
        // Passing both texts to one arg() call replaces them in a single pass, so a "%2" inside a
        // menu title stays as written.
        return TWBLocalizedString(QStringLiteral("%1 is taken by Tavi's menu item “%2”."))
                   .arg(shown, hostMenuTitle)
            + alsoSibling;
    case Source::InstalledPlugIn:
        return TWBLocalizedString(QStringLiteral("%1 is taken by the command “%2” of the installed "
                                                 "plug-in “%3”."))
                   .arg(shown, holderName, plugInName)
            + alsoSibling;
    case Source::SameDocument:
        return TWBLocalizedString(
            QStringLiteral("%1 is also the shortcut of the command “%2” in this plug-in."))
            .arg(shown, holderName);
    }
    // Each case above returns, so only a source without a case gets here.
    return QString();
}

ShortcutChecker::ShortcutChecker()
    : ShortcutChecker(TWBTaviShortcuts(), TWBInstalledPlugInCommands(), TWBDesktopShortcuts())
{
}

// A null set is replaced by an empty one, so the checks can use all three pointers without testing
// them.
ShortcutChecker::ShortcutChecker(std::shared_ptr<const HostShortcutSet> host,
    std::shared_ptr<const InstalledPlugIns> installed,
    std::shared_ptr<const DesktopShortcutSet> desktop)
    : m_host(host ? std::move(host) : std::make_shared<const HostShortcutSet>()),
      m_installed(installed ? std::move(installed) : std::make_shared<const InstalledPlugIns>()),
      m_desktop(desktop ? std::move(desktop) : std::make_shared<const DesktopShortcutSet>())
{
}

void ShortcutChecker::validateShortcuts(
    const PlistArrayRef &commands, const QString &documentPath) const
{
    ShortcutTreeCheck(*this, commands, documentPath).validateAll();
}

ShortcutConflict ShortcutChecker::conflictFor(const PlistDictionaryRef &command,
    const PlistArrayRef &commands, const QString &documentPath) const
{
    if (!command || isSubmenu(command))
        return ShortcutConflict {};
    return ShortcutTreeCheck(*this, commands, documentPath).conflictFor(command);
}

// Keeps only what isConflict() accepts, whereas takenIn() goes by isTaken(), which also lets
// desktop shortcuts through.
QList<ShortcutConflict> ShortcutChecker::conflictsIn(
    const PlistArrayRef &commands, const QString &documentPath) const
{
    const ShortcutTreeCheck run(*this, commands, documentPath);
    QList<ShortcutConflict> conflicts;
    forEachCommand(commands, [&](const PlistDictionaryRef &record) {
        ShortcutConflict conflict = run.conflictFor(record);
        if (conflict.isConflict())
            conflicts.append(std::move(conflict));
    });
    return conflicts;
}

QList<ShortcutConflict> ShortcutChecker::takenIn(
    const PlistArrayRef &commands, const QString &documentPath) const
{
    return ShortcutTreeCheck(*this, commands, documentPath).takenIn();
}

QStringList ShortcutChecker::suggestionsFor(const PlistDictionaryRef &command,
    const PlistArrayRef &commands, const QString &documentPath, int count) const
{
    // Tested here as well, to avoid indexing the whole document for an answer that is empty
    // anyway.
    if (!command || isSubmenu(command) || count <= 0)
        return {};
    return ShortcutTreeCheck(*this, commands, documentPath).suggestionsFor(command, count);
}

// Gives up to three lines: the conflict, the desktop's use, and the free shortcuts or a note that
// there are none. Empty when the shortcut is not taken.
QString ShortcutChecker::takenText(const PlistDictionaryRef &command, const PlistArrayRef &commands,
    const QString &documentPath) const
{
    const ShortcutConflict conflict = conflictFor(command, commands, documentPath);
    if (!conflict.isTaken())
        return QString();
    QStringList lines;
    if (conflict.isConflict())
        lines.append(conflict.description());
    if (conflict.isTakenByDesktop())
        lines.append(conflict.desktopDescription());
    QStringList shown;
    for (const QString &suggestion : suggestionsFor(command, commands, documentPath))
        shown.append(TWBShortcutText(suggestion));
    lines.append(shown.isEmpty() ? TWBLocalizedString(QStringLiteral("No free shortcut nearby."))
                                 : TWBLocalizedString(QStringLiteral("Free nearby: %1"))
                                       .arg(shown.join(QStringLiteral(", "))));
    return lines.join(QLatin1Char('\n'));
}

// Looks through these commands and their submenus only, not at the host, the installed plug-ins or
// the desktop.
bool TWBValidateShortcutInCommands(
    const QString &shortcut, const PlistArrayRef &commands, const PlistDictionaryRef &excluded)
{
    if (shortcut.isEmpty() || !commands)
        return false;
    for (const PlistValue &value : *commands) {
        const PlistDictionaryRef record = value.toDictionary();
        // Comes before the submenu test, so excluding a submenu leaves out everything inside it.
        if (!record || record == excluded)
            continue;
        if (isSubmenu(record)) {
            if (TWBValidateShortcutInCommands(shortcut, childrenOf(record), excluded))
                return true;
            continue;
        }
        // The argument may be in any spelling: "@R" is compared as "$@r".
        if (shortcutOf(record) == VLKeyEquivalentNormalizedEncodedString(shortcut))
            return true;
    }
    return false;
}

void TWBValidateShortcuts(const PlistArrayRef &commands, const QString &documentPath)
{
    ShortcutChecker().validateShortcuts(commands, documentPath);
}

// The flags are stored before the reload, so the callback already finds the new ones.
void TWBValidateShortcutsAndReload(const PlistArrayRef &commands, const QString &documentPath,
    const std::function<void()> &reloadCommandTree)
{
    TWBValidateShortcuts(commands, documentPath);
    if (reloadCommandTree)
        reloadCommandTree();
}

namespace {

// Numbers start at 1 and the map is sorted by them, so hooks run in the order they were
// registered.
struct Rechecks
{
    quint64 next = 1;
    QMap<quint64, std::function<void()>> hooks;
};

// No lock guards the registry, so registering, unregistering and saving belong on one thread.
Rechecks &rechecks()
{
    static Rechecks registry;
    return registry;
}

} // namespace

// The hook is kept until its number is unregistered; whatever it captures by reference has to live
// that long.
quint64 TWBRegisterShortcutRecheck(std::function<void()> recheck)
{
    Rechecks &registry = rechecks();
    const quint64 registration = registry.next++;
    registry.hooks.insert(registration, std::move(recheck));
    return registration;
}

void TWBUnregisterShortcutRecheck(quint64 registration)
{
    rechecks().hooks.remove(registration);
}

void TWBPlugInDocumentDidSave(quint64 savedRegistration)
{
    // Dropped before any hook runs, so that a checker made in a hook asks for the installed
    // commands afresh. A tree check built earlier still shares the set it was given.
    TWBDropInstalledPlugInCommands();
    // A re-check may close or open documents; go by the registrations of this moment and
    // pass over any that went away meanwhile.
    const QList<quint64> registrations = rechecks().hooks.keys();
    for (const quint64 registration : registrations) {
        if (registration == savedRegistration)
            continue;
        // Called through a copy, as a hook may unregister itself and so destroy the stored
        // function while it runs.
        const std::function<void()> hook = rechecks().hooks.value(registration);
        if (hook)
            hook();
    }
}

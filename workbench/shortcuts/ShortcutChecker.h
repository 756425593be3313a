#pragma once

#include "DesktopShortcutSet.h"
#include "HostShortcutSet.h"
#include "InstalledPlugIns.h"
#include "PlistValue.h"
#include "ShortcutNotation.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// Who already holds a command's shortcut. The sources are checked in this order and the
// first one holding it is the one reported.
struct ShortcutConflict
{
    enum class Source { None, HostMenu, InstalledPlugIn, SameDocument };

    Source source = Source::None;
    QString shortcut; // the encoded shortcut in question
    PlistDictionaryRef command; // the checked command
    QString hostMenuTitle; // HostMenu: Tavi's menu item
    QString plugInPath; // InstalledPlugIn: the installed bundle
    QString plugInName; // InstalledPlugIn: its file name without extension
    PlistDictionaryRef holder; // InstalledPlugIn, SameDocument: the command holding it
    QString holderName; // that command's name
    // HostMenu, InstalledPlugIn: another command of the same document holding the shortcut
    // too. The author can change that one, so it is named beside the first holder.
    PlistDictionaryRef sibling;
    QString siblingName;
    // The desktop action that takes the shortcut as well, whatever the source; empty when
    // none does. Only a warning: it never makes a conflict.
    QString desktopAction;

    bool isConflict() const { return source != Source::None; }
    bool isTakenByDesktop() const { return !desktopAction.isEmpty(); }
    // Flagged, or taken by the desktop.
    bool isTaken() const { return isConflict() || isTakenByDesktop(); }
    // One line for a tooltip or a report ("Ctrl+S is taken by Tavi's menu item Save"),
    // in the process-wide notation or the one given.
    QString description() const;
    QString description(ShortcutNotation notation) const;
    // The desktop's warning ("Super+1 is taken by the desktop: Switch to workspace 1.").
    QString desktopDescription() const;
    QString desktopDescription(ShortcutNotation notation) const;
};

// Checks commands against the host's menu shortcuts, the installed plug-ins (except the
// document's own installed copy) and the other commands of the same document. The check
// only reports: it sets the "keyEquivalentConflict" flag and never changes a shortcut.
class ShortcutChecker
{
public:
    // Against the process-wide host set, installed list and desktop shortcuts.
    ShortcutChecker();
    // Against the given sources; no desktop shortcuts unless given.
    ShortcutChecker(std::shared_ptr<const HostShortcutSet> host,
        std::shared_ptr<const InstalledPlugIns> installed,
        std::shared_ptr<const DesktopShortcutSet> desktop = {});

    // Stores "keyEquivalentConflict" on every command of the tree, at any depth; submenus
    // get no flag. documentPath is the document's file (empty when never saved).
    void validateShortcuts(const PlistArrayRef &commands, const QString &documentPath) const;
    // The holder of one command's shortcut within the document's tree, or Source::None.
    ShortcutConflict conflictFor(const PlistDictionaryRef &command, const PlistArrayRef &commands,
        const QString &documentPath) const;
    // Every conflicting command of the tree, in tree order.
    QList<ShortcutConflict> conflictsIn(
        const PlistArrayRef &commands, const QString &documentPath) const;
    // Every command of the tree whose shortcut is taken, by a conflict or by the desktop,
    // in tree order.
    QList<ShortcutConflict> takenIn(
        const PlistArrayRef &commands, const QString &documentPath) const;

    // Up to `count` free shortcuts near the command's own (encoded): the same key with other
    // modifier sets first, nearest sets first, then neighbouring keys. Free means held by
    // neither the host, an installed plug-in (but the document's own copy), another command
    // of the tree nor the desktop. Empty for a command without a shortcut.
    QStringList suggestionsFor(const PlistDictionaryRef &command, const PlistArrayRef &commands,
        const QString &documentPath, int count = 3) const;

    // What a person reads about a command's shortcut, one sentence a line: who holds it,
    // the desktop's warning, and the free shortcuts nearby ("Free nearby: Ctrl+Alt+S, …").
    // Empty when nobody else holds it.
    QString takenText(const PlistDictionaryRef &command, const PlistArrayRef &commands,
        const QString &documentPath) const;

private:
    friend class ShortcutTreeCheck;

    std::shared_ptr<const HostShortcutSet> m_host;
    std::shared_ptr<const InstalledPlugIns> m_installed;
    std::shared_ptr<const DesktopShortcutSet> m_desktop;
};

// One document tree indexed once against a checker's sources: for many questions about
// the same tree, and for re-checking after one shortcut edit without checking the whole
// tree again. It gives the checker's own answers. It keeps the tree's records; a change
// of the tree other than a shortcut told through shortcutChanged() needs a new one.
class ShortcutTreeCheck
{
public:
    ShortcutTreeCheck(
        const ShortcutChecker &checker, const PlistArrayRef &commands, const QString &documentPath);

    ShortcutConflict conflictFor(const PlistDictionaryRef &command) const;
    // As ShortcutChecker::suggestionsFor.
    QStringList suggestionsFor(const PlistDictionaryRef &command, int count = 3) const;
    // Whether a shortcut is held by nobody but the command itself.
    bool isFreeFor(const QString &shortcut, const PlistDictionaryRef &command) const;
    // Stores "keyEquivalentConflict" on every command of the tree.
    void validateAll() const;
    // As ShortcutChecker::takenIn.
    QList<ShortcutConflict> takenIn() const;
    // The same conflicts one at a time, for a caller that keeps only what it makes of them.
    void forEachTaken(const std::function<void(const ShortcutConflict &)> &each) const;
    // After the shortcut of `command`, a command of the tree, went from `previous` to what
    // its record holds now: indexes it anew and stores the flag on it and on every command
    // that has either shortcut, the only ones whose answer can have changed. Gives those
    // records, `command` first. A command the index does not know is a change of the
    // tree: nothing is stored and the result is empty.
    QList<PlistDictionaryRef> shortcutChanged(
        const PlistDictionaryRef &command, const QString &previous);

private:
    // The first command of the tree other than `command` holding the shortcut, or null.
    PlistDictionaryRef siblingHolding(
        const QString &shortcut, const PlistDictionaryRef &command) const;

    std::shared_ptr<const HostShortcutSet> m_host;
    std::shared_ptr<const InstalledPlugIns> m_installed;
    std::shared_ptr<const DesktopShortcutSet> m_desktop;
    PlistArrayRef m_commands;
    qsizetype m_ownPlugIn = -1;
    // Per shortcut, the commands holding it, in tree order.
    QHash<QString, QList<PlistDictionaryRef>> m_tree;
    // Each command's tree position and the shortcut it was indexed under.
    QHash<const PlistDictionary *, std::pair<qsizetype, QString>> m_indexed;
};

// True when some command of the list or its submenus, other than the excluded record
// (that very object), has the same non-empty shortcut. A linear scan, for one-off checks;
// ShortcutChecker indexes the tree instead.
bool TWBValidateShortcutInCommands(const QString &shortcut, const PlistArrayRef &commands,
    const PlistDictionaryRef &excluded = {});

// The document's check over its whole tree, against the process-wide sources.
void TWBValidateShortcuts(const PlistArrayRef &commands, const QString &documentPath);
// The same, then the document's reload of its command tree view so the badges follow.
void TWBValidateShortcutsAndReload(const PlistArrayRef &commands, const QString &documentPath,
    const std::function<void()> &reloadCommandTree);

// Every open plug-in document registers how it re-checks itself (it calls
// TWBValidateShortcutsAndReload on its own tree) and unregisters when it closes. Other
// kinds of document do not register, so a save passes them over.
quint64 TWBRegisterShortcutRecheck(std::function<void()> recheck);
void TWBUnregisterShortcutRecheck(quint64 registration);
// After a plug-in document is saved: drops the installed list, then re-checks every other
// registered document (the saved one keeps its flags). Pass 0 for a save by no registered
// document.
void TWBPlugInDocumentDidSave(quint64 savedRegistration);

#pragma once

#include "Result.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

// The host editor's own menu shortcuts, in encoded form, each with the title of the menu
// item that holds it (for conflict reports).
//
// The list is a property list: a root dictionary whose "com.apple.ibtool.document.export"
// dictionary holds one item dictionary per menu item, keyed by anything. An item gives
// "keyEquivalent" (string), "keyEquivalentModifierMask" (integer, absent = 0) and
// "isSeparatorItem" (boolean, absent = false); separators and items without a key are left
// out. "title" (optional, ours) names the item in reports.
class HostShortcutSet
{
public:
    HostShortcutSet();

    // The set read from a shortcut list file; an error naming the file when it is missing
    // or malformed.
    static Result<HostShortcutSet> readFile(const QString &path);

    bool contains(const QString &encodedShortcut) const;
    // The menu item title holding the shortcut, or an empty string.
    QString titleFor(const QString &encodedShortcut) const;
    qsizetype size() const { return m_titles.size(); }
    bool isEmpty() const { return m_titles.isEmpty(); }
    QStringList shortcuts() const { return m_titles.keys(); }

    // Adds one menu item in event form.
    void insert(const QString &key, quint64 modifierMask, const QString &title = QString());

private:
    QHash<QString, QString> m_titles;
};

// Name of the host shortcut list among the application's resources.
inline const QString TWBHostShortcutsResourceName = QStringLiteral("TaviShortcuts.plist");

// The process-wide host set, read once from the resource "TaviShortcuts" and kept for the
// life of the process. A missing or unreadable resource leaves it empty (with a warning)
// and is never retried. Main thread only.
std::shared_ptr<const HostShortcutSet> TWBTaviShortcuts();

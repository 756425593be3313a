#pragma once

#include "DesktopSettings.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

// The desktop's own global shortcuts, in encoded form, each with the name of the action
// that holds it ("Switch to workspace 1"). A shortcut the desktop takes never reaches the
// host, so the workbench warns about it; it is not a conflict of the plug-in format and
// never sets the stored conflict flag.
//
// On Linux the format's Control (⌃) is the Super key, Command (⌘) is Ctrl and Option (⌥)
// is Alt. Combinations the format cannot hold (Shift with a key that is not a letter, keys
// without a character such as media keys, sequences of several keys) are left out.
class DesktopShortcutSet
{
public:
    // GNOME's keybinding schemas read here, where they are installed.
    static const QStringList &gnomeSchemas();

    // GNOME's global shortcuts (GSettings, installed schemas only) and KDE's
    // (kglobalshortcutsrc in the user's config folder), where present.
    static DesktopShortcutSet read();

    bool contains(const QString &encodedShortcut) const;
    // The name of the desktop action holding the shortcut, or an empty string.
    QString actionFor(const QString &encodedShortcut) const;
    qsizetype size() const { return m_actions.size(); }
    bool isEmpty() const { return m_actions.isEmpty(); }

    // One accelerator as GSettings writes it ("<Super>1", "<Primary><Alt>t"); false when
    // the format cannot hold it. The first action to take a shortcut keeps it.
    bool insertGtkAccelerator(const QString &accelerator, const QString &action);
    // One shortcut as KDE writes it ("Meta+1", "Ctrl+Alt+T").
    bool insertKdeShortcut(const QString &portableText, const QString &action);
    // Every shortcut of a kglobalshortcutsrc file; a missing file adds nothing.
    void readKdeGlobalShortcuts(const QString &path);
    // The shortcuts of the GSettings schemas, the first schema's first.
    void readGnomeSchemas(const QStringList &schemaIds);

    // Encoded form of a key and the format's modifier mask; empty when the format cannot
    // hold it.
    static QString encodedShortcut(int qtKey, bool shift, quint64 modifierMask);

private:
    // An action named by its text, or by a GSettings key whose description becomes its
    // text when first asked for: reading the descriptions costs more than the rest of the
    // desktop's settings together, and most opens show none. The first one asked for reads
    // those of every key holding a shortcut, in one run of the helper.
    struct Action
    {
        QString text;
        QString schema;
        QString key;
    };
    struct Summaries
    {
        QMutex lock;
        bool read = false;
        QHash<DesktopSettings::SchemaKey, QString> texts;
    };

    void readSummaries() const;

    bool insert(const QString &encoded, const Action &action);
    bool insertGtk(const QString &accelerator, const Action &action);

    QHash<QString, Action> m_actions;
    std::shared_ptr<Summaries> m_summaries = std::make_shared<Summaries>();
};

// The process-wide set, read on first use and kept until dropped. Main thread only.
std::shared_ptr<const DesktopShortcutSet> TWBDesktopShortcuts();
// Drops the set; the next use reads the desktop's settings again.
void TWBDropDesktopShortcuts();

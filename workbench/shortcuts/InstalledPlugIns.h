#pragma once

#include "PlistValue.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// Key of an installed list entry that holds the bundle's full path.
inline const QString TWBKeyPath = QStringLiteral("TWBKeyPath");

// The commands of the plug-ins installed in the host's plug-ins folder, and an index from
// each encoded shortcut to the installed commands that hold it, so that checking a command
// is one lookup however many plug-ins are installed.
//
// The list is an array of entries {"TWBKeyPath": bundle path, "commands": the bundle's
// command tree as written}, in folder order. It is read-only once built: the index is
// made from it.
class InstalledPlugIns
{
public:
    struct Holder
    {
        qsizetype plugIn = -1; // index of the entry
        PlistDictionaryRef command; // the installed command record holding the shortcut
    };

    // A folder as the file system knows it (device and inode), whatever path reaches it.
    struct FolderIdentity
    {
        quint64 device = 0;
        quint64 inode = 0;
        friend bool operator==(const FolderIdentity &, const FolderIdentity &) = default;
        friend size_t qHash(const FolderIdentity &identity, size_t seed = 0)
        {
            return qHashMulti(seed, identity.device, identity.inode);
        }
    };

    InstalledPlugIns();

    // Every entry of the folder (one level, names sorted) whose extension is exactly
    // "taviplugin" and whose Contents/Info.plist is a readable dictionary with a "commands"
    // list. A missing or unreadable folder gives an empty list; an unreadable bundle, a
    // malformed Info.plist or one that is not a plain file is skipped. The bundles are
    // read on all cores.
    static std::shared_ptr<const InstalledPlugIns> scanFolder(const QString &folder);
    // The same from entries already in memory; entries whose "commands" is not a list are
    // left out.
    static std::shared_ptr<const InstalledPlugIns> fromEntries(const PlistArrayRef &entries);

    const PlistArrayRef &entries() const { return m_entries; }
    qsizetype size() const { return m_entries->size(); }
    QString pathAt(qsizetype plugIn) const;
    PlistArrayRef commandsAt(qsizetype plugIn) const;
    // The bundle's file name without its extension.
    QString nameAt(qsizetype plugIn) const;

    // Index of the entry that is the bundle at path (the same path once "." and ".." and
    // repeated or trailing slashes are resolved, or the same folder through links), or -1.
    qsizetype indexOfPlugIn(const QString &path) const;

    // The first installed command, in list order, whose shortcut is the given non-empty
    // shortcut, passing over the entry skippedPlugIn (a document's own installed copy).
    std::optional<Holder> firstHolder(
        const QString &encodedShortcut, qsizetype skippedPlugIn = -1) const;

private:
    void append(const QString &path, const PlistArrayRef &commands,
        const std::optional<FolderIdentity> &identity);
    void indexCommands(qsizetype plugIn, const PlistArrayRef &commands);

    PlistArrayRef m_entries;
    QHash<QString, qsizetype> m_pathIndex;
    QHash<FolderIdentity, qsizetype> m_identityIndex;
    // Per shortcut, the first holder in each entry, in entry order.
    QHash<QString, QList<Holder>> m_holders;
};

// The process-wide installed list, built from TaviPlugInsPath() on first use after start
// or after a drop. Main thread only.
std::shared_ptr<const InstalledPlugIns> TWBInstalledPlugInCommands();
// Drops the installed list; the bundle writer calls it after every save, since the saved
// plug-in may be one of the installed ones. The next use reads the folder again.
void TWBDropInstalledPlugInCommands();

// The host's plug-ins folder, "Tavi/Plug-ins" in the user's application data folder
// (created 0700 when missing). Computed once and then the same for every caller; safe on
// any thread. Empty when the folder cannot be made (and then tried again next call).
QString TaviPlugInsPath();

#pragma once

#include "PlistValue.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// Key of an entry given to InstalledPlugIns::fromEntries that holds the bundle's full path.
inline const QString TWBKeyPath = QStringLiteral("TWBKeyPath");

// The commands of the plug-ins installed in the host's plug-ins folder that hold a
// shortcut, and an index from each encoded shortcut to them, so that checking a command is
// one lookup however many plug-ins are installed. For each plug-in only what the checks
// report is kept: the first command holding each shortcut, as a record with its name, uuid
// and shortcut. It is read-only once built.
class InstalledPlugIns
{
public:
    struct Holder
    {
        qsizetype plugIn = -1; // index of the plug-in
        PlistDictionaryRef command; // the installed command holding the shortcut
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
    // read on all cores, and only those whose Info.plist changed since the cache file
    // (see InstalledShortcutsCache) last saw it; the cache file is then brought up to
    // date. An empty cache file reads every bundle and keeps nothing.
    static std::shared_ptr<const InstalledPlugIns> scanFolder(const QString &folder);
    static std::shared_ptr<const InstalledPlugIns> scanFolder(
        const QString &folder, const QString &cacheFile);
    // The same from entries already in memory, each {"TWBKeyPath": bundle path,
    // "commands": its command tree}; entries whose "commands" is not a list are left out.
    static std::shared_ptr<const InstalledPlugIns> fromEntries(const PlistArrayRef &entries);

    qsizetype size() const { return m_paths.size(); }
    QString pathAt(qsizetype plugIn) const { return m_paths.value(plugIn); }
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
    // A holder as kept: the record is made when asked for, since thousands are kept and
    // few are ever asked.
    struct Kept
    {
        qsizetype plugIn = -1;
        PlistDictionaryRef command; // from entries in memory: the record itself
        QString name;
        QString uuid;
        bool hasName = false;
        bool hasUUID = false;
    };

    qsizetype append(const QString &path);

    QList<QString> m_paths;
    QHash<QString, qsizetype> m_pathIndex;
    // The bundles' folders, for entries given in memory.
    QHash<FolderIdentity, qsizetype> m_folderIndex;
    // The bundles' Info.plist files, for a scanned folder: the same Info.plist is the
    // first sign of the same bundle, which one stat of its folder then confirms.
    QMultiHash<FolderIdentity, qsizetype> m_infoIndex;
    // Per shortcut, the first holder in each entry, in entry order.
    QHash<QString, QList<Kept>> m_holders;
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

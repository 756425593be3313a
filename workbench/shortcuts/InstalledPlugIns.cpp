#include "InstalledPlugIns.h"

#include "FileSystem.h"
#include "InstalledShortcutsCache.h"
#include "ParallelFor.h"
#include "Plist.h"
#include "ShortcutCommands.h"
#include "TaviScriptPlugInKeys.h"
#include "VelmoCore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcInstalledPlugIns, "twb.shortcuts.installed")

namespace {

const QString kPlugInSuffix = QLatin1Char('.') + TaviPlugInExtension;

using Cached = InstalledShortcutsCache::Bundle;

// The folder a path names, links followed: the same for every path that reaches it.
std::optional<InstalledPlugIns::FolderIdentity> identityOf(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return InstalledPlugIns::FolderIdentity { quint64(status.st_dev), quint64(status.st_ino) };
}

// The first command holding each shortcut, in tree order: all a check asks of a plug-in.
QList<InstalledShortcutsCache::Holder> holdersIn(const PlistArrayRef &commands)
{
    QList<InstalledShortcutsCache::Holder> holders;
    QSet<QString> seen;
    ShortcutCommands::forEachCommand(commands, [&](const PlistDictionaryRef &record) {
        QString shortcut = ShortcutCommands::shortcutOf(record);
        if (shortcut.isEmpty() || seen.contains(shortcut))
            return;
        seen.insert(shortcut);
        const auto text = [&](const QString &key) -> std::optional<QString> {
            const PlistValue value = record->value(key);
            return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
        };
        holders.append(
            { std::move(shortcut), text(TaviScriptPlugInKeyName), text(TaviScriptPlugInKeyUUID) });
    });
    return holders;
}

// One installed bundle as the cache keeps it, read from its Info.plist.
Cached readBundle(const QString &path, const QString &infoPath, const struct stat &status)
{
    Cached bundle;
    bundle.stamp = InstalledShortcutsCache::stampOf(status);
    const Result<PlistDictionaryRef> read = Plist::readDictionaryFile(infoPath);
    if (!read) {
        if (VLDebugLoggingIsEnabled())
            qCDebug(lcInstalledPlugIns, "skipping %s",
                qUtf8Printable(read.error().localizedDescription()));
        return bundle;
    }
    const PlistDictionaryRef info = *read;
    const PlistValue commands = info->value(TaviScriptPlugInKeyCommands);
    if (!commands.isArray()) {
        if (VLDebugLoggingIsEnabled())
            qCDebug(lcInstalledPlugIns, "skipping %s: no command list", qUtf8Printable(path));
        return bundle;
    }
    bundle.usable = true;
    bundle.holders = holdersIn(commands.toArray());
    return bundle;
}

// What a scan found of one bundle.
struct Scanned
{
    std::optional<Cached> bundle; // none: skipped before reading
    bool fromCache = false;
    bool keep = false; // to be kept in the cache file
};

} // namespace

InstalledPlugIns::InstalledPlugIns() = default;

std::shared_ptr<const InstalledPlugIns> InstalledPlugIns::scanFolder(const QString &folder)
{
    return scanFolder(folder, InstalledShortcutsCache::pathFor(folder));
}

std::shared_ptr<const InstalledPlugIns> InstalledPlugIns::scanFolder(
    const QString &folder, const QString &cacheFile)
{
    auto plugIns = std::make_shared<InstalledPlugIns>();
    if (folder.isEmpty())
        return plugIns;
    const QDir dir(folder);
    // An unreadable or missing folder lists nothing. Read as it is, without the stat of
    // every entry that a listing by kind would cost.
    QStringList names;
    if (DIR *listing = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent *entry = ::readdir(listing)) {
            QString name = QFile::decodeName(entry->d_name);
            if (name.endsWith(kPlugInSuffix) && name.size() > kPlugInSuffix.size())
                names.append(std::move(name));
        }
        ::closedir(listing);
    }
    std::sort(names.begin(), names.end());
    if (names.isEmpty() && !FileSystem::exists(cacheFile))
        return plugIns;

    const InstalledShortcutsCache::Bundles cached
        = InstalledShortcutsCache::read(cacheFile, folder);
    const auto now = std::chrono::system_clock::now();
    // Each bundle is looked at on its own, on all cores; the list and its index are then
    // built in folder order here, so the result is the same however the work was spread.
    std::vector<Scanned> scanned(size_t(names.size()));
    // A few bundles per thread at least: starting one costs about what reading a few does.
    TWBParallelFor(names.size(), 8, [&](qsizetype i) {
        Scanned &result = scanned[size_t(i)];
        const QString path = dir.filePath(names.at(i));
        const QString infoPath = path + QStringLiteral("/Contents/Info.plist");
        struct stat status;
        // Only a plain file is read: a pipe or device in its place would block the check.
        if (::stat(QFile::encodeName(infoPath).constData(), &status) != 0
            || !S_ISREG(status.st_mode)) {
            if (VLDebugLoggingIsEnabled())
                qCDebug(lcInstalledPlugIns, "skipping %s: no Info.plist", qUtf8Printable(path));
            return true;
        }
        const InstalledShortcutsCache::FileStamp stamp = InstalledShortcutsCache::stampOf(status);
        const auto hit = cached.constFind(names.at(i));
        if (hit != cached.constEnd() && hit->stamp == stamp) {
            result.bundle = *hit;
            result.fromCache = result.keep = true;
        } else {
            result.bundle = readBundle(path, infoPath, status);
            result.keep = InstalledShortcutsCache::isSettled(stamp, now);
        }
        return true;
    });

    InstalledShortcutsCache::Bundles kept;
    bool changed = false;
    qsizetype fromCache = 0;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const Scanned &result = scanned[size_t(i)];
        if (!result.bundle)
            continue;
        if (result.keep) {
            kept.insert(names.at(i), *result.bundle);
            changed = changed || !result.fromCache;
        }
        fromCache += result.fromCache ? 1 : 0;
        if (!result.bundle->usable)
            continue;
        const qsizetype plugIn = plugIns->append(dir.filePath(names.at(i)));
        plugIns->m_infoIndex.insert(
            { result.bundle->stamp.device, result.bundle->stamp.inode }, plugIn);
        for (const InstalledShortcutsCache::Holder &holder : result.bundle->holders) {
            plugIns->m_holders[holder.shortcut].append(
                Kept { plugIn, {}, holder.name.value_or(QString()), holder.uuid.value_or(QString()),
                    holder.name.has_value(), holder.uuid.has_value() });
        }
    }
    if (VLDebugLoggingIsEnabled())
        qCInfo(lcInstalledPlugIns, "%lld of %lld installed plug-ins taken from the cache",
            qlonglong(fromCache), qlonglong(names.size()));
    // Entries gone from the folder, or no longer valid, are dropped from the file too.
    if (changed || kept.size() != cached.size())
        InstalledShortcutsCache::write(cacheFile, folder, kept);
    return plugIns;
}

std::shared_ptr<const InstalledPlugIns> InstalledPlugIns::fromEntries(const PlistArrayRef &entries)
{
    auto plugIns = std::make_shared<InstalledPlugIns>();
    if (!entries)
        return plugIns;
    for (const PlistValue &value : *entries) {
        const PlistDictionaryRef entry = value.toDictionary();
        if (!entry)
            continue;
        const PlistValue commands = entry->value(TaviScriptPlugInKeyCommands);
        if (!commands.isArray())
            continue;
        const QString path = entry->string(TWBKeyPath);
        const qsizetype plugIn = plugIns->append(path);
        if (const auto identity = path.isEmpty() ? std::nullopt : identityOf(path))
            plugIns->m_folderIndex.insert(*identity, plugIn);
        // The records themselves: a document open in memory is checked against these.
        QSet<QString> seen;
        ShortcutCommands::forEachCommand(commands.toArray(), [&](const PlistDictionaryRef &record) {
            const QString shortcut = ShortcutCommands::shortcutOf(record);
            if (!shortcut.isEmpty() && !seen.contains(shortcut)) {
                seen.insert(shortcut);
                plugIns->m_holders[shortcut].append(Kept { plugIn, record, {}, {}, false, false });
            }
        });
    }
    return plugIns;
}

qsizetype InstalledPlugIns::append(const QString &path)
{
    const qsizetype plugIn = m_paths.size();
    m_paths.append(path);
    if (!path.isEmpty())
        m_pathIndex.insert(QDir::cleanPath(path), plugIn);
    return plugIn;
}

QString InstalledPlugIns::nameAt(qsizetype plugIn) const
{
    QString name = QFileInfo(pathAt(plugIn)).fileName();
    if (name.endsWith(kPlugInSuffix))
        name.chop(kPlugInSuffix.size());
    return name;
}

qsizetype InstalledPlugIns::indexOfPlugIn(const QString &path) const
{
    if (path.isEmpty())
        return -1;
    const auto clean = m_pathIndex.constFind(QDir::cleanPath(path));
    if (clean != m_pathIndex.constEnd())
        return clean.value();
    const std::optional<FolderIdentity> folder = identityOf(path);
    if (!folder)
        return -1;
    if (const auto given = m_folderIndex.constFind(*folder); given != m_folderIndex.constEnd())
        return given.value();
    // The folder's identity rather than its resolved path: a few stats instead of
    // resolving every component of thousands of bundles.
    const std::optional<FolderIdentity> info
        = identityOf(path + QStringLiteral("/Contents/Info.plist"));
    if (!info)
        return -1;
    qsizetype found = -1;
    for (auto it = m_infoIndex.constFind(*info); it != m_infoIndex.constEnd() && it.key() == *info;
         ++it) {
        if (it.value() > found && identityOf(pathAt(it.value())) == folder)
            found = it.value();
    }
    return found;
}

std::optional<InstalledPlugIns::Holder> InstalledPlugIns::firstHolder(
    const QString &encodedShortcut, qsizetype skippedPlugIn) const
{
    if (encodedShortcut.isEmpty())
        return std::nullopt;
    const auto found = m_holders.constFind(VLKeyEquivalentNormalizedEncodedString(encodedShortcut));
    if (found == m_holders.constEnd())
        return std::nullopt;
    for (const Kept &kept : found.value()) {
        if (kept.plugIn == skippedPlugIn)
            continue;
        if (kept.command)
            return Holder { kept.plugIn, kept.command };
        auto record
            = PlistDictionary::create({ { TaviScriptPlugInKeyKeyEquivalent, found.key() } });
        if (kept.hasName)
            record->set(TaviScriptPlugInKeyName, kept.name);
        if (kept.hasUUID)
            record->set(TaviScriptPlugInKeyUUID, kept.uuid);
        return Holder { kept.plugIn, record };
    }
    return std::nullopt;
}

namespace {

std::shared_ptr<const InstalledPlugIns> &installedCache()
{
    static std::shared_ptr<const InstalledPlugIns> cache;
    return cache;
}

} // namespace

std::shared_ptr<const InstalledPlugIns> TWBInstalledPlugInCommands()
{
    std::shared_ptr<const InstalledPlugIns> &cache = installedCache();
    if (!cache) {
        if (VLDebugLoggingIsEnabled())
            qCInfo(lcInstalledPlugIns, "re-caching installed plug-in shortcuts");
        cache = InstalledPlugIns::scanFolder(TaviPlugInsPath());
    }
    return cache;
}

void TWBDropInstalledPlugInCommands()
{
    installedCache().reset();
}

QString TaviPlugInsPath()
{
    // Published once and never freed: every thread gets the same path for the whole run.
    static std::atomic<const QString *> slot { nullptr };
    if (const QString *published = slot.load(std::memory_order_acquire))
        return *published;

    const QString path = vl_applicationSupportSubFolder(QStringLiteral("Tavi/Plug-ins"), 0700);
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return QString();
    auto *mine = new QString(path);
    const QString *expected = nullptr;
    if (slot.compare_exchange_strong(expected, mine, std::memory_order_seq_cst))
        return *mine;
    // Another thread published first; its path is the one everybody uses.
    delete mine;
    return *expected;
}

#include "InstalledPlugIns.h"

#include "ParallelFor.h"
#include "Plist.h"
#include "ShortcutCommands.h"
#include "TaviScriptPlugInKeys.h"
#include "VelmoCore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <vector>

#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcInstalledPlugIns, "twb.shortcuts.installed")

namespace {

const QString kPlugInSuffix = QLatin1Char('.') + TaviPlugInExtension;

// The folder a path names, links followed: the same for every path that reaches it.
std::optional<InstalledPlugIns::FolderIdentity> identityOf(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return InstalledPlugIns::FolderIdentity { quint64(status.st_dev), quint64(status.st_ino) };
}

// One installed bundle's command list, or none when it is skipped.
PlistArrayRef readCommands(const QString &path)
{
    const QString infoPath = path + QStringLiteral("/Contents/Info.plist");
    // Only a plain file is read: a pipe or device in its place would block the check.
    if (!QFileInfo(infoPath).isFile()) {
        if (VLDebugLoggingIsEnabled())
            qCDebug(lcInstalledPlugIns, "skipping %s: no Info.plist", qUtf8Printable(path));
        return {};
    }
    QString error;
    const PlistDictionaryRef info = Plist::readDictionaryFile(infoPath, &error);
    if (!info) {
        if (VLDebugLoggingIsEnabled())
            qCDebug(lcInstalledPlugIns, "skipping %s", qUtf8Printable(error));
        return {};
    }
    const PlistValue commands = info->value(TaviScriptPlugInKeyCommands);
    return commands.isArray() ? commands.toArray() : PlistArrayRef();
}

} // namespace

InstalledPlugIns::InstalledPlugIns() : m_entries(PlistArray::create())
{
    m_entries->items().reserve(16);
}

std::shared_ptr<const InstalledPlugIns> InstalledPlugIns::scanFolder(const QString &folder)
{
    auto plugIns = std::make_shared<InstalledPlugIns>();
    if (folder.isEmpty())
        return plugIns;
    const QDir dir(folder);
    // An unreadable or missing folder lists nothing.
    const QStringList names = dir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList paths;
    for (const QString &name : names) {
        if (name.endsWith(kPlugInSuffix) && name.size() > kPlugInSuffix.size())
            paths.append(dir.filePath(name));
    }

    // Each bundle is read on its own, on all cores; the list and its index are then built
    // in folder order here, so the result is the same however the reads were spread.
    std::vector<PlistArrayRef> commands(size_t(paths.size()));
    std::vector<std::optional<FolderIdentity>> identities(size_t(paths.size()));
    // A few bundles per thread at least: starting one costs about what reading a few does.
    TWBParallelFor(paths.size(), 8, [&](qsizetype i) {
        commands[size_t(i)] = readCommands(paths.at(i));
        if (commands[size_t(i)])
            identities[size_t(i)] = identityOf(paths.at(i));
        return true;
    });

    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (commands[size_t(i)])
            plugIns->append(paths.at(i), commands[size_t(i)], identities[size_t(i)]);
    }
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
        if (commands.isArray()) {
            const QString path = entry->string(TWBKeyPath);
            plugIns->append(
                path, commands.toArray(), path.isEmpty() ? std::nullopt : identityOf(path));
        }
    }
    return plugIns;
}

void InstalledPlugIns::append(const QString &path, const PlistArrayRef &commands,
    const std::optional<FolderIdentity> &identity)
{
    const qsizetype plugIn = m_entries->size();
    m_entries->append(PlistDictionary::create(
        { { TWBKeyPath, path }, { TaviScriptPlugInKeyCommands, commands } }));
    if (!path.isEmpty())
        m_pathIndex.insert(QDir::cleanPath(path), plugIn);
    // The folder's identity rather than its resolved path: one stat instead of resolving
    // every component, for each of thousands of bundles.
    if (identity)
        m_identityIndex.insert(*identity, plugIn);
    indexCommands(plugIn, commands);
}

void InstalledPlugIns::indexCommands(qsizetype plugIn, const PlistArrayRef &commands)
{
    ShortcutCommands::forEachCommand(commands, [&](const PlistDictionaryRef &record) {
        const QString shortcut = ShortcutCommands::shortcutOf(record);
        if (shortcut.isEmpty())
            return;
        QList<Holder> &holders = m_holders[shortcut];
        // Only the first holder per plug-in matters: the check stops there.
        if (holders.isEmpty() || holders.constLast().plugIn != plugIn)
            holders.append(Holder { plugIn, record });
    });
}

QString InstalledPlugIns::pathAt(qsizetype plugIn) const
{
    return m_entries->value(plugIn).toDictionary()
        ? m_entries->at(plugIn).toDictionary()->string(TWBKeyPath)
        : QString();
}

PlistArrayRef InstalledPlugIns::commandsAt(qsizetype plugIn) const
{
    const PlistDictionaryRef entry = m_entries->value(plugIn).toDictionary();
    return entry ? entry->value(TaviScriptPlugInKeyCommands).toArray() : PlistArrayRef();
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
    const std::optional<FolderIdentity> identity = identityOf(path);
    return identity ? m_identityIndex.value(*identity, -1) : -1;
}

std::optional<InstalledPlugIns::Holder> InstalledPlugIns::firstHolder(
    const QString &encodedShortcut, qsizetype skippedPlugIn) const
{
    if (encodedShortcut.isEmpty())
        return std::nullopt;
    const auto found = m_holders.constFind(VLKeyEquivalentNormalizedEncodedString(encodedShortcut));
    if (found == m_holders.constEnd())
        return std::nullopt;
    for (const Holder &holder : found.value()) {
        if (holder.plugIn != skippedPlugIn)
            return holder;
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

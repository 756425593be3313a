#include "InstalledShortcutsCache.h"

#include "FileSystem.h"
#include "SafeSave.h"
#include "VelmoCore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <cstring>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcShortcutsCache, "twb.shortcuts.cache")

namespace InstalledShortcutsCache {

namespace {

// The format's name and version: a file that does not start with them is not ours.
constexpr char kMagic[] = "TWB installed shortcuts\n";
constexpr quint32 kVersion = 1;
// Far above what thousands of plug-ins take; a larger file is not ours.
constexpr qint64 kMaximumSize = 64 * 1024 * 1024;
// Cache files of other plug-ins folders kept beside the one written.
constexpr int kKeptFiles = 8;

class Writer
{
public:
    void number(quint64 value)
    {
        char bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = char((value >> (8 * i)) & 0xff);
        m_data.append(bytes, 8);
    }
    void string(const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        number(quint64(utf8.size()));
        m_data.append(utf8);
    }
    void optionalString(const std::optional<QString> &value)
    {
        number(value ? 1 : 0);
        if (value)
            string(*value);
    }
    void raw(const char *bytes, qsizetype size) { m_data.append(bytes, size); }
    QByteArray data() const { return m_data; }

private:
    QByteArray m_data;
};

// Every read checks what is left, so a damaged file ends the reading, never the program.
class Reader
{
public:
    explicit Reader(const QByteArray &data) : m_data(data) { }

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at == m_data.size(); }
    bool raw(const char *expected, qsizetype size)
    {
        if (!take(size) || std::memcmp(m_data.constData() + m_at - size, expected, size) != 0)
            m_ok = false;
        return m_ok;
    }
    quint64 number()
    {
        if (!take(8))
            return 0;
        quint64 value = 0;
        for (int i = 0; i < 8; ++i)
            value |= quint64(quint8(m_data.at(m_at - 8 + i))) << (8 * i);
        return value;
    }
    // A count of items of at least `itemSize` bytes each: no more than could follow.
    qsizetype count(qsizetype itemSize)
    {
        const quint64 value = number();
        if (!m_ok || value > quint64(m_data.size() - m_at) / quint64(itemSize)) {
            m_ok = false;
            return 0;
        }
        return qsizetype(value);
    }
    QString string()
    {
        const qsizetype size = count(1);
        if (!take(size))
            return QString();
        return QString::fromUtf8(m_data.constData() + m_at - size, size);
    }
    std::optional<QString> optionalString()
    {
        const quint64 present = number();
        if (present > 1)
            m_ok = false;
        if (!m_ok || present == 0)
            return std::nullopt;
        return string();
    }

private:
    bool take(qsizetype size)
    {
        if (!m_ok || size < 0 || size > m_data.size() - m_at) {
            m_ok = false;
            return false;
        }
        m_at += size;
        return true;
    }

    const QByteArray &m_data;
    qsizetype m_at = 0;
    bool m_ok = true;
};

// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else ~/.cache.
QString cacheBase()
{
    const QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    return QDir::cleanPath(base.isEmpty() || QDir::isRelativePath(base)
            ? QDir::homePath() + QStringLiteral("/.cache")
            : base);
}

// A folder of ours at `path`, made 0700 when missing; false for a link, another user's
// folder or anything else.
bool ownFolder(const QString &path)
{
    if (!FileSystem::exists(path) && !FileSystem::makeFolder(path, 0700)
        && !FileSystem::exists(path))
        return false;
    const std::optional<struct stat> status = FileSystem::linkStatus(path);
    return status && S_ISDIR(status->st_mode) && status->st_uid == ::geteuid();
}

// Leaves the newest files of the cache folder, `kept` among them.
void prune(const QString &folder, const QString &kept)
{
    const QFileInfoList files
        = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Time);
    int left = 0;
    for (const QFileInfo &file : files) {
        if (file.absoluteFilePath() == kept || left++ < kKeptFiles - 1)
            continue;
        (void)FileSystem::removeTree(file.absoluteFilePath());
    }
}

} // namespace

QString pathFor(const QString &folder)
{
    if (folder.isEmpty())
        return QString();
    const QByteArray hash = QCryptographicHash::hash(
        QFile::encodeName(FileSystem::cleanAbsolutePath(folder)), QCryptographicHash::Sha256);
    return cacheBase() + QStringLiteral("/tavi-workbench/installed-shortcuts/")
        + QString::fromLatin1(hash.toHex().left(32));
}

QByteArray encode(const QString &folder, const Bundles &bundles)
{
    Writer out;
    out.raw(kMagic, qsizetype(sizeof kMagic - 1));
    out.number(kVersion);
    out.string(FileSystem::cleanAbsolutePath(folder));
    out.number(quint64(bundles.size()));
    // In name order, so the same entries always give the same bytes.
    QStringList names = bundles.keys();
    std::sort(names.begin(), names.end());
    for (const QString &name : std::as_const(names)) {
        const Bundle &bundle = bundles[name];
        out.string(name);
        for (quint64 value : { bundle.stamp.device, bundle.stamp.inode, quint64(bundle.stamp.size),
                 quint64(bundle.stamp.modifiedSeconds), quint64(bundle.stamp.modifiedNanoseconds),
                 quint64(bundle.stamp.changedSeconds), quint64(bundle.stamp.changedNanoseconds) })
            out.number(value);
        out.number(bundle.usable ? 1 : 0);
        out.number(quint64(bundle.holders.size()));
        for (const Holder &holder : bundle.holders) {
            out.string(holder.shortcut);
            out.optionalString(holder.name);
            out.optionalString(holder.uuid);
        }
    }
    // A digest of all the rest, so that a damaged file is never taken for a valid one.
    const QByteArray body = out.data();
    return body + QCryptographicHash::hash(body, QCryptographicHash::Blake2b_256);
}

std::optional<Bundles> decode(const QByteArray &file, const QString &folder)
{
    constexpr qsizetype kDigestSize = 32;
    if (file.size() < kDigestSize)
        return std::nullopt;
    const QByteArray data = file.left(file.size() - kDigestSize);
    if (QCryptographicHash::hash(data, QCryptographicHash::Blake2b_256) != file.right(kDigestSize))
        return std::nullopt;
    Reader in(data);
    if (!in.raw(kMagic, qsizetype(sizeof kMagic - 1)) || in.number() != kVersion
        || in.string() != FileSystem::cleanAbsolutePath(folder) || !in.ok())
        return std::nullopt;
    Bundles bundles;
    // An entry takes at least its name's length, the seven numbers of its stamp, the
    // usable flag and the holders' count.
    const qsizetype count = in.count(8 * 10);
    bundles.reserve(count);
    for (qsizetype i = 0; i < count && in.ok(); ++i) {
        const QString name = in.string();
        Bundle bundle;
        bundle.stamp.device = in.number();
        bundle.stamp.inode = in.number();
        bundle.stamp.size = qint64(in.number());
        bundle.stamp.modifiedSeconds = qint64(in.number());
        bundle.stamp.modifiedNanoseconds = qint64(in.number());
        bundle.stamp.changedSeconds = qint64(in.number());
        bundle.stamp.changedNanoseconds = qint64(in.number());
        const quint64 usable = in.number();
        bundle.usable = usable == 1;
        // A holder takes at least its shortcut's length and two presence flags.
        const qsizetype holders = in.count(8 * 3);
        if (usable > 1 || (!bundle.usable && holders > 0) || name.isEmpty()
            || bundles.contains(name))
            return std::nullopt;
        bundle.holders.reserve(holders);
        for (qsizetype h = 0; h < holders && in.ok(); ++h) {
            Holder holder;
            holder.shortcut = in.string();
            holder.name = in.optionalString();
            holder.uuid = in.optionalString();
            if (holder.shortcut.isEmpty())
                return std::nullopt;
            bundle.holders.append(std::move(holder));
        }
        bundles.insert(name, std::move(bundle));
    }
    if (!in.ok() || !in.atEnd())
        return std::nullopt;
    return bundles;
}

Bundles read(const QString &cacheFile, const QString &folder)
{
    if (cacheFile.isEmpty())
        return {};
    const Result<QByteArray> data = FileSystem::readOwnFile(cacheFile, kMaximumSize);
    if (!data) {
        if (VLDebugLoggingIsEnabled() && FileSystem::exists(cacheFile))
            qCDebug(lcShortcutsCache, "passing over the cache: %s",
                qUtf8Printable(data.error().localizedDescription()));
        return {};
    }
    std::optional<Bundles> bundles = decode(*data, folder);
    if (!bundles) {
        if (VLDebugLoggingIsEnabled())
            qCDebug(lcShortcutsCache, "passing over %s: not a cache of %s",
                qUtf8Printable(cacheFile), qUtf8Printable(folder));
        return {};
    }
    return std::move(*bundles);
}

void write(const QString &cacheFile, const QString &folder, const Bundles &bundles)
{
    if (cacheFile.isEmpty())
        return;
    const QString parent = QFileInfo(cacheFile).absolutePath();
    const QString base = QFileInfo(QFileInfo(parent).absolutePath()).absolutePath();
    // The user's cache folder itself is made as the desktop makes it, when missing.
    if (!QFileInfo::exists(base) && QDir().mkpath(base))
        QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!ownFolder(QFileInfo(parent).absolutePath()) || !ownFolder(parent)) {
        if (VLDebugLoggingIsEnabled())
            qCDebug(lcShortcutsCache, "no cache folder of ours at %s", qUtf8Printable(parent));
        return;
    }
    // Whatever else is in its place (a link, a folder) goes, rather than be written through.
    if (const auto there = FileSystem::linkStatus(cacheFile); there && !S_ISREG(there->st_mode))
        (void)FileSystem::removeTree(cacheFile);
    const QByteArray data = encode(folder, bundles);
    const Result<void> written = SafeSave::writeSafely(cacheFile,
        [&](const QString &path) { return FileSystem::createNewFile(path, 0600, data); });
    if (!written) {
        if (VLDebugLoggingIsEnabled())
            qCDebug(lcShortcutsCache, "the cache was not written: %s",
                qUtf8Printable(written.error().localizedDescription()));
        return;
    }
    prune(parent, cacheFile);
}

} // namespace InstalledShortcutsCache

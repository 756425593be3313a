#include "VelmoCore.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMutex>
#include <QPainter>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

Q_LOGGING_CATEGORY(lcVelmo, "velmo")

VLUUID VLUUID::UUID()
{
    VLUUID id;
    id.m_string = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return id;
}

namespace {

constexpr char kLockFileName[] = ".instance-lock";

bool makePrivateDirectory(const QString &path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
        return true;
    QFileInfo info(path);
    return errno == EEXIST && info.isDir() && !info.isSymLink();
}

std::function<std::optional<unsigned>(const QString &)> &ownerOverride()
{
    static std::function<std::optional<unsigned>(const QString &)> owner;
    return owner;
}

uid_t ownerOf(const QString &path, const struct stat &status)
{
    if (ownerOverride()) {
        if (const std::optional<unsigned> owner = ownerOverride()(path))
            return uid_t(*owner);
    }
    return status.st_uid;
}

QString quoted(const QString &path)
{
    return QStringLiteral("\u201c%1\u201d").arg(QDir::toNativeSeparators(path));
}

// Why a folder that holds the per-user folder is unfit, or empty. It may be shared (the
// temp dir) only as the sticky, root-owned kind where nobody can remove another's files.
QString unfitBase(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("%1 cannot be used: %2").arg(quoted(path), qt_error_string(errno));
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("%1 is a symbolic link").arg(quoted(path));
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("%1 is not a folder").arg(quoted(path));
    const uid_t owner = ownerOf(path, status);
    if (owner != ::getuid() && owner != 0)
        return QStringLiteral("%1 belongs to another user").arg(quoted(path));
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) && !(status.st_mode & S_ISVTX))
        return QStringLiteral("%1 can be written by other users and is not sticky")
            .arg(quoted(path));
    return {};
}

// Makes the per-user folder (never through a planted link: mkdir does not follow one),
// then checks what is there, whoever made it: ours alone, and closed to everyone else.
QString unfitOwnFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("%1 could not be made: %2").arg(quoted(path), qt_error_string(errno));
    struct stat status;
    if (::lstat(name.constData(), &status) != 0)
        return QStringLiteral("%1 cannot be used: %2").arg(quoted(path), qt_error_string(errno));
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("%1 is a symbolic link").arg(quoted(path));
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("%1 is not a folder").arg(quoted(path));
    if (ownerOf(path, status) != ::getuid())
        return QStringLiteral("%1 belongs to another user").arg(quoted(path));
    if (status.st_mode & 077)
        return QStringLiteral("%1 is open to other users (mode %2)")
            .arg(quoted(path))
            .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

struct RootChoice
{
    QString path;
    QString problem;
};

RootChoice chooseRoot()
{
    struct Candidate
    {
        QString base;
        QString name;
    };
    QList<Candidate> candidates;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        candidates.append({ runtime, QStringLiteral("tavi-workbench") });
    // In a shared temp dir the user's id keeps users apart.
    candidates.append(
        { QDir::tempPath(), QStringLiteral("tavi-workbench-%1").arg(quint64(::getuid())) });
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    candidates.append({ cache, QStringLiteral("tavi-workbench") });

    QStringList reasons;
    for (const Candidate &candidate : std::as_const(candidates)) {
        if (candidate.base.isEmpty())
            continue;
        const QString base = QDir::cleanPath(candidate.base);
        if (QString why = unfitBase(base); !why.isEmpty()) {
            reasons.append(why);
            continue;
        }
        const QString own = base + QLatin1Char('/') + candidate.name;
        if (QString why = unfitOwnFolder(own); !why.isEmpty()) {
            reasons.append(why);
            continue;
        }
        if (!reasons.isEmpty() && VLDebugLoggingIsEnabled())
            qCDebug(lcVelmo).noquote() << "Working copies are kept in" << own << "because"
                                       << reasons.join(QStringLiteral("; "));
        return { own, {} };
    }
    return { {},
        QStringLiteral("There is no private folder for the working copies: %1. Make one of "
                       "these folders yours alone (mode 0700), or set XDG_RUNTIME_DIR to one "
                       "that is.")
            .arg(reasons.join(QStringLiteral("; "))) };
}

struct InstanceFolder
{
    QMutex lock;
    bool chosen = false;
    RootChoice root;
    QString path;
    int lockFd = -1;
};

// Under the lock.
const RootChoice &chosenRoot(InstanceFolder &folder)
{
    if (!folder.chosen) {
        folder.root = chooseRoot();
        folder.chosen = true;
    }
    return folder.root;
}

InstanceFolder &instance()
{
    static InstanceFolder folder;
    return folder;
}

// "<pid>-<8 lowercase hex digits>", as vl_chewableItemsFolderCreate names an instance's
// folder. Checked by hand: a regular expression would compile its engine at every start.
bool isInstanceFolderName(QStringView name)
{
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    if (dash < 1 || name.size() - dash - 1 != 8)
        return false;
    const auto all = [](QStringView part, auto accepted) {
        return std::all_of(
            part.begin(), part.end(), [&](QChar c) { return accepted(c.unicode()); });
    };
    return all(name.first(dash), [](char16_t c) { return c >= u'0' && c <= u'9'; })
        && all(name.sliced(dash + 1),
            [](char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

// Takes the instance's lock: a live instance holds an exclusive flock on its lock file
// for as long as it runs, so a sweep can tell a live folder from a stale one.
int lockFolder(const QString &folder)
{
    const QByteArray lockPath = QFile::encodeName(folder + QLatin1Char('/') + kLockFileName);
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

QString vl_chewableItemsRoot()
{
    InstanceFolder &folder = instance();
    QMutexLocker locker(&folder.lock);
    return chosenRoot(folder).path;
}

QString vl_chewableItemsFolderProblem()
{
    InstanceFolder &folder = instance();
    QMutexLocker locker(&folder.lock);
    return chosenRoot(folder).problem;
}

QString vl_chewableItemsFolderCreate(bool create)
{
    InstanceFolder &folder = instance();
    QMutexLocker locker(&folder.lock);
    // Choosing makes the per-user folder: not for a caller that only asks (a quit that
    // never made a working folder has nothing to remove).
    if (!create && !folder.chosen)
        return {};
    const RootChoice &root = chosenRoot(folder);
    if (root.path.isEmpty())
        return {};
    if (folder.path.isEmpty()) {
        const QString name = QStringLiteral("%1-%2")
                                 .arg(::getpid())
                                 .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
        folder.path = root.path + QLatin1Char('/') + name;
    }
    if (create && !QFileInfo(folder.path).isDir()) {
        // The root was checked when chosen; made again (0700) if it went since.
        makePrivateDirectory(root.path);
        makePrivateDirectory(folder.path);
        if (folder.lockFd >= 0)
            ::close(folder.lockFd);
        folder.lockFd = lockFolder(folder.path);
    }
    return folder.path;
}

void vl_sweepStaleChewableFolders()
{
    const QString own = vl_chewableItemsFolderCreate(true);
    if (own.isEmpty())
        return;
    QDir root(vl_chewableItemsRoot());
    const auto entries = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    // Only folders named as an instance names its own: the root can be the user's cache
    // folder for the workbench, which holds other things too.
    for (const QFileInfo &entry : entries) {
        if (entry.absoluteFilePath() == own || entry.isSymLink()
            || !isInstanceFolderName(entry.fileName()))
            continue;
        const int fd = lockFolder(entry.absoluteFilePath());
        if (fd < 0)
            continue; // a live instance holds it
        QDir(entry.absoluteFilePath()).removeRecursively();
        ::close(fd);
    }
}

void vl_emptyChewableItemsFolder()
{
    const QString path = vl_chewableItemsFolderCreate(true);
    if (path.isEmpty())
        return;
    QDir folder(path);
    const auto entries = folder.entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == QLatin1String(kLockFileName))
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

void vl_removeChewableItemsFolder()
{
    InstanceFolder &folder = instance();
    const QString path = vl_chewableItemsFolderCreate(false);
    if (!path.isEmpty())
        QDir(path).removeRecursively();
    QMutexLocker locker(&folder.lock);
    if (folder.lockFd >= 0) {
        ::close(folder.lockFd);
        folder.lockFd = -1;
    }
}

namespace VLTesting {

void setOwnerOverride(std::function<std::optional<unsigned>(const QString &path)> owner)
{
    ownerOverride() = std::move(owner);
}

void forgetChewableItemsFolder()
{
    InstanceFolder &folder = instance();
    QMutexLocker locker(&folder.lock);
    if (folder.lockFd >= 0)
        ::close(folder.lockFd);
    folder.lockFd = -1;
    folder.path.clear();
    folder.root = {};
    folder.chosen = false;
}

} // namespace VLTesting

QString vl_findFolderWithType(VLFolderType type)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    switch (type) {
    case VLFolderType::ApplicationSupport:
        return data;
    case VLFolderType::Trash:
        return data + QStringLiteral("/Trash");
    }
    return data;
}

QString vl_applicationSupportSubFolder(const QString &name, int permissions)
{
    const QString base = vl_findFolderWithType(VLFolderType::ApplicationSupport);
    QDir().mkpath(base);
    QString path = base;
    for (const QString &component : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + component;
        if (!QFileInfo(path).isDir()) {
            // Owner and group are the current user's, as for any file we create.
            ::mkdir(QFile::encodeName(path).constData(), mode_t(permissions));
        }
    }
    return path;
}

QColor vl_calibratedRGBColorWithValues(double red, double green, double blue, double alpha)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

QColor vl_colorByAdjustingLightnessByPercentage(const QColor &color, double percentage)
{
    float h, s, l, a;
    color.toHsl().getHslF(&h, &s, &l, &a);
    const float lightness = std::clamp(l + float(percentage), 0.0f, 1.0f);
    return QColor::fromHslF(h, s, lightness, a).toRgb();
}

VLGradient vl_gradientWithStartingColor(const QColor &start, const QColor &end)
{
    return VLGradient { start, end };
}

QImage vl_templateImageWithGradient(const QImage &image, const VLGradient &gradient, bool glow)
{
    Q_UNUSED(glow)
    if (image.isNull())
        return {};
    // Paint in device pixels and hand the pixel ratio on at the end, so a 2x image keeps
    // its whole shape.
    QImage shape = image;
    shape.setDevicePixelRatio(1.0);
    QImage result(shape.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    QLinearGradient fill(0, 0, 0, shape.height());
    fill.setColorAt(0, gradient.startingColor);
    fill.setColorAt(1, gradient.endingColor);
    painter.fillRect(result.rect(), fill);
    // Keep the gradient only where the image has coverage.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, shape);
    painter.end();
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}

bool vl_isDeleteOrForwardDelete(const QKeyEvent *event)
{
    return event && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete);
}

bool VLDebugLoggingIsEnabled()
{
    static const bool enabled = [] {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("velmo"),
            QStringLiteral("tavi-workbench"));
        const bool on = settings.value(QStringLiteral("DebugLogging"), false).toBool();
        if (on)
            qCInfo(lcVelmo, "DEBUG LOGGING IS ON");
        return on;
    }();
    return enabled;
}

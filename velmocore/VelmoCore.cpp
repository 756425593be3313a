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

struct InstanceFolder
{
    QMutex lock;
    QString path;
    int lockFd = -1;
};

InstanceFolder &instance()
{
    static InstanceFolder folder;
    return folder;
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
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::tempPath();
    // In a shared temp dir the user's name keeps users apart; the folder is 0700.
    QString root = base + QStringLiteral("/tavi-workbench");
    if (base == QDir::tempPath())
        root += QLatin1Char('-') + QString::number(::getuid());
    return root;
}

QString vl_chewableItemsFolderCreate(bool create)
{
    InstanceFolder &folder = instance();
    QMutexLocker locker(&folder.lock);
    if (folder.path.isEmpty()) {
        const QString name = QStringLiteral("%1-%2")
                                 .arg(::getpid())
                                 .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
        folder.path = vl_chewableItemsRoot() + QLatin1Char('/') + name;
    }
    if (create && !QFileInfo(folder.path).isDir()) {
        makePrivateDirectory(vl_chewableItemsRoot());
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
    QDir root(vl_chewableItemsRoot());
    const auto entries = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.absoluteFilePath() == own || entry.isSymLink())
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
    QDir folder(vl_chewableItemsFolderCreate(true));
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
    QDir(path).removeRecursively();
    QMutexLocker locker(&folder.lock);
    if (folder.lockFd >= 0) {
        ::close(folder.lockFd);
        folder.lockFd = -1;
    }
}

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

/*
 * Finds, loads and decodes icon masks. The folder lookup tries candidate paths through the file
 * reader, which returns raw bytes. Decoding is a separate step: it takes such bytes and chooses
 * PDF or ordinary image handling from how they begin, not from a file extension.
 */
#include "TWBIconMask.h"

#include "Modules.h"
#include "TWBPdfRenderer.h"
#include "TaviScriptPlugInKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Masks are small drawings; anything larger is not one and is not read whole.
constexpr qint64 kMaximumMaskSize = 32 * 1024 * 1024;
// Renders at twice the points so the 32-point preview stays sharp on dense screens.
constexpr double kRenderResolution = 144.0;

// The list order is the search order, so a PDF wins over a PNG with the same base name.
const QStringList &imageExtensions()
{
    static const QStringList extensions = { QStringLiteral("pdf"), QStringLiteral("PDF"),
        QStringLiteral("png"), QStringLiteral("tiff"), QStringLiteral("tif"), QStringLiteral("jpg"),
        QStringLiteral("jpeg"), QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("svg"),
        QStringLiteral("icns"), QStringLiteral("ico") };
    return extensions;
}

} // namespace

std::optional<QByteArray> TWBReadIconMaskFile(const QString &path)
{
    const QFileInfo info(path);
    // isFile() follows links and is true for a link to a file, so links need their own test.
    if (info.isSymLink() || !info.isFile() || info.size() > kMaximumMaskSize)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

Result<QImage> TWBImageFromIconMaskData(const QByteArray &data)
{
    if (data.isEmpty())
        return QImage();
    if (data.startsWith("%PDF")) {
        const Result<TWBPdfRenderer *> renderer
            = TWBModuleInterface<TWBPdfRenderer>(TWBPdfRendererModule);
        if (!renderer)
            return renderer.error();
        QImage image = (*renderer)->renderFirstPage(data, kRenderResolution);
        // At 144 dpi a 32-point page is 64 pixels wide; the ratio 144 / 72 = 2 keeps its displayed
        // size at 32 points.
        if (!image.isNull())
            image.setDevicePixelRatio(kRenderResolution / 72.0);
        return image;
    }
    return QImage::fromData(data);
}

std::optional<QByteArray> TWBIconMaskDataInFolder(const QString &folder, const QString &fileName)
{
    if (!TWBIsSinglePathComponent(fileName))
        return std::nullopt;
    if (auto data = TWBReadIconMaskFile(folder + QLatin1Char('/') + fileName))
        return data;
    // Only the last extension is cut: "icon.v2.png" gives "icon.v2". A name such as ".png" leaves
    // an empty base, which ends the search.
    const QString base = QFileInfo(fileName).completeBaseName();
    if (base.isEmpty())
        return std::nullopt;
    for (const QString &extension : imageExtensions()) {
        if (auto data
            = TWBReadIconMaskFile(folder + QLatin1Char('/') + base + QLatin1Char('.') + extension))
            return data;
    }
    return std::nullopt;
}

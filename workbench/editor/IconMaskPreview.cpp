/*
 * Turns an icon mask into a tinted picture and shows it in a small sunken frame. templateImage()
 * fits the mask, or defaultImage() when there is none, on a transparent square canvas and has it
 * filled with a gradient. The widget only keeps the finished image given to setImage() and paints
 * it centred, so a new mask or tint shows once a new image is made and set.
 */
#include "IconMaskPreview.h"

#include "Resources.h"
#include "TWBColorAdditions.h"
#include "VelmoCore.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>

IconMaskPreview::IconMaskPreview(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("iconPreviewImageView"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IconMaskPreview::setImage(const QImage &image)
{
    m_image = image;
    update();
}

QImage IconMaskPreview::defaultImage(int pixels)
{
    // Read once, for the application's life: each window's icon draws it at three sizes as
    // the window is made, and the identity tab again.
    static QPointer<QSvgRenderer> read;
    // The application object owns the renderer. Should it be deleted, the pointer turns null and
    // the next call reads the drawing again.
    if (!read) {
        read = new QSvgRenderer(TWBResourcePath(QStringLiteral("prefs-plugins-plugins.svg")),
            QCoreApplication::instance());
    }
    QSvgRenderer &renderer = *read;
    if (!renderer.isValid())
        return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    return image;
}

QImage IconMaskPreview::templateImage(
    const QImage &mask, const QColor &tint, int side, qreal devicePixelRatio)
{
    // 32 points at a ratio of 1.5 give 48 pixels; a side of 0 still gives a canvas of one pixel.
    const int pixels = qMax(1, qRound(side * devicePixelRatio));
    QImage source = mask.isNull() ? defaultImage(pixels) : mask;
    if (source.isNull())
        return {};
    // Drawn at one pixel per unit: the template drawing paints in the image's own pixels.
    source.setDevicePixelRatio(1.0);
    QImage canvas(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        const QImage scaled
            = source.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&canvas);
        // A mask of 100 by 50 on a canvas of 64 is scaled to 64 by 32 and drawn at (0, 16).
        painter.drawImage((pixels - scaled.width()) / 2, (pixels - scaled.height()) / 2, scaled);
    }
    // The tint counts only with a mask: the default image stays in the template colour.
    const VLGradient gradient = !mask.isNull() && tint.isValid()
        ? vl_gradientWithStartingColor(vl_colorByAdjustingLightnessByPercentage(tint, 0.1),
            vl_colorByAdjustingLightnessByPercentage(tint, -0.1))
        : vl_gradientWithStartingColor(kTWBTemplateColor, kTWBTemplateColor);
    QImage result = vl_templateImageWithGradient(canvas, gradient, false);
    // Set last, so that 64 pixels at a ratio of 2 are painted as 32 points.
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QSize IconMaskPreview::sizeHint() const
{
    const int frame = 2 * frameWidth() + 8;
    return QSize(kSide + frame, kSide + frame);
}

void IconMaskPreview::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (m_image.isNull())
        return;
    QPainter painter(this);
    const QSizeF size = m_image.deviceIndependentSize();
    const QPointF origin((width() - size.width()) / 2.0, (height() - size.height()) / 2.0);
    painter.drawImage(origin, m_image);
}

/*
 * Shows a colour as a swatch icon and opens a window-modal colour dialog on a click. The dialog's
 * current colour is passed on as a preview without touching the stored one; accepting stores it,
 * redraws the swatch and then emits the change. Any other ending emits the end of the preview, so
 * that listeners can return to the stored colour.
 */
#include "VLColorWell.h"

#include <QColorDialog>
#include <QEvent>
#include <QPainter>
#include <QPixmap>

namespace {

const QSize kSwatchSize(36, 16);

} // namespace

VLColorWell::VLColorWell(QWidget *parent) : QToolButton(parent), m_color(Qt::black)
{
    setIconSize(kSwatchSize);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(this, &QToolButton::clicked, this, &VLColorWell::openPanel);
    updateSwatch();
}

void VLColorWell::setColor(const QColor &color)
{
    m_color = color;
    updateSwatch();
}

QColorDialog *VLColorWell::panel() const
{
    return m_panel;
}

void VLColorWell::openPanel()
{
    // One panel at a time: a further request raises the visible one.
    if (m_panel && m_panel->isVisible()) {
        m_panel->raise();
        return;
    }
    auto *panel = new QColorDialog(m_color, window());
    panel->setObjectName(QStringLiteral("colorPanel"));
    // The widget-based panel looks and behaves the same on every desktop, and as a sheet.
    panel->setOption(QColorDialog::DontUseNativeDialog);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    connect(panel, &QColorDialog::currentColorChanged, this, &VLColorWell::colorPreviewed);
    connect(panel, &QColorDialog::colorSelected, this, [this](const QColor &color) {
        setColor(color);
        emit colorChanged(color);
    });
    connect(panel, &QDialog::finished, this, [this](int result) {
        // The dialog deletes itself later, so the pointer is cleared here for panel() to return
        // null at once.
        m_panel = nullptr;
        if (result != QDialog::Accepted)
            emit previewEnded();
    });
    m_panel = panel;
    panel->open();
}

void VLColorWell::updateSwatch()
{
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels: at a ratio of 2 the 36 by 16 swatch becomes 72 by 32.
    QPixmap swatch(kSwatchSize * ratio);
    swatch.setDevicePixelRatio(ratio);
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    // The half-pixel inset centres the one-pixel outline on whole pixels: 35 by 15 from 0.5 ends
    // at 35.5 and 15.5, inside the swatch.
    const QRectF area(QPointF(0.5, 0.5), QSizeF(kSwatchSize) - QSizeF(1, 1));
    QColor fill = m_color;
    if (!isEnabled())
        fill.setAlphaF(0.35f);
    painter.fillRect(area, fill);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawRect(area);
    painter.end();
    setIcon(QIcon(swatch));
}

void VLColorWell::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    // The icon is a finished picture, so it must be redrawn when the state or palette it was
    // painted from changes.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        updateSwatch();
}

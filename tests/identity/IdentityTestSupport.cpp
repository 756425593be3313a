/*
 * Makes the PDF mask the identity tests import and does the colour arithmetic they judge rendered
 * pixels by.
 */
#include "IdentityTestSupport.h"

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace IdentityTestSupport {

bool writeDiscPDF(const QString &path)
{
    QPdfWriter writer(path);
    // At 72 dots per inch one painter unit is one point, so the disc spans points 8 to 56 of 64.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(64, 64), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRectF(8, 8, 48, 48));
    return painter.end();
}

bool sameColor(const QColor &a, const QColor &b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance && qAbs(a.alpha() - b.alpha()) <= tolerance;
}

QColor mix(const QColor &from, const QColor &to, double t)
{
    // Rounds to the nearest step: halfway from 51 to 0 is 25.5, giving 26.
    const auto channel = [t](int a, int b) { return qRound(a + (b - a) * t); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
        channel(from.blue(), to.blue()), channel(from.alpha(), to.alpha()));
}

} // namespace IdentityTestSupport

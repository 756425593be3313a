#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace {

constexpr int kCascadeStep = 28;

QRect availableArea(const QWidget *reference)
{
    QScreen *screen = reference ? reference->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QSize frameSize(QWidget *window)
{
    // Before its first showing a window has the size it was given, or else will take its
    // layout's.
    return window->testAttribute(Qt::WA_Resized) ? window->size() : window->sizeHint();
}

QPoint keptInside(QPoint topLeft, const QSize &size, const QRect &area)
{
    if (area.isEmpty())
        return topLeft;
    // A cascade that would run off the screen starts again at the top left.
    if (topLeft.x() + size.width() > area.right() || topLeft.y() + size.height() > area.bottom())
        topLeft = area.topLeft() + QPoint(kCascadeStep, kCascadeStep);
    return QPoint(qMax(topLeft.x(), area.left()), qMax(topLeft.y(), area.top()));
}

// A window larger than the screen (a small screen, a large scale factor) is made smaller,
// keeping room for the frame the window manager adds, but never below its minimum size.
void fitInside(QWidget *window, const QRect &area)
{
    if (area.isEmpty())
        return;
    const QSize size = frameSize(window);
    const QSize room = area.size() - QSize(kCascadeStep, 2 * kCascadeStep);
    const QSize fitted = size.boundedTo(room)
                             .expandedTo(window->minimumSizeHint())
                             .expandedTo(window->minimumSize());
    if (fitted != size)
        window->resize(fitted);
}

} // namespace

namespace WindowPlacement {

void placeDocumentWindow(QWidget *window, const QWidget *activeWindow)
{
    if (!window || window->isVisible())
        return;
    const QWidget *reference
        = activeWindow && activeWindow->isVisible() && activeWindow->windowType() == Qt::Window
        ? activeWindow->window()
        : nullptr;
    fitInside(window, availableArea(reference));
    if (!reference) {
        centerOver(window, nullptr);
        return;
    }
    const QRect area = availableArea(reference);
    const QPoint step(kCascadeStep, kCascadeStep);
    window->move(keptInside(reference->pos() + step, frameSize(window), area));
}

void centerOver(QWidget *window, const QWidget *reference)
{
    if (!window)
        return;
    const QRect area = availableArea(reference);
    const QRect over = reference && reference->isVisible() ? reference->frameGeometry() : area;
    if (over.isEmpty())
        return;
    QRect frame(QPoint(), frameSize(window));
    frame.moveCenter(over.center());
    window->move(keptInside(frame.topLeft(), frame.size(), area));
}

} // namespace WindowPlacement

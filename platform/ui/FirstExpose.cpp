/*
 * Holds back a function until a window is exposed, using an event filter that removes itself after
 * the first exposure. Exposure and destruction of the window both lead to fire(), which runs the
 * function once.
 */
#include "FirstExpose.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace {

class FirstExposeWatcher : public QObject
{
public:
    FirstExposeWatcher(QWindow *window, std::function<void()> then, QObject *parent)
        : QObject(parent), m_then(std::move(then))
    {
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, this, &FirstExposeWatcher::fire);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const auto *window = qobject_cast<QWindow *>(watched);
        if (event->type() == QEvent::Expose && window && window->isExposed()) {
            watched->removeEventFilter(this);
            // Queued: the window paints its first frame before anything else runs.
            QTimer::singleShot(0, this, &FirstExposeWatcher::fire);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void fire()
    {
        // The window can be destroyed while the queued call is waiting; the second call then finds
        // nothing to run.
        if (!m_then)
            return;
        const std::function<void()> then = std::move(m_then);
        m_then = nullptr;
        then();
        deleteLater();
    }

    std::function<void()> m_then;
};

} // namespace

void TWBRunAfterFirstExpose(QWindow *window, QObject *context, std::function<void()> then)
{
    if (!window || window->isExposed()) {
        QTimer::singleShot(0, context, std::move(then));
        return;
    }
    // The context owns the watcher, so destroying the context also drops the waiting function.
    new FirstExposeWatcher(window, std::move(then), context);
}

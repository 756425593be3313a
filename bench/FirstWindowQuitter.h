#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWindow>

// Ends the program once its first window (a normal window or a dialog, not a menu or a
// tool tip) has been exposed: the moment a user would first see it. Installed on the
// application object, it sees every window's events. The same filter serves the minimal
// window and the workbench, so both start-up times end at the same point.
class FirstWindowQuitter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_quitting && event->type() == QEvent::Expose) {
            const auto *window = qobject_cast<QWindow *>(watched);
            if (window && window->isExposed()
                && (window->type() == Qt::Window || window->type() == Qt::Dialog)) {
                m_quitting = true;
                // Queued, so that the window paints its first frame before the loop ends.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                    Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_quitting = false;
};

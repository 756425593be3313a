#include "FileDrops.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace TestSupport {

namespace {

// Without a drag of our own the window system's default is Copy; Shift asks for Move, as
// a source whose default is Move gives it.
Qt::KeyboardModifiers modifiersProposing(Qt::DropAction proposed)
{
    return proposed == Qt::MoveAction ? Qt::ShiftModifier : Qt::NoModifier;
}

} // namespace

DropResult sendDrop(QWidget *target, const QMimeData *data, QPoint position,
    Qt::DropAction proposed, Qt::DropActions possible)
{
    const Qt::KeyboardModifiers modifiers = modifiersProposing(proposed);
    DropResult result;
    QDragEnterEvent enter(position, possible, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &enter);
    result.enterAccepted = enter.isAccepted();
    QDragMoveEvent move(position, possible, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &move);
    result.moveAccepted = move.isAccepted();
    QDropEvent drop(QPointF(position), possible, data, Qt::LeftButton, modifiers);
    result.proposed = drop.proposedAction();
    QApplication::sendEvent(target, &drop);
    result.dropAccepted = drop.isAccepted();
    result.action = drop.dropAction();
    return result;
}

QList<QUrl> fileUrls(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

} // namespace TestSupport

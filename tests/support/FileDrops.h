#pragma once

#include <QList>
#include <QPoint>
#include <QUrl>

class QMimeData;
class QWidget;

// Drags from another application (a file manager) delivered as the window system does:
// enter, move and drop at one point, with the action the source proposes. A file manager
// proposes Move within one disk and deletes the original when the drop answers Move.
namespace TestSupport {

struct DropResult
{
    bool enterAccepted = false;
    bool moveAccepted = false;
    bool dropAccepted = false;
    Qt::DropAction proposed = Qt::IgnoreAction; // what the events really proposed
    Qt::DropAction action = Qt::IgnoreAction; // the answer the source hears
};

DropResult sendDrop(QWidget *target, const QMimeData *data, QPoint position,
    Qt::DropAction proposed, Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction);

QList<QUrl> fileUrls(const QStringList &paths);

} // namespace TestSupport

/*
 * Both views hand a key press to the installed handler first and fall back on Qt's own handling
 * when there is none or it answers false. The outline view also runs its own drags: it gathers the
 * draggable selected rows, asks the model for their data, paints a picture of them and waits for
 * the drop. Afterwards it has a command tree model clear its dragging state.
 */
#include "VLBaseOutlineView.h"

#include "CommandTreeModel.h"

#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

VLBaseOutlineView::VLBaseOutlineView(QWidget *parent) : QTreeView(parent) { }

void VLBaseOutlineView::keyPressEvent(QKeyEvent *event)
{
    if (m_keyDownHandler && m_keyDownHandler(event)) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void VLBaseOutlineView::startDrag(Qt::DropActions supportedActions)
{
    QModelIndexList indexes;
    for (const QModelIndex &index : selectedIndexes()) {
        // The selection lists a cell for each column, so keeping column 0 gives each row once.
        if (index.column() == 0 && (model()->flags(index) & Qt::ItemIsDragEnabled))
            indexes.append(index);
    }
    if (indexes.isEmpty())
        return;
    QMimeData *data = model()->mimeData(indexes);
    if (!data)
        return;

    // The dragged rows as they look, at most a handful of them.
    QRect area;
    for (const QModelIndex &index : indexes)
        area |= visualRect(index);
    // Selected rows may be scrolled out of sight, and only the viewport can be grabbed.
    area &= viewport()->rect();
    // Counted from the topmost dragged row: with 20-pixel rows the picture is at most 120 pixels
    // high.
    area.setHeight(qMin(area.height(), 6 * sizeHintForRow(0)));
    QPixmap image(area.size() * devicePixelRatioF());
    image.setDevicePixelRatio(devicePixelRatioF());
    image.fill(Qt::transparent);
    if (!area.isEmpty()) {
        QPainter painter(&image);
        painter.setOpacity(0.7);
        painter.drawPixmap(0, 0, viewport()->grab(area));
    }

    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    if (!area.isEmpty()) {
        drag->setPixmap(image);
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - area.topLeft());
    }
    // Blocks until the drag ends, so the model's dragging state lasts through the drop.
    drag->exec(supportedActions, defaultDropAction());
    // Whatever became of the drag, its records are no longer being dragged.
    if (auto *commands = qobject_cast<CommandTreeModel *>(model()))
        commands->clearDraggingItems();
}

VLBaseTableView::VLBaseTableView(QWidget *parent) : QTableView(parent) { }

void VLBaseTableView::keyPressEvent(QKeyEvent *event)
{
    if (m_keyDownHandler && m_keyDownHandler(event)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

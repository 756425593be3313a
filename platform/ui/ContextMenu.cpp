/*
 * Opens a context menu for an item view in a fixed order: the selection is settled first, then the
 * caller's callback runs, then a new menu is filled and shown.
 */
#include "ContextMenu.h"

#include <QAbstractItemView>
#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>

namespace {

void selectRowUnder(QAbstractItemView *view, const QPoint &viewportPosition)
{
    QItemSelectionModel *selection = view->selectionModel();
    if (!selection)
        return;
    const QModelIndex index = view->indexAt(viewportPosition);
    if (!index.isValid()) {
        selection->clearSelection();
        return;
    }
    if (!selection->isSelected(index))
        selection->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace

namespace ContextMenu {

void popUp(QAbstractItemView *view, const QPoint &viewportPosition, const QList<QAction *> &actions,
    const std::function<void()> &updateEnabling)
{
    selectRowUnder(view, viewportPosition);
    if (updateEnabling)
        updateEnabling();
    auto *menu = new QMenu(view);
    menu->setObjectName(QStringLiteral("contextMenu"));
    // popup() returns while the menu is still open, so it cannot be deleted here. Without this
    // attribute each click would leave another menu behind as a child of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction *action : actions) {
        if (action)
            menu->addAction(action);
        else
            menu->addSeparator();
    }
    // The position is relative to the viewport, which headers and frame set off from the view's
    // own corner.
    menu->popup(view->viewport()->mapToGlobal(viewportPosition));
}

} // namespace ContextMenu

#pragma once

#include <QList>
#include <QPoint>

#include <functional>

class QAbstractItemView;
class QAction;

// Right-click menus on lists and tables, as desktops have them: a click on a row that is not
// selected selects it alone first (a click on a selected row keeps the selection, a click
// below the rows clears it), then the menu opens at the pointer without blocking.
namespace ContextMenu {

// Call from the view's customContextMenuRequested with the position it gives. Null entries
// in `actions` are separators. `updateEnabling` runs once the selection followed the click,
// so the actions are enabled for what they will act on.
void popUp(QAbstractItemView *view, const QPoint &viewportPosition, const QList<QAction *> &actions,
    const std::function<void()> &updateEnabling = {});

} // namespace ContextMenu

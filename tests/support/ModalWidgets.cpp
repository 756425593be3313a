/*
 * Drives and clears away the windows of GUI tests by polling QApplication while the event loop
 * runs. The waiting functions return what is true at the end of the wait, not how the wait went,
 * and the deleting ones finish with flushDeletes() so that destructors have run on return.
 */
#include "ModalWidgets.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

namespace TestSupport {

bool noModal()
{
    QTest::qWait(20);
    return QApplication::activeModalWidget() == nullptr;
}

bool modalGone(int timeoutMs)
{
    (void)QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, timeoutMs);
    return QApplication::activeModalWidget() == nullptr;
}

void click(QMessageBox *box, QMessageBox::StandardButton button)
{
    QTest::mouseClick(box->button(button), Qt::LeftButton);
}

void flushDeletes()
{
    // Deferred deletions are asked for by name because processEvents() alone does not deliver them
    // here; the second call then handles what the destructors posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void deleteTopLevelWidgets()
{
    // Guarded: deleting one window may delete others it owns.
    QList<QPointer<QWidget>> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        windows << widget;
    for (const QPointer<QWidget> &widget : windows)
        delete widget.data();
    flushDeletes();
}

QMenu *openContextMenu(QAbstractItemView *view, const QPoint &position)
{
    QContextMenuEvent event(
        QContextMenuEvent::Mouse, position, view->viewport()->mapToGlobal(position));
    QApplication::sendEvent(view->viewport(), &event);
    // Stays null if the active popup is not a QMenu by the end of the default wait.
    QMenu *menu = nullptr;
    (void)QTest::qWaitFor(
        [&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); });
    return menu;
}

QAction *menuAction(QMenu *menu, const QString &objectName)
{
    if (!menu)
        return nullptr;
    // Only the menu's own actions are searched, not those of its submenus.
    for (QAction *action : menu->actions()) {
        if (action->objectName() == objectName)
            return action;
    }
    return nullptr;
}

QStringList menuEntries(QMenu *menu)
{
    QStringList entries;
    if (!menu)
        return entries;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            entries << QStringLiteral("-");
        else
            entries << action->text()
                    + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
    }
    return entries;
}

} // namespace TestSupport

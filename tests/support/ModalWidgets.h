#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPoint>
#include <QString>
#include <QTest>

// Finding, answering and waiting out the sheets and alerts a window shows, and clearing the
// windows away afterwards, for the GUI tests.
class QAbstractItemView;
class QAction;
class QMenu;

namespace TestSupport {

// The modal widget on screen (a sheet or an application-modal alert) of type T, with the given
// object name when one is given, once it is there; null when it did not come within `timeoutMs`.
template<class T = QMessageBox>
T *waitForModal(const QString &objectName = {}, int timeoutMs = 3000)
{
    T *found = nullptr;
    const auto matches = [&] {
        found = qobject_cast<T *>(QApplication::activeModalWidget());
        return found && (objectName.isEmpty() || found->objectName() == objectName);
    };
    (void)QTest::qWaitFor(matches, timeoutMs);
    return matches() ? found : nullptr;
}

// No modal widget is up once pending events have had a moment: for checking that nothing was
// shown at all.
bool noModal();

// The modal widgets have closed within `timeoutMs`: for checking that an answered sheet went.
bool modalGone(int timeoutMs = 3000);

void click(QMessageBox *box, QMessageBox::StandardButton button);

// Right-clicks the view's viewport at `position` (viewport coordinates) and gives the menu
// that opened, or null.
QMenu *openContextMenu(QAbstractItemView *view, const QPoint &position);
// The menu's action with that object name, or null.
QAction *menuAction(QMenu *menu, const QString &objectName);
// The menu's entries, as text ("-" for a separator), and "(off)" after a disabled one.
QStringList menuEntries(QMenu *menu);

// Runs the deletions that deleteLater() queued, so a closed window or document is really gone.
void flushDeletes();

// Deletes every top-level window left by a test, then runs the queued deletions.
void deleteTopLevelWidgets();

} // namespace TestSupport

#include "ModalWidgets.h"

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

} // namespace TestSupport

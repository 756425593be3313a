#include "ModalWidgets.h"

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

} // namespace TestSupport

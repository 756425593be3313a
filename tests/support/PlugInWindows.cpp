/*
 * Opens, closes and examines plug-in documents through their controller. Opening needs a running
 * event loop, since it waits for the window to be exposed.
 */
#include "PlugInWindows.h"
#include "ResultCheck.h"

#include "DocumentController.h"
#include "Error.h"
#include "PlugInDocument.h"
#include "PlugInDocumentWindow.h"
#include "TWBDocumentTypes.h"

#include <QApplication>
#include <QTest>
#include <QUndoStack>

namespace TestSupport {

PlugInDocument *openUntitledPlugIn(DocumentController *controller)
{
    Error error;
    auto *document = qobject_cast<PlugInDocument *>(
        taken(controller->openUntitledDocument(TWBTaviPlugInType, true), error));
    if (!document)
        return nullptr;
    PlugInDocumentWindow *window = document->documentWindow();
    window->activateWindow();
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    return document;
}

void closeAllDocuments(DocumentController *controller)
{
    // Closing one sheet may uncover another, so the active one is asked for again until none is
    // left.
    while (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
    for (Document *document : controller->documents())
        document->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool editedExactlyOnce(Document *document)
{
    if (!document->isDocumentEdited())
        return false;
    // One undo step since the saved state, and nothing counted beside the stack.
    if (const QUndoStack *stack = document->undoStack(); stack && !stack->isClean())
        return stack->cleanIndex() >= 0 && stack->index() == stack->cleanIndex() + 1
            && document->changeCount() == 0;
    // With nothing on the stack to count, one change is taken back: if the document then reads as
    // unedited there was exactly one. The change is put back afterwards, so the question leaves
    // the count as it was.
    document->updateChangeCount(Document::ChangeUndone);
    const bool once = !document->isDocumentEdited();
    document->updateChangeCount(Document::ChangeDone);
    return once;
}

} // namespace TestSupport

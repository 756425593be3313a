#include "PlugInWindows.h"

#include "DocumentController.h"
#include "Error.h"
#include "PlugInDocument.h"
#include "PlugInDocumentWindow.h"
#include "TWBDocumentTypes.h"

#include <QTest>

namespace TestSupport {

PlugInDocument *openUntitledPlugIn(DocumentController *controller)
{
    Error error;
    auto *document = qobject_cast<PlugInDocument *>(
        controller->openUntitledDocument(TWBTaviPlugInType, true, &error));
    if (!document)
        return nullptr;
    PlugInDocumentWindow *window = document->documentWindow();
    window->activateWindow();
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    return document;
}

bool editedExactlyOnce(Document *document)
{
    if (!document->isDocumentEdited())
        return false;
    document->updateChangeCount(Document::ChangeUndone);
    const bool once = !document->isDocumentEdited();
    document->updateChangeCount(Document::ChangeDone);
    return once;
}

} // namespace TestSupport

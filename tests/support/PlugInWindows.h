#pragma once

class Document;
class DocumentController;
class PlugInDocument;

namespace TestSupport {

// A new untitled plug-in from `controller`, its window activated and exposed, as the window
// tests start from; null when the document or its window did not come up.
PlugInDocument *openUntitledPlugIn(DocumentController *controller);

// Whether the document holds exactly one change: the change count is not public, so one
// undone change tells (and is redone).
bool editedExactlyOnce(Document *document);

} // namespace TestSupport

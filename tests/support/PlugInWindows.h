#pragma once

class Document;
class DocumentController;
class PlugInDocument;

namespace TestSupport {

// A new untitled plug-in from `controller`, its window activated and exposed, as the window
// tests start from; null when the document or its window did not come up.
PlugInDocument *openUntitledPlugIn(DocumentController *controller);

// Closes every open sheet and every document of `controller`, without asking, and deletes
// what the closing left for later: a test's windows and working folders are gone after it.
void closeAllDocuments(DocumentController *controller);

// Whether the document holds exactly one change: one undo step since the saved state, or
// one change counted outside the stack (a watched file) and none on it.
bool editedExactlyOnce(Document *document);

} // namespace TestSupport

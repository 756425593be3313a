#pragma once

class DocumentController;
class PlugInDocument;

namespace TestSupport {

// A new untitled plug-in from `controller`, its window activated and exposed, as the window
// tests start from; null when the document or its window did not come up.
PlugInDocument *openUntitledPlugIn(DocumentController *controller);

} // namespace TestSupport

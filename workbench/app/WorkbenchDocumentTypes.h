#pragma once

class DocumentController;

// The workbench's types table: the plug-in type (the default), the Pop type, and the three
// TextMate types that open as plug-in documents but are never written as such.
void TWBRegisterDocumentTypes(DocumentController *controller);

#pragma once

#include <QString>

#include <functional>

class Document;
class DocumentController;

// The workbench's types table: the plug-in type (the default), the Pop type, and the three
// TextMate types that open as plug-in documents but are never written as such. Opening
// TextMate material goes through `importTextMate` (the import's own door), when given.
void TWBRegisterDocumentTypes(DocumentController *controller,
    const std::function<Document *(const QString &path)> &importTextMate = {});

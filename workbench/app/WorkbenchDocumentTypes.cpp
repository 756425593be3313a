/*
 * Fills the controller's table with two types that describe themselves and three TextMate ones
 * built by a shared helper. Those three differ in name, extensions and whether they are a package,
 * and open through the one callback handed in. The default type is named last, once the table is
 * filled.
 */
#include "WorkbenchDocumentTypes.h"

#include "DocumentController.h"
#include "LocalizedStrings.h"
#include "PlugInDocument.h"
#include "PopDocument.h"
#include "TWBDocumentTypes.h"

namespace {

// TextMate material is imported into a new untitled plug-in document; saving it writes a
// plug-in bundle elsewhere, never over what was read.
DocumentType textMateType(const QString &name, const QString &displayName,
    const QStringList &extensions, bool isPackage,
    const std::function<Document *(const QString &path)> &import)
{
    DocumentType type;
    type.name = name;
    type.displayName = TWBLocalizedString(displayName);
    type.extensions = extensions;
    type.isPackage = isPackage;
    // The same for all three types, so none of them is offered as a format to write.
    type.isWritable = false;
    type.setDocumentClass<PlugInDocument>();
    type.open = import;
    return type;
}

} // namespace

void TWBRegisterDocumentTypes(DocumentController *controller,
    const std::function<Document *(const QString &path)> &importTextMate)
{
    controller->addDocumentType(PlugInDocument::documentType());
    controller->addDocumentType(PopDocument::documentType());
    // Both spellings of the extension are listed. A bundle is a folder, hence the package flag;
    // the two types below are single files.
    controller->addDocumentType(textMateType(TWBTMBundleType, QStringLiteral("TextMate Bundle"),
        { QStringLiteral("tmbundle"), QStringLiteral("tmBundle") }, true, importTextMate));
    controller->addDocumentType(textMateType(TWBTMCommandType, QStringLiteral("TextMate Command"),
        { QStringLiteral("tmCommand") }, false, importTextMate));
    controller->addDocumentType(textMateType(TWBXMLPlistType, QStringLiteral("XML Property List"),
        { QStringLiteral("plist") }, false, importTextMate));
    controller->setDefaultType(TWBTaviPlugInType);
}

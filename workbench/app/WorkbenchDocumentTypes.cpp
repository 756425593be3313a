#include "WorkbenchDocumentTypes.h"

#include "DocumentController.h"
#include "LocalizedStrings.h"
#include "PlugInDocument.h"
#include "PopDocument.h"
#include "TWBDocumentTypes.h"

namespace {

// TextMate material is read into a plug-in document; saving it writes a plug-in bundle
// elsewhere, never over what was read.
DocumentType textMateType(
    const QString &name, const QString &displayName, const QStringList &extensions, bool isPackage)
{
    DocumentType type;
    type.name = name;
    type.displayName = TWBLocalizedString(displayName);
    type.extensions = extensions;
    type.isPackage = isPackage;
    type.isWritable = false;
    type.setDocumentClass<PlugInDocument>();
    return type;
}

} // namespace

void TWBRegisterDocumentTypes(DocumentController *controller)
{
    controller->addDocumentType(PlugInDocument::documentType());
    controller->addDocumentType(PopDocument::documentType());
    controller->addDocumentType(textMateType(TWBTMBundleType, QStringLiteral("TextMate Bundle"),
        { QStringLiteral("tmbundle"), QStringLiteral("tmBundle") }, true));
    controller->addDocumentType(textMateType(TWBTMCommandType, QStringLiteral("TextMate Command"),
        { QStringLiteral("tmCommand") }, false));
    controller->addDocumentType(textMateType(
        TWBXMLPlistType, QStringLiteral("XML Property List"), { QStringLiteral("plist") }, false));
    controller->setDefaultType(TWBTaviPlugInType);
}

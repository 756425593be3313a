#include "WorkbenchDocumentTypes.h"

#include "DocumentController.h"
#include "LocalizedStrings.h"
#include "TWBDocumentTypes.h"
#include "TaviScriptPlugInKeys.h"

#ifdef TWB_APP_HAS_EDITOR
#include "PlugInDocument.h"
using WorkbenchPlugInDocument = PlugInDocument;
#else
#include "BasicPlugInDocument.h"
using WorkbenchPlugInDocument = BasicPlugInDocument;
#endif

#ifdef TWB_APP_HAS_POP
#include "PopDocument.h"
#endif

namespace {

DocumentType plugInType()
{
#ifdef TWB_APP_HAS_EDITOR
    return PlugInDocument::documentType();
#else
    DocumentType type;
    type.name = TWBTaviPlugInType;
    type.displayName = TWBLocalizedString(QStringLiteral("Tavi Plug-in"));
    type.extensions = {TaviPlugInExtension};
    type.isPackage = true;
    type.setDocumentClass<BasicPlugInDocument>();
    return type;
#endif
}

// TextMate material is read into a plug-in document; saving it writes a plug-in bundle
// elsewhere, never over what was read.
DocumentType textMateType(const QString &name, const QString &displayName,
                          const QStringList &extensions, bool isPackage)
{
    DocumentType type;
    type.name = name;
    type.displayName = TWBLocalizedString(displayName);
    type.extensions = extensions;
    type.isPackage = isPackage;
    type.isWritable = false;
    type.setDocumentClass<WorkbenchPlugInDocument>();
    return type;
}

} // namespace

void TWBRegisterDocumentTypes(DocumentController *controller)
{
    controller->addDocumentType(plugInType());
#ifdef TWB_APP_HAS_POP
    controller->addDocumentType(PopDocument::documentType());
#endif
    controller->addDocumentType(textMateType(TWBTMBundleType, QStringLiteral("TextMate Bundle"),
                                             {QStringLiteral("tmbundle")}, true));
    controller->addDocumentType(textMateType(TWBTMCommandType,
                                             QStringLiteral("TextMate Command"),
                                             {QStringLiteral("tmCommand")}, false));
    controller->addDocumentType(textMateType(TWBXMLPlistType,
                                             QStringLiteral("XML Property List"),
                                             {QStringLiteral("plist")}, false));
    controller->setDefaultType(TWBTaviPlugInType);
}

bool TWBHasPopDocuments()
{
#ifdef TWB_APP_HAS_POP
    return true;
#else
    return false;
#endif
}

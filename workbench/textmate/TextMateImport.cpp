#include "TextMateImport.h"

#include "TWBDocumentTypes.h"
#include "TWBError.h"

#include <QFileInfo>

Result<void> TWBImportTextMate(const QString &path, const QString &type,
    const PlistArrayRef &commands, const TWBTextMateImportOptions &options,
    TWBTextMateImportReport *report)
{
    if (type == TWBTMBundleType)
        return TWBReadTextMateBundle(path, commands, options, report);
    if (type == TWBTMCommandType || type == TWBXMLPlistType)
        return TWBReadTextMateCommand(path, commands, options, report);
    if (report)
        *report = TWBTextMateImportReport::about(path);
    return TWBError(QStringLiteral("%1: \"%2\" is not a TextMate type").arg(path, type))
        .withFilePath(path);
}

QString TWBTextMateTypeOfPath(const QString &path)
{
    return QFileInfo(path).isDir() ? TWBTMBundleType : TWBTMCommandType;
}

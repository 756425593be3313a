#include "TextMateImport.h"

#include "LocalizedStrings.h"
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

Result<QString> TWBTextMateTypeOfPath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        if (TWBIsTextMateBundleFolder(path))
            return TWBTMBundleType;
        return TWBError(
            TWBLocalizedFormat(QStringLiteral("“%1” is not a TextMate bundle: a bundle holds an "
                                              "info.plist and a Commands folder."),
                info.fileName()))
            .withFilePath(path);
    }
    const QString suffix = info.suffix();
    if (suffix.compare(u"tmCommand", Qt::CaseInsensitive) == 0)
        return TWBTMCommandType;
    if (suffix.compare(u"plist", Qt::CaseInsensitive) == 0)
        return TWBXMLPlistType;
    return TWBError(TWBLocalizedString(QStringLiteral(
                        "Choose a TextMate bundle (a folder holding an info.plist and a Commands "
                        "folder) or a TextMate command (.tmCommand or .plist).")))
        .withFilePath(path);
}

#include "TextMateImport.h"

#include "TWBDocumentTypes.h"
#include "TWBModelHooks.h"

bool TWBReadTextMate(const QString &path, const QString &type, const PlistArrayRef &commands,
    QString *detail, const TWBTextMateProgress &progress, const QString &commandsFolder)
{
    if (type == TWBTMBundleType)
        return TWBReadTextMateBundle(path, commands, detail, progress, commandsFolder);
    if (type == TWBTMCommandType || type == TWBXMLPlistType)
        return TWBReadTextMateCommand(path, commands, detail, commandsFolder);
    if (detail)
        *detail = QStringLiteral("%1: \"%2\" is not a TextMate type").arg(path, type);
    return false;
}

void TWBInstallTextMateImport(const TWBTextMateProgress &progress)
{
    TWBModelHooks::setTextMateReader(
        [progress](const QString &path, const QString &type, const PlistArrayRef &commands,
            QString *detail) { return TWBReadTextMate(path, type, commands, detail, progress); });
}

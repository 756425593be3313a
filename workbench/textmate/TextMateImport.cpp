#include "TextMateImport.h"

#include "TWBDocumentTypes.h"
#include "TWBModelHooks.h"

#include <QFileInfo>

bool TWBImportTextMate(const QString &path, const QString &type, const PlistArrayRef &commands,
    const TWBTextMateImportOptions &options, TWBTextMateImportReport *report, QString *detail)
{
    if (type == TWBTMBundleType)
        return TWBReadTextMateBundle(path, commands, options, report, detail);
    if (type == TWBTMCommandType || type == TWBXMLPlistType)
        return TWBReadTextMateCommand(path, commands, options, report, detail);
    if (report)
        *report = TWBTextMateImportReport::about(path);
    if (detail)
        *detail = QStringLiteral("%1: \"%2\" is not a TextMate type").arg(path, type);
    return false;
}

bool TWBReadTextMate(const QString &path, const QString &type, const PlistArrayRef &commands,
    QString *detail, const TWBTextMateProgress &progress, const QString &commandsFolder)
{
    TWBTextMateImportOptions options;
    options.progress = progress;
    options.commandsFolder = commandsFolder;
    return TWBImportTextMate(path, type, commands, options, nullptr, detail);
}

QString TWBTextMateTypeOfPath(const QString &path)
{
    return QFileInfo(path).isDir() ? TWBTMBundleType : TWBTMCommandType;
}

void TWBInstallTextMateImport(const TWBTextMateProgress &progress)
{
    TWBModelHooks::setTextMateReader(
        [progress](const QString &path, const QString &type, const PlistArrayRef &commands,
            QString *detail) { return TWBReadTextMate(path, type, commands, detail, progress); });
}

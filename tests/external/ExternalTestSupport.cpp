/*
 * Builds the working-folder paths of a command from its uuid and closes leftover modal windows for
 * the external-editing tests.
 */
#include "ExternalTestSupport.h"

#include "TWBCommandFiles.h"
#include "TaviScriptPlugInKeys.h"
#include "VelmoCore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace ExternalTestSupport {

PlistDictionaryRef makeCommand(const QString &name)
{
    return TWBMakeCommandRecord(name);
}

QString folderOf(const PlistDictionaryRef &command)
{
    return vl_chewableItemsFolderCreate(true) + QLatin1Char('/')
        + command->string(TaviScriptPlugInKeyUUID);
}

QString supportFolderOf(const PlistDictionaryRef &command)
{
    return folderOf(command) + QLatin1Char('/') + TaviScriptPlugInSupportFilesFolder;
}

bool makeExecutable(const QString &path)
{
    return ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

void closeModals()
{
    // Ten rounds at most, so a window that refuses to close cannot hang a cleanup; events run in
    // between to let each close take effect.
    for (int i = 0; i < 10 && QApplication::activeModalWidget(); ++i) {
        QApplication::activeModalWidget()->close();
        QCoreApplication::processEvents();
    }
}

} // namespace ExternalTestSupport

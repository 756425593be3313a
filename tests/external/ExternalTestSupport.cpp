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

void emptyWorkingFolder()
{
    QDir folder(vl_chewableItemsFolderCreate(true));
    const QStringList entries
        = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        const QString path = folder.filePath(entry);
        // The instance's lock file stays; everything else goes.
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
    }
}

int permissions(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

bool makeExecutable(const QString &path)
{
    return ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

void closeModals()
{
    for (int i = 0; i < 10 && QApplication::activeModalWidget(); ++i) {
        QApplication::activeModalWidget()->close();
        QCoreApplication::processEvents();
    }
}

} // namespace ExternalTestSupport

#include "PlugInBundleWriter.h"

#include "FileCopy.h"
#include "FileSystem.h"
#include "Plist.h"
#include "TWBColorAdditions.h"
#include "TWBCommandTree.h"
#include "TWBTemplateBundle.h"
#include "TaviScriptPlugInKeys.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace PlugInBundleWriter {

namespace {

FaultHook &faultHook()
{
    static FaultHook hook;
    return hook;
}

bool injectedFault(Step step, const QString &what, QString *failure)
{
    if (!faultHook())
        return false;
    const int error = faultHook()(step);
    if (error == 0)
        return false;
    if (failure)
        *failure = FileSystem::systemError(what, error).localizedDescription();
    return true;
}

bool setFailure(QString *failure, const QString &text)
{
    if (failure)
        *failure = text;
    return false;
}

bool writeIconMask(const QString &path, const QByteArray &data, QString *failure)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return setFailure(failure, QStringLiteral("%1: %2").arg(path, file.errorString()));
    return true;
}

} // namespace

bool write(const PlugInBundleContent &content, const QString &destination,
    const QString &workingFolder, QString *failure, const TWBUnchangedFolders &unchanged)
{
    return write(
        content, destination,
        [&](const QString &resources, QString *copyFailure) {
            return TWBWriteCommandItemsToPath(content.commands, workingFolder, resources,
                copyFailure, TWBMissingFolder::Fail, unchanged);
        },
        failure);
}

bool write(const PlugInBundleContent &content, const QString &destination,
    const CommandFolderWriter &commandFolders, QString *failure)
{
    // The name goes into the Info.plist even without data, and readers refuse a bundle
    // whose icon name leads out of its resources.
    if (content.iconMaskFileName && !TWBIsSinglePathComponent(*content.iconMaskFileName))
        return setFailure(failure,
            QStringLiteral("icon mask file name \"%1\" is not a single "
                           "file name")
                .arg(*content.iconMaskFileName));
    const QString templatePath
        = content.templatePath.isEmpty() ? TaviScriptPlugInBaseBundle() : content.templatePath;
    if (templatePath.isEmpty())
        return setFailure(failure,
            QStringLiteral("the template bundle %1 is missing from the "
                           "application's resources")
                .arg(TWBTemplateBundleResourceName));
    if (injectedFault(Step::CopyTemplate, destination, failure))
        return false;
    if (const Result<void> copied = FileCopy::copyTree(templatePath, destination); !copied)
        return setFailure(failure, copied.error().localizedDescription());
    // An installed template is read-only; the new bundle is the user's to write.
    if (const Result<void> writable = FileSystem::makeOwnerWritable(destination); !writable)
        return setFailure(failure, writable.error().localizedDescription());

    const QString resources = destination + QStringLiteral("/Contents/Resources");
    if (!QFileInfo(resources).isDir()) {
        const Result<void> made = FileSystem::makeFolder(resources, 0755);
        if (!made)
            return setFailure(failure, made.error().localizedDescription());
    }

    // A bundle that names an icon file it lacks is a broken bundle, so this failing fails
    // the save.
    if (content.iconMaskFileName && content.iconMaskPDFData) {
        const QString iconPath = resources + QLatin1Char('/') + *content.iconMaskFileName;
        if (injectedFault(Step::WriteIconMask, iconPath, failure)
            || !writeIconMask(iconPath, *content.iconMaskPDFData, failure))
            return false;
    }

    if (injectedFault(Step::CopyCommandFolders, resources, failure)
        || !commandFolders(resources, failure))
        return false;

    const QString infoPath = destination + QStringLiteral("/Contents/Info.plist");
    const Result<PlistDictionaryRef> read = Plist::readDictionaryFile(infoPath);
    if (!read)
        return setFailure(failure, read.error().localizedDescription());
    const PlistDictionaryRef info = *read;
    info->set(
        TaviScriptPlugInKeyCommands, content.commands ? content.commands : PlistArray::create());
    info->set(TaviPlugInAuthor, content.identity.author);
    info->set(TaviBundleIdentifierKey, content.identity.bundleIdentifier);
    info->set(TaviBundleVersionKey, content.identity.version);
    info->set(TaviPlugInDescription, content.identity.description);
    if (content.iconMaskFileName)
        info->set(TaviPlugInIconMaskImageName, *content.iconMaskFileName);
    if (content.iconMaskPDFData && content.iconMaskTint.isValid()) {
        if (const auto tint = hexadecimalValue(content.iconMaskTint))
            info->set(TaviPlugInIconHighlightHexColor, *tint);
    }
    if (injectedFault(Step::WriteInfoPlist, infoPath, failure))
        return false;
    if (const Result<void> written = Plist::writeFile(infoPath, info); !written)
        return setFailure(failure, written.error().localizedDescription());

    // Tells file browsers and the host that the bundle changed; nothing depends on it.
    ::utimensat(AT_FDCWD, QFile::encodeName(destination).constData(), nullptr, 0);
    return true;
}

void setFaultHook(FaultHook hook)
{
    faultHook() = std::move(hook);
}

} // namespace PlugInBundleWriter

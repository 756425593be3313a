/*
 * Builds a complete plug-in bundle from a template copy, an icon mask, command folders and an
 * Info.plist. Both forms of write end in the one taking a CommandFolderWriter; the other only
 * wraps a copy from a working folder in such a function. The steps run in a fixed order and the
 * first failure returns at once, leaving what was written for the caller to remove. The Info.plist
 * comes last because the function filling the command folders may also fill in the records it
 * lists.
 */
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

// The one hook of the process, made on first use and returned by reference so that setFaultHook
// can replace it. Nothing locks it, so it must not be replaced while a write runs on another
// thread.
FaultHook &faultHook()
{
    static FaultHook hook;
    return hook;
}

// The failure the fault hook asks for before `step`, if any.
Result<void> injectedFault(Step step, const QString &what)
{
    // An empty std::function tests false, so without a hook every step goes ahead.
    if (!faultHook())
        return {};
    if (const int error = faultHook()(step); error != 0)
        return FileSystem::systemError(what, error);
    return {};
}

// QSaveFile writes to a temporary file and puts it at `path` only on commit, so a failure leaves
// no half-written mask there. A short write counts as a failure too, because write returns the
// number of bytes it took, or -1.
Result<void> writeIconMask(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return FileSystem::failure(QStringLiteral("%1: %2").arg(path, file.errorString()));
    return {};
}

} // namespace

Result<void> write(const PlugInBundleContent &content, const QString &destination,
    const QString &workingFolder, const TWBUnchangedFolders &unchanged)
{
    // The lambda captures by reference, which holds because the other form calls it before it
    // returns and does not keep it.
    return write(content, destination, [&](const QString &resources) {
        return TWBWriteCommandItemsToPath(
            content.commands, workingFolder, resources, TWBMissingFolder::Fail, unchanged);
    });
}

Result<void> write(const PlugInBundleContent &content, const QString &destination,
    const CommandFolderWriter &commandFolders)
{
    // The name goes into the Info.plist even without data, and readers refuse a bundle
    // whose icon name leads out of its resources.
    if (content.iconMaskFileName && !TWBIsSinglePathComponent(*content.iconMaskFileName))
        return FileSystem::failure(QStringLiteral("icon mask file name \"%1\" is not a single "
                                                  "file name")
                                       .arg(*content.iconMaskFileName));
    // PlugInDocumentModel::prepareSave fills in the template path beforehand; for content that
    // leaves it empty the application's own is looked up here, and that lookup may come back empty
    // as well.
    const QString templatePath
        = content.templatePath.isEmpty() ? TaviScriptPlugInBaseBundle() : content.templatePath;
    if (templatePath.isEmpty())
        return FileSystem::failure(QStringLiteral("the template bundle %1 is missing from the "
                                                  "application's resources")
                                       .arg(TWBTemplateBundleResourceName));
    if (Result<void> fault = injectedFault(Step::CopyTemplate, destination); !fault)
        return fault;
    if (Result<void> copied = FileCopy::copyTree(templatePath, destination); !copied)
        return copied;
    // An installed template is read-only; the new bundle is the user's to write.
    if (Result<void> writable = FileSystem::makeOwnerWritable(destination); !writable)
        return writable;

    const QString resources = destination + QStringLiteral("/Contents/Resources");
    // The icon mask and the command folders both go in here, so the folder must exist before
    // either step, even when the template has none.
    if (!QFileInfo(resources).isDir()) {
        if (Result<void> made = FileSystem::makeFolder(resources, 0755); !made)
            return made;
    }

    // A bundle that names an icon file it lacks is a broken bundle, so this failing fails
    // the save.
    if (content.iconMaskFileName && content.iconMaskPDFData) {
        // The name was checked above to be a single path component, so the file lands directly in
        // the resources folder.
        const QString iconPath = resources + QLatin1Char('/') + *content.iconMaskFileName;
        if (Result<void> fault = injectedFault(Step::WriteIconMask, iconPath); !fault)
            return fault;
        if (Result<void> written = writeIconMask(iconPath, *content.iconMaskPDFData); !written)
            return written;
    }

    if (Result<void> fault = injectedFault(Step::CopyCommandFolders, resources); !fault)
        return fault;
    if (Result<void> filled = commandFolders(resources); !filled)
        return filled;

    const QString infoPath = destination + QStringLiteral("/Contents/Info.plist");
    // Starting from the template's copied Info.plist keeps the keys that are not set below.
    const Result<PlistDictionaryRef> read = Plist::readDictionaryFile(infoPath);
    if (!read)
        return read.error();
    // Only the handle is const: the calls to set change the dictionary in memory, and the file
    // stays the template's until writeFile.
    const PlistDictionaryRef info = *read;
    // Without a command list an empty array is written, so the key is present either way.
    info->set(
        TaviScriptPlugInKeyCommands, content.commands ? content.commands : PlistArray::create());
    info->set(TaviPlugInAuthor, content.identity.author);
    info->set(TaviBundleIdentifierKey, content.identity.bundleIdentifier);
    info->set(TaviBundleVersionKey, content.identity.version);
    info->set(TaviPlugInDescription, content.identity.description);
    if (content.iconMaskFileName)
        info->set(TaviPlugInIconMaskImageName, *content.iconMaskFileName);
    // A tint is written only along with mask data, and only when it is valid and has a hexadecimal
    // form; otherwise it is left out without failing the save.
    if (content.iconMaskPDFData && content.iconMaskTint.isValid()) {
        if (const auto tint = hexadecimalValue(content.iconMaskTint))
            info->set(TaviPlugInIconHighlightHexColor, *tint);
    }
    if (Result<void> fault = injectedFault(Step::WriteInfoPlist, infoPath); !fault)
        return fault;
    if (Result<void> written = Plist::writeFile(infoPath, info); !written)
        return written;

    // Tells file browsers and the host that the bundle changed; nothing depends on it.
    ::utimensat(AT_FDCWD, QFile::encodeName(destination).constData(), nullptr, 0);
    return {};
}

// The hook stays in force for later writes until it is replaced; passing an empty FaultHook turns
// it off.
void setFaultHook(FaultHook hook)
{
    faultHook() = std::move(hook);
}

} // namespace PlugInBundleWriter

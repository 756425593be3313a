#include "PlugInBundleReader.h"

#include "Plist.h"
#include "TWBColorAdditions.h"
#include "TWBCommandTree.h"
#include "TWBIconMask.h"
#include "TaviScriptPlugInKeys.h"

#include <QFileInfo>

namespace PlugInBundleReader {

namespace {

std::optional<PlugInBundleData> fail(
    Failure kind, const QString &reason, Failure *failure, QString *detail)
{
    if (failure)
        *failure = kind;
    if (detail)
        *detail = reason;
    return std::nullopt;
}

std::optional<QString> stringValue(const PlistDictionaryRef &info, const QString &key)
{
    const PlistValue value = info->value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

std::optional<PlugInBundleData> read(const QString &path, Failure *failure, QString *detail)
{
    if (failure)
        *failure = Failure::None;
    const QFileInfo bundle(path);
    if (path.isEmpty() || !bundle.isDir())
        return fail(
            Failure::NotABundle, QStringLiteral("%1: not a folder").arg(path), failure, detail);

    // Through a link, the read would take the plug-in, and copy command folders, from
    // wherever the link points: those parts must be the bundle's own.
    for (const char *part : { "/Contents", "/Contents/Info.plist", "/Contents/Resources" }) {
        const QString partPath = path + QLatin1String(part);
        if (QFileInfo(partPath).isSymLink())
            return fail(Failure::NotABundle,
                QStringLiteral("%1: a link, not part of the bundle").arg(partPath), failure,
                detail);
    }

    const QString infoPath = path + QStringLiteral("/Contents/Info.plist");
    QString plistError;
    PlugInBundleData data;
    data.info = Plist::readDictionaryFile(infoPath, &plistError);
    if (!data.info)
        return fail(Failure::NotABundle,
            plistError.isEmpty() ? QStringLiteral("%1: not readable").arg(infoPath) : plistError,
            failure, detail);
    const PlistValue principalClass = data.info->value(TaviPrincipalClassKey);
    if (principalClass.toString() != TaviScriptPlugInPrincipalClass)
        return fail(Failure::NotAScriptPlugIn,
            QStringLiteral("%1: %2 is \"%3\", not \"%4\"")
                .arg(infoPath, TaviPrincipalClassKey, principalClass.toString(),
                    TaviScriptPlugInPrincipalClass),
            failure, detail);

    const PlistValue commands = data.info->value(TaviScriptPlugInKeyCommands);
    const QList<TWBCommandRecordProblem> problems = TWBCheckCommandRecords(commands);
    if (!problems.isEmpty())
        return fail(Failure::UnsafeCommandTree,
            QStringLiteral("%1: %2").arg(infoPath, problems.first().describe()), failure, detail);
    data.commands = commands.isArray() ? commands.toArray() : PlistArray::create();
    data.resourcesPath = path + QStringLiteral("/Contents/Resources");

    data.author = stringValue(data.info, TaviPlugInAuthor);
    data.description = stringValue(data.info, TaviPlugInDescription);
    data.bundleIdentifier = stringValue(data.info, TaviBundleIdentifierKey);
    data.version = stringValue(data.info, TaviBundleVersionKey);
    data.iconMaskFileName = stringValue(data.info, TaviPlugInIconMaskImageName);
    if (data.iconMaskFileName) {
        // The next save writes the mask under this name inside the new bundle.
        if (!TWBIsSinglePathComponent(*data.iconMaskFileName))
            return fail(Failure::UnsafeIconMaskName,
                QStringLiteral("%1: %2 is not a single file name: \"%3\"")
                    .arg(infoPath, TaviPlugInIconMaskImageName, *data.iconMaskFileName),
                failure, detail);
        data.iconMaskPDFData = TWBIconMaskDataInFolder(data.resourcesPath, *data.iconMaskFileName);
        if (const auto bytes
            = TWBReadIconMaskFile(data.resourcesPath + QLatin1Char('/') + *data.iconMaskFileName))
            data.iconMaskImage = TWBImageFromIconMaskData(*bytes);
    }
    if (const auto tint = stringValue(data.info, TaviPlugInIconHighlightHexColor))
        data.iconMaskTint = colorFromHexadecimalValue(*tint);
    return data;
}

} // namespace PlugInBundleReader

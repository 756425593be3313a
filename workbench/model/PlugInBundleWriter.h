#pragma once

#include "PlistValue.h"
#include "TWBCommandTree.h"

#include "TWBColorAdditions.h"
#include <QByteArray>

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

// The four identity texts a plug-in is written with.
struct PlugInIdentity
{
    QString author;
    QString description;
    QString bundleIdentifier;
    QString version;
};

// Everything a written bundle is made of besides the template and the command folders.
struct PlugInBundleContent
{
    PlistArrayRef commands;
    PlugInIdentity identity;
    std::optional<QString> iconMaskFileName;
    std::optional<QByteArray> iconMaskPDFData;
    TWBTint iconMaskTint; // invalid: none
    // The template the bundle starts from; empty: the application's (TaviScriptPlugInBaseBundle).
    QString templatePath;
};

namespace PlugInBundleWriter {

// Writes a complete plug-in bundle at `destination`, where nothing exists yet: a copy of
// the template, the icon mask, each command's folder copied from `workingFolder`, and the
// template's Info.plist with the tree and the identity. A failure names the path and the
// reason; what was written stays (the safe save removes it). Command folders the same as
// in `unchanged` are taken from there (see TWBWriteCommandItemsToPath).
Result<void> write(const PlugInBundleContent &content, const QString &destination,
    const QString &workingFolder, const TWBUnchangedFolders &unchanged = {});

// Puts the command folders into the new bundle's `resources` folder and their records
// into the content's command list, which the Info.plist is written from afterwards.
using CommandFolderWriter = std::function<Result<void>(const QString &resources)>;
// The same bundle with the command folders made by `commandFolders` where they belong,
// so that each of their files is written once.
Result<void> write(const PlugInBundleContent &content, const QString &destination,
    const CommandFolderWriter &commandFolders);

// The steps a fault hook can make fail.
enum class Step { CopyTemplate, WriteIconMask, CopyCommandFolders, WriteInfoPlist };
// For tests: called before each step; a non-zero result is the errno it fails with.
using FaultHook = std::function<int(Step step)>;
void setFaultHook(FaultHook hook);

} // namespace PlugInBundleWriter

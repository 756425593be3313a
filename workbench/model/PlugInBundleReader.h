#pragma once

#include "PlistValue.h"
#include "Result.h"

#include "TWBColorAdditions.h"
#include <QByteArray>

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

// What a plug-in bundle holds, read from its Info.plist and resources. Reading copies
// nothing: the command folders stay in the bundle until the caller copies them.
struct PlugInBundleData
{
    QString resourcesPath; // <bundle>/Contents/Resources
    PlistDictionaryRef info; // the Info.plist as read
    PlistArrayRef commands; // its "commands", as read (empty when the key is missing)
    std::optional<QString> author;
    std::optional<QString> description;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> version;
    std::optional<QString> iconMaskFileName;
    std::optional<QByteArray> iconMaskPDFData;
    // The data came from the file the Info.plist names (not another of the same base name),
    // so it is the mask to draw; it is drawn when first shown, not on every read.
    bool iconMaskDrawable = false;
    TWBTint iconMaskTint; // invalid when the bundle has no tint
};

namespace PlugInBundleReader {

// The refusal's kind, as the code of the error a read fails with.
enum class Failure {
    None,
    NotABundle, // no folder, no readable Info.plist dictionary
    NotAScriptPlugIn, // "NSPrincipalClass" is not the script plug-in class
    UnsafeCommandTree, // a record the working folder cannot take safely
    UnsafeIconMaskName, // "TaviIconMaskFile" would name a file outside the resources
    UnusableCommandFolder, // a link or a file in place of a command folder, or unreadable,
    // or holding a named pipe, socket or device (its detail then ends with specialFileReason)
    DuplicateUUID, // two commands would share one folder
    LinkOutOfCommandFolder, // a symbolic link in a command folder points out of it
};

// How a detail ends when a command's files hold a named pipe, socket or device.
QString specialFileReason();

// Reads the bundle at `path` and makes every check the workbench's open makes before it
// copies anything: the bundle's own parts are no links, the Info.plist is a script
// plug-in's with safe records, and each command folder is absent (it starts empty) or a
// real folder whose every entry a copy can read. Nothing is written, moved or removed.
// On failure the error's code is the Failure, its message says what exactly (naming the
// file or the record) and its file path is the file concerned.
Result<PlugInBundleData> read(const QString &path);

// Starts `read` of the bundle at `path` on a thread of its own, for an open coming soon (the
// bundles named when the workbench starts, read while the application sets itself up). The
// next `read` of that path takes what it gave, when it succeeded and the Info.plist is
// still the file it read (the same device, inode, size and modification and change times,
// these lying far enough in the past: see FileSystem::isSettled); otherwise it reads again.
void readAhead(const QString &path);
// Lets go of the reads ahead that no read took (a file named twice, one that did not open
// as a plug-in), so that what they read is not kept.
void dropReadsAhead();

// The kind of a refusal `read` gave.
Failure failureOf(const Error &error);

} // namespace PlugInBundleReader

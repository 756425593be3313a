#pragma once

#include "IdentifierStack.h"
#include "Resource.h"
#include "Result.h"

#include <QList>
#include <QString>

#include <optional>

// What a Pop package holds: the data of a Pop document.
struct PopPackageContents
{
    qint64 width = 0;
    qint64 height = 0;
    std::optional<QString> modeIdentifier = QString(); // absent when the package had none
    QList<IdentifierStackRef> identifierStacks;
    QList<ResourceRef> resources;
};

// The on-disk Pop package: a folder with "Properties.plist" (an XML property list holding
// "Size" as "{w, h}", "ModeIdentifier" and "IdentifierStacks") and "Contents", one entry per
// resource named by its file name. An error's message is the reason alone, for the caller's
// message, and its file path the file concerned.
namespace PopPackage {

inline const QString PropertiesFileName = QStringLiteral("Properties.plist");
inline const QString ContentsFolderName = QStringLiteral("Contents");
inline const QString SizeKey = QStringLiteral("Size");
inline const QString ModeIdentifierKey = QStringLiteral("ModeIdentifier");
inline const QString IdentifierStacksKey = QStringLiteral("IdentifierStacks");

// "{640, 480}".
QString sizeString(qint64 width, qint64 height);
// The platform's size form: "{w, h}" (braces optional, a missing height counts as 0),
// each number truncated toward zero. Numbers that are not finite or do not fit a 64-bit
// integer are refused, as is anything else than that form.
struct PopSize
{
    qint64 width = 0;
    qint64 height = 0;
};
Result<PopSize> parseSizeString(const QString &string);

// Reads the package at `path`; every resource gets a fresh working copy. On failure
// nothing read is kept: the working copies made so far are removed again.
Result<PopPackageContents> read(const QString &path);

// Writes the package at `path`, where nothing exists yet. No other entry than the two is
// written. On failure what was written at `path` is removed.
Result<void> write(const QString &path, const PopPackageContents &contents);

} // namespace PopPackage

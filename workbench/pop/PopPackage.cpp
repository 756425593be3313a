/*
 * Turns a package folder into contents in memory and back. A package is a property list file
 * beside a folder of resources; reading checks the property values first and then takes in the
 * resources, while writing makes the folder, the property list and the resource copies in that
 * order. Either direction stops at the first problem and returns an error naming the file
 * concerned. Reading hands out nothing partial, and a failed write tries to remove the folder it
 * made.
 */
#include "PopPackage.h"

#include "FileCopy.h"
#include "FileSystem.h"
#include "LocalizedStrings.h"
#include "Plist.h"
#include "TWBError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cmath>

#include <sys/stat.h>

namespace {

// A refusal: the reason alone, as the caller's message ends with it, and the file.
Error refusal(const QString &reason, const QString &file)
{
    return TWBError(reason).withFilePath(file);
}

// One number of a size string, truncated toward zero. Whole numbers are taken exactly, so
// every 64-bit width written reads back the same.
bool parseSizeNumber(const QString &token, qint64 *result)
{
    // A double holds 53 bits exactly, so 9007199254740993 would come back as 9007199254740992 if
    // it went through one.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (whole.match(token).hasMatch()) {
        bool ok = false;
        *result = token.toLongLong(&ok);
        // A whole number that overflows fails here and does not fall through to the double below,
        // where it would be rounded.
        return ok;
    }
    bool ok = false;
    const double value = token.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return false;
    // So “2.9” gives 2, “-2.9” gives -2 and “1e3” gives 1000. The range is tested on the truncated
    // value, before the cast, because casting a double that does not fit is undefined in C++.
    const double truncated = std::trunc(value);
    // 2^63 is exact in a double; anything from there up, or below -2^63, does not fit.
    if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0)
        return false;
    *result = qint64(truncated);
    return true;
}

QString sizeError(const QString &string)
{
    return TWBLocalizedFormat(QStringLiteral("Its size “%1” is not a width and a height in "
                                             "whole numbers."),
        string);
}

// The counterpart of the inner loop in readStacks: one array of texts for each stack.
PlistArrayRef stackArray(const IdentifierStackRef &stack)
{
    auto array = PlistArray::create();
    // A stack without text is written as no components.
    for (const QString &component : stack->components().value_or(QStringList()))
        array->append(component);
    return array;
}

Result<void> readStacks(
    const PlistValue &value, QList<IdentifierStackRef> *stacks, const QString &file)
{
    const Error malformed = refusal(
        TWBLocalizedFormat(QStringLiteral("Its “%1” value is not a list of lists of texts."),
            PopPackage::IdentifierStacksKey),
        file);
    // A missing key means no stacks and is not an error, unlike a value of the wrong type.
    if (value.isAbsent())
        return {};
    if (!value.isArray())
        return malformed;
    for (const PlistValue &element : *value.toArray()) {
        if (!element.isArray())
            return malformed;
        QStringList components;
        for (const PlistValue &component : *element.toArray()) {
            if (!component.isString())
                return malformed;
            components.append(component.toString());
        }
        // Stacks are added as they are read, so the list can be partly filled when a later element
        // is refused; read then drops it with the rest of the contents.
        stacks->append(IdentifierStack::identifierStackWithComponents(components));
    }
    return {};
}

Result<void> readResources(const QString &contentsPath, QList<ResourceRef> *resources)
{
    const QFileInfo contents(contentsPath);
    // exists() follows links and is false for a broken one. The extra link test sends a broken
    // link on to the refusal below, where it would otherwise pass for a package without resources.
    if (!contents.exists() && !contents.isSymLink())
        return {}; // no resources
    // Reading through a link would take files from outside the package into it.
    if (contents.isSymLink() || !contents.isDir())
        return refusal(TWBLocalizedFormat(QStringLiteral("Its “%1” is not a folder."),
                           PopPackage::ContentsFolderName),
            contentsPath);
    const QDir folder(contentsPath);
    // Hidden and system entries are asked for too, so dot files, broken links and special files
    // are taken or refused and not silently left out. Sorting by name gives the resources a stable
    // order.
    const QFileInfoList entries = folder.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink()) {
            // Its working copy would be a way out of the working folder for every editor.
            return refusal(TWBLocalizedFormat(
                               QStringLiteral("Its resource “%1” is a link."), entry.fileName()),
                entry.filePath());
        }
        const Result<ResourceRef> resource = Resource::resourceWithSourcePath(entry.filePath());
        // One resource that fails ends the whole read, so a package is not opened with some of its
        // files missing.
        if (!resource) {
            // Both texts go into one arg call, which fills the places in a single pass; with two
            // calls, a “%2” in a file name would be taken for a place to fill.
            return refusal(
                TWBLocalizedString(QStringLiteral("Its resource “%1” could not be "
                                                  "copied: %2"))
                    .arg(entry.fileName(), resource.error().localizedRecoverySuggestion()),
                entry.filePath());
        }
        resources->append(*resource);
    }
    return {};
}

} // namespace

namespace PopPackage {

// 640 and 480 give “{640, 480}”, which parseSizeString reads back unchanged.
QString sizeString(qint64 width, qint64 height)
{
    return QStringLiteral("{%1, %2}").arg(width).arg(height);
}

Result<PopSize> parseSizeString(const QString &string)
{
    // Captures the opening brace, the width, an optional height and the closing brace. The parts
    // are matched loosely here and checked as numbers by the next pattern.
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\{)?\\s*([^\\s,{}]+)\\s*(?:,\\s*([^\\s,{}]+)\\s*)?(\\})?\\s*$"));
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    const QRegularExpressionMatch match = form.match(string);
    PopSize size;
    // Braces come as a pair or not at all: “{3, 4}” and “3, 4” pass, “{3, 4” does not.
    const bool braced = match.hasMatch() && match.hasCaptured(1) == match.hasCaptured(4);
    if (!braced || !number.match(match.captured(2)).hasMatch()
        || (match.hasCaptured(3) && !number.match(match.captured(3)).hasMatch()))
        return TWBError(sizeError(string));
    // The form is known to be right by now, so a failure means the range: “1e30” gets this far and
    // is refused. Without a second number, the height keeps the value PopSize starts with.
    if (!parseSizeNumber(match.captured(2), &size.width)
        || (match.hasCaptured(3) && !parseSizeNumber(match.captured(3), &size.height)))
        return TWBError(TWBLocalizedFormat(QStringLiteral("Its size “%1” holds a number that is "
                                                          "not finite or too large."),
            string));
    return size;
}

Result<PopPackageContents> read(const QString &path)
{
    const QFileInfo package(path);
    if (!package.isDir()) {
        // Tells a missing path from one that is there but is not a folder.
        return refusal(package.exists() ? TWBLocalizedString(QStringLiteral("It is not a folder."))
                                        : TWBLocalizedString(QStringLiteral("It does not exist.")),
            path);
    }
    const QString propertiesPath = package.filePath() + QLatin1Char('/') + PropertiesFileName;
    const QFileInfo properties(propertiesPath);
    // As with the resource folder, a broken link is not reported as missing but refused below as
    // not regular.
    if (!properties.exists() && !properties.isSymLink())
        return refusal(
            TWBLocalizedFormat(QStringLiteral("It has no “%1”."), PropertiesFileName), path);
    // A link could name a device or a file of any size elsewhere.
    if (properties.isSymLink() || !properties.isFile())
        return refusal(TWBLocalizedFormat(
                           QStringLiteral("Its “%1” is not a regular file."), PropertiesFileName),
            propertiesPath);
    const Result<PlistValue> root = Plist::readFile(propertiesPath);
    // Covers both an unreadable file and a readable one with another kind of root; the message is
    // chosen by which it was.
    if (!root || !root->isDictionary()) {
        return refusal(root ? TWBLocalizedFormat(QStringLiteral("Its “%1” does not hold a "
                                                                "dictionary."),
                           PropertiesFileName)
                            : TWBLocalizedString(QStringLiteral("Its “%1” cannot be read: %2"))
                                  .arg(PropertiesFileName, root.error().localizedDescription()),
            propertiesPath);
    }
    const PlistDictionaryRef dictionary = root->toDictionary();

    PopPackageContents contents;
    const PlistValue size = dictionary->value(SizeKey);
    // Without a size entry the contents keep their initial width and height.
    if (!size.isAbsent()) {
        if (!size.isString())
            return refusal(
                TWBLocalizedFormat(QStringLiteral("Its “%1” value is not a text."), SizeKey),
                propertiesPath);
        const Result<PopSize> parsed = parseSizeString(size.toString());
        // The parser knows only the string, so the file is added to its error here.
        if (!parsed)
            return parsed.error().withFilePath(propertiesPath);
        contents.width = parsed->width;
        contents.height = parsed->height;
    }

    const PlistValue mode = dictionary->value(ModeIdentifierKey);
    // A missing mode stays unset, which is kept apart from one that is present but empty.
    if (mode.isAbsent()) {
        contents.modeIdentifier.reset();
    } else if (mode.isString()) {
        contents.modeIdentifier = mode.toString();
    } else {
        const QString format = QStringLiteral("Its “%1” value is not a text.");
        return refusal(TWBLocalizedFormat(format, ModeIdentifierKey), propertiesPath);
    }

    if (Result<void> stacks = readStacks(
            dictionary->value(IdentifierStacksKey), &contents.identifierStacks, propertiesPath);
        !stacks)
        return stacks.error();
    // Resources come last, so a package with bad properties is refused before any of its files are
    // taken in.
    const QString contentsPath = package.filePath() + QLatin1Char('/') + ContentsFolderName;
    if (Result<void> resources = readResources(contentsPath, &contents.resources); !resources)
        return resources.error(); // the resources made so far go with `contents`
    return contents;
}

Result<void> write(const QString &path, const PopPackageContents &contents)
{
    // Names are checked before anything is made on disk, as two resources with one name would meet
    // at the same path in the package. A clash therefore leaves nothing behind.
    QSet<QString> names;
    for (const ResourceRef &resource : contents.resources) {
        const QString name = resource->filename();
        if (!Resource::isValidFilename(name) || names.contains(name))
            return refusal(
                TWBLocalizedFormat(QStringLiteral("Two resources are named “%1”."), name), path);
        names.insert(name);
    }

    // mkdir fails if the path already exists, so the caller has to name a new one. This error does
    // not go through the clean-up below, which would delete what was there before.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0)
        return refusal(TWBLocalizedString(QStringLiteral("Its folder could not be made: %1."))
                           .arg(FileSystem::errnoText(errno)),
            path);
    // Used only once the folder has been made by this call, so the tree it removes is this call's
    // own. The result of the removal is ignored, so that the caller gets the error that stopped
    // the writing.
    auto fail = [&](const QString &message, const QString &file) -> Result<void> {
        (void)FileSystem::removeTree(path);
        return refusal(message, file);
    };

    auto stacks = PlistArray::create();
    for (const IdentifierStackRef &stack : contents.identifierStacks)
        stacks->append(stackArray(stack));
    auto dictionary = PlistDictionary::create();
    dictionary->set(SizeKey, sizeString(contents.width, contents.height));
    dictionary->set(ModeIdentifierKey, contents.modeIdentifier.value_or(QString()));
    dictionary->set(IdentifierStacksKey, stacks);
    const QString propertiesPath = path + QLatin1Char('/') + PropertiesFileName;
    if (const Result<void> written = Plist::writeFile(propertiesPath, dictionary); !written)
        return fail(written.error().localizedDescription(), propertiesPath);

    const QString contentsPath = path + QLatin1Char('/') + ContentsFolderName;
    // The folder is made even when there are no resources to put in it.
    if (::mkdir(QFile::encodeName(contentsPath).constData(), 0777) != 0)
        return fail(TWBLocalizedString(QStringLiteral("Its “%1” folder could not be made: %2."))
                        .arg(ContentsFolderName, FileSystem::errnoText(errno)),
            contentsPath);
    for (const ResourceRef &resource : contents.resources) {
        const QFileInfo workingCopy(resource->path());
        // Checked first so that the user is told which resource to add again, in place of a
        // general copy error.
        if (!workingCopy.exists() && !workingCopy.isSymLink())
            return fail(TWBLocalizedFormat(QStringLiteral("The working copy of the resource "
                                                          "“%1” is missing. Remove the resource "
                                                          "or add its file again, then save "
                                                          "again."),
                            resource->filename()),
                resource->path());
        // The copy is named after the resource's filename and not its working path; the check at
        // the top has made sure these names are distinct.
        if (const Result<void> copied = FileCopy::copyTree(
                resource->path(), contentsPath + QLatin1Char('/') + resource->filename());
            !copied)
            return fail(copied.error().localizedDescription(), resource->path());
    }
    return {};
}

} // namespace PopPackage

#include "PopPackage.h"

#include "FileCopy.h"
#include "FileSystem.h"
#include "LocalizedStrings.h"
#include "Plist.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace {

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

// One number of a size string, truncated toward zero. Whole numbers are taken exactly, so
// every 64-bit width written reads back the same.
bool parseSizeNumber(const QString &token, qint64 *result)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (whole.match(token).hasMatch()) {
        bool ok = false;
        *result = token.toLongLong(&ok);
        return ok;
    }
    bool ok = false;
    const double value = token.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return false;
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

PlistArrayRef stackArray(const IdentifierStackRef &stack)
{
    auto array = PlistArray::create();
    // A stack without text is written as no components.
    for (const QString &component : stack->components().value_or(QStringList()))
        array->append(component);
    return array;
}

bool readStacks(const PlistValue &value, QList<IdentifierStackRef> *stacks, QString *error)
{
    const QString malformed
        = TWBLocalizedFormat(QStringLiteral("Its “%1” value is not a list of lists of texts."),
            PopPackage::IdentifierStacksKey);
    if (value.isAbsent())
        return true;
    if (!value.isArray()) {
        setError(error, malformed);
        return false;
    }
    for (const PlistValue &element : *value.toArray()) {
        if (!element.isArray()) {
            setError(error, malformed);
            return false;
        }
        QStringList components;
        for (const PlistValue &component : *element.toArray()) {
            if (!component.isString()) {
                setError(error, malformed);
                return false;
            }
            components.append(component.toString());
        }
        stacks->append(IdentifierStack::identifierStackWithComponents(components));
    }
    return true;
}

bool readResources(const QString &contentsPath, QList<ResourceRef> *resources, QString *error)
{
    const QFileInfo contents(contentsPath);
    if (!contents.exists() && !contents.isSymLink())
        return true; // no resources
    // Reading through a link would take files from outside the package into it.
    if (contents.isSymLink() || !contents.isDir()) {
        setError(error,
            TWBLocalizedFormat(
                QStringLiteral("Its “%1” is not a folder."), PopPackage::ContentsFolderName));
        return false;
    }
    const QDir folder(contentsPath);
    const QFileInfoList entries = folder.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink()) {
            // Its working copy would be a way out of the working folder for every editor.
            setError(error,
                TWBLocalizedFormat(
                    QStringLiteral("Its resource “%1” is a link."), entry.fileName()));
            return false;
        }
        QString copyError;
        ResourceRef resource = Resource::resourceWithSourcePath(entry.filePath(), &copyError);
        if (!resource) {
            setError(error,
                TWBLocalizedString(QStringLiteral("Its resource “%1” could not be "
                                                  "copied: %2"))
                    .arg(entry.fileName(), copyError));
            return false;
        }
        resources->append(resource);
    }
    return true;
}

} // namespace

namespace PopPackage {

QString sizeString(qint64 width, qint64 height)
{
    return QStringLiteral("{%1, %2}").arg(width).arg(height);
}

bool parseSizeString(const QString &string, qint64 *width, qint64 *height, QString *error)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\{)?\\s*([^\\s,{}]+)\\s*(?:,\\s*([^\\s,{}]+)\\s*)?(\\})?\\s*$"));
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    const QRegularExpressionMatch match = form.match(string);
    qint64 w = 0;
    qint64 h = 0;
    const bool braced = match.hasMatch() && match.hasCaptured(1) == match.hasCaptured(4);
    if (!braced || !number.match(match.captured(2)).hasMatch()
        || (match.hasCaptured(3) && !number.match(match.captured(3)).hasMatch())) {
        setError(error, sizeError(string));
        return false;
    }
    if (!parseSizeNumber(match.captured(2), &w)
        || (match.hasCaptured(3) && !parseSizeNumber(match.captured(3), &h))) {
        setError(error,
            TWBLocalizedFormat(QStringLiteral("Its size “%1” holds a number that is "
                                              "not finite or too large."),
                string));
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

std::optional<PopPackageContents> read(const QString &path, QString *error)
{
    const QFileInfo package(path);
    if (!package.isDir()) {
        setError(error,
            package.exists() ? TWBLocalizedString(QStringLiteral("It is not a folder."))
                             : TWBLocalizedString(QStringLiteral("It does not exist.")));
        return std::nullopt;
    }
    const QString propertiesPath = package.filePath() + QLatin1Char('/') + PropertiesFileName;
    const QFileInfo properties(propertiesPath);
    if (!properties.exists() && !properties.isSymLink()) {
        setError(error, TWBLocalizedFormat(QStringLiteral("It has no “%1”."), PropertiesFileName));
        return std::nullopt;
    }
    // A link could name a device or a file of any size elsewhere.
    if (properties.isSymLink() || !properties.isFile()) {
        setError(error,
            TWBLocalizedFormat(
                QStringLiteral("Its “%1” is not a regular file."), PropertiesFileName));
        return std::nullopt;
    }
    QString parseError;
    const std::optional<PlistValue> root = Plist::readFile(propertiesPath, &parseError);
    if (!root || !root->isDictionary()) {
        setError(error,
            root ? TWBLocalizedFormat(QStringLiteral("Its “%1” does not hold a "
                                                     "dictionary."),
                PropertiesFileName)
                 : TWBLocalizedString(QStringLiteral("Its “%1” cannot be read: %2"))
                       .arg(PropertiesFileName, parseError));
        return std::nullopt;
    }
    const PlistDictionaryRef dictionary = root->toDictionary();

    PopPackageContents contents;
    const PlistValue size = dictionary->value(SizeKey);
    if (!size.isAbsent()) {
        if (!size.isString()) {
            setError(error,
                TWBLocalizedFormat(QStringLiteral("Its “%1” value is not a text."), SizeKey));
            return std::nullopt;
        }
        if (!parseSizeString(size.toString(), &contents.width, &contents.height, error))
            return std::nullopt;
    }

    const PlistValue mode = dictionary->value(ModeIdentifierKey);
    if (mode.isAbsent()) {
        contents.modeIdentifier.reset();
    } else if (mode.isString()) {
        contents.modeIdentifier = mode.toString();
    } else {
        const QString format = QStringLiteral("Its “%1” value is not a text.");
        setError(error, TWBLocalizedFormat(format, ModeIdentifierKey));
        return std::nullopt;
    }

    if (!readStacks(dictionary->value(IdentifierStacksKey), &contents.identifierStacks, error))
        return std::nullopt;
    const QString contentsPath = package.filePath() + QLatin1Char('/') + ContentsFolderName;
    if (!readResources(contentsPath, &contents.resources, error))
        return std::nullopt; // the resources made so far go with `contents`
    return contents;
}

bool write(const QString &path, const PopPackageContents &contents, QString *error)
{
    QSet<QString> names;
    for (const ResourceRef &resource : contents.resources) {
        const QString name = resource->filename();
        if (!Resource::isValidFilename(name) || names.contains(name)) {
            setError(
                error, TWBLocalizedFormat(QStringLiteral("Two resources are named “%1”."), name));
            return false;
        }
        names.insert(name);
    }

    if (!QDir().mkdir(path)) {
        setError(error, TWBLocalizedString(QStringLiteral("Its folder could not be made.")));
        return false;
    }
    auto fail = [&](const QString &message) {
        (void)FileSystem::removeTree(path);
        setError(error, message);
        return false;
    };

    auto stacks = PlistArray::create();
    for (const IdentifierStackRef &stack : contents.identifierStacks)
        stacks->append(stackArray(stack));
    auto dictionary = PlistDictionary::create();
    dictionary->set(SizeKey, sizeString(contents.width, contents.height));
    dictionary->set(ModeIdentifierKey, contents.modeIdentifier.value_or(QString()));
    dictionary->set(IdentifierStacksKey, stacks);
    QString plistError;
    if (!Plist::writeFile(path + QLatin1Char('/') + PropertiesFileName, dictionary, &plistError))
        return fail(plistError);

    const QString contentsPath = path + QLatin1Char('/') + ContentsFolderName;
    if (!QDir().mkdir(contentsPath))
        return fail(TWBLocalizedFormat(
            QStringLiteral("Its “%1” folder could not be made."), ContentsFolderName));
    for (const ResourceRef &resource : contents.resources) {
        const QFileInfo workingCopy(resource->path());
        if (!workingCopy.exists() && !workingCopy.isSymLink())
            return fail(TWBLocalizedFormat(QStringLiteral("The working copy of the resource "
                                                          "“%1” is missing."),
                resource->filename()));
        QString copyError;
        if (!FileCopy::copyTree(resource->path(),
                contentsPath + QLatin1Char('/') + resource->filename(), &copyError))
            return fail(copyError);
    }
    return true;
}

} // namespace PopPackage

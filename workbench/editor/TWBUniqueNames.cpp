/*
 * Finds free names by trying candidates in turn, starting the count at 2. For files it asks the
 * file system and puts the number before the extension; for menu records it compares with the
 * siblings' titles and puts the number at the end. A name is free just at the moment of asking:
 * nothing is reserved, so the caller still has to create without replacing.
 */
#include "TWBUniqueNames.h"

#include "FileSystem.h"
#include "LocalizedStrings.h"
#include "TaviScriptPlugInKeys.h"

namespace {

// The extension the way the platform's path handling sees it: after the last dot of a
// name that does not start with it and does not end with it.
qsizetype extensionDot(const QString &name)
{
    // "notes.tar.gz" splits before ".gz"; ".profile" and "notes." have no extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && dot < name.size() - 1 ? dot : -1;
}

bool isPlainDecimal(const QString &text)
{
    if (text.isEmpty())
        return false;
    // Compares with ASCII digits, where QChar::isDigit would also take digits of other scripts.
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// "007" in plain form is "7"; digits only, so this never overflows.
QString plainDecimal(const QString &digits)
{
    // Stops at the last digit, so "000" gives "0" and not an empty string.
    qsizetype first = 0;
    while (first < digits.size() - 1 && digits.at(first) == QLatin1Char('0'))
        ++first;
    return digits.mid(first);
}

bool nameIsTaken(const QString &candidate, const PlistArrayRef &siblings)
{
    if (!siblings)
        return false;
    for (const PlistValue &value : *siblings) {
        const PlistDictionaryRef sibling = value.toDictionary();
        // A sibling whose name is missing or not a string takes no name.
        if (sibling && sibling->value(TaviScriptPlugInKeyName).isString()
            && sibling->string(TaviScriptPlugInKeyName) == candidate)
            return true;
    }
    return false;
}

QString baseNameForCopy(QString name)
{
    const QString copySuffix = QLatin1Char(' ') + TWBLocalizedString(QStringLiteral("copy"));
    const QStringList parts = name.split(QLatin1Char(' '));
    if (parts.size() >= 3 && isPlainDecimal(parts.last())) {
        const QString numbered = copySuffix + QLatin1Char(' ') + plainDecimal(parts.last());
        // "Report copy 3" ends with " copy 3", so 7 - 5 = 2 characters go and "Report copy" is
        // left. "Report copy 007" does not end with " copy 7", so it is kept whole and becomes
        // "Report copy 007 copy".
        if (name.endsWith(numbered))
            name.chop(numbered.size() - copySuffix.size());
    }
    if (!name.endsWith(copySuffix))
        name += copySuffix;
    return name;
}

} // namespace

QString uniqueNameAtPath(const QString &name, const QString &folder, bool isDirectory)
{
    const QString prefix = folder + QLatin1Char('/');
    // A dangling link counts as taken: a new file must not be written through it.
    if (!FileSystem::exists(prefix + name))
        return name;
    QString base = name;
    QString extension;
    // A folder "v1.2" that is taken becomes "v1.2 2", while a file of that name becomes "v1 2.2".
    if (!isDirectory) {
        const qsizetype dot = extensionDot(name);
        if (dot >= 0) {
            base = name.left(dot);
            extension = name.mid(dot);
        }
    }
    for (qint64 counter = 2;; ++counter) {
        const QString candidate = base + QLatin1Char(' ') + QString::number(counter) + extension;
        if (!FileSystem::exists(prefix + candidate))
            return candidate;
    }
}

QString TWBUniqueNameForItem(const PlistDictionaryRef &record, const PlistArrayRef &siblings)
{
    const QString base = record ? baseNameForCopy(record->string(TaviScriptPlugInKeyName))
                                : TWBLocalizedString(QStringLiteral("Untitled"));
    QString candidate = base;
    for (qint64 counter = 2; nameIsTaken(candidate, siblings); ++counter)
        candidate = base + QLatin1Char(' ') + QString::number(counter);
    return candidate;
}

/*
 * Looks texts up in a dictionary loaded once, on the first lookup, and fills in their
 * placeholders.
 */
#include "LocalizedStrings.h"

#include "Plist.h"
#include "Resources.h"

namespace {

PlistDictionaryRef table()
{
    static const PlistDictionaryRef strings = [] {
        const QString path = TWBResourcePath(QStringLiteral("Localizable.plist"));
        PlistDictionaryRef d
            = path.isEmpty() ? nullptr : Plist::readDictionaryFile(path).valueOr(nullptr);
        // A missing or unreadable file gives an empty table instead of null, so lookups fall back
        // to their keys.
        return d ? d : PlistDictionary::create();
    }();
    return strings;
}

} // namespace

QString TWBLocalizedString(const QString &key)
{
    const PlistValue value = table()->value(key);
    return value.isString() ? value.toString() : key;
}

QString TWBLocalizedFormat(const QString &key, const QString &argument)
{
    QString format = TWBLocalizedString(key);
    // "%@" goes first and rules out "%1": "%@ of %1" with "A" gives "A of %1".
    if (format.contains(QLatin1String("%@")))
        return format.replace(QLatin1String("%@"), argument);
    if (format.contains(QLatin1String("%1")))
        return format.arg(argument);
    return format;
}

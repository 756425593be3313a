#pragma once

#include "PlistValue.h"
#include "Result.h"

#include <optional>

// Reading and writing property-list files. XML (UTF-8, or UTF-16 with or without a
// byte-order mark) and binary are read; XML is written in the platform's layout
// (standard header, tab indentation, keys sorted), so an unchanged value always gives the
// same bytes. A value is read only if it can be written back exactly: integers of 2^63
// and above keep their unsigned value, UIDs become the dictionaries XML holds them as,
// and a list holding a NUL in a string, a date in fractions of a second or outside the
// years 1 to 9999 is refused, naming the key.
namespace Plist {

// The domain of the errors below; their description is the message, naming the file where
// there is one.
inline const QString ErrorDomain = QStringLiteral("TWBPlistErrorDomain");

// Property lists larger than this (8 MiB) are refused unread, with this message. A list
// whose values would take more than a few times its size (XML four times plus 4 MiB, binary
// eight times plus 4 MiB, measured as they are held) is refused too, naming the file: a
// binary one before anything is built, an XML one where its values pass the bound.
constexpr qint64 kMaximumSize = 8 * 1024 * 1024;
QString tooLarge();

// How a read holds the values it makes.
struct ReadOptions
{
    // Room that every dictionary holding entries keeps for this many more, for a caller
    // that adds a key to each record it read: the first new key would otherwise copy the
    // record's entries into a larger list.
    qsizetype spareEntries = 0;
};

// On failure the error says what was wrong, naming the file.
Result<PlistValue> readFile(const QString &path, ReadOptions options = {});
Result<PlistValue> readData(const QByteArray &data, ReadOptions options = {});
// A file whose top level is a dictionary; an error for anything else.
Result<PlistDictionaryRef> readDictionaryFile(const QString &path, ReadOptions options = {});

// Fails when the value cannot be written as XML (nothing at all, a string holding a NUL,
// a date outside whole seconds of the years 1 to 9999), saying which.
Result<QByteArray> toXml(const PlistValue &value);
// Writes through a temporary file renamed over the destination.
Result<void> writeFile(const QString &path, const PlistValue &value);

// True when a string in the value (keys included) holds a character that XML 1.0 cannot
// hold at all (a control other than tab, line feed and carriage return, or U+FFFE or
// U+FFFF). Such characters are written as they are, as this format always has been, but
// strict XML readers refuse the file.
bool holdsCharactersXmlCannotHold(const PlistValue &value);

} // namespace Plist

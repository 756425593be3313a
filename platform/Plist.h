#pragma once

#include "PlistValue.h"

#include <optional>

// Reading and writing property-list files. XML and binary are read; XML is written in
// the platform's layout (standard header, tab indentation, keys sorted), so an
// unchanged value always gives the same bytes.
namespace Plist {

// Absent on failure; *error then says what was wrong, naming the file.
std::optional<PlistValue> readFile(const QString &path, QString *error = nullptr);
std::optional<PlistValue> readData(const QByteArray &data, QString *error = nullptr);
// A file whose top level is a dictionary; absent for anything else.
PlistDictionaryRef readDictionaryFile(const QString &path, QString *error = nullptr);

QByteArray toXml(const PlistValue &value);
// Writes through a temporary file renamed over the destination.
bool writeFile(const QString &path, const PlistValue &value, QString *error = nullptr);

} // namespace Plist

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Reading the desktop's own settings (GSettings, through GIO). Only installed schemas are
// read; a schema that is not installed gives nothing, never an abort.
namespace DesktopSettings {

struct StringsKey
{
    QString key;
    QStringList values; // a string key gives one value, a string-list key its entries
};

// Every key of the schema whose value is a string or a list of strings, in the schema's
// key order (sorted by name). Empty when the schema is not installed.
QList<StringsKey> stringKeys(const QString &schemaId);
// The schema's one-line description of a key; empty when it has none or the schema is
// not installed. Asked for one key at a time: GIO parses each description as it is asked.
QString keySummary(const QString &schemaId, const QString &key);

} // namespace DesktopSettings

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <utility>

// Reading the desktop's own settings (GSettings). They are read by the desktop-settings
// helper beside the modules (TWBModulesDirectory()), one run per call, so GIO is never
// loaded here. Only installed schemas are read; a schema that is not installed gives
// nothing, never an abort. When the helper is missing, fails, writes something it should
// not or takes longer than `timeLimit`, the call gives nothing and the cause, naming the
// helper, is logged once.
namespace DesktopSettings {

struct StringsKey
{
    QString schema;
    QString key;
    QStringList values; // a string key gives one value, a string-list key its entries
};

// Past this the helper is stopped and its answer taken as none.
inline constexpr std::chrono::milliseconds timeLimit { 3000 };

// Every key of the schemas whose value is a string or a list of strings, schema by schema
// in the order given, each schema's keys in its key order (sorted by name).
QList<StringsKey> stringKeys(const QStringList &schemaIds);

using SchemaKey = std::pair<QString, QString>; // schema, key
// Each key's one-line description, in the order asked (empty where it has none or its
// schema is not installed). GIO parses a description only when asked, so these are read
// apart from the values and only for the keys that need them.
QStringList keySummaries(const QList<SchemaKey> &keys);

// The helper's path.
QString helperPath();

} // namespace DesktopSettings

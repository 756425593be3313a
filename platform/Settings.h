#pragma once

#include <QVariant>
#include <QVariantMap>

// The user's settings: an INI file under the XDG config dir, with registered defaults
// that are kept in memory only and never written.
namespace Settings {

// Adds to the registration domain; stored values always win over it.
void registerDefaults(const QVariantMap &defaults);
QVariant registeredDefault(const QString &key);

QVariant value(const QString &key);
// Stored "true", "yes", "on", "1" and "false", "no", "off", "0" (any case) are read as
// such; any other stored value counts as absent, so the registered default applies.
bool boolValue(const QString &key);
QString stringValue(const QString &key);
bool contains(const QString &key); // stored (not merely registered)
void setValue(const QString &key, const QVariant &value);
void remove(const QString &key);
void sync();

// Where the settings file lives (for messages and tests).
QString filePath();

} // namespace Settings

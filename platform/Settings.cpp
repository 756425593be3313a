#include "Settings.h"

#include <QMutex>
#include <QSettings>

namespace {

QMutex &registrationLock()
{
    static QMutex lock;
    return lock;
}

QVariantMap &registrationDomain()
{
    static QVariantMap domain;
    return domain;
}

QSettings &store()
{
    // Organisation and application names are fixed here rather than taken from the
    // QCoreApplication, so the tool and the workbench read the same file.
    static QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("velmo"),
        QStringLiteral("tavi-workbench"));
    return settings;
}

} // namespace

namespace Settings {

void registerDefaults(const QVariantMap &defaults)
{
    QMutexLocker locker(&registrationLock());
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        registrationDomain().insert(it.key(), it.value());
}

QVariant registeredDefault(const QString &key)
{
    QMutexLocker locker(&registrationLock());
    return registrationDomain().value(key);
}

QVariant value(const QString &key)
{
    QSettings &s = store();
    if (s.contains(key))
        return s.value(key);
    return registeredDefault(key);
}

bool boolValue(const QString &key)
{
    return value(key).toBool();
}

QString stringValue(const QString &key)
{
    return value(key).toString();
}

bool contains(const QString &key)
{
    return store().contains(key);
}

void setValue(const QString &key, const QVariant &v)
{
    store().setValue(key, v);
}

void remove(const QString &key)
{
    store().remove(key);
}

void sync()
{
    store().sync();
}

QString filePath()
{
    return store().fileName();
}

} // namespace Settings

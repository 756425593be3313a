#include "Settings.h"

#include <QMutex>
#include <QSettings>

#include <optional>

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

namespace {

// A boolean as a user or another program may write it by hand; absent for anything else,
// so that a typo never turns a setting on.
std::optional<bool> strictBool(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        if (v.toLongLong() == 0 || v.toLongLong() == 1)
            return v.toLongLong() == 1;
        return std::nullopt;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = v.toString().trimmed().toLower();
        if (text == u"true" || text == u"yes" || text == u"on" || text == u"1")
            return true;
        if (text == u"false" || text == u"no" || text == u"off" || text == u"0")
            return false;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

bool boolValue(const QString &key)
{
    QSettings &s = store();
    if (s.contains(key)) {
        if (const std::optional<bool> stored = strictBool(s.value(key)))
            return *stored;
    }
    return strictBool(registeredDefault(key)).value_or(false);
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

#pragma once

#include <QString>

// System-wide notifications that other programs (the host editor above all) listen for: a
// signal on the D-Bus session bus from the object /com/velmo/Tavi, interface com.velmo.Tavi,
// whose member is the notification's name and whose one string argument is its object.
namespace DistributedNotificationCenter {

inline const QString ObjectPath = QStringLiteral("/com/velmo/Tavi");
inline const QString Interface = QStringLiteral("com.velmo.Tavi");

// True when the signal went out. Without a session bus nothing is sent: the notification
// is only logged (debug logging) and the caller goes on, since no listener can be there.
bool postNotification(const QString &name, const QString &object);

} // namespace DistributedNotificationCenter

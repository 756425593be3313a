/*
 * Broadcasts one signal per call over the application's shared session-bus connection; a failure
 * returns false and is logged only while debug logging is on.
 */
#include "DistributedNotificationCenter.h"

#include "VelmoCore.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace DistributedNotificationCenter {

bool postNotification(const QString &name, const QString &object)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (VLDebugLoggingIsEnabled())
            qCDebug(lcVelmo).noquote() << "no session bus; not posting" << name << object;
        return false;
    }
    QDBusMessage signal = QDBusMessage::createSignal(ObjectPath, Interface, name);
    signal << object;
    // send() does not wait for a reply, so success says nothing about whether a listener received
    // the signal.
    if (!bus.send(signal)) {
        if (VLDebugLoggingIsEnabled())
            qCDebug(lcVelmo).noquote()
                << "posting" << name << "failed:" << bus.lastError().message();
        return false;
    }
    return true;
}

} // namespace DistributedNotificationCenter

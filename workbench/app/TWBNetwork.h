#pragma once

#include <QIODevice>
#include <QString>
#include <QUrl>
#include <QtPlugin>

#include <functional>

// What the network module offers: HTTP(S) and file: fetches for the update check and its
// download. Qt Network and the libraries it brings (Kerberos, the proxy resolver) are
// loaded when the first fetch starts, never before the first window.
class TWBNetwork
{
public:
    struct Get
    {
        QUrl url;
        QString userAgent;
        int transferTimeoutMilliseconds = 0; // 0: none
    };

    virtual ~TWBNetwork() = default;
    // Starts fetching: the reply gives the data as it comes (readyRead), and `finished` runs
    // once at its end, in `context`'s thread, unless `context` is gone or was disconnected
    // from the reply first. The caller owns the reply: deleting it ends the fetch.
    virtual QIODevice *get(const Get &request, QObject *context, std::function<void()> finished)
        = 0;
    // Ends the fetch; `finished` still runs, with the reply failed.
    virtual void abort(QIODevice *reply) = 0;
    // After `finished`: why the fetch failed, empty when it did not.
    virtual QString failure(QIODevice *reply) const = 0;
};

#define TWBNetwork_iid "com.velmo.TaviWorkbench.Network/1"
Q_DECLARE_INTERFACE(TWBNetwork, TWBNetwork_iid)

// The module's name (network.so in the modules folder).
inline const QString TWBNetworkModule = QStringLiteral("network");

// The network module: the only code that links Qt Network.

#include "TWBNetwork.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>

class NetworkModule : public QObject, public TWBNetwork
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TWBNetwork_iid)
    Q_INTERFACES(TWBNetwork)

public:
    QIODevice *get(const Get &request, QObject *context, std::function<void()> finished) override
    {
        // One manager per fetch, in the caller's thread (fetches are rare and come from more
        // than one thread); it holds its reply and goes with it.
        auto *manager = new QNetworkAccessManager;
        QNetworkRequest networkRequest(request.url);
        if (request.transferTimeoutMilliseconds > 0)
            networkRequest.setTransferTimeout(request.transferTimeoutMilliseconds);
        networkRequest.setHeader(QNetworkRequest::UserAgentHeader, request.userAgent);
        QNetworkReply *reply = manager->get(networkRequest);
        connect(reply, &QObject::destroyed, manager, &QObject::deleteLater);
        connect(reply, &QNetworkReply::finished, context, std::move(finished));
        return reply;
    }

    void abort(QIODevice *reply) override
    {
        if (auto *network = qobject_cast<QNetworkReply *>(reply))
            network->abort();
    }

    QString failure(QIODevice *reply) const override
    {
        auto *network = qobject_cast<QNetworkReply *>(reply);
        if (!network)
            return QStringLiteral("not a network reply");
        return network->error() == QNetworkReply::NoError ? QString() : network->errorString();
    }
};

#include "NetworkModule.moc"

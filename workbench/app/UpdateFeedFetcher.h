#pragma once

#include "Result.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QIODevice;
class QTimer;
class TWBNetwork;

// Fetches an update feed on a thread of its own, so that a feed that never answers (a
// stalled server, a FIFO, a slow disk) cannot hold up the windows. The whole fetch, from
// connecting to the last byte, has one deadline. Lives in the checker's worker thread;
// fetch() and abort() are called there (queued), fetched is delivered to the checker.
class UpdateFeedFetcher : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        quint64 id = 0; // echoed by fetched, so a late answer to a cancelled fetch is ignored
        QUrl url; // https: or file:
        qint64 maximumSize = 0; // bytes; a larger feed is refused
        int deadlineMilliseconds = 0;
        QString userAgent;
    };

    explicit UpdateFeedFetcher(QObject *parent = nullptr);

    void fetch(const Request &request);
    // Ends the fetch under way without an answer.
    void abort();

    // A local feed: refused unless it is a regular file (a FIFO, device or folder is never
    // opened for reading), at most maximumSize bytes. Otherwise the reason, naming the file.
    static Result<QByteArray> readLocalFeed(const QString &path, qint64 maximumSize);

signals:
    // data is the feed when failure is empty.
    void fetched(quint64 id, const QByteArray &data, const QString &failure);

private:
    void finishRemote();

    TWBNetwork *m_network = nullptr; // the network module, loaded on the first remote fetch
    QPointer<QIODevice> m_reply;
    QTimer *m_deadline = nullptr;
    Request m_request;
    bool m_tooLarge = false;
    bool m_timedOut = false;
};

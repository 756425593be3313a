/*
 * Reads an update feed from a local file or over the network and answers each completed fetch with
 * one signal that carries either the data or a reason. A local feed is read and answered inside
 * fetch() itself. A remote one runs on through callbacks: the size check and the deadline only set
 * a flag and abort the transfer, and finishRemote() turns the flags or the network's own error
 * into the answer. m_reply is non-null just while a remote fetch is under way, which is how late
 * callbacks know to do nothing.
 */
#include "UpdateFeedFetcher.h"

#include "FileSystem.h"
#include "Modules.h"
#include "TWBError.h"
#include "TWBNetwork.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The free functions here have no QObject::tr of their own, so the translation context is named by
// hand; their texts are looked up under UpdateChecker.
QString tr(const char *text)
{
    return QCoreApplication::translate("UpdateChecker", text);
}

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return tr("a folder");
    if (S_ISFIFO(mode))
        return tr("a named pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return tr("a device");
    if (S_ISSOCK(mode))
        return tr("a socket");
    return tr("not a plain file");
}

QString notAFile(const QString &path, mode_t mode)
{
    // Both values go into one arg() call, which replaces them in a single pass: a path that itself
    // contains "%2" is left as it is.
    return tr("The update feed \"%1\" is %2, not a file, so it was not read. Set the feed "
              "to a file or an https: address in Preferences.")
        .arg(QDir::toNativeSeparators(path), kindOf(mode));
}

QString unreadable(const QString &path, int error)
{
    return tr("The update feed \"%1\" could not be read: %2.")
        .arg(QDir::toNativeSeparators(path), FileSystem::errnoText(error));
}

QString tooLarge(const QString &where, qint64 maximumSize)
{
    // The limit is given in whole KiB: 65536 bytes reads as 64.
    return tr("The update feed at %1 is larger than %2 KiB, so it is not a feed.")
        .arg(where)
        .arg(maximumSize / 1024);
}

} // namespace

UpdateFeedFetcher::UpdateFeedFetcher(QObject *parent) : QObject(parent) { }

Result<QByteArray> UpdateFeedFetcher::readLocalFeed(const QString &path, qint64 maximumSize)
{
    const auto refuse = [&path](const QString &reason) -> Result<QByteArray> {
        return TWBError(reason).withFilePath(path);
    };
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened: opening a FIFO waits for a writer, a device may do
    // anything.
    struct stat status;
    // stat() follows symbolic links, so a link to a regular file is accepted as a feed.
    if (::stat(name.constData(), &status) != 0)
        return refuse(unreadable(path, errno));
    if (!S_ISREG(status.st_mode))
        return refuse(notAFile(path, status.st_mode));
    // Non-blocking, and looked at again: it may have been swapped since.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return refuse(unreadable(path, errno));
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return refuse(notAFile(path, status.st_mode));
    }
    QByteArray data;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came; this is no error, so read again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // The text is made before close(), which may overwrite errno.
            const QString reason = unreadable(path, errno);
            ::close(fd);
            return refuse(reason);
        }
        if (got == 0)
            break;
        data.append(buffer, got);
        // Checked after each block, so a file that grows while being read is still stopped, at
        // most one 16 KiB buffer past the limit. With a limit of 65536, four full reads are
        // accepted and one byte more is refused.
        if (data.size() > maximumSize) {
            ::close(fd);
            return refuse(tooLarge(QDir::toNativeSeparators(path), maximumSize));
        }
    }
    ::close(fd);
    return data;
}

void UpdateFeedFetcher::fetch(const Request &request)
{
    // A fetch still under way is dropped without an answer, so its callbacks cannot mix with the
    // new request. This has to happen before m_request is replaced.
    abort();
    m_request = request;
    if (request.url.isLocalFile()) {
        const Result<QByteArray> data
            = readLocalFeed(request.url.toLocalFile(), request.maximumSize);
        emit fetched(
            request.id, data.valueOr(QByteArray()), data.error().localizedRecoverySuggestion());
        return;
    }

    const Result<TWBNetwork *> network = TWBModuleInterface<TWBNetwork>(TWBNetworkModule);
    if (!network) {
        emit fetched(request.id, QByteArray(),
            tr("The update feed at %1 could not be read: %2")
                .arg(request.url.toDisplayString(), network.error().localizedDescription()));
        return;
    }
    m_network = *network;
    if (!m_deadline) {
        // Made on first use rather than in the constructor, so that the timer belongs to the
        // thread fetch() runs in. Later fetches reuse it.
        m_deadline = new QTimer(this);
        m_deadline->setSingleShot(true);
        connect(m_deadline, &QTimer::timeout, this, [this] {
            if (!m_reply)
                return;
            // Set before the abort, so that finishRemote() finds the flag even if the abort ends
            // the reply immediately.
            m_timedOut = true;
            m_network->abort(m_reply);
        });
    }
    m_tooLarge = false;
    m_timedOut = false;
    // No transfer timeout of its own: the one deadline below covers the whole fetch.
    m_reply
        = m_network->get({ request.url, request.userAgent, 0 }, this, [this] { finishRemote(); });
    // Nothing is read from the reply until it has finished, so bytesAvailable() is the size of
    // everything received so far.
    connect(m_reply, &QIODevice::readyRead, this, [this] {
        // A feed is a few lines; anything much bigger is not one.
        if (m_reply && m_reply->bytesAvailable() > m_request.maximumSize) {
            m_tooLarge = true;
            m_network->abort(m_reply);
        }
    });
    m_deadline->start(request.deadlineMilliseconds);
}

void UpdateFeedFetcher::finishRemote()
{
    QIODevice *reply = m_reply;
    if (!reply)
        return;
    // Cleared first, so that a timeout or a second finish finds no fetch to act on. The reply
    // itself stays valid until control returns to the event loop, so it can still be read below.
    m_reply = nullptr;
    m_deadline->stop();
    reply->deleteLater();
    const QString where = m_request.url.toDisplayString();
    QString failure;
    // Our own flags are looked at before the network's error: after an abort, that error would
    // tell of the abort and not of its cause.
    if (m_tooLarge)
        failure = tooLarge(where, m_request.maximumSize);
    else if (m_timedOut)
        failure = tr("The update feed at %1 did not answer within %2 seconds. Try again "
                     "later, or check the feed's address in Preferences.")
                      .arg(where)
                      .arg(m_request.deadlineMilliseconds / 1000.0);
    else if (const QString why = m_network->failure(reply); !why.isEmpty())
        failure = tr("The update feed at %1 could not be read: %2").arg(where, why);
    emit fetched(m_request.id, failure.isEmpty() ? reply->readAll() : QByteArray(), failure);
}

void UpdateFeedFetcher::abort()
{
    if (QIODevice *reply = m_reply) {
        // Cleared and disconnected before the abort, so that ending the transfer cannot come back
        // through finishRemote() and send an answer nobody wants.
        m_reply = nullptr;
        reply->disconnect(this);
        m_network->abort(reply);
        reply->deleteLater();
    }
    if (m_deadline)
        m_deadline->stop();
}

/*
 * Finds a newer version through a JSON feed and downloads it, one operation at a time.
 * checkForUpdates queues a fetch on a worker thread; feedFetched parses the answer, compares
 * versions, and announces the update or starts its download as well. startDownload streams into a
 * QSaveFile while hashing, downloadDone checks the digest, and finishDownload commits or discards
 * the file. A returned Result only says whether work could start; outcomes arrive as signals.
 * m_checkId tells a current answer from a stale one, and a set m_downloadReply is what counts as
 * downloading.
 */
#include "UpdateChecker.h"

#include "Modules.h"
#include "Settings.h"
#include "TWBError.h"
#include "TWBNetwork.h"
#include "UpdateFeedFetcher.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcUpdates, "tavi.workbench.updates")

namespace {

constexpr qint64 kMaximumFeedSize = 64 * 1024;
// Given to the network module for each download. The deadline below is for feed reads only, and
// setCheckDeadline can replace it.
constexpr int kTransferTimeoutMs = 30'000;
constexpr int kCheckDeadlineMs = 30'000;
// How long quitting waits for a feed read stuck in the kernel (a dead network disk).
constexpr int kFetchThreadExitMs = 2'000;

// The component's errors carry the reason as their recovery suggestion; the alert adds
// the headline (a check or a download) itself.
Error checkError(const QString &reason)
{
    return TWBError(reason);
}

Error downloadError(const QString &reason)
{
    return TWBError(reason);
}

// Splits "1.2.0" into 1, 2 and 0; an empty string, "1..2" or "1.2-beta" gives nothing. The limit
// of nine digits for each part keeps toULongLong from overflowing.
std::optional<QList<qulonglong>> versionComponents(const QString &version)
{
    static const QRegularExpression dotted(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9})*$"));
    if (!dotted.match(version).hasMatch())
        return std::nullopt;
    QList<qulonglong> components;
    for (const QString &part : version.split(QLatin1Char('.')))
        components.append(part.toULongLong());
    return components;
}

bool isLocal(const QUrl &url)
{
    return url.scheme() == QLatin1String("file");
}

bool isSecureRemote(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// The announced file's name reduced to something harmless to create in the download
// folder: no directories, no hidden files, no characters a shell or a desktop would read.
QString safeFileName(const QUrl &url)
{
    // The name is decoded before it is filtered, so "Tavi%20Workbench.tar.gz" becomes
    // "Tavi_Workbench.tar.gz". Leading dots go next, and a name made only of dots ends up empty
    // and takes the fallback.
    QString name = url.fileName(QUrl::FullyDecoded);
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._+-]"));
    name.replace(unsafe, QStringLiteral("_"));
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    if (name.isEmpty())
        name = QStringLiteral("tavi-workbench-update");
    // The name is plain ASCII by now, so 200 characters are 200 bytes. That leaves room for a
    // number under the usual limit of 255 bytes for a file name.
    return name.left(200);
}

// "name (2).tar.gz" for "name.tar.gz": the number goes before the whole extension so the
// file still opens as what it is.
QString numberedName(const QString &name, int number)
{
    // "tool.zip" with 3 gives "tool (3).zip", and "README" with 2 gives "README (2)". A match at
    // position 0 would mean the whole name is an extension, so the number then goes at the end.
    static const QRegularExpression extension(QStringLiteral("(\\.tar)?\\.[A-Za-z0-9]{1,8}$"));
    const QRegularExpressionMatch match = extension.match(name);
    const qsizetype split
        = match.hasMatch() && match.capturedStart() > 0 ? match.capturedStart() : name.size();
    return name.left(split) + QStringLiteral(" (%1)").arg(number) + name.mid(split);
}

// Hashes in a stream, without loading the whole file into memory. An unreadable file gives
// nothing, which equals no digest, so destinationFor treats it as a different file.
std::optional<QByteArray> sha256OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
    return hash.result();
}

} // namespace

UpdateChecker::UpdateChecker(QObject *parent) : QObject(parent), m_checkDeadline(kCheckDeadlineMs)
{
}

UpdateChecker::~UpdateChecker()
{
    // cancel emits busyChanged when something is running; blocked signals keep listeners from
    // being called on an object that is being destroyed.
    blockSignals(true);
    cancel();
    if (!m_fetchThread)
        return;
    m_fetchThread->quit();
    if (!m_fetchThread->wait(QDeadlineTimer(kFetchThreadExitMs))) {
        // Still in a read that nothing can interrupt: leave the thread to end with the
        // process rather than block the quit.
        qCWarning(lcUpdates) << "The update feed is still being read; not waiting for it.";
        // As a child the thread would be deleted with this object, and destroying a QThread that
        // is still running aborts the program.
        m_fetchThread->setParent(nullptr);
        return;
    }
    delete m_fetchThread;
}

void UpdateChecker::setCheckDeadline(int milliseconds)
{
    // Zero and negative values become 1 ms, so a check always has a deadline.
    m_checkDeadline = std::max(1, milliseconds);
}

QString UpdateChecker::currentVersion() const
{
    // A version set by hand wins over the application's, and the one built in is the last resort.
    if (!m_currentVersion.isEmpty())
        return m_currentVersion;
    const QString application = QCoreApplication::applicationVersion();
    if (!application.isEmpty())
        return application;
    return QStringLiteral(TWB_VERSION);
}

void UpdateChecker::setCurrentVersion(const QString &version)
{
    m_currentVersion = version;
}

QString UpdateChecker::downloadFolder() const
{
    if (!m_downloadFolder.isEmpty())
        return m_downloadFolder;
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        downloads = QDir::homePath();
    return downloads + QStringLiteral("/Tavi Workbench Updates");
}

void UpdateChecker::setDownloadFolder(const QString &folder)
{
    m_downloadFolder = folder;
}

bool UpdateChecker::automaticChecksEnabled()
{
    return Settings::boolValue(QString::fromLatin1(TWBAutomaticallyCheckForUpdatesKey));
}

bool UpdateChecker::automaticInstallEnabled()
{
    return Settings::boolValue(QString::fromLatin1(TWBAutomaticallyInstallUpdatesKey));
}

QUrl UpdateChecker::feedURL()
{
    const QString text = Settings::stringValue(QString::fromLatin1(TWBUpdateFeedURLKey)).trimmed();
    if (text.isEmpty())
        return {};
    // A plain path such as /srv/feed.json is accepted and turned into a file: address. Other text
    // is parsed strictly, so a malformed address is not quietly repaired.
    if (text.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(text);
    return QUrl(text, QUrl::StrictMode);
}

// Nobody asked for this check, so a failure to start goes to the log and not to checkFailed. True
// means only that a check is under way.
bool UpdateChecker::checkAtStartup()
{
    if (!automaticChecksEnabled() || feedURL().isEmpty())
        return false;
    if (const Result<void> started = checkForUpdates(); !started) {
        qCWarning(lcUpdates).noquote() << started.error().displayText();
        return false;
    }
    return true;
}

Result<void> UpdateChecker::checkForUpdates()
{
    const QUrl url = feedURL();
    if (url.isEmpty())
        return checkError(tr("No update feed is set. Enter the feed's address in the Update "
                             "feed field, then check again."));
    if (!url.isValid() || !(isSecureRemote(url) || isLocal(url)))
        return checkError(tr("The update feed \"%1\" is not an https: or file: "
                             "address.")
                              .arg(url.toDisplayString()));
    if (isChecking() || isDownloading())
        return checkError(tr("An update check or download is already under way."));

    // The thread and its fetcher are made at the first check and kept for later ones, so a program
    // that never checks starts no thread.
    if (!m_fetchThread) {
        m_fetchThread = new QThread(this);
        m_fetchThread->setObjectName(QStringLiteral("update feed"));
        // Made without a parent, because Qt does not move an object that has one to another
        // thread. The finished connection below frees it instead.
        m_fetcher = new UpdateFeedFetcher;
        m_fetcher->moveToThread(m_fetchThread);
        connect(m_fetchThread, &QThread::finished, m_fetcher, &QObject::deleteLater);
        connect(m_fetcher, &UpdateFeedFetcher::fetched, this, &UpdateChecker::feedFetched);
        m_fetchThread->start();
    }
    UpdateFeedFetcher::Request request;
    request.id = ++m_checkId;
    request.url = url;
    request.maximumSize = kMaximumFeedSize;
    request.deadlineMilliseconds = m_checkDeadline;
    request.userAgent = QStringLiteral("TaviWorkbench/%1").arg(currentVersion());
    UpdateFeedFetcher *fetcher = m_fetcher;
    // Queued so that fetch runs in the worker thread. The lambda holds its own copy of the request
    // and does not touch this object.
    QMetaObject::invokeMethod(
        fetcher, [fetcher, request] { fetcher->fetch(request); }, Qt::QueuedConnection);
    // Keeps the address this check really used: relative links are resolved against it, even if
    // the setting changes before the answer arrives.
    m_feedURL = url;
    m_checking = true;
    emit busyChanged(true);
    return {};
}

void UpdateChecker::feedFetched(quint64 id, const QByteArray &data, const QString &failure)
{
    // If check 1 is cancelled the id becomes 2, and the next check gets 3. A late answer to 1 is
    // then dropped, although a check is running again.
    if (!m_checking || id != m_checkId)
        return; // cancelled meanwhile
    // Cleared before any signal, so that a slot reacting to the result can start a download at
    // once; downloadUpdate refuses while a check is running.
    m_checking = false;
    emit busyChanged(false);
    if (!failure.isEmpty()) {
        emit checkFailed(checkError(failure));
        return;
    }

    const Result<UpdateInfo> info = parseFeed(data, m_feedURL);
    if (!info) {
        emit checkFailed(info.error());
        return;
    }
    const std::optional<int> order = compareVersions(info->version, currentVersion());
    if (!order) {
        emit checkFailed(checkError(
            tr("This workbench's version \"%1\" cannot be compared.").arg(currentVersion())));
        return;
    }
    // An older version in the feed also counts as up to date, so the workbench is never offered a
    // downgrade.
    if (*order <= 0) {
        emit upToDate(info->version);
        return;
    }

    bool downloading = false;
    if (automaticInstallEnabled()) {
        const Result<void> started = startDownload(*info);
        downloading = started.ok();
        // The update is still announced, as not downloading, before the failure, so listeners know
        // of the version the error refers to.
        if (!downloading) {
            emit updateAvailable(*info, false);
            emit downloadFailed(*info, started.error());
            return;
        }
    }
    emit updateAvailable(*info, downloading);
}

// Compares number by number and not as text: "1.10" is newer than "1.9". Missing parts count as
// zero, so "1.2" equals "1.2.0". Nothing is returned when either side is not dotted numbers.
std::optional<int> UpdateChecker::compareVersions(const QString &a, const QString &b)
{
    const auto left = versionComponents(a);
    const auto right = versionComponents(b);
    if (!left || !right)
        return std::nullopt;
    const qsizetype count = std::max(left->size(), right->size());
    for (qsizetype i = 0; i < count; ++i) {
        const qulonglong l = i < left->size() ? left->at(i) : 0;
        const qulonglong r = i < right->size() ? right->at(i) : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

Result<UpdateInfo> UpdateChecker::parseFeed(const QByteArray &data, const QUrl &feedURL)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return checkError(tr("The update feed is not a JSON object (%1).")
                              .arg(parseError.error != QJsonParseError::NoError
                                      ? parseError.errorString()
                                      : tr("found another kind of value")));
    const QJsonObject feed = document.object();

    UpdateInfo info;
    // toString gives an empty string for a missing member or one of another type, so a version
    // written as the number 2 is refused just like an absent one.
    info.version = feed.value(QLatin1String("version")).toString().trimmed();
    if (!versionComponents(info.version))
        return checkError(tr("The update feed's \"version\" must be dotted numbers "
                             "such as 1.2.0."));

    const QString link = feed.value(QLatin1String("url")).toString().trimmed();
    const QUrl relative(link, QUrl::StrictMode);
    if (link.isEmpty() || !relative.isValid())
        return checkError(tr("The update feed's \"url\" is missing or not an "
                             "address."));
    // The link may be relative: "tavi-1.3.tar.gz" in the feed /srv/updates/feed.json means
    // /srv/updates/tavi-1.3.tar.gz.
    info.url = feedURL.resolved(relative);
    // A file: download is accepted only from a feed that is itself local, so a remote feed cannot
    // point the workbench at files on this machine.
    const bool allowed = isSecureRemote(info.url) || (isLocal(info.url) && isLocal(feedURL));
    if (!allowed || info.url.fileName().isEmpty())
        return checkError(tr("The update feed names a download the workbench will "
                             "not fetch: %1. Downloads must be https: addresses of "
                             "a file.")
                              .arg(info.url.toDisplayString()));

    const QString digest = feed.value(QLatin1String("sha256")).toString().trimmed();
    static const QRegularExpression hex64(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!hex64.match(digest).hasMatch())
        return checkError(tr("The update feed's \"sha256\" must be 64 hexadecimal "
                             "digits."));
    // Turns the 64 digits into 32 raw bytes, the form QCryptographicHash returns, so that digests
    // can be compared directly and the case of the letters does not matter.
    info.sha256 = QByteArray::fromHex(digest.toLatin1());
    info.notes = feed.value(QLatin1String("notes")).toString();
    return info;
}

Result<void> UpdateChecker::downloadUpdate(const UpdateInfo &info)
{
    if (isChecking() || isDownloading())
        return downloadError(tr("An update check or download is already under way."));
    return startDownload(info);
}

QString UpdateChecker::destinationFor(const UpdateInfo &info) const
{
    const QString folder = downloadFolder();
    const QString name = safeFileName(info.url);
    QString candidate = folder + QLatin1Char('/') + name;
    // Never replace a file that is already there unless it is this very update.
    for (int number = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink();
         ++number) {
        // A regular file with the expected digest is this update from an earlier download, and its
        // path is returned. startDownload takes an existing destination as a sign that nothing
        // needs fetching.
        if (QFileInfo(candidate).isFile() && !QFileInfo(candidate).isSymLink()
            && sha256OfFile(candidate) == info.sha256)
            return candidate;
        // Numbered from the original name each time, which gives "tool (2).zip" and then "tool
        // (3).zip", not a growing chain of numbers.
        candidate = folder + QLatin1Char('/') + numberedName(name, number);
    }
    return candidate;
}

Result<void> UpdateChecker::startDownload(const UpdateInfo &info)
{
    // Checked again here because downloadUpdate takes an UpdateInfo from its caller, which need
    // not have come from parseFeed. A SHA-256 digest has 32 bytes.
    if (info.sha256.size() != 32 || !(isSecureRemote(info.url) || isLocal(info.url)))
        return downloadError(tr("The update has no usable address or checksum."));
    if (isLocal(info.url)) {
        // Opening a FIFO or a device would wait, or worse, on the GUI thread.
        struct stat status;
        const QString source = info.url.toLocalFile();
        // stat follows links, so a link to a device is refused as well. A path for which stat
        // fails passes this test.
        if (::stat(QFile::encodeName(source).constData(), &status) == 0 && !S_ISREG(status.st_mode))
            return downloadError(tr("The update \"%1\" is not a file, so it was not read.")
                                     .arg(QDir::toNativeSeparators(source)));
    }
    const QString folder = downloadFolder();
    if (!QDir().mkpath(folder))
        return downloadError(
            tr("The folder \"%1\" could not be created.").arg(QDir::toNativeSeparators(folder)));

    const QString destination = destinationFor(info);
    if (QFileInfo::exists(destination)) {
        // Already downloaded and verified earlier: report it as a finished download.
        const UpdateInfo copy = info;
        // Sent from the event loop, so that the caller has its result, and feedFetched has
        // announced the update, before the download is reported as finished. With this as context,
        // nothing is sent once the checker is gone.
        QTimer::singleShot(
            0, this, [this, copy, destination] { emit downloadFinished(copy, destination); });
        return {};
    }

    const Result<TWBNetwork *> network = TWBModuleInterface<TWBNetwork>(TWBNetworkModule);
    if (!network)
        return downloadError(
            tr("The file could not be fetched: %1").arg(network.error().localizedDescription()));
    m_network = *network;

    // QSaveFile writes to a temporary file and puts it under the final name only at commit, so an
    // unfinished download never appears at the destination.
    auto file = std::make_unique<QSaveFile>(destination);
    if (!file->open(QIODevice::WriteOnly))
        return downloadError(tr("\"%1\" could not be written: %2")
                                 .arg(QDir::toNativeSeparators(destination), file->errorString()));

    // The members are filled only once the output file is open, so the refusals above leave no
    // half-started download behind.
    m_downloadInfo = info;
    m_downloadFile = std::move(file);
    m_downloadHash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    m_downloadError.reset();
    m_downloadReply = m_network->get(
        { info.url, QStringLiteral("TaviWorkbench/%1").arg(currentVersion()), kTransferTimeoutMs },
        this, [this] { downloadDone(); });
    connect(m_downloadReply, &QIODevice::readyRead, this, &UpdateChecker::downloadReadyRead);
    emit busyChanged(true);
    return {};
}

void UpdateChecker::downloadReadyRead()
{
    if (!m_downloadReply || !m_downloadFile || m_downloadError)
        return;
    const QByteArray chunk = m_downloadReply->readAll();
    m_downloadHash->addData(chunk);
    if (m_downloadFile->write(chunk) != chunk.size()) {
        // Recorded before the abort, so that downloadDone keeps this cause and does not replace it
        // with the failure the abort produces.
        m_downloadError
            = downloadError(tr("\"%1\" could not be written: %2")
                                .arg(m_downloadFile->fileName(), m_downloadFile->errorString()));
        m_network->abort(m_downloadReply);
    }
}

void UpdateChecker::downloadDone()
{
    QIODevice *reply = m_downloadReply;
    // cancel clears the pointer, so a completion that arrives after it ends here.
    if (!reply)
        return;
    // Takes in what arrived since the last readyRead; without it the end of the file could be
    // missing from both disk and hash. It has to run while m_downloadReply is still set.
    downloadReadyRead();
    m_downloadReply = nullptr;
    reply->deleteLater();

    // The first error wins. A broken transfer is reported as such, not as the checksum mismatch it
    // would also cause.
    if (const QString why = m_network->failure(reply); !m_downloadError && !why.isEmpty())
        m_downloadError = downloadError(tr("The file could not be fetched: %1").arg(why));
    if (!m_downloadError && m_downloadHash->result() != m_downloadInfo.sha256)
        m_downloadError = downloadError(
            tr("The downloaded file does not match the SHA-256 checksum in the update "
               "feed, so it was removed."));
    finishDownload(m_downloadError);
}

void UpdateChecker::finishDownload(const std::optional<Error> &failure)
{
    // File and hash leave the members before the first signal, so a slot that calls cancel finds
    // no download left to discard.
    std::unique_ptr<QSaveFile> file = std::move(m_downloadFile);
    m_downloadHash.reset();
    const UpdateInfo info = m_downloadInfo;
    emit busyChanged(false);

    if (failure) {
        // Not committed: the partial or mismatching file goes away with the QSaveFile.
        file->cancelWriting();
        file.reset();
        emit downloadFailed(info, *failure);
        return;
    }
    const QString path = file->fileName();
    if (!file->commit()) {
        // The reason is read before the reset destroys the object that holds it.
        const QString reason = file->errorString();
        file.reset();
        emit downloadFailed(info,
            downloadError(
                tr("\"%1\" could not be saved: %2").arg(QDir::toNativeSeparators(path), reason)));
        return;
    }
    // Kept as plain data: never executable, whatever the server or the source file said.
    QFile::setPermissions(path,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
            | QFileDevice::ReadOther);
    emit downloadFinished(info, path);
}

bool UpdateChecker::isChecking() const
{
    return m_checking;
}

bool UpdateChecker::isDownloading() const
{
    return !m_downloadReply.isNull();
}

// Ends a check or download without checkFailed or downloadFailed; listeners only see
// busyChanged(false). When idle it emits nothing.
void UpdateChecker::cancel()
{
    const bool wasBusy = isChecking() || isDownloading();
    if (m_checking) {
        m_checking = false;
        ++m_checkId; // whatever it still sends is dropped
        UpdateFeedFetcher *fetcher = m_fetcher;
        // Queued like the fetch itself, so that abort runs in the fetcher's own thread.
        QMetaObject::invokeMethod(
            fetcher, [fetcher] { fetcher->abort(); }, Qt::QueuedConnection);
    }
    if (QIODevice *reply = m_downloadReply) {
        // Cleared before the abort, so that if the abort leads into downloadDone, that method
        // finds no reply and returns.
        m_downloadReply = nullptr;
        reply->disconnect(this);
        m_network->abort(reply);
        reply->deleteLater();
    }
    if (m_downloadFile) {
        m_downloadFile->cancelWriting();
        m_downloadFile.reset();
    }
    m_downloadHash.reset();
    // Sent last, when all state is already reset, so a slot may start a new check straight away.
    if (wasBusy)
        emit busyChanged(false);
}

#pragma once

#include "Error.h"
#include "Result.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QIODevice;
class TWBNetwork;
class QSaveFile;
class QCryptographicHash;
class QThread;
class UpdateFeedFetcher;

// The settings the update component reads. The Preferences window maps its three-way
// choice onto the first two; the feed is empty until the user (or a packager) sets one.
inline constexpr char TWBAutomaticallyCheckForUpdatesKey[] = "AutomaticallyCheckForUpdates";
inline constexpr char TWBAutomaticallyInstallUpdatesKey[] = "AutomaticallyInstallUpdates";
inline constexpr char TWBUpdateFeedURLKey[] = "UpdateFeedURL";

// What a feed announces.
struct UpdateInfo
{
    QString version; // dotted numbers, e.g. "1.2.0"
    QUrl url; // the file to download, already resolved against the feed's URL
    QByteArray sha256; // 32 raw bytes
    QString notes; // free text for the user; may be empty
};

// The software-update component: fetches the feed named by the "UpdateFeedURL" setting,
// compares its version with the application's, and, when asked (or when automatic
// installation is on), downloads the announced file into the download folder after
// checking its SHA-256. It never opens, unpacks or runs what it fetched: installing is
// left to the user.
//
// The feed is a small JSON object, UTF-8, at most 64 KiB:
//
//   {
//     "version": "1.2.0",                      required, dotted numbers
//     "url":     "tavi-workbench-1.2.0.tar.gz", required, absolute or relative to the feed
//     "sha256":  "<64 hexadecimal digits>",     required, of the file at "url"
//     "notes":   "What changed."                optional
//   }
//
// Feeds are read from https: or file: URLs (a plain absolute path counts as file:); a local
// feed must be a regular file. The feed is fetched on a thread of its own, within one
// overall deadline (30 s by default), so a feed that never answers holds up nothing. A
// download must be https:, or a local regular file when the feed itself is a local file,
// so a remote feed cannot make the workbench copy local files around.
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    explicit UpdateChecker(QObject *parent = nullptr);
    ~UpdateChecker() override;

    // The version the feed is compared with; the application's version by default.
    QString currentVersion() const;
    void setCurrentVersion(const QString &version);

    // Where verified downloads are kept; "<Downloads>/Tavi Workbench Updates" by default.
    QString downloadFolder() const;
    void setDownloadFolder(const QString &folder);

    // How long a whole feed check may take, from connecting to the last byte.
    int checkDeadline() const { return m_checkDeadline; }
    void setCheckDeadline(int milliseconds);

    // The settings, read afresh on every call.
    static bool automaticChecksEnabled();
    static bool automaticInstallEnabled();
    // The feed setting as a URL; empty when none is set.
    static QUrl feedURL();

    // The check made at start-up: only with a feed set and automatic checks on. Returns
    // whether a check started; when it does not, nothing is reported.
    bool checkAtStartup();
    // A check the user asked for, whatever the automatic-check setting says. Fails with
    // the reason (no feed, unsupported URL, already busy) when none started.
    Result<void> checkForUpdates();
    // Downloads and verifies the announced file. Fails with the reason when the download
    // could not start; later failures come as downloadFailed.
    Result<void> downloadUpdate(const UpdateInfo &info);

    bool isChecking() const;
    bool isDownloading() const;
    // Stops whatever is in flight without reporting; a partial download is removed.
    void cancel();

    // -1, 0 or 1 as a is older than, the same as or newer than b ("1.2" == "1.2.0",
    // "1.10" > "1.9"); nullopt when either is not dotted numbers.
    static std::optional<int> compareVersions(const QString &a, const QString &b);
    // Reads a feed fetched from feedURL; the reason when it is unusable.
    static Result<UpdateInfo> parseFeed(const QByteArray &data, const QUrl &feedURL);

signals:
    // A newer version is announced. downloading is true when automatic installation is on
    // and its download has already started; otherwise the user decides.
    void updateAvailable(const UpdateInfo &info, bool downloading);
    // The feed's version is the same as or older than ours.
    void upToDate(const QString &latestVersion);
    void checkFailed(const Error &error);
    void downloadFinished(const UpdateInfo &info, const QString &filePath);
    void downloadFailed(const UpdateInfo &info, const Error &error);
    void busyChanged(bool busy);

private:
    void feedFetched(quint64 id, const QByteArray &data, const QString &failure);
    void downloadReadyRead();
    void downloadDone();
    void finishDownload(const std::optional<Error> &failure);
    Result<void> startDownload(const UpdateInfo &info);
    QString destinationFor(const UpdateInfo &info) const;

    TWBNetwork *m_network = nullptr; // the network module, loaded on the first download
    QString m_currentVersion;
    QString m_downloadFolder;

    QThread *m_fetchThread = nullptr;
    UpdateFeedFetcher *m_fetcher = nullptr; // lives in m_fetchThread
    quint64 m_checkId = 0;
    bool m_checking = false;
    int m_checkDeadline;
    QUrl m_feedURL;

    QPointer<QIODevice> m_downloadReply;
    UpdateInfo m_downloadInfo;
    std::unique_ptr<QSaveFile> m_downloadFile;
    std::unique_ptr<QCryptographicHash> m_downloadHash;
    std::optional<Error> m_downloadError;
};

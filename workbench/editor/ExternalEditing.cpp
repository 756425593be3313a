#include "ExternalEditing.h"

#include "FileSystem.h"
#include "FileWatcher.h"
#include "Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <optional>

#include <sys/stat.h>

namespace {

// Renamed too: an editor that moves the file aside as a backup leaves the watch on the
// backup, and the path to a new file.
constexpr FileWatcher::Changes kWatchedChanges = FileWatcher::Changes(FileWatcher::Deleted
    | FileWatcher::Written | FileWatcher::AttributesChanged | FileWatcher::Renamed);

ExternalEditing::FileOpener &installedOpener()
{
    static ExternalEditing::FileOpener opener;
    return opener;
}

using FileSystem::cleanAbsolutePath;

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : QStringLiteral("/");
}

using FileSystem::exists;

} // namespace

ExternalEditing::ExternalEditing(QObject *document, QSet<QString> *kqPaths, MarkEdited markEdited)
    : m_document(document), m_kqPaths(kqPaths), m_markEdited(std::move(markEdited))
{
    connectToWatcher();
}

ExternalEditing::~ExternalEditing()
{
    close();
}

void ExternalEditing::setFileOpener(FileOpener opener)
{
    installedOpener() = std::move(opener);
}

Result<void> ExternalEditing::openFile(const QString &path)
{
    if (installedOpener())
        return installedOpener()(path);
    return Workspace::openFile(path);
}

void ExternalEditing::connectToWatcher()
{
    // The watcher reports on its own thread; with the document as the context the work is
    // queued to the main thread, where kqPaths is kept, and ends with the document.
    FileWatcher *watcher = FileWatcher::sharedWatcher();
    const auto wrote = [this](const QString &path) { kqDidWriteNotification(path); };
    const auto deleted = [this](const QString &path) { kqDidDeleteNotification(path); };
    m_connections = {
        QObject::connect(watcher, &FileWatcher::fileWritten, m_document, wrote),
        QObject::connect(watcher, &FileWatcher::attributesChanged, m_document, wrote),
        QObject::connect(watcher, &FileWatcher::fileDeleted, m_document, deleted),
        QObject::connect(watcher, &FileWatcher::fileRenamed, m_document, deleted),
        QObject::connect(watcher, &FileWatcher::entryCreated, m_document,
            [this](const QString &path) { kqDidCreateEntryNotification(path); }),
    };
}

void ExternalEditing::disconnectFromWatcher()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        QObject::disconnect(connection);
    m_connections.clear();
}

Result<void> ExternalEditing::editFileAtPath(const QString &path)
{
    // Watched before the application starts, so that not even its first save is missed.
    startWatchingPath(path);
    return openFile(cleanAbsolutePath(path));
}

bool ExternalEditing::isWatchingPath(const QString &path) const
{
    const QString clean = cleanAbsolutePath(path);
    return m_kqPaths->contains(clean) || m_awaited.contains(clean);
}

bool ExternalEditing::isAwaitingPath(const QString &path) const
{
    return m_awaited.contains(cleanAbsolutePath(path));
}

QStringList ExternalEditing::watchedPaths() const
{
    QStringList paths(m_kqPaths->begin(), m_kqPaths->end());
    paths.append(QStringList(m_awaited.begin(), m_awaited.end()));
    paths.sort();
    return paths;
}

bool ExternalEditing::watchFolder(const QString &folder)
{
    FileWatcher *watcher = FileWatcher::sharedWatcher();
    // The kernel ends a folder's watch when the folder goes; it is set again then.
    return watcher->isWatching(folder) || watcher->addFolder(folder);
}

void ExternalEditing::releaseFolder(const QString &folder)
{
    const auto it = m_folderUses.find(folder);
    if (it == m_folderUses.end())
        return;
    if (--it.value() > 0)
        return;
    m_folderUses.erase(it);
    FileWatcher::sharedWatcher()->removeFolder(folder);
}

std::optional<ExternalEditing::FileState> ExternalEditing::stateOf(const QString &path)
{
    const std::optional<struct stat> status = FileSystem::linkStatus(path);
    if (!status)
        return std::nullopt;
    return FileSystem::stampOf(*status);
}

bool ExternalEditing::watchHoldsFileAt(const QString &path) const
{
    const std::optional<FileState> now = stateOf(path);
    const auto seen = m_states.constFind(path);
    return now && seen != m_states.constEnd() && seen->device == now->device
        && seen->inode == now->inode && FileWatcher::sharedWatcher()->isWatching(path);
}

bool ExternalEditing::armFile(const QString &path)
{
    // Seen first: a change after this moment is one the watch reports.
    const std::optional<FileState> state = stateOf(path);
    if (!FileWatcher::sharedWatcher()->addPath(path, kWatchedChanges)) {
        m_states.remove(path);
        return false;
    }
    if (state)
        m_states.insert(path, *state);
    else
        m_states.remove(path);
    return true;
}

void ExternalEditing::startWatchingPath(const QString &path)
{
    const QString clean = cleanAbsolutePath(path);
    if (m_closed || m_kqPaths->contains(clean))
        return;
    const QString folder = folderOf(clean);
    if (m_awaited.remove(clean))
        cancelRecheck(clean);
    else
        ++m_folderUses[folder];
    const bool folderWatched = watchFolder(folder);
    m_kqPaths->insert(clean);
    if (armFile(clean)) {
        if (!folderWatched)
            m_markEdited(); // a replacing save that takes its time would go unseen
        return;
    }
    if (!exists(clean) && folderWatched) {
        // Not there yet: its creation sets the watch.
        m_kqPaths->remove(clean);
        m_awaited.insert(clean);
        return;
    }
    // There, but its changes cannot come back.
    m_markEdited();
}

void ExternalEditing::forget(const QString &path)
{
    if (m_kqPaths->remove(path)) {
        FileWatcher::sharedWatcher()->removePath(path);
        releaseFolder(folderOf(path));
    } else if (m_awaited.remove(path)) {
        cancelRecheck(path);
        releaseFolder(folderOf(path));
    }
    m_states.remove(path);
}

void ExternalEditing::stopWatchingPath(const QString &path)
{
    if (watchesNothing() && m_states.isEmpty())
        return;
    forget(cleanAbsolutePath(path));
}

bool ExternalEditing::watchesNothing() const
{
    return m_kqPaths->isEmpty() && m_awaited.isEmpty();
}

QStringList ExternalEditing::watchedPathsInFolder(const QString &folder) const
{
    if (watchesNothing())
        return {};
    const QString prefix = cleanAbsolutePath(folder) + QLatin1Char('/');
    QStringList inside;
    for (const QString &path : watchedPaths()) {
        if (path.startsWith(prefix))
            inside.append(path);
    }
    return inside;
}

void ExternalEditing::stopWatchingPathsInFolder(const QString &folder)
{
    for (const QString &path : watchedPathsInFolder(folder))
        forget(path);
}

QStringList ExternalEditing::suspend()
{
    const QStringList paths = watchedPaths();
    for (const QString &path : paths)
        forget(path);
    return paths;
}

void ExternalEditing::resume(const QStringList &paths)
{
    for (const QString &path : paths) {
        // A command the read did not bring back has no folder any more.
        if (QFileInfo(folderOf(cleanAbsolutePath(path))).isDir())
            startWatchingPath(path);
    }
}

void ExternalEditing::close()
{
    if (m_closed)
        return;
    disconnectFromWatcher();
    suspend();
    m_closed = true;
}

void ExternalEditing::kqDidWriteNotification(const QString &path)
{
    if (m_closed || !m_kqPaths->contains(path))
        return;
    // Every write and attribute change moves the change time on. A file just as it was
    // last seen has nothing new: the report is one more about a change already counted
    // (a save writes many times), or about one made before the watch was set.
    const std::optional<FileState> now = stateOf(path);
    const auto seen = m_states.constFind(path);
    if (now && seen != m_states.constEnd() && *seen == *now)
        return;
    if (now)
        m_states.insert(path, *now);
    m_markEdited();
}

void ExternalEditing::kqDidDeleteNotification(const QString &path)
{
    if (m_closed || !m_kqPaths->contains(path))
        return;
    // A late report about a file that the watch has already left for its successor.
    if (watchHoldsFileAt(path))
        return;
    m_kqPaths->remove(path);
    FileWatcher::sharedWatcher()->removePath(path);
    m_states.remove(path);
    m_awaited.insert(path); // its folder stays watched
    scheduleRecheck(path);
}

void ExternalEditing::kqDidCreateEntryNotification(const QString &path)
{
    if (m_closed)
        return;
    if (m_awaited.contains(path)) {
        rearm(path);
        return;
    }
    if (!m_kqPaths->contains(path))
        return;
    // A new file under a watched name: the watch still holds the one it replaced, unless
    // it was set after the new file came.
    if (watchHoldsFileAt(path))
        return;
    rearm(path);
}

void ExternalEditing::kqCheckForTempFileRecreate(const QString &path)
{
    m_rechecks.remove(path);
    if (m_closed || !m_awaited.contains(path))
        return;
    // Still gone: it stays awaited, and its folder's watch brings it back whenever it
    // comes.
    if (exists(path))
        rearm(path);
}

void ExternalEditing::rearm(const QString &path)
{
    cancelRecheck(path);
    if (m_kqPaths->contains(path))
        FileWatcher::sharedWatcher()->removePath(path);
    m_awaited.remove(path);
    m_kqPaths->insert(path);
    armFile(path);
    watchFolder(folderOf(path));
    m_markEdited();
}

void ExternalEditing::scheduleRecheck(const QString &path)
{
    cancelRecheck(path);
    auto *timer = new QTimer(m_document);
    timer->setSingleShot(true);
    timer->setInterval(kRecreateCheckMilliseconds);
    QObject::connect(timer, &QTimer::timeout, m_document, [this, timer, path] {
        timer->deleteLater();
        kqCheckForTempFileRecreate(path);
    });
    m_rechecks.insert(path, timer);
    timer->start();
}

void ExternalEditing::cancelRecheck(const QString &path)
{
    if (QPointer<QTimer> timer = m_rechecks.take(path))
        delete timer.data();
}

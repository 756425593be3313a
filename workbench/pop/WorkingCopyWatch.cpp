#include "WorkingCopyWatch.h"

#include "FileWatcher.h"

#include <QFileInfo>
#include <QTimer>

namespace {

constexpr FileWatcher::Changes kWatchedChanges = FileWatcher::Changes(
    FileWatcher::Deleted | FileWatcher::Written | FileWatcher::AttributesChanged);

} // namespace

WorkingCopyWatch::WorkingCopyWatch(QObject *parent) : QObject(parent)
{
    // The watcher reports on its own thread; with this object as the context the work is
    // queued to ours, where the paths are kept.
    FileWatcher *watcher = FileWatcher::sharedWatcher();
    connect(watcher, &FileWatcher::fileWritten, this, &WorkingCopyWatch::fileChanged);
    connect(watcher, &FileWatcher::attributesChanged, this, &WorkingCopyWatch::fileChanged);
    connect(watcher, &FileWatcher::fileDeleted, this, &WorkingCopyWatch::fileDeleted);
}

WorkingCopyWatch::~WorkingCopyWatch()
{
    unwatchAll();
}

void WorkingCopyWatch::watch(const QString &path)
{
    if (m_paths.contains(path))
        return;
    // A path the watcher cannot take is still counted as watched; changes simply do not
    // come back for it.
    FileWatcher::sharedWatcher()->addPath(path, kWatchedChanges);
    m_paths.insert(path);
}

void WorkingCopyWatch::unwatch(const QString &path)
{
    if (m_paths.remove(path))
        FileWatcher::sharedWatcher()->removePath(path);
}

void WorkingCopyWatch::unwatchAll()
{
    const QSet<QString> paths = m_paths;
    for (const QString &path : paths)
        unwatch(path);
}

void WorkingCopyWatch::fileChanged(const QString &path)
{
    if (m_paths.contains(path))
        emit workingCopyChanged(path);
}

void WorkingCopyWatch::fileDeleted(const QString &path)
{
    if (!m_paths.contains(path))
        return;
    unwatch(path);
    QTimer::singleShot(kRecreateCheckMilliseconds, this, [this, path] { checkForRecreate(path); });
}

void WorkingCopyWatch::checkForRecreate(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return; // stays unwatched until it is opened again
    if (m_paths.contains(path))
        return; // opened again meanwhile
    FileWatcher::sharedWatcher()->addPath(path, FileWatcher::kDefaultChanges);
    m_paths.insert(path);
    emit workingCopyChanged(path);
}

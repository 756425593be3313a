#include "FileWatcher.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

struct FileWatcher::Private
{
    int inotifyFd = -1;
    QSocketNotifier *notifier = nullptr;
    struct Watch
    {
        QString path;
        FileWatcher::Changes changes;
        bool folder = false;
    };
    QHash<int, Watch> watches; // by watch descriptor
    QHash<QString, int> descriptors; // by path
};

FileWatcher *FileWatcher::sharedWatcher()
{
    // Process-wide and never freed, like the documents that rely on it until the end.
    static FileWatcher *watcher = new FileWatcher;
    return watcher;
}

// The events are read on the thread the watcher lives on (the main thread) when the
// event loop sees the descriptor readable, so its signals never cross threads.
FileWatcher::FileWatcher() : d(std::make_unique<Private>())
{
    d->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (d->inotifyFd < 0)
        return;
    d->notifier = new QSocketNotifier(d->inotifyFd, QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, &FileWatcher::readEvents);
}

FileWatcher::~FileWatcher()
{
    delete d->notifier;
    if (d->inotifyFd >= 0)
        ::close(d->inotifyFd);
}

bool FileWatcher::addPath(const QString &path, Changes changes)
{
    if (d->inotifyFd < 0)
        return false;
    uint32_t mask = IN_DONT_FOLLOW;
    if (changes & Deleted)
        mask |= IN_DELETE_SELF;
    if (changes & Written)
        mask |= IN_MODIFY | IN_CLOSE_WRITE;
    if (changes & AttributesChanged)
        mask |= IN_ATTRIB;
    if (changes & Renamed)
        mask |= IN_MOVE_SELF;
    const int wd = ::inotify_add_watch(d->inotifyFd, QFile::encodeName(path).constData(), mask);
    if (wd < 0)
        return false;
    d->watches.insert(wd, { path, changes, false });
    d->descriptors.insert(path, wd);
    return true;
}

void FileWatcher::removePath(const QString &path)
{
    const auto it = d->descriptors.find(path);
    if (it == d->descriptors.end())
        return;
    const int wd = it.value();
    d->descriptors.erase(it);
    // Another path may name the same file (inotify shares one descriptor per inode).
    const Private::Watch watch = d->watches.value(wd);
    if (watch.path == path) {
        d->watches.remove(wd);
        ::inotify_rm_watch(d->inotifyFd, wd);
    }
}

bool FileWatcher::isWatching(const QString &path) const
{
    return d->descriptors.contains(path);
}

bool FileWatcher::addFolder(const QString &folder)
{
    if (d->inotifyFd < 0)
        return false;
    const int wd = ::inotify_add_watch(d->inotifyFd, QFile::encodeName(folder).constData(),
        IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd < 0)
        return false;
    d->watches.insert(wd, { folder, {}, true });
    d->descriptors.insert(folder, wd);
    return true;
}

void FileWatcher::removeFolder(const QString &folder)
{
    removePath(folder);
}

void FileWatcher::readEvents()
{
    alignas(inotify_event) char buffer[64 * 1024];
    // Everything waiting now; the notifier calls again for what arrives later.
    for (;;) {
        const ssize_t length = ::read(d->inotifyFd, buffer, sizeof buffer);
        if (length <= 0)
            return;
        // One report per path and kind for each batch: an editor's save writes many times.
        QSet<QString> written, attributes, deleted, renamed;
        QStringList created;
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            const auto it = d->watches.constFind(event->wd);
            if (it == d->watches.constEnd())
                continue;
            const Private::Watch watch = it.value();
            if (event->mask & IN_IGNORED) {
                // The kernel dropped the watch (file gone): forget it.
                d->watches.remove(event->wd);
                if (d->descriptors.value(watch.path) == event->wd)
                    d->descriptors.remove(watch.path);
                continue;
            }
            if (watch.folder) {
                if (event->len > 0)
                    created.append(watch.path + QLatin1Char('/') + QFile::decodeName(event->name));
                continue;
            }
            if (event->mask & (IN_MODIFY | IN_CLOSE_WRITE))
                written.insert(watch.path);
            if (event->mask & IN_ATTRIB)
                attributes.insert(watch.path);
            if (event->mask & IN_DELETE_SELF)
                deleted.insert(watch.path);
            if (event->mask & IN_MOVE_SELF)
                renamed.insert(watch.path);
        }
        for (const QString &path : std::as_const(written))
            emit fileWritten(path);
        for (const QString &path : std::as_const(attributes)) {
            // A rename over the file drops its link count: that is the deletion's business.
            if (!deleted.contains(path))
                emit attributesChanged(path);
        }
        for (const QString &path : std::as_const(renamed))
            emit fileRenamed(path);
        for (const QString &path : std::as_const(deleted))
            emit fileDeleted(path);
        for (const QString &path : std::as_const(created))
            emit entryCreated(path);
    }
}

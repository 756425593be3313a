#pragma once

#include <QObject>
#include <QString>

#include <memory>

// The shared file-change watcher (inotify). It watches files for deletion, writing and
// attribute change, and folders for entries appearing in them, and reports each change
// with the path from the event loop of the thread it was made on (the main thread): no
// thread of its own. Receivers connect with themselves as the context, so the work stops
// when they are destroyed.
class FileWatcher : public QObject
{
    Q_OBJECT

public:
    enum Change {
        Deleted = 0x1,
        Written = 0x2,
        AttributesChanged = 0x4,
        Renamed = 0x8,
    };
    Q_DECLARE_FLAGS(Changes, Change)

    static constexpr Changes kDefaultChanges
        = Changes(Deleted | Written | AttributesChanged | Renamed);

    static FileWatcher *sharedWatcher();

    // False when the path could not be watched (missing, no permission, out of watches).
    bool addPath(const QString &path, Changes changes = kDefaultChanges);
    void removePath(const QString &path);
    bool isWatching(const QString &path) const;

    // Reports entryCreated for files created in or moved into the folder.
    bool addFolder(const QString &folder);
    void removeFolder(const QString &folder);

    ~FileWatcher() override;

signals:
    void fileDeleted(const QString &path);
    void fileWritten(const QString &path);
    void attributesChanged(const QString &path);
    void fileRenamed(const QString &path);
    void entryCreated(const QString &path);

private:
    FileWatcher();
    void readEvents();

    struct Private;
    std::unique_ptr<Private> d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FileWatcher::Changes)

#pragma once

#include <QObject>
#include <QSet>
#include <QString>

// The working copies one document has opened in an external application, watched with the
// shared file-change watcher. A write or an attribute change is reported at once; a
// deletion (an editor that saves by replacing the file) is checked again a quarter of a
// second later and reported, and watched again, when the file is back. Everything is
// reported on the thread this object lives on.
class WorkingCopyWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRecreateCheckMilliseconds = 250;

    explicit WorkingCopyWatch(QObject *parent = nullptr);
    // Stops watching every path it still holds.
    ~WorkingCopyWatch() override;

    // Watching a path twice watches it once.
    void watch(const QString &path);
    void unwatch(const QString &path);
    void unwatchAll();
    bool isWatching(const QString &path) const { return m_paths.contains(path); }
    QSet<QString> paths() const { return m_paths; }

signals:
    void workingCopyChanged(const QString &path);

private:
    void fileChanged(const QString &path);
    void fileDeleted(const QString &path);
    void checkForRecreate(const QString &path);

    QSet<QString> m_paths;
};

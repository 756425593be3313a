#pragma once

#include "FileSystem.h"
#include "Result.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QTimer;

// The working copies one plug-in document has opened in other applications, kept under
// the shared file-change watcher so that their saves mark the document edited (the next
// save copies the working copies into the bundle).
//
// Editors save in three ways: in place, by writing a new file and renaming it over the old
// one, or by deleting the file and creating it anew. A deleted or replaced working copy is
// awaited: it is checked again a quarter of a second later and, because some saves take
// longer, its folder is watched too, so that whenever it comes back it is watched again
// and the document is marked edited. A working copy whose watch cannot be set marks the
// document edited at once: its changes would not come back, and closing must not then
// discard it without asking.
//
// Every watcher connection and timer has the document as its context, so none reaches it
// once it is gone; close() ends them all when the document closes.
class ExternalEditing
{
public:
    static constexpr int kRecreateCheckMilliseconds = 250;

    using FileOpener = std::function<Result<void>(const QString &path)>;
    using MarkEdited = std::function<void()>;

    // `kqPaths` is the document's set of watched paths; this keeps it.
    ExternalEditing(QObject *document, QSet<QString> *kqPaths, MarkEdited markEdited);
    // Ends every watch and timer.
    ~ExternalEditing();
    ExternalEditing(const ExternalEditing &) = delete;
    ExternalEditing &operator=(const ExternalEditing &) = delete;

    // How working copies are opened: Workspace::openFile, unless a test puts its own in
    // (an empty function puts the default back).
    static void setFileOpener(FileOpener opener);
    static Result<void> openFile(const QString &path);

    // Watches the working copy, then opens it in the user's application: watched once,
    // however often it is opened. False with *error when nothing could open it.
    Result<void> editFileAtPath(const QString &path);

    // Watched, or awaited after a deletion.
    bool isWatchingPath(const QString &path) const;
    // Deleted or replaced and not back yet.
    bool isAwaitingPath(const QString &path) const;
    QStringList watchedPaths() const; // watched and awaited, sorted

    void startWatchingPath(const QString &path);
    void stopWatchingPath(const QString &path);
    // The watched and awaited paths inside the folder, at any depth.
    QStringList watchedPathsInFolder(const QString &folder) const;
    // Every path inside the folder, at any depth (a deleted command, say).
    void stopWatchingPathsInFolder(const QString &folder);
    // Ends every watch and gives the paths it held, for a read that replaces the working
    // copies: watching them again afterwards sees only the changes made from then on.
    QStringList suspend();
    void resume(const QStringList &paths);
    // The document closes: no report and no timer reaches it any more.
    void close();
    bool isClosed() const { return m_closed; }

    // The watcher's reports, on the main thread.
    void kqDidWriteNotification(const QString &path);
    void kqDidDeleteNotification(const QString &path);
    void kqDidCreateEntryNotification(const QString &path);
    // A quarter of a second after a deletion.
    void kqCheckForTempFileRecreate(const QString &path);

private:
    // A watched file as last seen: which file it is, and its change time and size, which
    // every write and attribute change moves on.
    using FileState = FileSystem::FileStamp;
    static std::optional<FileState> stateOf(const QString &path);
    // The watch on the path is on the file that is there now.
    bool watchHoldsFileAt(const QString &path) const;

    void connectToWatcher();
    void disconnectFromWatcher();
    bool watchFolder(const QString &folder);
    void releaseFolder(const QString &folder);
    bool armFile(const QString &path);
    void rearm(const QString &path);
    void scheduleRecheck(const QString &path);
    void cancelRecheck(const QString &path);
    void forget(const QString &path);
    // No path watched or awaited: a delete of thousands of commands asks of each folder.
    bool watchesNothing() const;

    QObject *m_document;
    QSet<QString> *m_kqPaths;
    MarkEdited m_markEdited;
    QSet<QString> m_awaited;
    QHash<QString, FileState> m_states; // of each watched file, when last seen
    QHash<QString, int> m_folderUses; // watched and awaited paths per folder
    QHash<QString, QPointer<QTimer>> m_rechecks;
    QList<QMetaObject::Connection> m_connections;
    bool m_closed = false;
};

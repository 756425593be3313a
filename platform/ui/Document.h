#pragma once

#include "Result.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class DocumentController;
class QAction;
class QMainWindow;
class QThread;
class QTimer;
class QUndoStack;

// The base of every document: where it lives, its type, whether it holds unsaved changes,
// its windows, and the Save / Save As / Revert / Close commands with their prompts.
//
// A subclass reads in readFromPath and writes in writeBundle (called at a fresh path beside
// the destination, then swapped in safely); it may take over the whole save in writeToPath
// (the save entry) and build its own window in makeWindowControllers.
class Document : public QObject
{
    Q_OBJECT

public:
    enum ChangeType { ChangeDone, ChangeUndone, ChangeRedone, ChangeCleared };
    Q_ENUM(ChangeType)
    enum class SaveOperation { Save, SaveAs, SaveTo };
    Q_ENUM(SaveOperation)

    explicit Document(QObject *parent = nullptr);
    ~Document() override;

    // Empty while the document is untitled.
    QString filePath() const { return m_filePath; }
    void setFilePath(const QString &path);
    QString fileType() const { return m_fileType; }
    void setFileType(const QString &type) { m_fileType = type; }
    bool isUntitled() const { return m_filePath.isEmpty(); }
    // The file's name, or "Untitled", "Untitled 2", ... while untitled.
    QString displayName() const;
    void setUntitledName(const QString &name);

    // The controller that made or adopted the document, else the shared one.
    DocumentController *controller() const;
    void setController(DocumentController *controller);

    // The change count: done and redone changes raise it, undone ones lower it, and a save
    // or a read clears it. Edited means not zero, or the undo stack away from its saved
    // state (also when that state can no longer be reached by undo or redo).
    void updateChangeCount(ChangeType change);
    bool isDocumentEdited() const;
    // The changes counted outside the undo stack.
    int changeCount() const { return m_changeCount; }

    // Documents that want undo make a stack; its commands count as changes, and
    // Edit > Undo/Redo follow it while the document is the current one.
    QUndoStack *undoStack() const { return m_undoStack; }
    QUndoStack *createUndoStack();
    // Edit > Undo and Redo of the current document: a document can end an edit in progress
    // first, or refuse a step that cannot be taken now (after telling why).
    virtual void undo();
    virtual void redo();

    // The read entry: fills the document from the file or bundle at `path`. Also runs on
    // Revert. The default fails.
    virtual Result<void> readFromPath(const QString &path, const QString &type);
    // The save entry, run for every save operation. The new location is recorded only after
    // it returned. The default runs the write step, writeSafely.
    virtual Result<void> writeToPath(const QString &path, const QString &type,
        SaveOperation operation, const QString &originalPath);
    // The write step: writeBundle at a fresh path beside `path`, then swapped in place of
    // what is at `path`. On failure the old file or bundle is untouched.
    Result<void> writeSafely(const QString &path, const QString &type);
    // Writes the whole document at `path`, where nothing exists yet. The default fails.
    virtual Result<void> writeBundle(const QString &path, const QString &type);

    // Runs the save entry; on success (Save, Save As) records path and type, clears the
    // change count and notes the file among the recent ones.
    Result<void> saveToPath(const QString &path, const QString &type, SaveOperation operation);

    // A save whose writing runs on a thread of its own, so that the window stays
    // responsive: `write` runs there and touches nothing of the document; the document
    // hears how it went through backgroundSaveEnded, on this thread; `afterwards` then runs
    // on the save's thread (removing what the save replaced). An empty `write` saves here,
    // through writeToPath.
    struct BackgroundSave
    {
        std::function<Result<void>()> write;
        std::function<void()> afterwards;
    };
    // Takes what a save at `path` writes, or refuses it with the error to show. The
    // default saves here.
    virtual Result<BackgroundSave> prepareBackgroundSave(
        const QString &path, const QString &type, SaveOperation operation);
    virtual void backgroundSaveEnded(const Result<void> &written);
    // True while a save runs on its thread (see isBusy).
    bool isSaving() const { return isBusy() && m_heldIsSave; }
    // True while work of the document runs on a thread of its own: a save, or what an open
    // left to do once the window shows. Meanwhile the document is read-only: its windows
    // take no keys, clicks, wheel turns or drops (they still redraw, move and resize), a
    // Close, Quit, Save or Revert waits for the work to end, and after half a second the
    // window's status bar says what is going on.
    bool isBusy() const { return m_saveThread != nullptr; }
    // The shortcuts of `action` still reach a busy document's windows: Close and Quit,
    // which wait for the work and then go on, rather than being lost.
    static void keepShortcutsWhileBusy(QAction *action);
    // Reads the file again; on success clears the change count and the undo history.
    Result<void> revertToContentsOfPath(const QString &path, const QString &type);

    // The file whose identity tells whether someone else replaced the document on disk
    // (a bundle's property list); the default is the document's own path.
    virtual QString fileStampPath(const QString &path) const;
    // What is on disk now against what was last read or saved: unchanged, changed by
    // someone else, or gone. Always unchanged while untitled.
    enum class DiskState { Unchanged, Changed, Vanished };
    DiskState diskState() const;

    // Builds the document's windows. The default makes a plain, empty main window.
    virtual void makeWindowControllers();
    // Takes the window over: its title follows the document, closing it closes the document,
    // and it goes when the document closes. The first window takes the size and place the
    // last window of the document's type had when it closed.
    void addWindow(QMainWindow *window);
    QList<QMainWindow *> windows() const;
    // The settings key under which a window of the type keeps a part of its state.
    static QString windowStateKey(const QString &fileType, const QString &part);
    // Where sheets appear: the first window, or none.
    QMainWindow *mainWindow() const;
    // Shows the windows, the first one raised and active.
    void showWindows();

    // Asks about unsaved changes (Save / Don't Save / Cancel) when edited, and gives whether
    // the document may close. Saving happens before the answer is given.
    void canClose(std::function<void(bool mayClose)> done);
    // Closes without asking: windows go, the controller forgets the document, and the
    // document is deleted once control returns to the event loop.
    void close();
    bool isClosing() const { return m_closing; }

    // Save that reports how it ended (cancelled panels and failures give false, after the
    // error was shown).
    void saveDocumentWithCompletion(std::function<void(bool saved)> done);
    void saveDocumentAsWithCompletion(std::function<void(bool saved)> done);

public slots:
    // The commands of the File menu.
    virtual void saveDocument();
    void saveDocumentAs();
    void revertDocumentToSaved();
    void closeDocument();

signals:
    void editedChanged(bool edited);
    void displayNameChanged(const QString &name);
    void saved(const QString &path);
    void reverted();
    void windowAdded(QMainWindow *window);
    void undoStackCreated(QUndoStack *stack);
    void aboutToClose();
    void savingChanged(bool saving);
    // isBusy() changed.
    void busyChanged(bool busy);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Runs `work` on a thread of its own with the document held as isBusy says, `status`
    // being the status bar's text; `work` touches nothing of the document. `ended` then
    // runs on this thread with what `work` gave, and `afterwards` on the work's thread.
    // Only while the document is not busy.
    void startHeldWork(std::function<Result<void>()> work, std::function<void()> afterwards,
        const QString &status, std::function<void(const Result<void> &)> ended);
    // Waits here for the held work's thread, then ends the work now (`ended` runs before
    // this returns). Nothing when the document is not busy.
    void finishHeldWork();
    // Waits for the held work's thread without ending the work: for destructors, which
    // must not let the thread outlive what it works on.
    void waitForHeldThread();

private:
    void runSavePanel(SaveOperation operation, std::function<void(bool saved)> done);
    void recordSave(const QString &destination, const QString &type, SaveOperation operation);
    void startBackgroundSave(BackgroundSave save, const QString &path, const QString &type,
        SaveOperation operation, std::function<void(bool saved)> done);
    void endBackgroundSave(const Result<void> &written, const QString &path, const QString &type,
        SaveOperation operation, std::function<void(bool saved)> done);
    void presentSaveFailure(
        const Error &error, const QString &path, std::function<void(bool saved)> done);
    // While the document is busy, runs `again` once the work on its thread ended (unless the
    // document is gone by then) and answers true; otherwise answers false and does nothing.
    bool deferWhileBusy(std::function<void()> again);
    struct HeldRun;
    // By value: the caller's may be the member this clears.
    void endHeldWork(std::shared_ptr<HeldRun> run);
    void finishSave(const QString &path, const QString &type, SaveOperation operation,
        std::function<void(bool saved)> done);
    void updateWindowTitles();
    void editedMayHaveChanged();
    void recordDiskStamp();
    // Before a save over the document's own file: asks when someone else changed or removed
    // it, and calls `proceed` when the save may go on (an answer may also revert, or run
    // Save As instead).
    void confirmSaveOverDisk(std::function<void()> proceed, std::function<void(bool)> done);
    void checkDiskOnActivation();
    // Reads the saved version again; an alert says why when it cannot.
    void revertToSavedShowingFailure();
    void askAboutChangeOnDisk(std::function<void()> saveAnyway, std::function<void(bool)> done);

    // Who the file on disk was when last read or saved: the stamp file and the bundle.
    struct DiskStamp
    {
        bool valid = false;
        quint64 device = 0, inode = 0, folderDevice = 0, folderInode = 0;
        qint64 size = 0, changeSeconds = 0, changeNanoseconds = 0;
        bool operator==(const DiskStamp &) const = default;
    };
    DiskStamp currentDiskStamp() const;

    QString m_filePath;
    QString m_fileType;
    QString m_untitledName;
    int m_changeCount = 0; // the changes made outside the undo stack
    QUndoStack *m_undoStack = nullptr; // child of the document
    bool m_edited = false; // as last reported
    // Top-level windows have no Qt parent; the document deletes them when it closes.
    QList<QPointer<QMainWindow>> m_windows;
    QPointer<DocumentController> m_controller;
    bool m_closing = false;
    bool m_closePromptOpen = false;
    DiskStamp m_diskStamp;
    DiskStamp m_declinedStamp; // a change the user chose to keep out of, not asked again
    QThread *m_saveThread = nullptr; // while a save or other held work runs on it
    bool m_heldIsSave = false;
    std::shared_ptr<HeldRun> m_heldRun;
    QString m_heldStatus;
    int m_changeCountAtSave = 0;
    QObject *m_inputBlock = nullptr; // swallows input to the windows while saving
    QTimer *m_saveProgress = nullptr;
    QList<std::function<void()>> m_afterSave;
    bool m_diskPromptOpen = false;
};

/*
 * Ties one file on disk to its windows, its edited state and its undo stack, and carries out save,
 * revert and close for it. A save settles its path, by the save panel or after a check for changes
 * on disk, and reaches finishSave, which writes either at once through saveToPath or on a thread
 * through startHeldWork; recordSave then updates the document. Alerts and threads answer later
 * through callbacks that hold the document by QPointer. Requests that come during threaded work
 * wait in m_afterSave and run once endHeldWork has made the document idle again.
 */
#include "Document.h"

#include "FileSystem.h"

#include "Alert.h"
#include "DocumentController.h"
#include "LocalizedStrings.h"
#include "SafeSave.h"
#include "Settings.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QUndoStack>

#include <optional>

#include <sys/stat.h>

namespace {

// Completion callbacks are optional: saveDocument passes an empty one, and calling an empty
// std::function would throw.
template<class... Args> void call(const std::function<void(Args...)> &done, Args... args)
{
    if (done)
        done(args...);
}

using FileSystem::cleanAbsolutePath;

// One list serves the whole application, not one document. The entries are QPointers, so an action
// deleted with its window reads as null and is skipped.
QList<QPointer<QAction>> &shortcutsKeptWhileBusy()
{
    static QList<QPointer<QAction>> actions;
    return actions;
}

bool isKeptShortcut(const QEvent *event)
{
    // The type is tested before the cast below, because these three are the events here known to
    // be QKeyEvents.
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress
        && event->type() != QEvent::KeyRelease)
        return false;
    // This holds a single chord, so a shortcut made of several chords in a row does not match and
    // stays blocked.
    const QKeySequence pressed(static_cast<const QKeyEvent *>(event)->keyCombination());
    for (const QPointer<QAction> &action : std::as_const(shortcutsKeptWhileBusy())) {
        if (action && action->shortcuts().contains(pressed))
            return true;
    }
    return false;
}

// Swallows, while a document saves on its thread, every key, click, wheel turn and drop
// aimed at its windows, shortcuts included (by taking their override), so that nothing
// changes what is being written. Redraws, moves and resizes go on, and so do the keys of
// Close and Quit, which wait for the work.
class InputBlock : public QObject
{
public:
    InputBlock(const Document *document, QObject *parent) : QObject(parent), m_document(document)
    {
        // A filter on the application sees events before the widgets do. Deleting this object
        // takes the filter away again, which is how endHeldWork gives input back.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
            break;
        default:
            return false;
        }
        // A dialog is a window of its own, so window() gives no QMainWindow for the widgets in it
        // and their input passes. Alerts can therefore be answered while work is running.
        const auto *widget = qobject_cast<QWidget *>(watched);
        const auto *window = widget ? qobject_cast<QMainWindow *>(widget->window()) : nullptr;
        if (!window || !m_document->windows().contains(const_cast<QMainWindow *>(window))
            || isKeptShortcut(event))
            return false;
        if (event->type() == QEvent::ShortcutOverride)
            event->accept(); // the key goes to the widget, where it is swallowed
        else
            event->ignore();
        return true;
    }

private:
    const Document *m_document;
};

// How long a save runs before the window says so.
constexpr int kSaveProgressDelayMs = 500;

} // namespace

Document::Document(QObject *parent) : QObject(parent) { }

void Document::keepShortcutsWhileBusy(QAction *action)
{
    if (action && !shortcutsKeptWhileBusy().contains(action))
        shortcutsKeptWhileBusy().append(action);
}

Document::~Document()
{
    // The save's thread touches nothing of the document, but must not outlive its object.
    waitForHeldThread();
    // close() empties the list after handing its windows to deleteLater, so this loop matters for
    // a document destroyed without going through close().
    for (const QPointer<QMainWindow> &window : std::as_const(m_windows))
        delete window.data();
}

void Document::setFilePath(const QString &path)
{
    // Paths are cleaned on the way in so that the comparisons with m_filePath elsewhere can be
    // plain string comparisons.
    const QString cleaned = path.isEmpty() ? QString() : cleanAbsolutePath(path);
    if (cleaned == m_filePath)
        return;
    const QString oldName = displayName();
    m_filePath = cleaned;
    // The old stamp describes the old path; kept, it would make the new file look changed.
    recordDiskStamp();
    if (displayName() != oldName)
        emit displayNameChanged(displayName());
    updateWindowTitles();
}

QString Document::displayName() const
{
    if (!m_filePath.isEmpty())
        return QFileInfo(m_filePath).fileName();
    if (!m_untitledName.isEmpty())
        return m_untitledName;
    return TWBLocalizedString(QStringLiteral("Untitled"));
}

void Document::setUntitledName(const QString &name)
{
    // The name is kept even while the document has a path, but is announced just when it is the
    // one on display.
    m_untitledName = name;
    if (isUntitled()) {
        emit displayNameChanged(displayName());
        updateWindowTitles();
    }
}

DocumentController *Document::controller() const
{
    return m_controller ? m_controller.data() : DocumentController::sharedController();
}

void Document::setController(DocumentController *controller)
{
    m_controller = controller;
}

void Document::updateChangeCount(ChangeType change)
{
    // The count is the distance from the last save and may go negative. Undoing one change right
    // after a save gives -1, which is not 0 and so counts as edited.
    switch (change) {
    case ChangeDone:
    case ChangeRedone:
        ++m_changeCount;
        break;
    case ChangeUndone:
        --m_changeCount;
        break;
    case ChangeCleared:
        m_changeCount = 0;
        if (m_undoStack)
            m_undoStack->setClean();
        break;
    }
    editedMayHaveChanged();
}

bool Document::isDocumentEdited() const
{
    // There are two independent sources of edits, changes counted by hand and the undo stack. Both
    // must be at their saved state for the document to be clean, which is why ChangeCleared resets
    // both.
    return m_changeCount != 0 || (m_undoStack && !m_undoStack->isClean());
}

void Document::editedMayHaveChanged()
{
    // m_edited remembers what was last announced, so going from one change to two emits nothing,
    // while going from none to one does. The titles are updated first, so listeners find them
    // current.
    const bool edited = isDocumentEdited();
    if (edited == m_edited)
        return;
    m_edited = edited;
    updateWindowTitles();
    emit editedChanged(edited);
}

void Document::undo()
{
    if (m_undoStack)
        m_undoStack->undo();
}

void Document::redo()
{
    if (m_undoStack)
        m_undoStack->redo();
}

QUndoStack *Document::createUndoStack()
{
    if (!m_undoStack) {
        // Made on first request; until then undo() and redo() do nothing and the change count
        // alone decides whether the document is edited.
        m_undoStack = new QUndoStack(this);
        // The stack's clean state is the saved state: undoing past a save is an edit, and so
        // is a new command after that, which makes the saved state unreachable.
        connect(m_undoStack, &QUndoStack::cleanChanged, this, &Document::editedMayHaveChanged);
        emit undoStackCreated(m_undoStack);
    }
    return m_undoStack;
}

Result<void> Document::readFromPath(const QString &path, const QString &type)
{
    Q_UNUSED(type)
    return Error(QStringLiteral("TWBDocumentErrorDomain"), 1, {},
        TWBLocalizedFormat(QStringLiteral("“%1” cannot be read."), QFileInfo(path).fileName()))
        .withFilePath(path);
}

// The default ignores the operation and the original path. saveToPath passes the path held before
// the save, so a writer that needs the previous file can still find it during Save As.
Result<void> Document::writeToPath(
    const QString &path, const QString &type, SaveOperation operation, const QString &originalPath)
{
    Q_UNUSED(operation)
    Q_UNUSED(originalPath)
    return writeSafely(path, type);
}

Result<void> Document::writeSafely(const QString &path, const QString &type)
{
    // The contents are written to the path SafeSave hands to the callback, not to `path` directly,
    // so writeBundle must write where it is told and not look up the document's own location.
    return SafeSave::writeSafely(
        path, [this, &type](const QString &freshPath) { return writeBundle(freshPath, type); });
}

Result<void> Document::writeBundle(const QString &path, const QString &type)
{
    // With this default a save ends in an error that travels back through writeSafely and
    // writeToPath to saveToPath, which then records nothing.
    Q_UNUSED(path)
    Q_UNUSED(type)
    return Error(QStringLiteral("TWBDocumentErrorDomain"), 1, {},
        TWBLocalizedString(QStringLiteral("This kind of document cannot be "
                                          "written.")));
}

// Writes on the calling thread and updates the document after success alone, so a failed save
// leaves its path, type and edited state as they were.
Result<void> Document::saveToPath(const QString &path, const QString &type, SaveOperation operation)
{
    const QString destination = cleanAbsolutePath(path);
    // The location is recorded only now: the save entry still sees the previous one.
    if (Result<void> written = writeToPath(destination, type, operation, m_filePath); !written)
        return written;
    recordSave(destination, type, operation);
    return {};
}

void Document::recordSave(const QString &destination, const QString &type, SaveOperation operation)
{
    // SaveTo writes a copy: the document keeps its own path, type and unsaved changes. The copy
    // still goes into the recent documents below.
    if (operation != SaveOperation::SaveTo) {
        m_fileType = type;
        setFilePath(destination);
        // setFilePath returns early when the path is unchanged, as in a plain Save. Without this
        // second call the document's own write would then be taken for a change by another
        // application.
        recordDiskStamp();
        updateChangeCount(ChangeCleared);
    }
    if (DocumentController *documents = controller()) {
        documents->noteNewRecentDocument(destination);
        documents->setLastDirectory(QFileInfo(destination).absolutePath());
    }
    emit saved(destination);
}

Result<Document::BackgroundSave> Document::prepareBackgroundSave(
    const QString &, const QString &, SaveOperation)
{
    // An empty result has no `write` function, which tells finishSave to save on the calling
    // thread instead.
    return BackgroundSave();
}

void Document::backgroundSaveEnded(const Result<void> &) { }

// Returns true when the request was queued, and the caller must then return at once; `again`
// normally calls the same method with the same arguments. The QPointer drops the request if the
// document is gone by then.
bool Document::deferWhileBusy(std::function<void()> again)
{
    if (!isBusy())
        return false;
    QPointer<Document> self(this);
    m_afterSave.append([self, again = std::move(again)] {
        if (self)
            again();
    });
    return true;
}

// Shared by the document and the work's thread, so it outlives whichever lets go first. Its
// address also identifies the run, which lets endHeldWork tell a late end of an old run from the
// current one.
struct Document::HeldRun
{
    std::optional<Result<void>> result; // set on the work's thread before it posts the end
    std::function<void(const Result<void> &)> ended;
};

// Runs `work` on a new thread while input to the document's windows is blocked. `ended` is called
// back on the document's thread with the result, whereas `afterwards` runs on the work's thread,
// so neither `work` nor `afterwards` may touch widgets.
void Document::startHeldWork(std::function<Result<void>()> work, std::function<void()> afterwards,
    const QString &status, std::function<void(const Result<void> &)> ended)
{
    auto run = std::make_shared<HeldRun>();
    run->ended = std::move(ended);
    m_heldRun = run;
    m_heldStatus = status;
    m_inputBlock = new InputBlock(this, this);
    // The timer is made once and used again for later runs. Its handler reads m_heldStatus when it
    // fires, so it shows the text of the current run.
    if (!m_saveProgress) {
        m_saveProgress = new QTimer(this);
        m_saveProgress->setSingleShot(true);
        m_saveProgress->setInterval(kSaveProgressDelayMs);
        connect(m_saveProgress, &QTimer::timeout, this, [this] {
            for (QMainWindow *window : windows()) {
                window->statusBar()->showMessage(m_heldStatus);
                window->setCursor(Qt::BusyCursor);
            }
        });
    }
    m_saveProgress->start();
    QPointer<Document> self(this);
    m_saveThread
        = QThread::create([self, run, work = std::move(work), afterwards = std::move(afterwards)] {
              // The result is stored before the end is posted, so endHeldWork finds it set.
              // `afterwards` comes after the post, so the document can go on without waiting for
              // that last part.
              run->result = work();
              // The document waits for this thread while it is being destroyed, so it is there.
              if (QObject *document = self.data())
                  QMetaObject::invokeMethod(
                      document,
                      [self, run] {
                          if (self)
                              self->endHeldWork(run);
                      },
                      Qt::QueuedConnection);
              if (afterwards)
                  afterwards();
          });
    // The end is posted from inside the thread's function, before `finished` is emitted. In the
    // normal course endHeldWork has therefore dropped m_saveThread before the thread object is
    // deleted.
    connect(m_saveThread, &QThread::finished, m_saveThread, &QObject::deleteLater);
    emit busyChanged(true);
    m_saveThread->start();
}

void Document::finishHeldWork()
{
    if (!m_saveThread)
        return;
    // Blocks the caller until the thread is through, `afterwards` included, then ends the run
    // directly instead of waiting for the event loop to deliver its posted end.
    m_saveThread->wait();
    endHeldWork(m_heldRun);
}

void Document::waitForHeldThread()
{
    if (m_saveThread)
        m_saveThread->wait();
}

void Document::endHeldWork(std::shared_ptr<HeldRun> run)
{
    // Already ended here by finishHeldWork when its posted end comes.
    if (!run || run != m_heldRun)
        return;
    // The state is reset before the callbacks below, so they find the document idle and may start
    // new work.
    m_heldRun.reset();
    m_saveThread = nullptr;
    m_heldIsSave = false;
    delete std::exchange(m_inputBlock, nullptr);
    // A timer still active means that nothing was shown yet: work that takes 200 ms ends before
    // the 500 ms delay and leaves no flicker. Otherwise the message and the busy cursor are up and
    // have to be taken back.
    if (m_saveProgress->isActive()) {
        m_saveProgress->stop();
    } else {
        for (QMainWindow *window : windows()) {
            window->statusBar()->clearMessage();
            window->unsetCursor();
        }
    }
    // The outcome is recorded before the waiting requests run, so a Close queued during a save
    // sees the edited state that the save left.
    if (run->ended)
        run->ended(run->result.value_or(Result<void>()));
    emit busyChanged(false);
    // The list is emptied before it is run. If the first request starts another save, the later
    // ones find the document busy and queue themselves again in the new list, in the same order.
    const QList<std::function<void()>> waiting = std::exchange(m_afterSave, {});
    for (const std::function<void()> &action : waiting)
        action();
}

void Document::startBackgroundSave(BackgroundSave save, const QString &path, const QString &type,
    SaveOperation operation, std::function<void(bool saved)> done)
{
    // Taken before the thread starts, so endBackgroundSave can tell which counted changes came
    // after the contents were handed over.
    m_changeCountAtSave = m_changeCount;
    QPointer<Document> self(this);
    startHeldWork(std::move(save.write), std::move(save.afterwards),
        TWBLocalizedFormat(QStringLiteral("Saving “%1”…"), displayName()),
        [self, path, type, operation, done](const Result<void> &written) {
            if (self)
                self->endBackgroundSave(written, path, type, operation, done);
        });
    m_heldIsSave = true;
    emit savingChanged(true);
}

void Document::endBackgroundSave(const Result<void> &written, const QString &path,
    const QString &type, SaveOperation operation, std::function<void(bool saved)> done)
{
    // A change counted while the save ran (a watched file saved by its editor) may have
    // come too late for it: the document stays edited.
    const int changedMeanwhile = m_changeCount - m_changeCountAtSave;
    // Called for failures too, so whatever prepareBackgroundSave set up can be taken down either
    // way.
    backgroundSaveEnded(written);
    if (written) {
        recordSave(cleanAbsolutePath(path), type, operation);
        if (changedMeanwhile > 0 && operation != SaveOperation::SaveTo) {
            m_changeCount = changedMeanwhile;
            editedMayHaveChanged();
        }
    }
    emit savingChanged(false);
    if (written)
        call(done, true);
    else
        presentSaveFailure(written.error(), path, done);
}

Result<void> Document::revertToContentsOfPath(const QString &path, const QString &type)
{
    // If reading fails, the undo stack, the stamp and the edited state stay untouched.
    if (Result<void> read = readFromPath(path, type); !read)
        return read;
    // The stamp describes the document's own file; contents read from another path say nothing
    // about it.
    if (cleanAbsolutePath(path) == m_filePath)
        recordDiskStamp();
    // The commands on the stack were made against the old contents and could not be undone on the
    // new ones.
    if (m_undoStack)
        m_undoStack->clear();
    updateChangeCount(ChangeCleared);
    emit reverted();
    return {};
}

// The path whose stamp stands for the contents. For a plain file that is the file itself; for a
// bundle it can be a file inside, since rewriting that one need not touch the folder.
QString Document::fileStampPath(const QString &path) const
{
    return path;
}

Document::DiskStamp Document::currentDiskStamp() const
{
    DiskStamp stamp;
    if (m_filePath.isEmpty())
        return stamp;
    struct stat folder;
    // Despite the name `folder`, this is the document's own path, be it a file or a bundle.
    // Failing here leaves the stamp invalid, which diskState reads as vanished.
    if (::stat(QFile::encodeName(m_filePath).constData(), &folder) != 0)
        return stamp;
    stamp.valid = true;
    stamp.folderDevice = folder.st_dev;
    stamp.folderInode = folder.st_ino;
    // A stamp file that is missing inside a bundle that is there reads as all zeros: a
    // change, not a vanished document.
    struct stat file;
    if (::stat(QFile::encodeName(fileStampPath(m_filePath)).constData(), &file) == 0) {
        stamp.device = file.st_dev;
        stamp.inode = file.st_ino;
        stamp.size = file.st_size;
        // The change time also moves when a program sets the modification time back after writing,
        // so such a write is still noticed.
        stamp.changeSeconds = file.st_ctim.tv_sec;
        stamp.changeNanoseconds = file.st_ctim.tv_nsec;
    }
    return stamp;
}

void Document::recordDiskStamp()
{
    m_diskStamp = currentDiskStamp();
    // An earlier Cancel applied to a version on disk that is no longer the one compared against.
    m_declinedStamp = {};
}

Document::DiskState Document::diskState() const
{
    // Without a valid stamp there is nothing to compare with, so a document whose file was absent
    // when stamped is not reported as vanished.
    if (isUntitled() || !m_diskStamp.valid)
        return DiskState::Unchanged;
    const DiskStamp now = currentDiskStamp();
    if (!now.valid)
        return DiskState::Vanished;
    return now == m_diskStamp ? DiskState::Unchanged : DiskState::Changed;
}

// Calls `proceed` when the save may go ahead. It does not call `done` in that case: `proceed` has
// to carry it on, as saveDocumentWithCompletion does by passing it to finishSave.
void Document::confirmSaveOverDisk(std::function<void()> proceed, std::function<void(bool)> done)
{
    switch (diskState()) {
    case DiskState::Unchanged:
        proceed();
        return;
    case DiskState::Changed:
        askAboutChangeOnDisk(std::move(proceed), std::move(done));
        return;
    case DiskState::Vanished:
        break;
    }
    QMessageBox *box = Alert::make(mainWindow(), QMessageBox::Warning,
        TWBLocalizedFormat(
            QStringLiteral("“%1” is no longer where it was opened from."), displayName()),
        TWBLocalizedString(QStringLiteral("It was moved or deleted by another application. Save "
                                          "puts the document back in its place; Save As lets "
                                          "you choose another.")));
    box->setObjectName(QStringLiteral("documentVanishedAlert"));
    // SaveAll is borrowed as a third button and relabelled Save As…; nothing here saves several
    // documents.
    box->setStandardButtons(QMessageBox::Save | QMessageBox::SaveAll | QMessageBox::Cancel);
    box->button(QMessageBox::Save)->setText(TWBLocalizedString(QStringLiteral("Save")));
    box->button(QMessageBox::SaveAll)->setText(TWBLocalizedString(QStringLiteral("Save As…")));
    box->button(QMessageBox::Cancel)->setText(TWBLocalizedString(QStringLiteral("Cancel")));
    box->setDefaultButton(QMessageBox::Save);
    box->setEscapeButton(QMessageBox::Cancel);
    // Keeps checkDiskOnActivation from asking a second question when the window is activated while
    // this one is open.
    m_diskPromptOpen = true;
    QPointer<Document> self(this);
    Alert::open(box,
        [self, proceed = std::move(proceed), done = std::move(done)](
            QMessageBox::StandardButton button) {
            if (!self)
                return;
            self->m_diskPromptOpen = false;
            if (button == QMessageBox::Save)
                proceed();
            else if (button == QMessageBox::SaveAll)
                self->runSavePanel(SaveOperation::SaveAs, done);
            else
                call(done, false);
        });
}

void Document::askAboutChangeOnDisk(
    std::function<void()> saveAnyway, std::function<void(bool)> done)
{
    QMessageBox *box = Alert::make(mainWindow(), QMessageBox::Warning,
        TWBLocalizedFormat(
            QStringLiteral("“%1” was changed by another application."), displayName()),
        TWBLocalizedString(QStringLiteral("Save Anyway replaces that version with this one; "
                                          "Revert drops the changes made here and reads it.")));
    box->setObjectName(QStringLiteral("changedOnDiskAlert"));
    box->setStandardButtons(QMessageBox::Save | QMessageBox::Reset | QMessageBox::Cancel);
    box->button(QMessageBox::Save)->setText(TWBLocalizedString(QStringLiteral("Save Anyway")));
    box->button(QMessageBox::Reset)->setText(TWBLocalizedString(QStringLiteral("Revert")));
    box->button(QMessageBox::Cancel)->setText(TWBLocalizedString(QStringLiteral("Cancel")));
    // The style's icons for these roles say nothing about what the buttons do here.
    for (QAbstractButton *button : box->buttons())
        button->setIcon(QIcon());
    // Return and Escape both cancel, so a stray key neither replaces the other version nor drops
    // the changes made here.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);
    m_diskPromptOpen = true;
    // Taken when the question opens, not when it is answered. If the file changes again meanwhile,
    // the declined stamp no longer matches and the next activation asks about the newer version.
    const DiskStamp asked = currentDiskStamp();
    QPointer<Document> self(this);
    Alert::open(box,
        [self, asked, saveAnyway = std::move(saveAnyway), done = std::move(done)](
            QMessageBox::StandardButton button) {
            if (!self)
                return;
            self->m_diskPromptOpen = false;
            if (button == QMessageBox::Save) {
                saveAnyway();
                return;
            }
            if (button == QMessageBox::Reset) {
                self->revertToSavedShowingFailure();
            } else {
                // Both stay as they are; the next save asks again, a return to the window
                // does not.
                self->m_declinedStamp = asked;
            }
            // Reached for Revert as well as Cancel: neither saved anything, so a close waiting on
            // `done` does not go ahead.
            call(done, false);
        });
}

void Document::checkDiskOnActivation()
{
    // A save running on its thread changes the file on disk before the document knows.
    if (isBusy() || m_closing || m_diskPromptOpen || m_closePromptOpen
        || QApplication::activeModalWidget())
        return;
    // A vanished file is not asked about here; that question waits until the next save, in
    // confirmSaveOverDisk.
    if (diskState() != DiskState::Changed || currentDiskStamp() == m_declinedStamp)
        return;
    QPointer<Document> self(this);
    askAboutChangeOnDisk(
        [self] {
            if (self)
                self->finishSave(self->m_filePath, self->m_fileType, SaveOperation::Save, {});
        },
        {});
}

void Document::makeWindowControllers()
{
    auto *window = new QMainWindow;
    // The size is set before addWindow, which may replace it with the remembered geometry.
    window->resize(640, 480);
    addWindow(window);
}

QString Document::windowStateKey(const QString &fileType, const QString &part)
{
    // For a type named Text the geometry is kept under WindowState/Text/Geometry.
    return QStringLiteral("WindowState/%1/%2").arg(fileType, part);
}

void Document::addWindow(QMainWindow *window)
{
    if (!window || m_windows.contains(window))
        return;
    // The next window of a kind opens as the last one of that kind was left, moved aside
    // from one still open in that place.
    if (m_windows.isEmpty()) {
        const QByteArray geometry
            = Settings::value(windowStateKey(m_fileType, QStringLiteral("Geometry"))).toByteArray();
        if (!geometry.isEmpty() && window->restoreGeometry(geometry) && controller()) {
            for (Document *other : controller()->documents()) {
                QMainWindow *open = other != this ? other->mainWindow() : nullptr;
                if (open && open->isVisible()
                    && open->geometry().topLeft() == window->geometry().topLeft())
                    window->move(window->pos() + QPoint(22, 22));
            }
        }
    }
    window->setAttribute(Qt::WA_DeleteOnClose, false); // the document decides when it goes
    // The filter is how the document learns of a window's activation and of attempts to close it;
    // see eventFilter.
    window->installEventFilter(this);
    m_windows.append(window);
    updateWindowTitles();
    emit windowAdded(window);
}

QList<QMainWindow *> Document::windows() const
{
    QList<QMainWindow *> result;
    for (const QPointer<QMainWindow> &window : m_windows) {
        if (window)
            result.append(window.data());
    }
    return result;
}

QMainWindow *Document::mainWindow() const
{
    // Null when the document has no window left, so callers that use the window itself have to
    // check.
    return windows().value(0, nullptr);
}

void Document::showWindows()
{
    const QList<QMainWindow *> all = windows();
    for (QMainWindow *window : all)
        window->show();
    if (QMainWindow *first = all.value(0, nullptr)) {
        first->raise();
        first->activateWindow();
    }
}

void Document::updateWindowTitles()
{
    // "[*]" is where Qt shows the edited marker; a literal one in the name is doubled.
    QString name = displayName();
    // A document named a[*]b gets the title text a[*][*]b, followed by the real marker. The title
    // goes in before setWindowModified, which needs the marker there to show the state.
    name.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
    const QString title = name + QStringLiteral("[*] — ") + DocumentController::applicationName();
    for (QMainWindow *window : windows()) {
        window->setWindowTitle(title);
        window->setWindowModified(isDocumentEdited());
    }
}

bool Document::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && !m_closing) {
        // Looked at once the activation is over, so the question comes over the window.
        QTimer::singleShot(0, this, &Document::checkDiskOnActivation);
    }
    // While m_closing is false the window's close is refused and turned into closeDocument.
    // close() sets the flag first, so its own window->close() calls pass through here instead of
    // starting over.
    if (event->type() == QEvent::Close && !m_closing) {
        const auto *window = qobject_cast<QMainWindow *>(watched);
        if (window && m_windows.contains(window)) {
            // Closing a window is the Close command: it may ask first.
            event->ignore();
            closeDocument();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Answers through `done`, at once for a clean document and otherwise after the user has chosen. It
// closes nothing itself.
void Document::canClose(std::function<void(bool mayClose)> done)
{
    if (deferWhileBusy([this, done] { canClose(done); }))
        return;
    if (!isDocumentEdited()) {
        call(done, true);
        return;
    }
    if (m_closePromptOpen) {
        call(done, false); // the question is already on screen
        return;
    }
    // The question belongs to the main window, which might be hidden or behind others.
    showWindows();
    QMessageBox *box = Alert::make(mainWindow(), QMessageBox::Warning,
        TWBLocalizedFormat(QStringLiteral("Do you want to save the changes made to the document "
                                          "“%1”?"),
            displayName()),
        TWBLocalizedString(QStringLiteral("Your changes will be lost if you don't save them.")));
    box->setObjectName(QStringLiteral("unsavedChangesAlert"));
    box->setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box->button(QMessageBox::Save)
        ->setText(
            TWBLocalizedString(isUntitled() ? QStringLiteral("Save…") : QStringLiteral("Save")));
    box->button(QMessageBox::Discard)->setText(TWBLocalizedString(QStringLiteral("Don't Save")));
    box->button(QMessageBox::Cancel)->setText(TWBLocalizedString(QStringLiteral("Cancel")));
    box->setDefaultButton(QMessageBox::Save);
    box->setEscapeButton(QMessageBox::Cancel);
    m_closePromptOpen = true;
    QPointer<Document> self(this);
    Alert::open(box, [self, done = std::move(done)](QMessageBox::StandardButton button) {
        if (!self)
            return;
        self->m_closePromptOpen = false;
        if (button == QMessageBox::Save)
            self->saveDocumentWithCompletion(done);
        else
            call(done, button == QMessageBox::Discard);
    });
}

// Closes without asking, so unsaved changes are lost unless canClose was consulted first, as
// closeDocument does.
void Document::close()
{
    if (m_closing)
        return;
    if (deferWhileBusy([this] { close(); }))
        return;
    // Set before the windows are closed, both to let eventFilter pass their close events and to
    // make a second call return at once.
    m_closing = true;
    // The geometry has to be read while the window is still open. A hidden window does not
    // overwrite the place remembered for this type.
    if (QMainWindow *window = mainWindow(); window && window->isVisible())
        Settings::setValue(
            windowStateKey(m_fileType, QStringLiteral("Geometry")), window->saveGeometry());
    emit aboutToClose();
    for (QMainWindow *window : windows()) {
        window->close();
        window->deleteLater();
    }
    m_windows.clear();
    if (DocumentController *documents = controller())
        documents->removeDocument(this);
    // Deletion waits for the event loop, because close() can be running inside one of the
    // document's own callbacks, such as a request from m_afterSave.
    deleteLater();
}

void Document::closeDocument()
{
    QPointer<Document> self(this);
    canClose([self](bool mayClose) {
        if (self && mayClose)
            self->close();
    });
}

void Document::saveDocument()
{
    saveDocumentWithCompletion({});
}

void Document::saveDocumentAs()
{
    saveDocumentAsWithCompletion({});
}

void Document::saveDocumentWithCompletion(std::function<void(bool saved)> done)
{
    if (deferWhileBusy([this, done] { saveDocumentWithCompletion(done); }))
        return;
    DocumentController *documents = controller();
    const std::optional<DocumentType> type
        = documents ? documents->documentType(m_fileType) : std::nullopt;
    // A document read from a type it cannot be written as is saved elsewhere, as one of its
    // writable types, never over what it was read from.
    if (isUntitled() || !type || !type->isWritable) {
        runSavePanel(SaveOperation::Save, std::move(done));
        return;
    }
    // Someone else's version on disk is never replaced without asking.
    QPointer<Document> self(this);
    confirmSaveOverDisk(
        [self, done] {
            // The path and type are read when the answer comes, not when the question opens.
            if (self)
                self->finishSave(self->m_filePath, self->m_fileType, SaveOperation::Save, done);
        },
        done);
}

void Document::saveDocumentAsWithCompletion(std::function<void(bool saved)> done)
{
    runSavePanel(SaveOperation::SaveAs, std::move(done));
}

void Document::runSavePanel(SaveOperation operation, std::function<void(bool saved)> done)
{
    // Without a controller the list of types stays empty and the method returns below, so the
    // later uses of `documents` need no check of their own.
    DocumentController *documents = controller();
    const QList<DocumentType> types
        = documents ? documents->writableTypesForDocument(this) : QList<DocumentType>();
    if (types.isEmpty()) {
        Error error(QStringLiteral("TWBDocumentErrorDomain"), 1, {},
            TWBLocalizedString(QStringLiteral("No file format can hold this kind of "
                                              "document.")));
        Alert::presentError(error, mainWindow(),
            TWBLocalizedFormat(QStringLiteral("The document “%1” could not be "
                                              "saved."),
                displayName()),
            [done] { call(done, false); });
        return;
    }

    FilePanelRequest request;
    request.mode = FilePanelRequest::Save;
    request.window = mainWindow();
    request.title = TWBLocalizedString(
        operation == SaveOperation::SaveAs ? QStringLiteral("Save As") : QStringLiteral("Save"));
    request.directory
        = isUntitled() ? documents->lastDirectory() : QFileInfo(m_filePath).absolutePath();
    const QFileInfo name(displayName());
    // A known extension is left off the suggestion, as the format chosen may differ: a.b.txt
    // becomes a.b if its type is recognised. If not, the whole name stays, so a dot in a title is
    // not mistaken for an extension.
    request.suggestedName = documents->typeForContentsOfPath(name.fileName()).isEmpty()
        ? name.fileName()
        : name.completeBaseName();
    request.types = types;

    QPointer<Document> self(this);
    documents->runFilePanel(request, [self, operation, types, done](const QStringList &paths) {
        if (!self)
            return;
        if (paths.isEmpty()) {
            call(done, false);
            return;
        }
        const QString path = cleanAbsolutePath(paths.constFirst());
        // The extension decides the type. If it matches none of the writable types, or there is
        // none, the first type in the list is used and the path is kept as chosen.
        QString typeName = types.constFirst().name;
        for (const DocumentType &type : types) {
            if (type.hasExtension(QFileInfo(path).suffix())) {
                typeName = type.name;
                break;
            }
        }
        Document *other = self->controller()->documentForPath(path);
        // Choosing the document's own file again is allowed and goes on to finishSave.
        if (other && other != self) {
            // Replacing an open document's file would pull it out from under that document.
            Error error(QStringLiteral("TWBDocumentErrorDomain"), 1, {},
                TWBLocalizedString(QStringLiteral("It is open in another window. Close "
                                                  "it there or choose another name.")));
            Alert::presentError(error, self->mainWindow(),
                TWBLocalizedFormat(QStringLiteral("The document could not be "
                                                  "saved as “%1”."),
                    QFileInfo(path).fileName()),
                [done] { call(done, false); });
            return;
        }
        self->finishSave(path, typeName, operation, done);
    });
}

void Document::finishSave(const QString &path, const QString &type, SaveOperation operation,
    std::function<void(bool saved)> done)
{
    // Checked again although saveDocumentWithCompletion did so, because alerts and panels answer
    // later and work may have begun in between. Save As has no earlier check.
    if (deferWhileBusy(
            [this, path, type, operation, done] { finishSave(path, type, operation, done); }))
        return;
    // There are three outcomes: an error ends the save, a `write` function sends it to a thread,
    // and an empty result means that saveToPath does it here before this method returns.
    Result<BackgroundSave> prepared
        = prepareBackgroundSave(cleanAbsolutePath(path), type, operation);
    if (!prepared) {
        presentSaveFailure(prepared.error(), path, done);
        return;
    }
    if (prepared->write) {
        startBackgroundSave(std::move(prepared).value(), path, type, operation, std::move(done));
        return;
    }
    const Result<void> outcome = saveToPath(path, type, operation);
    if (outcome) {
        call(done, true);
        return;
    }
    presentSaveFailure(outcome.error(), path, done);
}

void Document::presentSaveFailure(
    const Error &error, const QString &path, std::function<void(bool saved)> done)
{
    // The wording names the target when it is not the document's own file. Passing both names to
    // one arg() call fills them in together, so a %2 inside the document's name is left alone.
    const QString text = path == m_filePath
        ? TWBLocalizedFormat(QStringLiteral("The document “%1” could not be saved."), displayName())
        : TWBLocalizedString(QStringLiteral("The document “%1” could not be saved as “%2”."))
              .arg(displayName(), QFileInfo(path).fileName());
    // The caller hears of the failure once the user has seen it.
    Alert::presentError(error, mainWindow(), text, [done] { call(done, false); });
}

void Document::revertDocumentToSaved()
{
    if (deferWhileBusy([this] { revertDocumentToSaved(); }))
        return;
    if (isUntitled())
        return;
    // Asks even if the document has no edits, since the file itself may have changed.
    QMessageBox *box = Alert::make(mainWindow(), QMessageBox::Warning,
        TWBLocalizedFormat(QStringLiteral("Do you want to revert to the most recently saved "
                                          "version of the document “%1”?"),
            displayName()),
        TWBLocalizedString(QStringLiteral("Your current changes will be lost.")));
    box->setObjectName(QStringLiteral("revertAlert"));
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
    box->button(QMessageBox::Yes)->setText(TWBLocalizedString(QStringLiteral("Revert")));
    box->button(QMessageBox::Cancel)->setText(TWBLocalizedString(QStringLiteral("Cancel")));
    // The style's icon for Yes is a check mark, which says nothing about reverting.
    box->button(QMessageBox::Yes)->setIcon(QIcon());
    box->button(QMessageBox::Cancel)->setIcon(QIcon());
    box->setDefaultButton(QMessageBox::Yes);
    box->setEscapeButton(QMessageBox::Cancel);
    QPointer<Document> self(this);
    Alert::open(box, [self](QMessageBox::StandardButton button) {
        if (!self || button != QMessageBox::Yes)
            return;
        self->revertToSavedShowingFailure();
    });
}

// Shared by the Revert button of the changed-on-disk alert and by revertDocumentToSaved. Both have
// asked the user by then, so it reads the file at once.
void Document::revertToSavedShowingFailure()
{
    const Result<void> reverted = revertToContentsOfPath(m_filePath, m_fileType);
    if (!reverted)
        Alert::presentError(reverted.error(), mainWindow(),
            TWBLocalizedFormat(
                QStringLiteral("The document “%1” could not be reverted."), displayName()));
}

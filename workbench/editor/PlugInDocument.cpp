#include "PlugInDocument.h"

#include "FileSystem.h"

#include "Alert.h"
#include "CommandTreeController.h"
#include "CommandTreeModel.h"
#include "ExternalEditing.h"
#include "LocalizedStrings.h"
#include "PlugInDocumentModel.h"
#include "PlugInDocumentToolbar.h"
#include "PlugInDocumentWindow.h"
#include "ShortcutChecker.h"
#include "TWBCommandFiles.h"
#include "TWBCommandTree.h"
#include "TWBDocumentTypes.h"
#include "TWBError.h"
#include "TaviScriptPlugInKeys.h"
#include "VLKeyEquivalentFieldEditor.h"
#include "VelmoCore.h"
#include "Workspace.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSemaphore>
#include <QSet>
#include <QTimer>
#include <QUndoStack>

#include <mutex>

Q_LOGGING_CATEGORY(lcEditor, "twb.editor")

namespace {

void appendCommandFolders(
    const QList<PlistDictionaryRef> &records, const QString &working, QStringList &folders)
{
    for (const PlistDictionaryRef &record : records) {
        if (!record)
            continue;
        const QString folder
            = TWBCommandFolderPathIn(working, record->string(TaviScriptPlugInKeyUUID));
        if (!folder.isEmpty())
            folders.append(folder);
        if (TWBIsSubmenu(record)) {
            QList<PlistDictionaryRef> children;
            if (const PlistArrayRef list = record->value(TaviScriptPlugInKeyChildren).toArray())
                for (const PlistValue &child : std::as_const(*list))
                    children.append(child.toDictionary());
            appendCommandFolders(children, working, folders);
        }
    }
}

// The working-folder folders of commands, also inside submenus. The working folder is
// looked up once: a delete of thousands of commands asks for all of theirs.
QStringList commandFoldersOf(const QList<PlistDictionaryRef> &records)
{
    QStringList folders;
    appendCommandFolders(records, vl_chewableItemsFolderCreate(true), folders);
    return folders;
}

// The watches of commands that left the tree end with them.
void stopWatchingCommands(ExternalEditing *editing, const QList<PlistDictionaryRef> &records)
{
    for (const QString &folder : commandFoldersOf(records))
        editing->stopWatchingPathsInFolder(folder);
}

using FileSystem::cleanAbsolutePath;

} // namespace

PlugInDocument::PlugInDocument(QObject *parent)
    : Document(parent), m_model(std::make_unique<PlugInDocumentModel>(this)),
      m_commandTreeModel(std::make_unique<CommandTreeModel>(m_model->commands()))
{
    setFileType(TWBTaviPlugInType);
    // Reads and shortcut checks change the records behind the tree's back.
    connect(m_model.get(), &PlugInDocumentModel::commandTreeChanged, m_commandTreeModel.get(),
        &CommandTreeModel::reload);
    m_commandTreeModel->setConflictDescriber(
        [this](const PlistDictionaryRef &command) { return shortcutConflictDescription(command); });
    // The tree's own edits (rename, shortcut, drops) are steps like the window's.
    createUndoStack();
    connect(m_commandTreeModel.get(), &CommandTreeModel::commandsAboutToBeEdited, this, [this] {
        // A drop may copy or take another document's commands.
        waitForAllWorkingCopies();
        if (!m_treeBeforeEdit)
            m_treeBeforeEdit = captureCommandTree();
    });
    connect(m_commandTreeModel.get(), &CommandTreeModel::commandsEdited, this,
        [this](const QString &name) {
            if (!m_treeBeforeEdit) {
                markEdited();
                return;
            }
            const CommandTreeState before = *std::exchange(m_treeBeforeEdit, std::nullopt);
            const QList<PlistDictionaryRef> created = std::exchange(m_treeEditCreated, {});
            pushCommandTreeStep(name, before, { {}, commandFolders(created), {} });
        });
    connect(m_commandTreeModel.get(), &CommandTreeModel::recordsCreated, this,
        [this](const QList<PlistDictionaryRef> &records) { m_treeEditCreated += records; });
    // One shortcut edited: only the commands sharing its old or new shortcut are checked
    // again and redrawn; any other change checks and redraws the whole tree.
    connect(m_commandTreeModel.get(), &CommandTreeModel::shortcutEdited, this,
        [this](const PlistDictionaryRef &record, const QString &previous) {
            if (!isUntitled())
                m_model->setFilePath(filePath());
            m_model->recheckShortcutEdit(record, previous);
            m_shortcutEditChecked = true;
        });
    connect(m_commandTreeModel.get(), &CommandTreeModel::shortcutsChanged, this, [this] {
        if (!std::exchange(m_shortcutEditChecked, false))
            validateShortcutsAndReload();
    });
    connect(m_model.get(), &PlugInDocumentModel::shortcutFlagsChanged, m_commandTreeModel.get(),
        &CommandTreeModel::refreshRecords);
    const auto forget = [this] { m_model->forgetShortcutIndex(); };
    connect(m_commandTreeModel.get(), &CommandTreeModel::rowsInserted, this, forget);
    connect(m_commandTreeModel.get(), &CommandTreeModel::rowsRemoved, this, forget);
    connect(m_commandTreeModel.get(), &CommandTreeModel::rowsMoved, this, forget);
    connect(m_commandTreeModel.get(), &CommandTreeModel::recordsMovedOut, this,
        &PlugInDocument::commandsMovedOut);
    connect(m_commandTreeModel.get(), &CommandTreeModel::recordsMovedIn, this,
        &PlugInDocument::linkMoveFrom);
    connect(this, &Document::saved, this, [this] { m_model->setFilePath(filePath()); });
    m_externalEditing
        = std::make_unique<ExternalEditing>(this, &m_model->kqPaths(), [this] { markEdited(); });
    connect(this, &PlugInDocument::commandsRemoved, this,
        [this](const QList<PlistDictionaryRef> &records) {
            stopWatchingCommands(m_externalEditing.get(), records);
        });
    // From closing on, no watcher report or recheck reaches the document.
    connect(this, &Document::aboutToClose, this, [this] { m_externalEditing->close(); });
}

struct PlugInDocument::KeptStaging
{
    // Taken by the save's thread and, once the document goes, by the removal thread.
    std::mutex mutex;
    SafeSave::Leftover leftover;
};

PlugInDocument::~PlugInDocument()
{
    // The copies' thread writes into the working folder the model cleans up below.
    letCopiesStart();
    waitForHeldThread();
    if (m_keptStaging) {
        FileSystem::removeLater([kept = std::move(m_keptStaging)] {
            const std::lock_guard lock(kept->mutex);
            kept->leftover.remove();
        });
    }
    if (m_copiesFailed)
        m_model->commands()->clear();
    // The window's views hold the tree model; they go first.
    delete m_window.data();
    // Before the model removes the working copies, so their deletion reaches no one.
    m_externalEditing->close();
}

void PlugInDocument::commandsMovedOut(const QList<PlistDictionaryRef> &records)
{
    // The files being edited elsewhere go on being watched by the document that now holds
    // the commands, so the editor's later saves mark it and its next save writes them.
    QStringList watched;
    for (const QString &folder : commandFolders(records))
        watched.append(m_externalEditing->watchedPathsInFolder(folder));
    emit commandsRemoved(records);
    if (watched.isEmpty() || records.isEmpty())
        return;
    for (PlugInDocument *receiver : openDocuments()) {
        if (receiver != this && receiver->commandTreeModel()->containsRecord(records.first())) {
            receiver->m_externalEditing->resume(watched);
            return;
        }
    }
}

PlugInDocument *PlugInDocument::ofModel(const PlugInDocumentModel *model)
{
    return model ? qobject_cast<PlugInDocument *>(model->parent()) : nullptr;
}

QList<PlugInDocument *> PlugInDocument::openDocuments()
{
    QList<PlugInDocument *> documents;
    for (const PlugInDocumentModel *model : PlugInDocumentModel::openDocuments()) {
        if (PlugInDocument *document = ofModel(model))
            documents.append(document);
    }
    return documents;
}

DocumentType PlugInDocument::documentType()
{
    DocumentType type;
    type.name = TWBTaviPlugInType;
    type.displayName = TWBLocalizedString(QStringLiteral("Tavi Plug-in"));
    type.extensions = { TaviPlugInExtension };
    type.isPackage = true;
    type.isWritable = true;
    type.setDocumentClass<PlugInDocument>();
    return type;
}

PlistArrayRef PlugInDocument::commands() const
{
    return m_model->commands();
}

PlugInDocumentWindow *PlugInDocument::documentWindow() const
{
    return m_window.data();
}

bool PlugInDocument::isEditingCommand() const
{
    return !m_window || m_window->isEditingCommand();
}

Result<void> PlugInDocument::readFromPath(const QString &path, const QString &type)
{
    // The read replaces the working copies: their watches are lifted meanwhile, so the
    // replacement does not count as an external edit, and set again on what is there then
    // (an editor that still has a file open saves into it).
    waitForWorkingCopies();
    const QStringList watched = m_externalEditing->suspend();
    // The open leaves the copies for after its window shows, and so does a revert of a
    // tree that holds no commands (every one deleted): it has no working copies to keep.
    Result<void> read;
    std::optional<PlugInWorkingCopies> copies;
    const bool reverting = !isUntitled();
    if ((!reverting || m_model->commands()->isEmpty()) && !isBusy()) {
        Result<PlugInWorkingCopies> left = m_model->readLeavingCopies(path, type);
        if (left)
            copies = std::move(left).value();
        else
            read = left.error();
    } else {
        read = m_model->readFromPath(path, type);
    }
    m_externalEditing->resume(watched);
    if (!read) {
        qCWarning(lcEditor).noquote() << "could not read" << path << ":" << read.error().detail();
        return read;
    }
    m_model->setFilePath(cleanAbsolutePath(path));
    didRead();
    if (copies && !copies->isEmpty())
        makeWorkingCopies(*copies, path, reverting);
    return read;
}

void PlugInDocument::makeWorkingCopies(
    const PlugInWorkingCopies &copies, const QString &path, bool reverting)
{
    auto job = std::make_shared<PlugInWorkingCopies>(copies);
    // The copies start on the turn after the open, once its window has been shown: the
    // cores are the window's until then. Whatever waits for them lets them start first.
    auto go = std::make_shared<QSemaphore>();
    m_copiesGo = go;
    QTimer::singleShot(0, this, &PlugInDocument::letCopiesStart);
    m_makingCopies = true;
    QPointer<PlugInDocument> self(this);
    startHeldWork(
        [job, go] {
            go->acquire();
            return job->run();
        },
        {},
        TWBLocalizedFormat(
            reverting ? QStringLiteral("Reverting “%1”…") : QStringLiteral("Opening “%1”…"),
            QFileInfo(path).fileName()),
        [self, reverting](const Result<void> &copied) {
            if (!self)
                return;
            self->m_makingCopies = false;
            if (!copied)
                self->workingCopiesFailed(copied.error(), reverting);
        });
}

void PlugInDocument::workingCopiesFailed(const Error &error, bool reverting)
{
    qCWarning(lcEditor).noquote() << "could not make the working copies of" << filePath() << ":"
                                  << error.detail();
    m_copiesFailed = true;
    // Told and closed on a turn of its own: the wait may have come from inside a view's
    // signal. Nothing was edited meanwhile, since the document took no input.
    QTimer::singleShot(0, this, [this, error, reverting] {
        m_model->commands()->clear();
        m_model->forgetShortcutIndex();
        m_commandTreeModel->reload();
        m_copiesFailed = false;
        QPointer<PlugInDocument> self(this);
        Alert::presentError(error, mainWindow(),
            TWBLocalizedFormat(reverting
                    ? QStringLiteral("The document “%1” could not be reverted.")
                    : QStringLiteral("The document “%1” could not be opened."),
                displayName()),
            [self] {
                if (self)
                    self->close();
            });
    });
}

void PlugInDocument::letCopiesStart()
{
    if (const std::shared_ptr<QSemaphore> go = std::exchange(m_copiesGo, nullptr))
        go->release();
}

void PlugInDocument::waitForWorkingCopies()
{
    if (!m_makingCopies)
        return;
    letCopiesStart();
    finishHeldWork();
}

void PlugInDocument::waitForAllWorkingCopies()
{
    for (PlugInDocument *document : openDocuments())
        document->waitForWorkingCopies();
}

Result<void> PlugInDocument::readCommandsFrom(
    const QString &path, const std::function<Result<void>(const PlistArrayRef &)> &maker)
{
    const QStringList watched = m_externalEditing->suspend();
    Result<void> read = m_model->readCommandsFrom(path, maker);
    m_externalEditing->resume(watched);
    if (!read) {
        qCWarning(lcEditor).noquote() << "could not import" << path << ":" << read.error().detail();
        return read;
    }
    didRead();
    return read;
}

void PlugInDocument::addImportedCommands(const PlistArrayRef &records)
{
    waitForWorkingCopies();
    QList<PlistDictionaryRef> added;
    for (const PlistValue &item : *records) {
        if (const PlistDictionaryRef record = item.toDictionary())
            added.append(record);
    }
    if (added.isEmpty())
        return;
    const CommandTreeState before = captureCommandTree();
    m_commandTreeModel->insertRecords(nullptr, -1, added);
    if (m_window)
        m_window->expandSubmenus();
    validateShortcutsAndReload();
    // Undone, the new commands' folders go aside with them; redone, they come back.
    pushCommandTreeStep(TWBLocalizedString(QStringLiteral("Import Commands")), before,
        { {}, commandFolders(added), {} });
}

void PlugInDocument::didRead()
{
    // Every read starts a new editing cycle: the first identity edit after it counts.
    m_model->setIdentityHasBeenEdited(false);
    m_commandTreeModel->reload();
    if (m_window) {
        m_window->expandSubmenus();
        m_window->fillIdentityFields();
        m_window->updateWindowIcon();
    }
}

Result<void> PlugInDocument::writeToPath(
    const QString &path, const QString &, SaveOperation, const QString &)
{
    waitForWorkingCopies();
    // The notification after a save names the location as the document layer knows it.
    m_model->setFilePath(filePath());
    Result<void> written = m_model->writeToPath(path);
    if (!written)
        qCWarning(lcEditor).noquote()
            << "could not save" << path << ":" << written.error().detail();
    return written;
}

Result<Document::BackgroundSave> PlugInDocument::prepareBackgroundSave(
    const QString &path, const QString &, SaveOperation operation)
{
    // The notification after a save names the location as the document layer knows it.
    m_model->setFilePath(filePath());
    Result<PlugInSave> prepared = m_model->prepareSave(path);
    if (!prepared)
        return prepared.error();
    auto save = std::make_shared<PlugInSave>(std::move(prepared).value());
    m_runningSave = save;
    if (operation == SaveOperation::SaveTo) {
        // A copy saved elsewhere is not saved again: what it replaced goes at once.
        auto leftover = std::make_shared<SafeSave::Leftover>();
        return BackgroundSave { [save, leftover] { return save->run(leftover.get()); },
            [leftover] { leftover->remove(); } };
    }
    // The next save of the bundle builds on the version this one replaces; a save
    // elsewhere (Save As) leaves the folder kept for the old place to go.
    if (!m_keptStaging)
        m_keptStaging = std::make_shared<KeptStaging>();
    const std::shared_ptr<KeptStaging> kept = m_keptStaging;
    return BackgroundSave { [save, kept] {
                               const std::lock_guard lock(kept->mutex);
                               return save->run(&kept->leftover);
                           },
        [kept] {
            const std::lock_guard lock(kept->mutex);
            kept->leftover.trim();
        } };
}

void PlugInDocument::backgroundSaveEnded(const Result<void> &written)
{
    const std::shared_ptr<PlugInSave> save = std::exchange(m_runningSave, nullptr);
    if (!written)
        qCWarning(lcEditor).noquote()
            << "could not save" << (save ? save->destination() : QString()) << ":"
            << written.error().detail();
    if (save)
        m_model->finishSave(*save, written.ok());
}

Result<void> PlugInDocument::writeBundle(const QString &path, const QString &)
{
    waitForWorkingCopies();
    Result<void> written = m_model->writeBundle(path);
    if (!written)
        qCWarning(lcEditor).noquote()
            << "could not write" << path << ":" << written.error().detail();
    return written;
}

QString PlugInDocument::fileStampPath(const QString &path) const
{
    return path + QStringLiteral("/Contents/Info.plist");
}

void PlugInDocument::makeWindowControllers()
{
    if (m_window)
        return;
    auto *window = new PlugInDocumentWindow(this);
    m_window = window;
    connect(window->commandTree(), &CommandTreeController::commandsDeleted, this,
        &PlugInDocument::commandsRemoved);
    addWindow(window);
}

void PlugInDocument::saveDocument()
{
    if (!requiredIdentityFieldsComplete()) {
        showRequiredFieldsErrorSheet();
        return;
    }
    Document::saveDocument();
}

bool PlugInDocument::requiredIdentityFieldsComplete() const
{
    return m_model->requiredIdentityFieldsComplete();
}

void PlugInDocument::showRequiredFieldsErrorSheet()
{
    QMessageBox *box = Alert::make(mainWindow(), QMessageBox::Warning,
        TWBLocalizedString(QStringLiteral("RequiredIdentityInfoErrorMsg")));
    box->setObjectName(QStringLiteral("requiredIdentityAlert"));
    box->setStandardButtons(QMessageBox::Ok);
    box->button(QMessageBox::Ok)->setText(TWBLocalizedString(QStringLiteral("OK")));
    box->button(QMessageBox::Ok)->setIcon(QIcon());
    Alert::open(box);
    if (m_window)
        m_window->showIdentityTab();
}

void PlugInDocument::markEdited()
{
    updateChangeCount(ChangeDone);
}

namespace {

PlugInUndoStep *lastStep(QUndoStack *stack)
{
    return dynamic_cast<PlugInUndoStep *>(
        const_cast<QUndoCommand *>(stack->command(stack->index() - 1)));
}

PlugInDocument *documentWithStack(const QUndoStack *stack)
{
    for (PlugInDocument *document : PlugInDocument::openDocuments()) {
        if (stack && document->undoStack() == stack)
            return document;
    }
    return nullptr;
}

} // namespace

void PlugInDocument::linkMoveFrom(CommandTreeModel *source)
{
    for (PlugInDocument *from : PlugInDocument::openDocuments()) {
        if (from != this && from->commandTreeModel() == source) {
            PlugInUndoStep::linkMove(lastStep(from->undoStack()), from->undoStack(),
                from->displayName(), lastStep(undoStack()), undoStack(), displayName());
            return;
        }
    }
}

void PlugInDocument::endShortcutCapture()
{
    if (!m_window)
        return;
    for (VLKeyEquivalentFieldEditor *field : m_window->findChildren<VLKeyEquivalentFieldEditor *>())
        field->cancel();
}

void PlugInDocument::undo()
{
    waitForWorkingCopies();
    endShortcutCapture();
    if (mayTakeLinkedStep(false))
        undoStack()->undo();
}

void PlugInDocument::redo()
{
    waitForWorkingCopies();
    endShortcutCapture();
    if (mayTakeLinkedStep(true))
        undoStack()->redo();
}

bool PlugInDocument::mayTakeLinkedStep(bool redo)
{
    QUndoStack *stack = undoStack();
    const auto *step = dynamic_cast<const PlugInUndoStep *>(
        stack->command(redo ? stack->index() : stack->index() - 1));
    if (!step)
        return true;
    const PlugInUndoStep::Partner partner = step->partner(redo);
    if (partner == PlugInUndoStep::Partner::Unlinked || partner == PlugInUndoStep::Partner::Ready)
        return true;
    const PlugInDocument *other = documentWithStack(step->partnerStack());
    const QString otherName = other ? other->displayName() : step->partnerName();
    QString text;
    QString detail;
    if (partner == PlugInUndoStep::Partner::Behind) {
        text = redo ? tr("The move cannot be redone yet.") : tr("The move cannot be undone yet.");
        detail = redo ? tr("“%1” took part in it and has undone steps made before it. Redo "
                           "those in “%1” first.")
                            .arg(otherName)
                      : tr("“%1” holds the moved commands and was edited after the move. Undo "
                           "those edits in “%1” first.")
                            .arg(otherName);
    } else {
        // The other side can never follow again; the steps beyond this one depend on it.
        text = redo ? tr("The move can no longer be redone.")
                    : tr("The move can no longer be undone.");
        if (redo) {
            detail = tr("“%1”, the other window of the move, was closed, read its file again "
                        "or was edited since the move was undone. The steps to redo after it "
                        "are dropped too.")
                         .arg(otherName);
            // A push drops everything still to be redone; the empty step pushed for it goes
            // again on its undo, being obsolete.
            auto *drop = new QUndoCommand;
            stack->push(drop);
            drop->setObsolete(true);
            stack->undo();
        } else {
            detail = tr("“%1”, which holds the moved commands, was closed or read its file "
                        "again. This window's earlier steps are dropped too, since each of "
                        "them had the commands here.")
                         .arg(otherName);
            const bool edited = !stack->isClean();
            stack->clear();
            if (edited)
                markEdited();
        }
    }
    QMessageBox *box = Alert::make(mainWindow(), QMessageBox::Warning, text, detail);
    box->setObjectName(QStringLiteral("linkedMoveAlert"));
    box->setStandardButtons(QMessageBox::Ok);
    Alert::open(box);
    return false;
}

PlugInUndoContext PlugInDocument::undoContext()
{
    PlugInUndoContext context;
    QPointer<PlugInDocument> self(this);
    context.letGo = [self](const QString &path) {
        if (!self)
            return;
        self->m_externalEditing->stopWatchingPath(path);
        self->m_externalEditing->stopWatchingPathsInFolder(path);
    };
    context.moveWatch = [self](const QString &from, const QString &to) {
        if (!self || !self->m_externalEditing->isWatchingPath(from))
            return;
        self->m_externalEditing->stopWatchingPath(from);
        self->m_externalEditing->startWatchingPath(to);
    };
    context.problem = [self](const QString &text, const QString &detail) {
        QMessageBox *box
            = Alert::make(self ? self->mainWindow() : nullptr, QMessageBox::Warning, text, detail);
        box->setObjectName(QStringLiteral("undoProblemAlert"));
        box->setStandardButtons(QMessageBox::Ok);
        Alert::open(box);
    };
    return context;
}

void PlugInDocument::pushUndoStep(const QString &name, std::function<void()> undo,
    std::function<void()> redo, PlugInUndoFiles files)
{
    undoStack()->push(new PlugInUndoStep(
        name, std::move(undo), std::move(redo), std::move(files), undoContext()));
}

CommandTreeState PlugInDocument::captureCommandTree() const
{
    return CommandTreeState::capture(m_model->commands(),
        m_window ? m_window->commandTree()->selectedRecords() : QList<PlistDictionaryRef>());
}

void PlugInDocument::pushCommandTreeStep(
    const QString &name, const CommandTreeState &before, PlugInUndoFiles files)
{
    const CommandTreeState after = captureCommandTree();
    QPointer<PlugInDocument> self(this);
    pushUndoStep(
        name,
        [self, before] {
            if (self)
                self->restoreCommandTree(before);
        },
        [self, after] {
            if (self)
                self->restoreCommandTree(after);
        },
        std::move(files));
}

void PlugInDocument::restoreCommandTree(const CommandTreeState &state)
{
    // Records that leave the tree leave their watches too.
    QSet<const PlistDictionary *> kept;
    for (const PlistDictionaryRef &record : state.records())
        kept.insert(record.get());
    QList<PlistDictionaryRef> leaving;
    for (const PlistDictionaryRef &record :
        CommandTreeState::capture(m_model->commands()).records()) {
        if (!kept.contains(record.get()))
            leaving.append(record);
    }
    state.restore();
    // A move between windows undone or redone: the window now holding them takes the watches.
    if (!leaving.isEmpty())
        commandsMovedOut(leaving);
    m_commandTreeModel->reload();
    validateShortcutsAndReload();
    emit commandTreeRestored(state.selection());
}

QStringList PlugInDocument::commandFolders(const QList<PlistDictionaryRef> &records)
{
    return commandFoldersOf(records);
}

void PlugInDocument::validateShortcutsAndReload()
{
    if (!isUntitled())
        m_model->setFilePath(filePath());
    m_model->validateShortcutsAndReload();
}

QString PlugInDocument::shortcutConflictDescription(const PlistDictionaryRef &command) const
{
    return ShortcutChecker().takenText(command, m_model->commands(), m_model->filePath());
}

void PlugInDocument::setFileOpener(FileOpener opener)
{
    ExternalEditing::setFileOpener(std::move(opener));
}

void PlugInDocument::editFileAtPath(const QString &path)
{
    waitForWorkingCopies();
    if (const Result<void> opened = m_externalEditing->editFileAtPath(path); !opened) {
        Alert::presentError(TWBError(opened.error().localizedDescription()), mainWindow(),
            TWBLocalizedFormat(
                QStringLiteral("“%1” could not be opened."), QFileInfo(path).fileName()));
    }
}

bool PlugInDocument::isWatchingPath(const QString &path) const
{
    return m_externalEditing->isWatchingPath(path);
}

void PlugInDocument::startWatchingPath(const QString &path)
{
    m_externalEditing->startWatchingPath(path);
}

void PlugInDocument::stopWatchingPath(const QString &path)
{
    m_externalEditing->stopWatchingPath(path);
}

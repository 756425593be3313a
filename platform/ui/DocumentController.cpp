/*
 * Holds the application's open documents and runs the commands that make, open, track and quit
 * them. A registered type's factory makes a document, which is filled or named first and only then
 * passed to addDocument; that takes ownership and ties the document to the undo group and the
 * controller's signals, and removeDocument undoes the ties. Focus changes decide which document is
 * current, and with it which undo stack is active. Quitting asks about edited documents one after
 * another, waits for work still running on threads, then closes what is left. Types have to be
 * registered before a document can be made or opened.
 */
#include "DocumentController.h"

#include "FileSystem.h"

#include "Alert.h"
#include "Document.h"
#include "LocalizedStrings.h"
#include "SafeSave.h"
#include "Settings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QUndoGroup>
#include <QUndoStack>
#include <QWindow>

namespace {

// Set by the first controller constructed and cleared when that one is destroyed; another
// controller made meanwhile does not take its place.
DocumentController *s_sharedController = nullptr;

const QString kRecentDocumentsKey = QStringLiteral("RecentDocuments");
const QString kLastDirectoryKey = QStringLiteral("LastDocumentFolder");
const QString kLastFolderGroup = QStringLiteral("LastFolder/"); // one key per FolderKind
const QString kErrorDomain = QStringLiteral("TWBDocumentErrorDomain");

using FileSystem::cleanAbsolutePath;

// Two spellings of one file (links, "..") are the same document.
QString identityPath(const QString &path)
{
    // canonicalFilePath is empty for a file that does not exist, so a missing file is compared by
    // its cleaned spelling; otherwise any two missing files would count as the same document.
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? cleanAbsolutePath(path) : canonical;
}

// Carries text meant for the user. A null Error means something else in this class: the user has
// been told already and nothing more is to be shown.
Error documentError(const QString &suggestion)
{
    return Error(kErrorDomain, 1, {}, suggestion);
}

} // namespace

DocumentController::DocumentController(QObject *parent)
    : QObject(parent), m_undoGroup(new QUndoGroup(this))
{
    if (!s_sharedController)
        s_sharedController = this;
    // A controller can also be made without an application object; there is then no focus to
    // follow.
    if (qApp) {
        // Window activation with no focus widget shows only as a focus window change.
        connect(qApp, &QGuiApplication::focusWindowChanged, this,
            &DocumentController::updateCurrentDocument);
        // One switch of windows may fire both signals; updateCurrentDocument returns early when
        // the current document stays the same.
        connect(
            qApp, &QApplication::focusChanged, this, &DocumentController::updateCurrentDocument);
    }
}

DocumentController::~DocumentController()
{
    if (s_sharedController == this)
        s_sharedController = nullptr;
    // Documents go before the undo group that knows their stacks.
    for (const QPointer<Document> &document : std::as_const(m_documents))
        delete document.data();
}

DocumentController *DocumentController::sharedController()
{
    return s_sharedController;
}

QString DocumentController::applicationName()
{
    return QGuiApplication::applicationDisplayName();
}

// Replaces a type of the same name in place, so it keeps its position. The order counts:
// typeForContentsOfPath prefers earlier types, and the first one registered becomes the default
// when none is set yet.
void DocumentController::addDocumentType(const DocumentType &type)
{
    for (DocumentType &existing : m_types) {
        if (existing.name == type.name) {
            existing = type;
            return;
        }
    }
    m_types.append(type);
    if (m_defaultType.isEmpty())
        m_defaultType = type.name;
}

// Gives a copy, which stays valid when the type list changes afterwards.
std::optional<DocumentType> DocumentController::documentType(const QString &name) const
{
    for (const DocumentType &type : m_types) {
        if (type.name == name)
            return type;
    }
    return std::nullopt;
}

// Goes by the extension first, then by whether the path is a folder. Say a package type and then a
// plain file type both claim "x": for a file "a.x" the package type is only kept as the fallback
// and the second type is returned. Were the package type alone, it would be returned despite the
// mismatch. Empty when no type has the extension.
QString DocumentController::typeForContentsOfPath(const QString &path) const
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const bool isFolder = info.isDir();
    QString fallback;
    for (const DocumentType &type : m_types) {
        // For a path with nothing on disk there is no kind to compare, so the first type with the
        // extension wins.
        if (!type.hasExtension(suffix))
            continue;
        // Prefer the type whose kind (folder or file) matches what is on disk.
        if (!info.exists() || type.isPackage == isFolder)
            return type.name;
        if (fallback.isEmpty())
            fallback = type.name;
    }
    return fallback;
}

// The types a document can be saved as: its present type first, the others in the order of
// registration. A type without a document class is left out, since nothing tells whether the
// document fits it.
QList<DocumentType> DocumentController::writableTypesForDocument(const Document *document) const
{
    QList<DocumentType> result;
    if (!document)
        return result;
    for (const DocumentType &type : m_types) {
        // inherits also accepts base classes, so a document of a subclass can be written as the
        // types of the classes it derives from.
        if (!type.isWritable || !type.documentClass
            || !document->metaObject()->inherits(type.documentClass))
            continue;
        if (type.name == document->fileType())
            result.prepend(type);
        else
            result.append(type);
    }
    return result;
}

// True only for a folder on disk with the extension of a package type; a plain file of the same
// name, or a missing path, gives false.
bool DocumentController::isPackage(const QString &path) const
{
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    for (const DocumentType &type : m_types) {
        if (type.isPackage && type.hasExtension(info.suffix()))
            return true;
    }
    return false;
}

// An empty type name means the default type. The document is not yet among the open ones: the
// caller owns it until addDocument, and a second one made before that would get the same untitled
// name.
Result<std::unique_ptr<Document>> DocumentController::makeUntitledDocument(const QString &typeName)
{
    const QString name = typeName.isEmpty() ? m_defaultType : typeName;
    const std::optional<DocumentType> type = documentType(name);
    if (!type || !type->makeDocument) {
        return documentError(
            TWBLocalizedFormat(QStringLiteral("Documents of the type “%1” cannot be made."), name));
    }
    std::unique_ptr<Document> document(type->makeDocument());
    document->setController(this);
    document->setFileType(name);

    // The lowest number no open untitled document carries: "Untitled", "Untitled 2", ...
    QStringList taken;
    for (Document *open : documents()) {
        if (open->isUntitled())
            taken << open->displayName();
    }
    const QString base = TWBLocalizedString(QStringLiteral("Untitled"));
    QString untitled = base;
    // With "Untitled" and "Untitled 3" open, the base name is taken and number 2 gives "Untitled
    // 2", which is free. Numbers of closed documents are thus used again.
    for (int number = 2; taken.contains(untitled); ++number)
        untitled = QStringLiteral("%1 %2").arg(base).arg(number);
    document->setUntitledName(untitled);
    return document;
}

// Reads a document without adding it to the open ones. When the read fails, the half-filled
// document is deleted with the local pointer.
Result<std::unique_ptr<Document>> DocumentController::makeDocument(
    const QString &path, const QString &typeName)
{
    const QString absolute = cleanAbsolutePath(path);
    const std::optional<DocumentType> type = documentType(typeName);
    if (!type || !type->makeDocument) {
        return documentError(
            TWBLocalizedString(QStringLiteral("%1 cannot open files of this kind."))
                .arg(applicationName()));
    }
    std::unique_ptr<Document> document(type->makeDocument());
    // Set before the read, so that readFromPath can already reach its controller. The type and
    // path are recorded only after the read succeeded, so a reader must rely on its arguments and
    // not on filePath or fileType.
    document->setController(this);
    const Result<void> read = document->readFromPath(absolute, typeName);
    if (!read) {
        Error readError = read.error();
        // openRecentDocument takes a null error as already shown, so a reader that fails without
        // giving a reason gets a message here; otherwise the failure would pass in silence.
        if (readError.isNull())
            readError = documentError(TWBLocalizedFormat(
                QStringLiteral("“%1” could not be read."), QFileInfo(absolute).fileName()));
        return readError;
    }
    document->setFileType(typeName);
    document->setFilePath(absolute);
    document->updateChangeCount(Document::ChangeCleared); // reading is not an edit
    return document;
}

Result<Document *> DocumentController::openUntitledDocument(const QString &type, bool display)
{
    Result<std::unique_ptr<Document>> made = makeUntitledDocument(type);
    if (!made)
        return made.error();
    // Added before its windows are made, so that the windowAdded connection is in place when they
    // appear.
    Document *document = addDocument(std::move(made).value());
    if (display) {
        document->makeWindowControllers();
        document->showWindows();
    }
    return document;
}

Result<Document *> DocumentController::openDocument(const QString &path, bool display)
{
    if (path.isEmpty()) {
        return documentError(TWBLocalizedString(QStringLiteral("No file was given.")));
    }
    const QString absolute = cleanAbsolutePath(path);
    // A file that is open already is not read again, whatever spelling its path has; its windows
    // come forward instead, and unsaved changes stay.
    if (Document *open = documentForPath(absolute)) {
        if (display)
            open->showWindows();
        return open;
    }
    // A save interrupted last time may have left the previous version aside.
    SafeSave::recoverInterruptedSave(absolute);
    // Looked up only after the recovery, which may have changed what is at this path; QFileInfo
    // keeps what it has read.
    const QFileInfo info(absolute);
    if (!info.exists()) {
        return documentError(
            TWBLocalizedFormat(QStringLiteral("There is no file or folder at “%1”."), absolute));
    }
    const QString type = typeForContentsOfPath(absolute);
    if (type.isEmpty()) {
        return documentError(
            TWBLocalizedString(QStringLiteral("“%1” is not a kind of document %2 can open."))
                .arg(info.fileName(), applicationName()));
    }
    // A type with an open function of its own does the whole opening: makeDocument, addDocument
    // and the window steps below are passed over, and `display` plays no part.
    if (const std::optional<DocumentType> row = documentType(type); row && row->open) {
        // That way has told the user already when it fails: the error stays null.
        Document *document = row->open(absolute);
        if (!document)
            return Error();
        noteNewRecentDocument(absolute);
        setLastDirectory(info.absolutePath());
        return document;
    }
    Result<std::unique_ptr<Document>> made = makeDocument(absolute, type);
    if (!made)
        return made.error();
    Document *document = addDocument(std::move(made).value());
    // Reached only after a successful read, so a failed open changes neither the recent files nor
    // the last folder.
    noteNewRecentDocument(absolute);
    setLastDirectory(info.absolutePath());
    if (display) {
        document->makeWindowControllers();
        document->showWindows();
    }
    return document;
}

// Takes ownership: the controller becomes the QObject parent in place of the unique pointer. Null
// gives null and adds nothing.
Document *DocumentController::addDocument(std::unique_ptr<Document> made)
{
    if (!made)
        return nullptr;
    Document *document = made.release();
    document->setParent(this);
    document->setController(this);
    m_documents.append(document);
    // A stack made during construction or reading joins here; one made later joins through
    // undoStackCreated below.
    if (document->undoStack())
        m_undoGroup->addStack(document->undoStack());
    connect(document, &Document::undoStackCreated, this, [this, document](QUndoStack *stack) {
        m_undoGroup->addStack(stack);
        // The current document has not changed, so updateCurrentDocument would return early and
        // never activate the new stack.
        if (m_currentDocument == document)
            m_undoGroup->setActiveStack(stack);
    });
    connect(document, &Document::windowAdded, this,
        [this, document](QMainWindow *window) { emit documentWindowAdded(document, window); });
    emit documentAdded(document);
    // Windows built before the document was added sent their signal unheard, so they are announced
    // now, after documentAdded, and listeners know the document before its windows.
    for (QMainWindow *window : document->windows())
        emit documentWindowAdded(document, window);
    return document;
}

// Undoes the ties made in addDocument but does not delete the document. A second call for the same
// document does nothing, so documentRemoved is sent once.
void DocumentController::removeDocument(Document *document)
{
    if (!m_documents.removeAll(document))
        return;
    if (document->undoStack())
        m_undoGroup->removeStack(document->undoStack());
    disconnect(document, nullptr, this, nullptr);
    disconnect(document, nullptr, m_undoGroup, nullptr);
    emit documentRemoved(document);
    // Off the list, the document is no longer found through its windows, so the current document
    // and the undo stack are worked out again now rather than at the next focus change.
    updateCurrentDocument();
}

// Leaves out documents that are deleted or closing. The result is a separate list, so a loop over
// it may close documents while m_documents shrinks.
QList<Document *> DocumentController::documents() const
{
    QList<Document *> result;
    for (const QPointer<Document> &document : m_documents) {
        if (document && !document->isClosing())
            result.append(document.data());
    }
    return result;
}

Document *DocumentController::documentForPath(const QString &path) const
{
    if (path.isEmpty())
        return nullptr;
    const QString wanted = identityPath(path);
    for (Document *document : documents()) {
        // Untitled documents have no path to compare. A link to an open file finds that document,
        // since both sides are resolved by identityPath.
        if (!document->isUntitled() && identityPath(document->filePath()) == wanted)
            return document;
    }
    return nullptr;
}

Document *DocumentController::documentOwningWidget(const QWidget *widget) const
{
    // A sheet or a panel belongs to the document of the window it is on.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        for (Document *document : documents()) {
            for (QMainWindow *window : document->windows()) {
                if (window == w)
                    return document;
            }
        }
    }
    return nullptr;
}

Document *DocumentController::currentDocument() const
{
    // An active window that belongs to no document gives null, not the last document; the
    // remembered one serves only while no window is active.
    if (QWidget *active = QApplication::activeWindow())
        return documentOwningWidget(active);
    // No window of ours is active (the application is in the background).
    return m_lastActiveDocument && !m_lastActiveDocument->isClosing() ? m_lastActiveDocument.data()
                                                                      : nullptr;
}

void DocumentController::updateCurrentDocument()
{
    Document *current = currentDocument();
    // Null is not remembered, so a visit to a window without a document does not lose the one to
    // return to.
    if (current)
        m_lastActiveDocument = current;
    if (current == m_currentDocument)
        return;
    m_currentDocument = current;
    // Switched before the signal, so listeners find the undo group already on the new document's
    // stack. Null leaves no stack active.
    m_undoGroup->setActiveStack(current ? current->undoStack() : nullptr);
    emit currentDocumentChanged(current);
}

bool DocumentController::hasEditedDocuments() const
{
    for (Document *document : documents()) {
        if (document->isDocumentEdited())
            return true;
    }
    return false;
}

QStringList DocumentController::recentDocumentPaths() const
{
    return Settings::value(kRecentDocumentsKey).toStringList();
}

// Moves the path to the front without doubling it: noting b in [a, b, c] gives [b, a, c]. Beyond
// the maximum, the oldest entries drop off the end.
void DocumentController::noteNewRecentDocument(const QString &path)
{
    const QString absolute = cleanAbsolutePath(path);
    QStringList paths = recentDocumentPaths();
    paths.removeAll(absolute);
    paths.prepend(absolute);
    while (paths.size() > maximumRecentDocumentCount)
        paths.removeLast();
    Settings::setValue(kRecentDocumentsKey, paths);
    emit recentDocumentsChanged();
}

void DocumentController::clearRecentDocuments()
{
    Settings::remove(kRecentDocumentsKey);
    emit recentDocumentsChanged();
}

void DocumentController::runFilePanel(const FilePanelRequest &asked, FilePanelCompletion done)
{
    FilePanelRequest request = asked;
    // With a folder kind, the folder remembered for it wins and the caller's directory is only the
    // fallback. The wrapped completion stores the folder of the first chosen path, so
    // "/home/u/a.png" stores "/home/u"; a cancelled panel, giving no paths, stores nothing.
    if (!request.folderKind.isEmpty()) {
        request.directory = lastFolder(request.folderKind, request.directory);
        done = [kind = request.folderKind, done = std::move(done)](const QStringList &paths) {
            if (!paths.isEmpty())
                setLastFolder(kind, QFileInfo(paths.constFirst()).absolutePath());
            if (done)
                done(paths);
        };
    }
    // The hook stands in for the real panel and gets the adjusted request and the wrapped
    // completion, so the folder is remembered either way.
    if (m_filePanelHook)
        m_filePanelHook(request, std::move(done));
    else
        ::runFilePanel(request, std::move(done));
}

// `add` runs only when something was chosen; a cancelled panel is not reported.
void DocumentController::runAddFilesPanel(
    QWidget *window, const QString &title, bool choosesFolders, FilePanelCompletion add)
{
    FilePanelRequest request;
    request.mode = FilePanelRequest::Open;
    request.window = window;
    request.title = title;
    // Used only until a folder is remembered for added files, or when that folder is gone.
    request.directory = lastDirectory();
    request.folderKind = FolderKind::AddedFiles;
    request.allowsMultipleSelection = true;
    request.choosesFolders = choosesFolders;
    runFilePanel(request, [add = std::move(add)](const QStringList &paths) {
        if (!paths.isEmpty() && add)
            add(paths);
    });
}

// A remembered folder that has since been removed is passed over. The fallback is returned without
// such a check, and the home folder serves when it is empty.
QString DocumentController::lastFolder(const QString &kind, const QString &fallback)
{
    const QString stored = Settings::stringValue(kLastFolderGroup + kind);
    if (!stored.isEmpty() && QFileInfo(stored).isDir())
        return stored;
    return fallback.isEmpty() ? QDir::homePath() : fallback;
}

void DocumentController::setLastFolder(const QString &kind, const QString &folder)
{
    Settings::setValue(kLastFolderGroup + kind, folder);
}

QString DocumentController::lastDirectory() const
{
    const QString stored = Settings::stringValue(kLastDirectoryKey);
    if (!stored.isEmpty() && QFileInfo(stored).isDir())
        return stored;
    return QDir::homePath();
}

// Tells a remembered folder from the home folder, which lastDirectory gives when there is none.
bool DocumentController::hasLastDirectory() const
{
    const QString stored = Settings::stringValue(kLastDirectoryKey);
    return !stored.isEmpty() && QFileInfo(stored).isDir();
}

void DocumentController::setLastDirectory(const QString &directory)
{
    Settings::setValue(kLastDirectoryKey, directory);
}

void DocumentController::newDocument()
{
    if (const Result<Document *> made = openUntitledDocument({}, true); !made)
        Alert::presentError(made.error(), nullptr,
            TWBLocalizedString(QStringLiteral("A new document could not be "
                                              "made.")));
}

void DocumentController::presentOpenError(const Error &error, const QString &path)
{
    // A presenter that returns true has dealt with the error; false leaves it to the standard
    // alert.
    if (m_openErrorPresenter && m_openErrorPresenter(error, path))
        return;
    Alert::presentError(error, nullptr,
        TWBLocalizedFormat(QStringLiteral("The document “%1” could not be "
                                          "opened."),
            QFileInfo(path).fileName()));
}

void DocumentController::openDocumentWithPanel()
{
    FilePanelRequest request;
    request.mode = FilePanelRequest::Open;
    request.title = TWBLocalizedString(QStringLiteral("Open"));
    request.directory = lastDirectory();
    request.types = m_types;
    request.allowsMultipleSelection = true;
    QPointer<DocumentController> self(this);
    runFilePanel(request, [self](const QStringList &paths) {
        for (const QString &path : paths) {
            // Checked before each path, because the controller may go while the panel is up or
            // while an earlier file opens. A file that fails shows its error and the rest are
            // still tried.
            if (!self)
                return;
            self->openRecentDocument(path);
        }
    });
}

void DocumentController::openRecentDocument(const QString &path)
{
    if (const Result<Document *> opened = openDocument(path, true);
        !opened && !opened.error().isNull())
        presentOpenError(opened.error(), path);
}

void DocumentController::reviewUnsavedDocumentsAndQuit()
{
    // A second Quit while a question is open is ignored, so there is never a second review beside
    // the first.
    if (m_reviewing)
        return;
    // Weak pointers, since a document may be closed and deleted while the alert waits for its
    // answer.
    QList<QPointer<Document>> edited;
    for (Document *document : documents()) {
        if (document->isDocumentEdited())
            edited.append(document);
    }
    // No edited document goes straight on to the quit, and a single one needs no summary, as its
    // own prompt asks about it.
    if (edited.size() < 2) {
        reviewNext(edited);
        return;
    }
    QMessageBox *box = Alert::make(nullptr, QMessageBox::Warning,
        TWBLocalizedString(QStringLiteral("You have %1 documents with unsaved changes. Do you "
                                          "want to review these changes before quitting?"))
            .arg(edited.size()),
        TWBLocalizedString(QStringLiteral("If you don't review your documents, all your changes "
                                          "will be lost.")));
    box->setObjectName(QStringLiteral("quitReviewAlert"));
    box->setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box->button(QMessageBox::Save)->setText(TWBLocalizedString(QStringLiteral("Review Changes…")));
    box->button(QMessageBox::Discard)
        ->setText(TWBLocalizedString(QStringLiteral("Discard Changes")));
    box->button(QMessageBox::Cancel)->setText(TWBLocalizedString(QStringLiteral("Cancel")));
    box->setDefaultButton(QMessageBox::Save);
    box->setEscapeButton(QMessageBox::Cancel);
    m_reviewing = true;
    QPointer<DocumentController> self(this);
    Alert::open(box, [self, edited](QMessageBox::StandardButton button) {
        if (!self)
            return;
        // Cleared before acting on the answer; reviewNext sets it again for its own prompt.
        // Discard closes everything without further questions, and Cancel leaves all as it was.
        self->m_reviewing = false;
        if (button == QMessageBox::Save)
            self->reviewNext(edited);
        else if (button == QMessageBox::Discard)
            self->finishTermination();
    });
}

// Asks about the first document still edited and calls itself from the answer with the rest. With
// [A, B], saving A closes it and then B is asked about; cancelling at B stops the quit, but A
// stays closed.
void DocumentController::reviewNext(QList<QPointer<Document>> remaining)
{
    // Documents deleted or saved since the list was made need no question.
    while (!remaining.isEmpty()
        && (!remaining.constFirst() || !remaining.constFirst()->isDocumentEdited()))
        remaining.removeFirst();
    if (remaining.isEmpty()) {
        finishTermination();
        return;
    }
    const QPointer<Document> document = remaining.takeFirst();
    m_reviewing = true;
    QPointer<DocumentController> self(this);
    document->canClose([self, document, remaining](bool mayClose) {
        if (!self)
            return;
        self->m_reviewing = false;
        if (!mayClose)
            return; // the user cancelled: no quitting
        // The document may be gone by the time the answer comes, hence the weak pointer in the
        // capture.
        if (document)
            document->close();
        self->reviewNext(remaining);
    });
}

void DocumentController::finishTermination()
{
    // A save (or an open's copies) still running on its thread ends first; then the quit
    // goes on.
    for (Document *document : documents()) {
        if (document->isBusy()) {
            // Nothing is closed while a document is busy. When its state changes, the check starts
            // again from the top, since another document may be busy by then; the single-shot
            // connection keeps later changes from starting the quit anew.
            connect(
                document, &Document::busyChanged, this, [this] { finishTermination(); },
                Qt::SingleShotConnection);
            return;
        }
    }
    // close() asks nothing, so unsaved changes must have been settled before this point.
    for (Document *document : documents())
        document->close();
    // Sent once the documents are told to close and before the event loop is asked to end.
    emit terminationApproved();
    QCoreApplication::quit();
}

#pragma once

#include "DocumentType.h"
#include "Error.h"
#include "FilePanel.h"
#include "Result.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class Document;
class QMainWindow;
class QUndoGroup;

// Owns the open documents and knows the document types. One per application, made by it
// before any document; sharedController() finds it from anywhere.
class DocumentController : public QObject
{
    Q_OBJECT

public:
    explicit DocumentController(QObject *parent = nullptr);
    ~DocumentController() override;

    static DocumentController *sharedController();

    // The types table. The first type added is the default until setDefaultType.
    void addDocumentType(const DocumentType &type);
    QList<DocumentType> documentTypes() const { return m_types; }
    std::optional<DocumentType> documentType(const QString &name) const;
    void setDefaultType(const QString &name) { m_defaultType = name; }
    QString defaultType() const { return m_defaultType; }
    // The type a file or folder is opened as, from its extension; empty when none fits.
    QString typeForContentsOfPath(const QString &path) const;
    // The types the document's class can be saved as, its own type first when writable.
    QList<DocumentType> writableTypesForDocument(const Document *document) const;
    // A folder that is a document of a package type.
    bool isPackage(const QString &path) const;

    // A new untitled document of the type (the default type when empty), not yet added.
    Result<std::unique_ptr<Document>> makeUntitledDocument(const QString &type);
    // A new document read from `path` as `type`, not yet added.
    Result<std::unique_ptr<Document>> makeDocument(const QString &path, const QString &type);
    // Makes, adds and (when `display`) shows an untitled document.
    Result<Document *> openUntitledDocument(const QString &type, bool display);
    // Opens the document at `path`, its type found from the extension. A document already
    // open there is brought forward instead. On failure the error says why; for a type with
    // its own way to open, that has told the user already and the error is null.
    Result<Document *> openDocument(const QString &path, bool display);

    Document *addDocument(std::unique_ptr<Document> document);
    // Forgets a document (it stays alive); Document::close calls this.
    void removeDocument(Document *document);
    QList<Document *> documents() const;
    Document *documentForPath(const QString &path) const;
    // The document whose window is active (or holds the active sheet); null when the
    // active window belongs to no document.
    Document *currentDocument() const;
    bool hasEditedDocuments() const;

    // Recent documents, newest first, kept in the settings.
    QStringList recentDocumentPaths() const;
    void noteNewRecentDocument(const QString &path);
    void clearRecentDocuments();
    static constexpr int maximumRecentDocumentCount = 10;

    // File panels go through the hook when one is set (tests, other front ends).
    void setFilePanelHook(FilePanelHook hook) { m_filePanelHook = std::move(hook); }
    // Says why a document did not open in the application's own words: gives true when it
    // presented the failure, false to leave it to the standard alert.
    using OpenErrorPresenter = std::function<bool(const Error &error, const QString &path)>;
    void setOpenErrorPresenter(OpenErrorPresenter presenter)
    {
        m_openErrorPresenter = std::move(presenter);
    }
    void runFilePanel(const FilePanelRequest &request, FilePanelCompletion done);
    // The panel that adds files to a document (support files, resources): several at once,
    // starting where files were last added from, folders too when `choosesFolders`. `add`
    // is called only when something was chosen.
    void runAddFilesPanel(
        QWidget *window, const QString &title, bool choosesFolders, FilePanelCompletion add);
    // Where the next panel starts: the folder of the last file opened or saved.
    QString lastDirectory() const;
    // Whether a folder was remembered (lastDirectory() falls back to home without one).
    bool hasLastDirectory() const;
    void setLastDirectory(const QString &directory);
    // The same for one FolderKind: the folder last chosen from, else `fallback`, else home.
    static QString lastFolder(const QString &kind, const QString &fallback = {});
    static void setLastFolder(const QString &kind, const QString &folder);

    // Edit > Undo/Redo act on the current document's stack through this group.
    QUndoGroup *undoGroup() const { return m_undoGroup; }

    // What a window title ends with: the application's display name.
    static QString applicationName();

public slots:
    // New: an untitled document of the default type, shown; errors in an alert.
    void newDocument();
    // Open…: the open panel, then each chosen path opened and shown; errors in alerts.
    void openDocumentWithPanel();
    // Open Recent: opens and shows, or alerts.
    void openRecentDocument(const QString &path);
    // Quit: reviews unsaved documents (one by one, or all at once when several are edited);
    // when nothing is cancelled, closes every document and quits the application.
    void reviewUnsavedDocumentsAndQuit();

signals:
    void documentAdded(Document *document);
    void documentRemoved(Document *document);
    void currentDocumentChanged(Document *document);
    void recentDocumentsChanged();
    void documentWindowAdded(Document *document, QMainWindow *window);
    // The review before quitting ended with every document closed.
    void terminationApproved();

private:
    void presentOpenError(const Error &error, const QString &path);
    void reviewNext(QList<QPointer<Document>> remaining);
    void finishTermination();
    void updateCurrentDocument();
    Document *documentOwningWidget(const QWidget *widget) const;

    QList<DocumentType> m_types;
    QString m_defaultType;
    // Documents are owned through Qt's parent: the controller is their parent.
    QList<QPointer<Document>> m_documents;
    QPointer<Document> m_currentDocument;
    QPointer<Document> m_lastActiveDocument;
    FilePanelHook m_filePanelHook;
    OpenErrorPresenter m_openErrorPresenter;
    QUndoGroup *m_undoGroup = nullptr;
    bool m_reviewing = false;
};

#pragma once

#include "Document.h"
#include "DocumentType.h"
#include "PlistValue.h"

#include <QPointer>

#include <functional>
#include <memory>

class CommandTreeModel;
class ExternalEditing;
class PlugInDocumentModel;
class PlugInDocumentWindow;

// The plug-in document: the document layer's side of a plug-in (reading, saving, the
// edited state) over its model (the command tree, identity and working copies), with its
// one window. Edits made in the window each count as one change.
class PlugInDocument : public Document
{
    Q_OBJECT

public:
    explicit PlugInDocument(QObject *parent = nullptr);
    ~PlugInDocument() override;

    // The row of the document controller's types table for plug-in bundles.
    static DocumentType documentType();
    // The name of the window layout.
    static QString windowNibName() { return QStringLiteral("PlugInDocument"); }

    PlugInDocumentModel *model() const { return m_model.get(); }
    CommandTreeModel *commandTreeModel() const { return m_commandTreeModel.get(); }
    PlistArrayRef commands() const;
    // Null until makeWindowControllers.
    PlugInDocumentWindow *documentWindow() const;
    // True while the commands tab is shown, and before there is a window.
    bool isEditingCommand() const;

    // Document
    bool readFromPath(const QString &path, const QString &type, Error *error) override;
    bool writeToPath(const QString &path, const QString &type, SaveOperation operation,
        const QString &originalPath, Error *error) override;
    bool writeBundle(const QString &path, const QString &type, Error *error) override;
    void makeWindowControllers() override;
    QString fileStampPath(const QString &path) const override;
    // Save: only with the four identity fields filled in; otherwise a sheet says so and
    // the identity tab comes forward.
    void saveDocument() override;

    bool requiredIdentityFieldsComplete() const;
    void showRequiredFieldsErrorSheet();

    // One change done.
    void markEdited();
    // Recomputes every conflict flag and redraws the tree.
    void validateShortcutsAndReload();
    // Who holds a conflicting command's shortcut, for the badge's tooltip.
    QString shortcutConflictDescription(const PlistDictionaryRef &command) const;

    // Opens a working copy in the user's application and watches it for changes.
    void editFileAtPath(const QString &path);
    // How files are opened; tests put their own in. False with *error when nothing could
    // open the file.
    using FileOpener = std::function<bool(const QString &path, QString *error)>;
    static void setFileOpener(FileOpener opener);

    // The working copies this document has opened in other applications and watches
    // (kept with the model's kqPaths); a deleted one counts while it is awaited back.
    ExternalEditing *externalEditing() const { return m_externalEditing.get(); }
    bool isWatchingPath(const QString &path) const;
    void startWatchingPath(const QString &path);
    void stopWatchingPath(const QString &path);

signals:
    // Records that left the tree: deleted (their folders gone) or moved to another
    // document's tree (their folders now that document's).
    void commandsRemoved(const QList<PlistDictionaryRef> &records);

private:
    void commandsMovedOut(const QList<PlistDictionaryRef> &records);

    std::unique_ptr<PlugInDocumentModel> m_model;
    std::unique_ptr<CommandTreeModel> m_commandTreeModel;
    std::unique_ptr<ExternalEditing> m_externalEditing; // watches the model's kqPaths
    QPointer<PlugInDocumentWindow> m_window;
};

#pragma once

#include "Document.h"
#include "DocumentType.h"
#include "PlistValue.h"
#include "PlugInUndo.h"
#include "Result.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class CommandTreeModel;
class ExternalEditing;
class PlugInDocumentModel;
class PlugInSave;
class PlugInWorkingCopies;
class QSemaphore;
class PlugInDocumentWindow;

// The plug-in document: the document layer's side of a plug-in (reading, saving, the
// edited state) over its model (the command tree, identity and working copies), with its
// one window. Edits made in the window are each one step of the document's undo stack;
// the stack's clean state is the saved state, and changes of watched files count apart.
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
    // The document whose model `model` is; null for a model without one (twb, tests).
    static PlugInDocument *ofModel(const PlugInDocumentModel *model);
    // Every plug-in document alive, from the model's registry of open documents.
    static QList<PlugInDocument *> openDocuments();
    CommandTreeModel *commandTreeModel() const { return m_commandTreeModel.get(); }
    PlistArrayRef commands() const;
    // Null until makeWindowControllers.
    PlugInDocumentWindow *documentWindow() const;
    // True while the commands tab is shown, and before there is a window.
    bool isEditingCommand() const;

    // Document
    Result<void> readFromPath(const QString &path, const QString &type) override;
    // Appends records whose folders are already in the working folder (an import into this
    // plug-in) at the end of the tree, as one undoable step.
    void addImportedCommands(const PlistArrayRef &records);
    // Reads the commands `maker` converts from `path` (TextMate material read through the
    // import): an untitled plug-in, or on failure the document as it was.
    Result<void> readCommandsFrom(
        const QString &path, const std::function<Result<void>(const PlistArrayRef &)> &maker);
    Result<void> writeToPath(const QString &path, const QString &type, SaveOperation operation,
        const QString &originalPath) override;
    Result<void> writeBundle(const QString &path, const QString &type) override;
    // Saves run on a thread of their own, from a copy of the tree and identity taken here.
    Result<BackgroundSave> prepareBackgroundSave(
        const QString &path, const QString &type, SaveOperation operation) override;
    void backgroundSaveEnded(const Result<void> &written) override;
    void makeWindowControllers() override;
    QString fileStampPath(const QString &path) const override;
    // Save: only with the four identity fields filled in; otherwise a sheet says so and
    // the identity tab comes forward.
    void saveDocument() override;
    // An open shortcut capture ends storing nothing first. A move between windows is undone
    // and redone in both at once; when the other window cannot follow, an alert says why and
    // the step stays (or, the other side gone for good, the history across it is dropped).
    void undo() override;
    void redo() override;

    bool requiredIdentityFieldsComplete() const;
    void showRequiredFieldsErrorSheet();

    // An open shows its window before the working copies of its commands are made: they
    // are made on a thread of their own meanwhile, with the document held (see isBusy).
    // Whatever reads or changes a working copy first waits here for them (nothing when
    // they are there). Should they fail, an alert names the folder and the cause and the
    // document closes; its tree holds no command then.
    void waitForWorkingCopies();
    // The same for every open plug-in document: for what reads another one's copies.
    static void waitForAllWorkingCopies();
    bool isMakingWorkingCopies() const { return m_makingCopies; }

    // A change made outside the undo stack: a watched file changed.
    void markEdited();

    // Undo. Records an edit already made as one step, named for Edit > Undo ("Rename" gives
    // "Undo Rename"); `undo` and `redo` run on each later undo and redo, after the step's
    // files moved. The edited state follows the stack.
    void pushUndoStep(const QString &name, std::function<void()> undo, std::function<void()> redo,
        PlugInUndoFiles files = {});
    // A change of the command tree as one step: take the state first, change the records
    // (their lists through commandTreeModel()), then push. Undo and redo put the tree back
    // to either state, select what was selected then and re-check the shortcuts.
    CommandTreeState captureCommandTree() const;
    void pushCommandTreeStep(
        const QString &name, const CommandTreeState &before, PlugInUndoFiles files = {});
    // The folder of each command in `records` (submenus: their commands), for a step's files.
    static QStringList commandFolders(const QList<PlistDictionaryRef> &records);
    // Recomputes every conflict flag and redraws the tree.
    void validateShortcutsAndReload();
    // Who holds a conflicting command's shortcut, for the badge's tooltip.
    QString shortcutConflictDescription(const PlistDictionaryRef &command) const;

    // Opens a working copy in the user's application and watches it for changes.
    void editFileAtPath(const QString &path);
    // How files are opened; tests put their own in. False with *error when nothing could
    // open the file.
    using FileOpener = std::function<Result<void>(const QString &path)>;
    static void setFileOpener(FileOpener opener);

    // The working copies this document has opened in other applications and watches
    // (kept with the model's kqPaths); a deleted one counts while it is awaited back.
    ExternalEditing *externalEditing() const { return m_externalEditing.get(); }
    bool isWatchingPath(const QString &path) const;
    void startWatchingPath(const QString &path);
    void stopWatchingPath(const QString &path);

signals:
    // An undo or redo put the command tree back; `selection` was selected then.
    void commandTreeRestored(const QList<PlistDictionaryRef> &selection);
    // Records that left the tree: deleted (their folders gone) or moved to another
    // document's tree (their folders now that document's).
    void commandsRemoved(const QList<PlistDictionaryRef> &records);

private:
    void didRead();
    // `reverting`: for a revert, not an open (what the status and a failure say).
    void makeWorkingCopies(
        const PlugInWorkingCopies &copies, const QString &path, bool reverting = false);
    void workingCopiesFailed(const Error &error, bool reverting = false);
    void letCopiesStart();
    void commandsMovedOut(const QList<PlistDictionaryRef> &records);
    void restoreCommandTree(const CommandTreeState &state);
    PlugInUndoContext undoContext();
    void linkMoveFrom(CommandTreeModel *source);
    bool mayTakeLinkedStep(bool redo);
    void endShortcutCapture();

    std::unique_ptr<PlugInDocumentModel> m_model;
    std::unique_ptr<CommandTreeModel> m_commandTreeModel;
    std::unique_ptr<ExternalEditing> m_externalEditing; // watches the model's kqPaths
    QPointer<PlugInDocumentWindow> m_window;
    // The tree as it was when the tree model announced an edit of its own.
    std::optional<CommandTreeState> m_treeBeforeEdit;
    QList<PlistDictionaryRef> m_treeEditCreated;
    // The shortcut edit being reported was re-checked on its own already.
    bool m_shortcutEditChecked = false;
    // The save running on its thread.
    std::shared_ptr<PlugInSave> m_runningSave;
    // The staging folder the last save left beside the bundle, kept for the next one while
    // the document is open, and removed on the removal thread once it goes.
    struct KeptStaging;
    std::shared_ptr<KeptStaging> m_keptStaging;
    bool m_makingCopies = false;
    std::shared_ptr<QSemaphore> m_copiesGo; // released when the copies may start
    // The copies failed: the tree names folders that are not this document's.
    bool m_copiesFailed = false;
};

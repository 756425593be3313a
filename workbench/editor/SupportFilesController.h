#pragma once

#include "PlistValue.h"
#include "PlugInUndo.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class ExternalEditing;
class QAction;
class QPushButton;
class SupportFilesModel;
class VLBaseTableView;

// The support-files table of the command inspector: the files in the shown command's
// "Support Files" folder, listed case-insensitively, which the user adds ("Untitled",
// "Untitled 2", ...), renames in place, opens in their applications and moves to the
// Trash after a confirmation shown as a sheet; several at once where several are
// selected. Every operation works on the working copies and re-reads the folder, so the
// table always shows what is there; one that changed something marks the document edited,
// one that could not says why. It owns its label, table and buttons.
class SupportFilesController : public QWidget
{
    Q_OBJECT

public:
    using MarkEdited = std::function<void()>;

    // `editing` moves the watches along with renames and ends them for trashed files.
    SupportFilesController(
        ExternalEditing *editing, MarkEdited markEdited, QWidget *parent = nullptr);
    ~SupportFilesController() override;

    // How a change is recorded: without a recorder it marks the document edited; with one it
    // becomes one undo step, whose undo and redo the table builds (they re-read the folder).
    using RecordStep = std::function<void(const QString &name, std::function<void()> undo,
        std::function<void()> redo, PlugInUndoFiles files)>;
    void setStepRecorder(RecordStep recorder) { m_recordStep = std::move(recorder); }

    VLBaseTableView *resourcesTableView() const { return m_table; }
    // New File: an empty support file.
    QPushButton *addResourceButton() const { return m_addButton; }
    // Add…: copies of files the user chooses.
    QPushButton *addFilesButton() const { return m_addFilesButton; }
    QPushButton *editResourceButton() const { return m_editButton; }

    // working folder / uuid / "Support Files"; empty for a submenu or no command.
    static QString supportFolderPath(const PlistDictionaryRef &command);
    // The files of the folder (links followed, folders and dangling links left out, dot
    // files kept), sorted case-insensitively.
    static QStringList supportFileNames(const QString &folder);

    // The command whose files the table shows; null (or a submenu) shows none, and leaves
    // the table and Add disabled.
    void setCommand(const PlistDictionaryRef &command);
    PlistDictionaryRef command() const { return m_command; }
    SupportFilesModel *model() const { return m_model; }

    // The names the table shows; absent while no command is shown.
    const std::optional<QStringList> &selectedSupportFiles() const;
    void updateSelectedSupportFiles();
    // The table's selected rows, in row order.
    QStringList selectedNames() const;
    void selectNames(const QStringList &names);

    void addResource();
    // Copies the files at `paths` into the shown command's support files, under their own
    // names, and selects them. A link is copied as the file it points to, since the user
    // chose it by that name. Gives, one line each, why a path was not taken (a name the
    // folder already holds, a folder, something that is not a regular file, a failed copy).
    QStringList addFilesFromPaths(const QStringList &paths);
    // Refuses, saying why, a name that is not one path component or is taken, and a move
    // that failed; nothing changes then (the watch stays where the file is).
    Result<void> renameSupportFile(const QString &oldName, const QString &newName);
    // Opens every selected file in its application and watches it.
    void editResource();
    // Asks first, in a sheet, then moves the selected files to the Trash.
    void deleteSelectedSupportFile();
    // The confirmed part: an alert names each file that could not be moved and why; gives
    // their names.
    QStringList moveSupportFilesToTrash(
        const PlistDictionaryRef &command, const QStringList &names);

signals:
    // Add… was pressed: the window asks for the files and hands them to addFilesFromPaths.
    void addFilesRequested();

private:
    void updateEditButton();
    // The table's right-click menu: New File, Add…, Open, Rename, Move to Trash.
    void showContextMenu(const QPoint &position);
    void renameFromTable(const QString &oldName, const QString &newName);
    void showProblem(const QString &text, const QString &informativeText = {});
    // Each entry a file's name and why it could not be moved to the Trash.
    void showTrashFailures(const QList<QPair<QString, QString>> &failures);
    void recordChange(const QString &name, PlugInUndoFiles files, std::function<void()> undo = {},
        std::function<void()> redo = {});

    VLBaseTableView *m_table;
    QPushButton *m_addButton;
    QPushButton *m_addFilesButton;
    QAction *m_newFileAction;
    QAction *m_addFilesAction;
    QAction *m_openAction;
    QAction *m_renameAction;
    QAction *m_trashAction;
    QPushButton *m_editButton;
    ExternalEditing *m_editing;
    MarkEdited m_markEdited;
    RecordStep m_recordStep;
    SupportFilesModel *m_model;
    PlistDictionaryRef m_command;
};

/*
 * Shows the files in a command's support folder as a table and lets the user create, copy in,
 * rename, open and trash them. setCommand picks the record, and its folder on disk is read into
 * the model; after a change it is read anew, which loses the selection, so rows are selected again
 * by name. A change is made on disk first, then the table is refreshed, and then recordChange gets
 * what is needed to undo it. Buttons and context menu actions share their slots. Callbacks that
 * may run after the widget is gone hold it through a QPointer.
 */
#include "SupportFilesController.h"

#include "Alert.h"
#include "ContextMenu.h"
#include "ExternalEditing.h"
#include "FileCopy.h"
#include "FileSystem.h"
#include "LocalizedStrings.h"
#include "SupportFilesModel.h"
#include "TWBCommandFiles.h"
#include "TWBCommandTree.h"
#include "TWBError.h"
#include "TWBUniqueNames.h"
#include "TaviScriptPlugInKeys.h"
#include "VLBaseOutlineView.h"
#include "Workspace.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

using FileSystem::joined;

// A command folder read from a bundle that had none has no "Support Files" either.
bool makeSupportFolder(const QString &folder)
{
    // Whatever already lies at the path decides the answer: a folder is a success, anything else a
    // failure, and nothing is made over it.
    if (const std::optional<struct stat> status = FileSystem::linkStatus(folder))
        return S_ISDIR(status->st_mode);
    return FileSystem::makeFolder(folder, 0755).ok();
}

// False for a null record as well as for a submenu, so this one test guards the methods that work
// on m_command, which can be either.
bool isCommand(const PlistDictionaryRef &record)
{
    return record && !TWBIsSubmenu(record);
}

} // namespace

SupportFilesController::SupportFilesController(
    ExternalEditing *editing, MarkEdited markEdited, QWidget *parent)
    : QWidget(parent), m_table(new VLBaseTableView(this)),
      m_addButton(new QPushButton(tr("New File"), this)),
      m_addFilesButton(new QPushButton(tr("Add…"), this)),
      m_editButton(new QPushButton(tr("Edit"), this)), m_editing(editing),
      m_markEdited(std::move(markEdited)), m_model(new SupportFilesModel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new QLabel(tr("Support files:"), this));
    m_table->setObjectName(QStringLiteral("resourcesTableView"));
    // A double click or the platform's edit key opens the cell editor, and the name typed there
    // reaches renameFromTable through the rename handler set below.
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->setToolTip(tr("Files the script uses, kept in the command's Support Files folder"));
    layout->addWidget(m_table);
    m_addButton->setObjectName(QStringLiteral("addResourceButton"));
    m_addButton->setToolTip(tr("Add an empty support file"));
    // In a dialog, Return presses an auto-default button that has the focus or comes next; these
    // three must not take a Return meant for something else.
    m_addButton->setAutoDefault(false);
    m_addFilesButton->setObjectName(QStringLiteral("addSupportFilesButton"));
    m_addFilesButton->setToolTip(tr("Copy files you choose into the support files"));
    m_addFilesButton->setAutoDefault(false);
    m_editButton->setObjectName(QStringLiteral("editResourceButton"));
    m_editButton->setToolTip(tr("Open the selected support file in its application"));
    m_editButton->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(m_addFilesButton);
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_editButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // The names are captured by value, since the references end with this call and the rename runs
    // on a later turn of the event loop. With `this` as the timer's context, the rename is dropped
    // if the controller is destroyed first.
    m_model->setRenameHandler([this](const QString &oldName, const QString &newName) {
        // After the table has closed its editor: the rename reads the folder anew.
        QTimer::singleShot(
            0, this, [this, oldName, newName] { renameFromTable(oldName, newName); });
    });
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    // setModel gives the table a new selection model, so this connection has to come after it.
    // Made earlier, it would not hear the selection the user sees.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &SupportFilesController::updateEditButton);
    connect(m_addButton, &QPushButton::clicked, this, &SupportFilesController::addResource);
    connect(
        m_addFilesButton, &QPushButton::clicked, this, &SupportFilesController::addFilesRequested);
    connect(m_editButton, &QPushButton::clicked, this, &SupportFilesController::editResource);

    // Builds one context menu action owned by the controller. `slot` may be a member function or a
    // lambda, which is how Rename gets by without a method of its own.
    const auto contextAction = [this](const QString &text, const char *name, auto slot) {
        auto *action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    m_newFileAction = contextAction(
        tr("New File"), "newSupportFileAction", &SupportFilesController::addResource);
    m_addFilesAction = contextAction(
        tr("Add…"), "addSupportFilesAction", &SupportFilesController::addFilesRequested);
    m_openAction
        = contextAction(tr("Open"), "openSupportFileAction", &SupportFilesController::editResource);
    m_renameAction = contextAction(tr("Rename"), "renameSupportFileAction",
        [this] { m_table->edit(m_table->currentIndex()); });
    m_trashAction = contextAction(tr("Move to Trash"), "trashSupportFileAction",
        &SupportFilesController::deleteSelectedSupportFile);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this,
        &SupportFilesController::showContextMenu);
    updateEditButton();
}

SupportFilesController::~SupportFilesController() = default;

// Only works out the path: the folder need not exist, and makeSupportFolder creates it when the
// first file is added. The result is empty for a null record, a submenu or a command without a
// folder, and callers that write test for that.
QString SupportFilesController::supportFolderPath(const PlistDictionaryRef &command)
{
    if (!isCommand(command))
        return {};
    const QString folder = TWBCommandFolderPath(command);
    return folder.isEmpty() ? QString() : joined(folder, TaviScriptPlugInSupportFilesFolder);
}

QStringList SupportFilesController::supportFileNames(const QString &folder)
{
    // QDir takes an empty path as the current directory, so without this test a command that has
    // no folder would list unrelated files.
    if (folder.isEmpty())
        return {};
    QStringList names;
    // QDir::System also brings in dangling links and special files such as pipes. The loop below
    // then drops the dangling links and the folders, and keeps the rest.
    const QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString &entry : entries) {
        // Links followed: a link to a file lists, a dangling one does not.
        const QFileInfo info(joined(folder, entry));
        if (info.exists() && !info.isDir())
            names.append(entry);
    }
    // Names that differ only in case are equal to the first comparison, so the second one, by
    // character code, decides. For example "b", "a", "A" becomes "A", "a", "b", because "A" (65)
    // sorts before "a" (97).
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int order = QString::compare(a, b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b; // the same order every time
    });
    return names;
}

// The record is kept even when it is null or a submenu. The controls are then disabled, and the
// methods that change files test isCommand again, because they can be called without going through
// a button.
void SupportFilesController::setCommand(const PlistDictionaryRef &command)
{
    m_command = command;
    m_table->setEnabled(isCommand(command));
    m_addButton->setEnabled(isCommand(command));
    m_addFilesButton->setEnabled(isCommand(command));
    updateSelectedSupportFiles();
}

// No value means that no command is selected; an empty list means that the command has no support
// files. Callers must keep the two apart.
const std::optional<QStringList> &SupportFilesController::selectedSupportFiles() const
{
    return m_model->names();
}

// Reads the folder from disk again and replaces the model's list. The selection does not survive
// this, so a caller that wants rows selected calls selectNames afterwards, not before.
void SupportFilesController::updateSelectedSupportFiles()
{
    if (!isCommand(m_command))
        m_model->setNames(std::nullopt);
    else
        m_model->setNames(supportFileNames(supportFolderPath(m_command)));
    // A reset clears the selection without a word.
    updateEditButton();
}

QStringList SupportFilesController::selectedNames() const
{
    // Only while the table shows this list: its rows are these names.
    if (m_table->model() != m_model || !m_table->selectionModel())
        return {};
    QList<int> rows;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model promises no row order, and rows may come as they were clicked. Sorting
    // makes the names follow the table: rows 4 and 1 give the name in row 1, then the one in row
    // 4.
    std::sort(rows.begin(), rows.end());
    QStringList names;
    for (int row : std::as_const(rows))
        names.append(m_model->nameAt(row));
    return names;
}

// Replaces the whole selection with the rows of these names. The model must already list them, so
// a new or renamed file needs updateSelectedSupportFiles first.
void SupportFilesController::selectNames(const QStringList &names)
{
    if (m_table->model() != m_model || !m_table->selectionModel())
        return;
    QItemSelection selection;
    QModelIndex first;
    for (const QString &name : names) {
        const int row = m_model->rowOfName(name);
        // A name that is not listed is passed over. If none is found, the selection ends up empty,
        // since ClearAndSelect below still clears the old one.
        if (row < 0)
            continue;
        const QModelIndex index = m_model->index(row);
        selection.select(index, index);
        if (!first.isValid())
            first = index;
    }
    QItemSelectionModel *model = m_table->selectionModel();
    model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (first.isValid()) {
        // The current cell is where the edit key starts a rename. NoUpdate moves it without
        // touching the selection just made, which would otherwise be at risk when several rows are
        // selected.
        model->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        m_table->scrollTo(first);
    }
    updateEditButton();
}

void SupportFilesController::showContextMenu(const QPoint &position)
{
    ContextMenu::popUp(m_table, position,
        { m_newFileAction, m_addFilesAction, nullptr, m_openAction, m_renameAction, nullptr,
            m_trashAction },
        [this] {
            const bool command = isCommand(m_command);
            const int selected = int(m_table->selectionModel()->selectedRows().size());
            m_newFileAction->setEnabled(command);
            m_addFilesAction->setEnabled(command);
            m_openAction->setEnabled(selected > 0);
            // The cell editor works on one name, so Rename needs exactly one selected row, while
            // Open and Move to Trash go through the whole selection.
            m_renameAction->setEnabled(selected == 1);
            m_trashAction->setEnabled(selected > 0);
        });
}

void SupportFilesController::updateEditButton()
{
    m_editButton->setEnabled(isCommand(m_command) && !selectedNames().isEmpty());
}

void SupportFilesController::showProblem(const QString &text, const QString &informativeText)
{
    QMessageBox *box = Alert::make(window(), QMessageBox::Warning, text, informativeText);
    box->setObjectName(QStringLiteral("supportFileProblemAlert"));
    box->setStandardButtons(QMessageBox::Ok);
    Alert::open(box);
}

// Call this after the change has been made on disk: the step is recorded as already done and is
// not run now. `files` lists moves the step makes by itself; `undo` and `redo` are for work those
// lists cannot express, and may be empty.
void SupportFilesController::recordChange(const QString &name, PlugInUndoFiles files,
    std::function<void()> undo, std::function<void()> redo)
{
    // Without a recorder the document is only marked as edited. `files`, `undo` and `redo` are
    // dropped, and the change cannot be undone from here.
    if (!m_recordStep) {
        m_markEdited();
        return;
    }
    // After the files moved back or again, the table shows what is there.
    QPointer<SupportFilesController> self(this);
    // The undo history can outlive this widget, so the action runs whether or not the controller
    // still exists, and only the refresh depends on it.
    const auto refreshAfter = [self](std::function<void()> action) {
        return [self, action] {
            if (action)
                action();
            if (self)
                self->updateSelectedSupportFiles();
        };
    };
    m_recordStep(
        name, refreshAfter(std::move(undo)), refreshAfter(std::move(redo)), std::move(files));
}

void SupportFilesController::addResource()
{
    if (!isCommand(m_command))
        return;
    const QString folder = supportFolderPath(m_command);
    if (folder.isEmpty())
        return;
    // A translation could hold a "/"; the name must stay inside the folder.
    QString base = TWBLocalizedString(QStringLiteral("Untitled"));
    if (!TWBIsSinglePathComponent(base))
        base = QStringLiteral("Untitled");
    const QString name = uniqueNameAtPath(base, folder, false);
    QString why;
    bool created = makeSupportFolder(folder);
    if (created) {
        const Result<void> made = TWBCreateScriptFile(joined(folder, name));
        created = made.ok();
        why = made.error().detail();
    }
    // The refresh comes before the error test, so the table shows what is on disk either way, and
    // before selectNames, which finds a file only once the model lists it.
    updateSelectedSupportFiles();
    if (!created) {
        showProblem(
            TWBLocalizedFormat(QStringLiteral("The support file “%@” could not be created."), name),
            why);
        return;
    }
    selectNames({ name });
    // F2 then renames the new file, and Delete takes it back.
    m_table->setFocus(Qt::OtherFocusReason);
    // The middle list is heldWhileUndone: undo takes the new file away into the step's holding
    // folder, and redo brings it back with whatever was written to it in the meantime.
    recordChange(tr("New Support File"), { {}, { joined(folder, name) }, {} });
}

// Copies what it can and returns one message for each path it refused, so some files may be added
// while others are not. An empty result means that nothing was refused, which is also the answer
// when no command is selected.
QStringList SupportFilesController::addFilesFromPaths(const QStringList &paths)
{
    if (!isCommand(m_command))
        return {};
    const QString folder = supportFolderPath(m_command);
    if (folder.isEmpty() || !makeSupportFolder(folder))
        return { TWBLocalizedString(
            QStringLiteral("The support files folder could not be made.")) };
    QStringList refused;
    QStringList added;
    for (const QString &path : paths) {
        // Cleaning the path drops a trailing slash, after which fileName would be empty: "/a/b/"
        // becomes "/a/b" and gives "b".
        const QFileInfo chosen(QDir::cleanPath(path));
        const QString name = chosen.fileName();
        // For a link the target's contents are copied, under the link's own name.
        // canonicalFilePath is empty for a dangling link, which the next test then reports as not
        // existing.
        const QString source = chosen.isSymLink() ? chosen.canonicalFilePath() : chosen.filePath();
        const QFileInfo item(source);
        if (source.isEmpty() || !item.exists()) {
            refused << TWBLocalizedFormat(QStringLiteral("“%@” does not exist."), name);
        } else if (item.isDir()) {
            refused << TWBLocalizedFormat(
                QStringLiteral("“%@” is a folder; support files are files."), name);
        } else if (!item.isFile()) {
            // What gets here exists but is neither a folder nor a plain file, such as a pipe, a
            // socket or a device, which has no fixed contents to copy.
            refused << TWBLocalizedFormat(QStringLiteral("“%@” is not a regular file."), name);
        } else if (!TWBIsSinglePathComponent(name) || FileSystem::exists(joined(folder, name))) {
            // An existing file is never copied over. This also catches two chosen files of the
            // same name: once /a/x.txt is copied, /b/x.txt finds x.txt in place and is refused.
            refused << TWBLocalizedFormat(
                QStringLiteral("“%@” is already among the support files. Choose another name."),
                name);
        } else {
            if (const Result<void> copied = FileCopy::copyTree(source, joined(folder, name)))
                added << name;
            else
                refused << copied.error().localizedDescription();
        }
    }
    updateSelectedSupportFiles();
    if (!added.isEmpty()) {
        selectNames(added);
        m_table->setFocus(Qt::OtherFocusReason);
        // The files copied by one call form a single step, so one undo takes them all away again.
        // When nothing was copied, no step is recorded and the old selection is not restored.
        PlugInUndoFiles files;
        for (const QString &name : std::as_const(added))
            files.heldWhileUndone.append(joined(folder, name));
        recordChange(tr("Add Support Files"), std::move(files));
    }
    return refused;
}

// Renames on disk and returns an error instead of showing one, so the caller decides how to report
// it. A step is recorded only after the file has really moved.
Result<void> SupportFilesController::renameSupportFile(
    const QString &oldName, const QString &newName)
{
    // Leaving the cell editor with the same name is no change. Without this early return the file
    // would be found to exist already and the name refused as taken.
    if (newName == oldName)
        return {};
    if (!isCommand(m_command))
        return TWBError({});
    const QString folder = supportFolderPath(m_command);
    QString problem;
    if (newName.isEmpty())
        problem = TWBLocalizedString(QStringLiteral("Type a name for the support file."));
    else if (!TWBIsSinglePathComponent(newName))
        problem = TWBLocalizedFormat(QStringLiteral("ScriptNameComponentMsg"), newName);
    else if (FileSystem::exists(joined(folder, newName)))
        problem = TWBLocalizedFormat(
            QStringLiteral("“%@” is already among the support files. Choose another name."),
            newName);
    // At most one problem is reported, the first that applies. Nothing has been touched yet,
    // neither the file nor its watch.
    if (!problem.isEmpty())
        return TWBError(problem).withFilePath(joined(folder, newName));

    const QString oldPath = joined(folder, oldName);
    const QString newPath = joined(folder, newName);
    // The watch is lifted for the move, so the move does not read as a deletion, and set
    // again on wherever the file is afterwards.
    const bool watched = m_editing && m_editing->isWatchingPath(oldPath);
    if (watched)
        m_editing->stopWatchingPath(oldPath);
    const Result<void> moved = TWBRenameScriptFile(oldPath, newPath);
    if (watched)
        m_editing->startWatchingPath(moved ? newPath : oldPath);
    updateSelectedSupportFiles();
    // The file is selected under the name it has now: the new one after a rename, the old one
    // after a failure.
    selectNames({ moved ? newName : oldName });
    if (!moved)
        return TWBError(TWBLocalizedFormat(
                            QStringLiteral("The support file “%@” could not be renamed."), oldName)
            + QLatin1Char(' ') + moved.error().detail())
            .withFilePath(moved.error().filePath());
    // The third list holds renames as pairs of from and to; undo renames newPath back to oldPath.
    recordChange(tr("Rename Support File"), { {}, {}, { { oldPath, newPath } } });
    return {};
}

// Runs from the timer set in the constructor, where no caller is left to take the error, so a
// failure is shown in an alert.
void SupportFilesController::renameFromTable(const QString &oldName, const QString &newName)
{
    if (const Result<void> renamed = renameSupportFile(oldName, newName); !renamed)
        showProblem(renamed.error().localizedRecoverySuggestion());
}

void SupportFilesController::editResource()
{
    if (!isCommand(m_command) || !m_editing)
        return;
    const QString folder = supportFolderPath(m_command);
    for (const QString &name : selectedNames()) {
        if (const Result<void> opened = m_editing->editFileAtPath(joined(folder, name)); !opened) {
            showProblem(TWBLocalizedFormat(QStringLiteral("“%@” could not be opened."), name),
                opened.error().localizedDescription());
            // The first file that fails ends the loop, so a selection of many raises one alert at
            // most. Files opened before it stay open.
            return;
        }
    }
}

// Only asks. The move happens in the alert's callback, once the user has confirmed it.
void SupportFilesController::deleteSelectedSupportFile()
{
    const QStringList names = selectedNames();
    if (names.isEmpty() || !isCommand(m_command))
        return;
    const QString text = names.size() == 1
        ? TWBLocalizedFormat(
            QStringLiteral("Are you sure you want to delete \"%@\"?"), names.constFirst())
        : TWBLocalizedString(QStringLiteral("TrashSupportFilesConfirmMsg"));
    QMessageBox *box = Alert::make(window(), QMessageBox::Warning, text,
        TWBLocalizedString(QStringLiteral("The selected items will be moved to the trash.")));
    box->setObjectName(QStringLiteral("deleteSupportFileAlert"));
    box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box->button(QMessageBox::Ok)->setText(TWBLocalizedString(QStringLiteral("Move to Trash")));
    box->button(QMessageBox::Cancel)->setText(TWBLocalizedString(QStringLiteral("Cancel")));
    // As in the command's alert: the style's check mark would not fit "Move to Trash".
    box->button(QMessageBox::Ok)->setIcon(QIcon());
    box->button(QMessageBox::Cancel)->setIcon(QIcon());
    // Return confirms the move and Escape cancels it.
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Cancel);
    // The files named in the message travel with the sheet.
    QPointer<SupportFilesController> self(this);
    // Another command may be selected by the time the alert is answered. The captured record keeps
    // the names together with the folder they were read from, where m_command could lead to files
    // of the same name elsewhere.
    const PlistDictionaryRef command = m_command;
    Alert::open(box, [self, command, names](QMessageBox::StandardButton button) {
        if (!self || button != QMessageBox::Ok)
            return;
        self->moveSupportFilesToTrash(command, names);
    });
}

// Takes pairs of name and cause, from the first move as well as from a redo. An empty list shows
// nothing.
void SupportFilesController::showTrashFailures(const QList<QPair<QString, QString>> &failures)
{
    if (failures.isEmpty())
        return;
    QStringList lines;
    // With one failure the headline already names the file, so the detail is the bare cause. With
    // several, the headline is general and each line reads "a.txt: cause".
    for (const auto &[name, why] : failures)
        lines.append(failures.size() == 1 ? why : name + QStringLiteral(": ") + why);
    showProblem(failures.size() == 1
            ? TWBLocalizedFormat(QStringLiteral("“%@” could not be moved to the Trash."),
                failures.constFirst().first)
            : TWBLocalizedString(QStringLiteral("Some support files could not be moved to "
                                                "the Trash.")),
        lines.join(QLatin1Char('\n')));
}

// Returns the names that could not be moved, which is all of them when the command has no folder.
// The files that did move form one undo step. `command` is passed in because it need not be the
// one the table shows.
QStringList SupportFilesController::moveSupportFilesToTrash(
    const PlistDictionaryRef &command, const QStringList &names)
{
    const QString folder = supportFolderPath(command);
    if (folder.isEmpty())
        return names;
    // A file in the Trash is no working copy: its watch ends with the move, and comes back
    // when the move fails.
    const auto trash = [self = QPointer<SupportFilesController>(this)](const QString &path) {
        // A redo calls this lambda too, perhaps after the controller is gone. The file is then
        // still moved, but there is no editing object to ask about a watch.
        ExternalEditing *editing = self ? self->m_editing : nullptr;
        const bool watched = editing && editing->isWatchingPath(path);
        if (watched)
            editing->stopWatchingPath(path);
        Result<QString> moved = Workspace::moveToTrash(path);
        if (!moved && watched)
            editing->startWatchingPath(path);
        return moved;
    };
    QStringList failed;
    QList<QPair<QString, QString>> failures;
    // Each file's place, where it lies in the Trash while the step is done, and whether it
    // is there: a redo that could not move it leaves it in place, an undo that found it gone
    // has nothing left to move.
    struct Trashed
    {
        QString path;
        QString inTrash;
        enum { InTrash, InPlace, Lost } state = InTrash;
    };
    // Shared, not copied, because undo and redo each read what the other left behind: the state of
    // each file and its latest place in the Trash.
    auto trashed = std::make_shared<QList<Trashed>>();
    for (const QString &name : names) {
        const QString path = joined(folder, name);
        // A name such as "../x" would lead out of the support folder, so it is refused before
        // anything is moved.
        if (!TWBIsSinglePathComponent(name)) {
            failed.append(name);
            failures.append({ name,
                TWBLocalizedString(QStringLiteral("The name is not a file "
                                                  "name.")) });
        } else if (const Result<QString> inTrash = trash(path); !inTrash) {
            failed.append(name);
            failures.append({ name, inTrash.error().localizedDescription() });
        } else {
            trashed->append({ path, *inTrash });
        }
    }
    // If the table shows another command by now, its list is unaffected and its selection should
    // stay.
    if (command == m_command)
        updateSelectedSupportFiles();
    showTrashFailures(failures);
    if (trashed->isEmpty())
        return failed;
    // Undo takes the files back out of the Trash while they are still there.
    QPointer<SupportFilesController> self(this);
    // Takes files from InTrash to InPlace, or to Lost when the restore fails. Lost is final:
    // neither undo nor redo touches that file again, so it is reported once.
    const auto undo = [self, trashed] {
        QStringList gone;
        for (Trashed &file : *trashed) {
            if (file.state != Trashed::InTrash)
                continue;
            if (Workspace::restoreFromTrash(file.inTrash, file.path)) {
                file.state = Trashed::InPlace;
            } else {
                file.state = Trashed::Lost;
                gone.append(QFileInfo(file.path).fileName());
            }
            // The place in the Trash is used up whichever way the restore went. A redo stores a
            // new one, since the same file may land under a different name there.
            file.inTrash.clear();
        }
        if (self && !gone.isEmpty())
            self->showProblem(gone.size() == 1
                    ? TWBLocalizedFormat(
                        QStringLiteral("“%@” is no longer in the Trash and cannot be put back."),
                        gone.constFirst())
                    : TWBLocalizedString(QStringLiteral(
                        "Some support files are no longer in the Trash and cannot be put back.")),
                gone.join(QStringLiteral(", ")));
    };
    // Moves only the files that an undo put back. One that fails stays InPlace, so the next undo
    // passes it by and a later redo tries it again.
    const auto redo = [self, trashed, trash] {
        QList<QPair<QString, QString>> failures;
        for (Trashed &file : *trashed) {
            if (file.state != Trashed::InPlace)
                continue;
            if (const Result<QString> inTrash = trash(file.path)) {
                file.inTrash = *inTrash;
                file.state = Trashed::InTrash;
            } else {
                failures.append(
                    { QFileInfo(file.path).fileName(), inTrash.error().localizedDescription() });
            }
        }
        if (self)
            self->showTrashFailures(failures);
    };
    // The file lists stay empty because the Trash serves as the holding place and the two
    // functions move the files themselves. recordChange adds the table refresh after each of them.
    recordChange(tr("Move to Trash"), {}, undo, redo);
    return failed;
}

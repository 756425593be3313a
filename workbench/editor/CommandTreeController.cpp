/*
 * Turns the tree's selection into edits of the command list. Each edit first reads the selected
 * records, captures the tree, changes it through the model and selects the result, then ends in
 * finishEdit, which has the document re-check its shortcuts and record one undo step. The capture
 * has to come before the first change, because it is the state an undo returns to. Work that can
 * fail, such as copying command files, is done before the capture, and a deletion waits for the
 * answer to its sheet. The document is held weakly, so without one the tree still changes but no
 * step is recorded.
 */
#include "CommandTreeController.h"

#include "Alert.h"
#include "CommandTreeModel.h"
#include "LocalizedStrings.h"
#include "PlugInDocument.h"
#include "TWBCommandFiles.h"
#include "TWBCommandTree.h"
#include "TWBUniqueNames.h"
#include "TaviScriptPlugInKeys.h"
#include "VLBaseOutlineView.h"

#include <QAbstractButton>
#include <QIcon>
#include <QItemSelectionModel>
#include <QSet>

namespace {

// The rows whose every column is selected, each once, in the order of the selection's ranges.
// QItemSelectionModel::selectedRows asks every range about every row, and select all in an
// expanded tree makes a range for each list: that grew with the square of the commands.
QModelIndexList selectedRowsOf(const QItemSelectionModel *selection)
{
    QModelIndexList rows;
    QSet<QModelIndex> seen;
    const QAbstractItemModel *model = selection->model();
    for (const QItemSelectionRange &range : selection->selection()) {
        const QModelIndex parent = range.parent();
        // A range that spans all columns settles its rows without asking the selection: with two
        // columns that is left 0 and right 1. Only narrower ranges need the slower isRowSelected.
        const bool wholeRows = range.left() == 0 && range.right() >= model->columnCount(parent) - 1;
        for (int row = range.top(); row <= range.bottom(); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            // Two ranges may each hold one cell of the same row. Both then find the row selected,
            // and `seen` keeps it from being listed twice.
            if ((wholeRows || selection->isRowSelected(row, parent)) && !seen.contains(index)) {
                seen.insert(index);
                rows.append(index);
            }
        }
    }
    return rows;
}

} // namespace

// The window is also the QObject parent, so the controller is destroyed with it at the latest.
CommandTreeController::CommandTreeController(
    VLBaseOutlineView *view, CommandTreeModel *model, PlugInDocument *document, QWidget *window)
    : QObject(window), m_view(view), m_model(model), m_document(document), m_window(window)
{
    // Copies made by a drop fail inside the model, which has no window. They are reported here
    // with the same alert that duplicate() uses.
    connect(model, &CommandTreeModel::duplicateFailed, this,
        &CommandTreeController::showDuplicateFailure);
}

PlistDictionaryRef CommandTreeController::selectedRecord() const
{
    const QItemSelectionModel *selection = m_view->selectionModel();
    if (!selection)
        return {};
    // The current index can stand on a row that is not selected, for example after that row was
    // deselected, so it counts only when its row is selected too.
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isRowSelected(current.row(), current.parent()))
        return m_model->recordAt(current);
    const QModelIndexList rows = selectedRowsOf(selection);
    return rows.isEmpty() ? nullptr : m_model->recordAt(rows.constLast());
}

QList<PlistDictionaryRef> CommandTreeController::selectedRecords() const
{
    const QItemSelectionModel *selection = m_view->selectionModel();
    if (!selection)
        return {};
    // The selection's ranges come in the order they were made. Tree order is needed so that copies
    // and deletions follow what the user sees.
    const QList<PlistDictionaryRef> ordered
        = m_model->recordsInTreeOrder(selectedRowsOf(selection));
    QSet<const PlistDictionary *> selected;
    for (const PlistDictionaryRef &record : ordered)
        selected.insert(record.get());
    QList<PlistDictionaryRef> topMost;
    for (const PlistDictionaryRef &record : ordered) {
        bool inside = false;
        // Climbs from the record to the top level and stops at the first selected ancestor. With
        // submenu S and its command C both selected, C finds S and is left out, so C is not copied
        // or deleted a second time beside S.
        for (PlistDictionaryRef p = m_model->VL_parentForItem(record); p && !inside;
             p = m_model->VL_parentForItem(p))
            inside = selected.contains(p.get());
        if (!inside)
            topMost.append(record);
    }
    return topMost;
}

bool CommandTreeController::hasSelectedRow() const
{
    return m_view->selectionModel() && m_view->selectionModel()->hasSelection();
}

void CommandTreeController::selectRecords(const QList<PlistDictionaryRef> &records)
{
    // Only the first column is named here; the Rows flag below widens each entry to its whole row.
    // Records that are not in the tree have no index and are passed over.
    QItemSelection selection;
    for (const PlistDictionaryRef &record : records) {
        const QModelIndex index = m_model->indexOfRecord(record);
        if (index.isValid())
            selection.select(index, index);
    }
    QItemSelectionModel *model = m_view->selectionModel();
    // With an empty list this clears the selection, and the early return then leaves the current
    // index alone.
    model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (records.isEmpty())
        return;
    const QModelIndex first = m_model->indexOfRecord(records.constFirst());
    // NoUpdate moves the current row without touching the selection just made; a selecting flag
    // could reduce several rows to one.
    model->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    m_view->scrollTo(first);
}

QString CommandTreeController::uniqueNameRelativeToSelectedForSubmenu(bool forSubmenu) const
{
    // Picks the list the new item will join, by the same rule as addCommand: inside a selected
    // submenu, beside a command that stands in a submenu, otherwise the top level. The two must
    // agree, or the name is checked against the wrong siblings.
    PlistArrayRef siblings = m_model->commands();
    const PlistDictionaryRef selected = selectedRecord();
    if (!forSubmenu && selected) {
        if (TWBIsSubmenu(selected))
            siblings = selected->value(TaviScriptPlugInKeyChildren).toArray();
        else if (m_model->levelOfRecord(selected) > 0)
            siblings = m_model->siblingListOf(selected);
    }
    return TWBUniqueNameForItem(nullptr, siblings);
}

std::optional<CommandTreeState> CommandTreeController::captureTree() const
{
    if (!m_document)
        return std::nullopt;
    return m_document->captureCommandTree();
}

void CommandTreeController::addCommand()
{
    // Taken before the insertion, as the state an undo restores. The name is also worked out now,
    // while the selection still says where the command will go.
    const std::optional<CommandTreeState> before = captureTree();
    const PlistDictionaryRef record
        = TWBMakeCommandRecord(uniqueNameRelativeToSelectedForSubmenu(false));
    PlistDictionaryRef parent;
    if (const PlistDictionaryRef selected = selectedRecord()) {
        if (TWBIsSubmenu(selected))
            parent = selected;
        else if (m_model->levelOfRecord(selected) > 0)
            parent = m_model->VL_parentForItem(selected);
    }
    // Row -1 appends. The parent is expanded afterwards so that the new row can be seen when it is
    // selected.
    m_model->insertRecords(parent, -1, { record });
    if (parent)
        m_view->expand(m_model->indexOfRecord(parent));
    selectRecords({ record });
    // Folders that an edit creates go in the second group; deleteCommands passes the folders it
    // removes in the first.
    finishEdit(tr("Add Command"), before, { {}, PlugInDocument::commandFolders({ record }), {} });
}

void CommandTreeController::addSubmenu()
{
    const std::optional<CommandTreeState> before = captureTree();
    PlistDictionaryRef record = PlistDictionary::create();
    record->set(TaviScriptPlugInKeyName, uniqueNameRelativeToSelectedForSubmenu(true));
    // The empty list must exist from the start: insertRecords does nothing for a parent whose
    // children list is null.
    record->set(TaviScriptPlugInKeyChildren, PlistArray::create());
    m_model->insertRecords(nullptr, -1, { record });
    selectRecords({ record });
    finishEdit(tr("Add Submenu"), before);
}

void CommandTreeController::duplicate()
{
    // The copies take the originals' working copies.
    if (m_document)
        m_document->waitForWorkingCopies();
    const QList<PlistDictionaryRef> originals = selectedRecords();
    if (originals.isEmpty())
        return;
    // Every copy is made before the tree changes: one that fails takes the others back.
    // Deep for a submenu: every command inside gets its own uuid and folder.
    QList<PlistDictionaryRef> made;
    // Holds the same copies as `made`, without the null entries, in the form TWBDeleteCommandFiles
    // takes.
    const PlistArrayRef madeSoFar = PlistArray::create();
    for (const PlistDictionaryRef &original : originals) {
        // A record that is no longer in the tree gets a null copy instead of being skipped, so
        // `made` and `originals` keep matching positions for the second loop.
        Result<PlistDictionaryRef> copy = m_model->siblingListOf(original)
            ? TWBDuplicateCommand(original)
            : Result<PlistDictionaryRef>(PlistDictionaryRef());
        if (!copy) {
            TWBDeleteCommandFiles(madeSoFar);
            showDuplicateFailure(original, copy.error());
            return;
        }
        made.append(*copy);
        if (*copy)
            madeSoFar->append(*copy);
    }
    // Captured only once all copies exist. A failure above therefore leaves the tree unchanged and
    // records no step.
    const std::optional<CommandTreeState> before = captureTree();
    QList<PlistDictionaryRef> copies;
    for (qsizetype i = 0; i < originals.size(); ++i) {
        const PlistDictionaryRef &original = originals.at(i);
        const PlistDictionaryRef &copy = made.at(i);
        if (!copy)
            continue;
        const PlistDictionaryRef parent = m_model->VL_parentForItem(original);
        const PlistArrayRef siblings = m_model->siblingListOf(original);
        // `siblings` is the live list, so copies inserted in earlier rounds already count when the
        // next name is chosen.
        copy->set(TaviScriptPlugInKeyName, TWBUniqueNameForItem(original, siblings));
        // The copy goes right below its original: an original at row 2 puts it at row 3. The row
        // is looked up in each round because earlier copies have pushed later originals down.
        m_model->insertRecords(parent, int(siblings->indexOfReference(original)) + 1, { copy });
        if (parent)
            m_view->expand(m_model->indexOfRecord(parent));
        // A copied submenu opens if its original is open, so the two look alike.
        if (m_view->isExpanded(m_model->indexOfRecord(original)))
            m_view->expand(m_model->indexOfRecord(copy));
        copies.append(copy);
    }
    selectRecords(copies);
    finishEdit(tr("Duplicate"), before, { {}, PlugInDocument::commandFolders(copies), {} });
}

void CommandTreeController::showDuplicateFailure(
    const PlistDictionaryRef &original, const Error &error)
{
    QMessageBox *box = Alert::make(m_window, QMessageBox::Warning,
        tr("“%1” could not be duplicated.").arg(original->string(TaviScriptPlugInKeyName)),
        error.localizedDescription());
    box->setObjectName(QStringLiteral("duplicateFailedAlert"));
    box->setStandardButtons(QMessageBox::Ok);
    Alert::open(box);
}

// Only asks. The records are read now and kept for the answer, so a selection that changes while
// the sheet is up does not change what gets deleted.
void CommandTreeController::deleteSelectedCommand()
{
    const QList<PlistDictionaryRef> records = selectedRecords();
    if (records.isEmpty())
        return;
    const QString text = records.size() == 1
        ? TWBLocalizedFormat(QStringLiteral("DeleteCommandConfirmMsg"),
            records.constFirst()->string(TaviScriptPlugInKeyName))
        : TWBLocalizedString(QStringLiteral("DeleteCommandsConfirmMsg"));
    QMessageBox *box = Alert::make(m_window, QMessageBox::Warning, text,
        // The question already says the files go too, for one command or several.
        tr("Edit ▸ Undo brings them back."));
    box->setObjectName(QStringLiteral("deleteCommandAlert"));
    box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box->button(QMessageBox::Ok)->setText(TWBLocalizedString(QStringLiteral("Delete")));
    box->button(QMessageBox::Cancel)->setText(TWBLocalizedString(QStringLiteral("Cancel")));
    // The words say it all; the style's check mark beside "Delete" would say otherwise.
    box->button(QMessageBox::Ok)->setIcon(QIcon());
    box->button(QMessageBox::Cancel)->setIcon(QIcon());
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Cancel);
    // The records travel with the sheet.
    QPointer<CommandTreeController> self(this);
    // The controller may be gone by the time the sheet is answered. The weak pointer then turns
    // the answer into nothing.
    Alert::open(box, [self, records](QMessageBox::StandardButton button) {
        if (self && button == QMessageBox::Ok)
            self->deleteCommands(records);
    });
}

void CommandTreeController::deleteCommands(const QList<PlistDictionaryRef> &records)
{
    const std::optional<CommandTreeState> before = captureTree();
    // All in one pass: one by one, each removal re-read the whole tree.
    const QList<PlistDictionaryRef> deleted = m_model->removeRecords(records);
    // The model returns only what it really removed. Records that left the tree while the sheet
    // was open are missing from the list, and if none remain there is no edit to record.
    if (deleted.isEmpty())
        return;
    // The watches end before the folders move to the holding place.
    emit commandsDeleted(deleted);
    const QString name = deleted.size() == 1
        ? tr("Delete “%1”").arg(deleted.constFirst()->string(TaviScriptPlugInKeyName))
        : tr("Delete");
    finishEdit(name, before, { PlugInDocument::commandFolders(deleted), {}, {} });
}

void CommandTreeController::finishEdit(
    const QString &name, const std::optional<CommandTreeState> &before, PlugInUndoFiles files)
{
    // The document may have closed since the capture. `before` is empty when there was no document
    // at that time, and then no step can be built.
    if (!m_document)
        return;
    m_document->validateShortcutsAndReload();
    if (before)
        m_document->pushCommandTreeStep(name, *before, std::move(files));
}

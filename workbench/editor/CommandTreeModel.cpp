/*
 * Presents a nested list of property-list dictionaries to Qt's views as a tree with a command and
 * a shortcut column. The dictionaries are the data; beside them m_nodes maps each record's address
 * to its parent and row, and a model index carries that address. Any change of the lists must
 * therefore be followed by an update of m_nodes before views are told it is finished. User edits
 * and drops announce commandsAboutToBeEdited before the first change and commandsEdited after the
 * last. A drag carries only the process id and the model's serial, through which the receiving
 * model finds the source and its dragged records.
 */
#include "CommandTreeModel.h"

#include "DesktopShortcutSet.h"
#include "KeyEquivalent.h"
#include "LocalizedStrings.h"
#include "ShortcutNotation.h"
#include "TWBCommandTree.h"
#include "TWBUniqueNames.h"
#include "TaviScriptPlugInKeys.h"

#include <QApplication>
#include <QMimeData>
#include <QSet>
#include <QStyle>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// The living models by serial. A drag names its source by number instead of by address, so a model
// destroyed during the drag is simply not found.
QHash<quint64, CommandTreeModel *> &dragSources()
{
    static QHash<quint64, CommandTreeModel *> sources;
    return sources;
}

// Serials start at 1 and are not reused while the program runs, so an old drag cannot reach a
// newer model.
quint64 nextSerial()
{
    static quint64 serial = 0;
    return ++serial;
}

// Null for a null record and for one without a children list; callers test for that before using
// the result.
PlistArrayRef childrenOf(const PlistDictionaryRef &record)
{
    return record ? record->value(TaviScriptPlugInKeyChildren).toArray() : PlistArrayRef();
}

bool hasConflict(const PlistDictionaryRef &record)
{
    return record && record->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool();
}

// The style's icon at the one size the tree's cells draw (16 pixels), for both pixel ratios
// and both states (an open submenu's folder is drawn open); the other modes are made from
// these as they were from the style's. The style's own icon keeps every size its images come
// in, up to 128 pixels, for the run.
QIcon cellIcon(QStyle::StandardPixmap which)
{
    const QIcon full = QApplication::style()->standardIcon(which);
    QIcon sized;
    for (QIcon::State state : { QIcon::Off, QIcon::On }) {
        // The size is in device-independent pixels: at ratio 2 the request for 16 by 16 asks for
        // an image of up to 32 by 32 pixels.
        for (qreal ratio : { 1.0, 2.0 })
            sized.addPixmap(
                full.pixmap(QSize(16, 16), ratio, QIcon::Normal, state), QIcon::Normal, state);
    }
    return sized;
}

} // namespace

// The model works on the list it is given, so its edits show up for the list's other holders. A
// null list becomes an empty one, and later code relies on m_commands not being null.
CommandTreeModel::CommandTreeModel(PlistArrayRef commands, QObject *parent)
    : QAbstractItemModel(parent), m_commands(commands ? commands : PlistArray::create()),
      m_serial(nextSerial())
{
    dragSources().insert(m_serial, this);
    rebuildNodes();
    // The shortcut cells follow the user's choice of notation at once.
    connect(ShortcutNotationNotifier::instance(), &ShortcutNotationNotifier::notationChanged, this,
        &CommandTreeModel::reload);
}

CommandTreeModel::~CommandTreeModel()
{
    dragSources().remove(m_serial);
}

// Keeps the views' selection and open submenus where it can: if the tree has the same shape as
// m_nodes, only the cells are announced as changed. A reset, which makes views drop that state, is
// used only when records were added, removed or moved behind the model's back.
void CommandTreeModel::reload()
{
    if (nodesMatchTree()) {
        if (!m_nodes.isEmpty()) {
            // Every cell, at every depth: the conflict flags may have moved anywhere.
            const std::function<void(const QModelIndex &)> touch = [&](const QModelIndex &p) {
                const int rows = rowCount(p);
                if (rows == 0)
                    return;
                // One dataChanged covers cells under a single parent, so each list gets its own
                // signal before the walk goes down into its rows.
                emit dataChanged(index(0, 0, p), index(rows - 1, ColumnCount - 1, p));
                for (int row = 0; row < rows; ++row)
                    touch(index(row, 0, p));
            };
            touch(QModelIndex());
        }
        return;
    }
    beginResetModel();
    rebuildNodes();
    endResetModel();
}

void CommandTreeModel::refreshRecords(const QList<PlistDictionaryRef> &records)
{
    // Announces whole rows, from the first column to the last. Records outside the tree have no
    // index and are skipped.
    for (const PlistDictionaryRef &record : records) {
        const QModelIndex first = indexOfRecord(record, CommandColumn);
        if (first.isValid())
            emit dataChanged(first, first.siblingAtColumn(ColumnCount - 1));
    }
}

PlistDictionaryRef CommandTreeModel::recordAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return {};
    // The address in the index is only looked up here, not followed. An index that outlived its
    // record gives null instead of reaching into freed memory.
    return referenceTo(static_cast<const PlistDictionary *>(index.internalPointer()));
}

QModelIndex CommandTreeModel::indexOfRecord(const PlistDictionaryRef &record, int column) const
{
    if (!record)
        return {};
    const auto it = m_nodes.constFind(record.get());
    if (it == m_nodes.constEnd())
        return {};
    return createIndex(it->row, column, record.get());
}

bool CommandTreeModel::containsRecord(const PlistDictionaryRef &record) const
{
    return record && m_nodes.contains(record.get());
}

// Null means either a top-level record or one that is not in the tree; containsRecord or
// levelOfRecord tells the two apart.
PlistDictionaryRef CommandTreeModel::VL_parentForItem(const PlistDictionaryRef &record) const
{
    if (!record)
        return {};
    const auto it = m_nodes.constFind(record.get());
    if (it == m_nodes.constEnd() || !it->parent)
        return {};
    return referenceTo(it->parent);
}

// Returns the list itself, not a copy, so changing it changes the tree. A top-level record gives
// m_commands, a record outside the tree gives null.
PlistArrayRef CommandTreeModel::siblingListOf(const PlistDictionaryRef &record) const
{
    if (!containsRecord(record))
        return {};
    const PlistDictionaryRef parent = VL_parentForItem(record);
    return parent ? childrenOf(parent) : m_commands;
}

int CommandTreeModel::levelOfRecord(const PlistDictionaryRef &record) const
{
    // Levels count ancestors: 0 at the top, 1 for a command in a submenu. The -1 for unknown
    // records also lets removeRecords sort the top level last.
    if (!containsRecord(record))
        return -1;
    int level = 0;
    for (const PlistDictionary *p = m_nodes.value(record.get()).parent; p;
         p = m_nodes.value(p).parent)
        ++level;
    return level;
}

QList<PlistDictionaryRef> CommandTreeModel::recordsInTreeOrder(const QModelIndexList &indexes) const
{
    // A set, because a selected row usually brings one index per column; the record still comes
    // out once.
    QSet<const PlistDictionary *> wanted;
    for (const QModelIndex &index : indexes) {
        if (const PlistDictionaryRef record = recordAt(index))
            wanted.insert(record.get());
    }
    QList<PlistDictionaryRef> ordered;
    // Visits a record before its children, so a submenu precedes its commands, as on screen.
    const std::function<void(const PlistArrayRef &)> walk = [&](const PlistArrayRef &list) {
        if (!list)
            return;
        for (const PlistValue &value : *list) {
            const PlistDictionaryRef record = value.toDictionary();
            if (!record)
                continue;
            if (wanted.contains(record.get()))
                ordered.append(record);
            walk(childrenOf(record));
        }
    };
    walk(m_commands);
    return ordered;
}

void CommandTreeModel::insertRecords(
    const PlistDictionaryRef &parent, int row, const QList<PlistDictionaryRef> &records)
{
    const PlistArrayRef list = parent ? childrenOf(parent) : m_commands;
    // Everything that can refuse the insertion is checked before beginInsertRows, which must be
    // matched by endInsertRows once it has been called.
    if (!list || records.isEmpty() || (parent && !containsRecord(parent)))
        return;
    // A negative row or one past the end means append. For a list of three, row -1 becomes 3, and
    // two records then take rows 3 to 4.
    const int position = row < 0 || row > list->size() ? int(list->size()) : row;
    beginInsertRows(indexOfRecord(parent), position, position + int(records.size()) - 1);
    for (int i = 0; i < records.size(); ++i)
        list->insert(position + i, records.at(i));
    // Must come before endInsertRows: views ask for indexes and parents as soon as it is called,
    // and those answers are read from m_nodes.
    rebuildNodes();
    endInsertRows();
}

void CommandTreeModel::removeRecord(const PlistDictionaryRef &record)
{
    removeRecords({ record });
}

// Removes many records with as few signals as possible and returns those taken out themselves, in
// the order given. Records that go along inside a removed submenu are not returned, nor are
// unknown ones.
QList<PlistDictionaryRef> CommandTreeModel::removeRecords(const QList<PlistDictionaryRef> &records)
{
    // Filled completely before the main loop, because a command can come earlier in `records` than
    // the submenu that takes it along.
    QSet<const PlistDictionary *> leaving;
    for (const PlistDictionaryRef &record : records) {
        if (containsRecord(record))
            leaving.insert(record.get());
    }
    QList<PlistDictionaryRef> removed;
    QHash<PlistDictionary *, QList<int>> rowsByParent;
    QSet<const PlistDictionary *> taken;
    for (const PlistDictionaryRef &record : records) {
        // Passes over records outside the tree and a record that is named twice; a second entry
        // for the same row would remove its neighbour.
        if (!leaving.contains(record.get()) || taken.contains(record.get()))
            continue;
        const Node node = m_nodes.value(record.get());
        bool withItsSubmenu = false;
        // Looks up the ancestors for one that is leaving too. Such a record needs no removal of
        // its own and stays inside its submenu, so an undo or another holder gets the submenu
        // whole.
        for (const PlistDictionary *up = node.parent; up && !withItsSubmenu;
             up = m_nodes.value(up).parent)
            withItsSubmenu = leaving.contains(up);
        if (withItsSubmenu)
            continue;
        taken.insert(record.get());
        rowsByParent[node.parent].append(node.row);
        removed.append(record);
    }

    // Deeper lists first, and in each list from the bottom up: what is still to go keeps
    // its place while the others go.
    QList<PlistDictionary *> parents = rowsByParent.keys();
    // The top level is stored under a null parent, whose level is -1, so it sorts after the
    // submenus' lists at level 0.
    std::sort(parents.begin(), parents.end(), [this](PlistDictionary *a, PlistDictionary *b) {
        return levelOfRecord(referenceTo(a)) > levelOfRecord(referenceTo(b));
    });
    for (PlistDictionary *parent : std::as_const(parents)) {
        const PlistArrayRef list = listFor(parent);
        const QModelIndex parentIndex = parent ? indexOfRecord(referenceTo(parent)) : QModelIndex();
        QList<int> rows = rowsByParent.value(parent);
        std::sort(rows.begin(), rows.end(), std::greater<int>());
        // Joins neighbouring rows into one removal. Rows 5, 4 and 2 give first the run 4 to 5 and
        // then row 2 alone; row 2 has not moved, since only rows below it went.
        for (qsizetype i = 0; i < rows.size();) {
            const int last = rows.at(i);
            int first = last;
            while (++i < rows.size() && rows.at(i) == first - 1)
                first = rows.at(i);
            beginRemoveRows(parentIndex, first, last);
            for (int row = last; row >= first; --row) {
                // The record and what it contains leave m_nodes together with the row, so old
                // indexes to them find nothing.
                forgetNodes(list->at(row).toDictionary());
                list->removeAt(row);
            }
            // Only the siblings below the gap have moved: after rows 4 and 5 go, the old row 6 is
            // row 4. Correcting these avoids a rebuild of the whole map, and it must be done
            // before endRemoveRows lets views ask again.
            for (int row = first; row < list->size(); ++row) {
                if (const PlistDictionaryRef sibling = list->at(row).toDictionary()) {
                    const auto node = m_nodes.find(sibling.get());
                    if (node != m_nodes.end() && node->parent == parent)
                        node->row = row;
                }
            }
            endRemoveRows();
        }
    }
    return removed;
}

void CommandTreeModel::forgetNodes(const PlistDictionaryRef &record)
{
    // Stops at a record that has no entry, so contents already forgotten are not walked again.
    if (!record || !m_nodes.remove(record.get()))
        return;
    if (const PlistArrayRef children = childrenOf(record)) {
        for (const PlistValue &child : std::as_const(*children))
            forgetNodes(child.toDictionary());
    }
}

void CommandTreeModel::setConflictDescriber(ConflictDescriber describer)
{
    m_conflictDescriber = std::move(describer);
}

QIcon CommandTreeModel::desktopBadge()
{
    // Built on first use, because the style's icons need a running QApplication.
    static const QIcon badge = cellIcon(QStyle::SP_MessageBoxInformation);
    return badge;
}

bool CommandTreeModel::isTakenByDesktop(const PlistDictionaryRef &record)
{
    // A submenu has no shortcut of its own, so it is ruled out before the desktop's set is asked.
    return record && !TWBIsSubmenu(record)
        && TWBDesktopShortcuts()->contains(record->string(TaviScriptPlugInKeyKeyEquivalent));
}

QIcon CommandTreeModel::warningBadge()
{
    static const QIcon badge = cellIcon(QStyle::SP_MessageBoxWarning);
    return badge;
}

void CommandTreeModel::clearDraggingItems()
{
    m_draggingItems.clear();
    m_draggingItemsContainSubmenu = false;
}

// Says whether the dragged records may land under `parent`, where null stands for the top level.
// The top level takes any of them; a submenu takes commands only, and a command takes nothing.
bool CommandTreeModel::canDropRecords(
    const QMimeData *data, Qt::DropAction action, const PlistDictionaryRef &parent) const
{
    if (action != Qt::MoveAction && action != Qt::CopyAction)
        return false;
    // The source may be another model in the same program. What is being dragged is kept there,
    // not in the mime data.
    const CommandTreeModel *source = sourceOfDrag(data);
    if (!source || source->m_draggingItems.isEmpty())
        return false;
    if (!parent)
        return true;
    if (!containsRecord(parent) || !TWBIsSubmenu(parent))
        return false;
    // Submenus stand only at the top level.
    return !source->m_draggingItemsContainSubmenu;
}

QModelIndex CommandTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    // Only the first column has children, as Qt's tree views expect; rowCount and parent() keep to
    // the same rule.
    if (parent.isValid() && parent.column() != CommandColumn)
        return {};
    const PlistArrayRef list = parent.isValid() ? childrenOf(recordAt(parent)) : m_commands;
    if (!list || row >= list->size())
        return {};
    const PlistDictionaryRef record = list->at(row).toDictionary();
    if (!record)
        return {};
    // The record's address is stored in the index without a reference. It stays usable as long as
    // the record remains in the list, and recordAt checks that through m_nodes.
    return createIndex(row, column, record.get());
}

// Answers from m_nodes alone. An index whose record is gone is treated like a top-level one and
// gets no parent.
QModelIndex CommandTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const auto it
        = m_nodes.constFind(static_cast<const PlistDictionary *>(child.internalPointer()));
    if (it == m_nodes.constEnd() || !it->parent)
        return {};
    return createIndex(m_nodes.value(it->parent).row, CommandColumn, it->parent);
}

int CommandTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_commands->size());
    if (parent.column() != CommandColumn)
        return 0;
    const PlistArrayRef children = childrenOf(recordAt(parent));
    return children ? int(children->size()) : 0;
}

int CommandTreeModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

// Agrees with rowCount but also asks that the record be a submenu, so no arrow appears beside a
// plain command.
bool CommandTreeModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return !m_commands->isEmpty();
    return parent.column() == CommandColumn && TWBIsSubmenu(recordAt(parent))
        && rowCount(parent) > 0;
}

QVariant CommandTreeModel::data(const QModelIndex &index, int role) const
{
    const PlistDictionaryRef record = recordAt(index);
    if (!record)
        return {};
    if (index.column() == CommandColumn) {
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return record->string(TaviScriptPlugInKeyName);
        // An empty submenu shows no arrow; its icon still tells it from a command.
        if (role == Qt::DecorationRole) {
            static const QIcon submenuIcon = cellIcon(QStyle::SP_DirIcon);
            static const QIcon commandIcon = cellIcon(QStyle::SP_FileIcon);
            return TWBIsSubmenu(record) ? submenuIcon : commandIcon;
        }
        return {};
    }
    // A submenu's shortcut cell stays empty in all roles, which matches flags() and setData()
    // refusing to edit it.
    if (TWBIsSubmenu(record))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        const QString shortcut = record->string(TaviScriptPlugInKeyKeyEquivalent);
        if (shortcut.isEmpty())
            return QString();
        // Shown in the user's notation; edited text is the glyph form, which setData reads.
        return role == Qt::DisplayRole ? TWBShortcutText(shortcut)
                                       : keyEquivalentDisplayString(shortcut);
    }
    case ConflictRole:
        return hasConflict(record);
    // An invalid value says that the record has no shortcut key at all, which differs from a key
    // holding an empty string.
    case KeyEquivalentRole:
        return record->contains(TaviScriptPlugInKeyKeyEquivalent)
            ? QVariant(record->string(TaviScriptPlugInKeyKeyEquivalent))
            : QVariant();
    case DesktopWarningRole:
        return isTakenByDesktop(record);
    case AccessoryImageRole:
        // A conflict first; a desktop's shortcut is only a warning, with a badge of its own.
        if (hasConflict(record))
            return warningBadge();
        return isTakenByDesktop(record) ? desktopBadge() : QVariant();
    case Qt::ToolTipRole:
        if (!hasConflict(record) && !isTakenByDesktop(record))
            return {};
        return m_conflictDescriber ? m_conflictDescriber(record)
                                   : TWBLocalizedString(QStringLiteral("ShortcutConflictTooltip"));
    default:
        return {};
    }
}

// Returns true for a value that is already there, without any signal, so that closing an editor
// unchanged does not count as an edit.
bool CommandTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const PlistDictionaryRef record = recordAt(index);
    if (!record || (role != Qt::EditRole && role != KeyEquivalentRole))
        return false;
    if (index.column() == CommandColumn && role == Qt::EditRole) {
        const QString name = value.toString();
        if (record->value(TaviScriptPlugInKeyName) == PlistValue(name))
            return true;
        // Listeners get this while the record still holds the old name; it is their last chance to
        // capture the state before the edit.
        emit commandsAboutToBeEdited();
        record->set(TaviScriptPlugInKeyName, name);
        emit dataChanged(index, index);
        emit commandsEdited(tr("Rename"));
        return true;
    }
    if (index.column() != ShortcutColumn || TWBIsSubmenu(record))
        return false;
    // The record keeps the encoded form; a text editor hands over the display form.
    const bool had = record->contains(TaviScriptPlugInKeyKeyEquivalent);
    const PlistValue before = record->value(TaviScriptPlugInKeyKeyEquivalent);
    // Empty stands for no shortcut: a null value removes the key from the record.
    // KeyEquivalentRole brings the encoded form as it is, while edited text is encoded first.
    std::optional<QString> after;
    if (!value.isNull())
        after = role == KeyEquivalentRole ? value.toString()
                                          : keyEquivalentEncodedString(value.toString());
    // Compares presence first and then the value. An empty string given to a record without the
    // key is therefore a change, while null given to the same record is none.
    if (after.has_value() == had && (!after || PlistValue(*after) == before))
        return true;
    emit commandsAboutToBeEdited();
    if (after)
        record->set(TaviScriptPlugInKeyKeyEquivalent, *after);
    else
        record->remove(TaviScriptPlugInKeyKeyEquivalent);
    emit dataChanged(index, index);
    // The record already holds the new shortcut, so the old one travels with the signal.
    emit shortcutEdited(record, before.toString());
    emit shortcutsChanged();
    emit commandsEdited(tr("Shortcut"));
    return true;
}

QVariant CommandTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == CommandColumn)
        return TWBLocalizedString(QStringLiteral("Command"));
    if (section == ShortcutColumn)
        return TWBLocalizedString(QStringLiteral("Shortcut"));
    return {};
}

Qt::ItemFlags CommandTreeModel::flags(const QModelIndex &index) const
{
    const PlistDictionaryRef record = recordAt(index);
    // The invalid index stands for the space outside the rows and accepts drops, which lets items
    // be dropped at the top level. A valid index without a record gets no flags at all.
    if (!record)
        return index.isValid() ? Qt::NoItemFlags : Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    const bool submenu = TWBIsSubmenu(record);
    if (submenu)
        flags |= Qt::ItemIsDropEnabled;
    else
        flags |= Qt::ItemNeverHasChildren;
    // Names can be edited for both kinds of item, shortcuts for commands only.
    if (index.column() == CommandColumn || !submenu)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QStringList CommandTreeModel::mimeTypes() const
{
    return { TWBCommandPboardType };
}

// Remembers the dragged records in the model and puts only a ticket into the mime data, such as
// "4242:3" for process 4242 and serial 3. The records themselves never leave the process.
QMimeData *CommandTreeModel::mimeData(const QModelIndexList &indexes) const
{
    const QList<PlistDictionaryRef> ordered = recordsInTreeOrder(indexes);
    QSet<const PlistDictionary *> dragged;
    for (const PlistDictionaryRef &record : ordered)
        dragged.insert(record.get());
    m_draggingItems.clear();
    m_draggingItemsContainSubmenu = false;
    for (const PlistDictionaryRef &record : ordered) {
        bool insideDragged = false;
        // A record whose submenu is dragged too travels inside it; listing it separately would
        // pull it out of the submenu on the drop.
        for (const PlistDictionary *p = m_nodes.value(record.get()).parent; p && !insideDragged;
             p = m_nodes.value(p).parent)
            insideDragged = dragged.contains(p);
        if (insideDragged)
            continue;
        m_draggingItems.append(record);
        m_draggingItemsContainSubmenu |= TWBIsSubmenu(record);
    }
    // Without data Qt's views start no drag.
    if (m_draggingItems.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setData(TWBCommandPboardType,
        QByteArray::number(QCoreApplication::applicationPid()) + ':'
            + QByteArray::number(m_serial));
    return data;
}

Qt::DropActions CommandTreeModel::supportedDragActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions CommandTreeModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

bool CommandTreeModel::canDropMimeData(
    const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &parent) const
{
    // recordAt gives null for a stale parent as well as for the top level. Without this test, a
    // drop on a vanished row would be taken as one on the top level.
    if (parent.isValid() && !recordAt(parent))
        return false;
    return canDropRecords(data, action, recordAt(parent));
}

// Carries out a drop in one of three ways: as copies, as a move inside this tree, or as a move
// from another model. Refusals and failures come before commandsAboutToBeEdited, so once that
// signal is out, the matching commandsEdited follows.
bool CommandTreeModel::dropMimeData(
    const QMimeData *data, Qt::DropAction action, int row, int, const QModelIndex &parentIndex)
{
    const PlistDictionaryRef parent = recordAt(parentIndex);
    if ((parentIndex.isValid() && !parent) || !canDropRecords(data, action, parent))
        return false;
    // Not null here, since canDropRecords has just found the same source.
    CommandTreeModel *source = sourceOfDrag(data);
    QList<PlistDictionaryRef> records;
    for (const PlistDictionaryRef &record : source->m_draggingItems) {
        // A move takes only what is still in its tree; a copy can copy anything.
        if (action == Qt::CopyAction || source->containsRecord(record))
            records.append(record);
    }
    // The records now have their own references in `records`. Clearing the source means the same
    // drag cannot be dropped a second time.
    source->clearDraggingItems();
    if (records.isEmpty())
        return false;

    // The copies are made before anything changes: one that fails takes the others back
    // and the drop is refused.
    QList<PlistDictionaryRef> copies;
    if (action == Qt::CopyAction) {
        // The same copies as in `copies`, in the array form that TWBDeleteCommandFiles takes when
        // they have to be withdrawn.
        const PlistArrayRef made = PlistArray::create();
        for (const PlistDictionaryRef &record : std::as_const(records)) {
            Result<PlistDictionaryRef> copy = TWBDuplicateCommand(record);
            if (!copy) {
                TWBDeleteCommandFiles(made);
                emit duplicateFailed(record, copy.error());
                return false;
            }
            made->append(*copy);
            copies.append(*copy);
        }
    }

    emit commandsAboutToBeEdited();
    // A move between two models edits both trees, so the source's listeners also get their chance
    // to capture it before it changes.
    if (source != this && action != Qt::CopyAction)
        emit source->commandsAboutToBeEdited();
    const QString name = action == Qt::CopyAction ? tr("Copy") : tr("Move");
    QList<PlistDictionaryRef> dropped;
    if (action == Qt::CopyAction) {
        // All names against the list as it was before the drop.
        const PlistArrayRef destination = parent ? childrenOf(parent) : m_commands;
        for (qsizetype i = 0; i < records.size(); ++i) {
            copies.at(i)->set(
                TaviScriptPlugInKeyName, TWBUniqueNameForItem(records.at(i), destination));
        }
        dropped = copies;
        insertRecords(parent, row, dropped);
        emit recordsCreated(dropped);
    } else if (source == this) {
        // A move inside one tree is announced as a layout change instead of a removal and an
        // insertion, so persistent indexes, and with them selection and open submenus, follow the
        // records.
        moveWithinTree(records, parent, row);
        dropped = records;
    } else {
        // Each record leaves the source before it enters this tree, so it does not stand in both
        // at once.
        for (const PlistDictionaryRef &record : records)
            source->removeRecord(record);
        insertRecords(parent, row, records);
        dropped = records;
        emit source->recordsMovedOut(records);
        emit source->shortcutsChanged();
        emit source->commandsEdited(name);
    }
    emit recordsDropped(parent, dropped);
    emit shortcutsChanged();
    emit commandsEdited(name);
    // Sent last, when both models have finished and announced their edits.
    if (source != this && action != Qt::CopyAction)
        emit recordsMovedIn(source);
    return true;
}

// Reads the ticket written by mimeData. Anything that does not have exactly two numeric parts
// gives null.
CommandTreeModel *CommandTreeModel::sourceOfDrag(const QMimeData *data)
{
    if (!data || !data->hasFormat(TWBCommandPboardType))
        return nullptr;
    const QList<QByteArray> parts = data->data(TWBCommandPboardType).split(':');
    if (parts.size() != 2)
        return nullptr;
    bool pidOK = false;
    bool serialOK = false;
    const qint64 pid = parts.at(0).toLongLong(&pidOK);
    const quint64 serial = parts.at(1).toULongLong(&serialOK);
    // Serials are counted separately in each process, so another running copy of the program may
    // use the same number. Only tickets of this process are accepted.
    if (!pidOK || !serialOK || pid != QCoreApplication::applicationPid())
        return nullptr;
    return dragSources().value(serial);
}

PlistArrayRef CommandTreeModel::listFor(const PlistDictionary *parent) const
{
    return parent ? childrenOf(referenceTo(parent)) : m_commands;
}

// Turns a bare address back into a counted reference. The address is used only as a key and for
// comparison: the parent's list is found through listFor, which climbs the same way up to
// m_commands, and the entry at the noted row must be this very record. If m_nodes is out of date,
// the result is null.
PlistDictionaryRef CommandTreeModel::referenceTo(const PlistDictionary *record) const
{
    const auto it = m_nodes.constFind(record);
    if (it == m_nodes.constEnd())
        return {};
    const PlistArrayRef list = listFor(it->parent);
    if (!list)
        return {};
    const PlistDictionaryRef found = list->value(it->row).toDictionary();
    return found.get() == record ? found : PlistDictionaryRef();
}

// Walks the whole tree, so its cost grows with the number of records; removeRecords corrects
// entries by hand instead.
void CommandTreeModel::rebuildNodes()
{
    m_nodes.clear();
    const std::function<void(const PlistArrayRef &, PlistDictionary *)> walk
        = [&](const PlistArrayRef &list, PlistDictionary *parent) {
              if (!list)
                  return;
              for (int row = 0; row < list->size(); ++row) {
                  const PlistDictionaryRef record = list->at(row).toDictionary();
                  // A record can stand in the tree only once; a second place would give
                  // it two parents.
                  if (!record || m_nodes.contains(record.get()))
                      continue;
                  m_nodes.insert(record.get(), Node { parent, row });
                  walk(childrenOf(record), record.get());
              }
          };
    walk(m_commands, nullptr);
}

// True when walking the tree meets exactly the records of m_nodes, each under its noted parent and
// at its noted row.
bool CommandTreeModel::nodesMatchTree() const
{
    qsizetype seen = 0;
    bool matches = true;
    const std::function<void(const PlistArrayRef &, PlistDictionary *)> walk
        = [&](const PlistArrayRef &list, PlistDictionary *parent) {
              if (!list)
                  return;
              for (int row = 0; row < list->size() && matches; ++row) {
                  const PlistDictionaryRef record = list->at(row).toDictionary();
                  const auto it = record ? m_nodes.constFind(record.get()) : m_nodes.constEnd();
                  if (it == m_nodes.constEnd() || it->parent != parent || it->row != row) {
                      matches = false;
                      return;
                  }
                  ++seen;
                  walk(childrenOf(record), record.get());
              }
          };
    walk(m_commands, nullptr);
    // The count finds records that vanished from the end of a list. With five entries noted and
    // the last one gone, the walk sees four correct records and no mismatch, but four is not five.
    return matches && seen == m_nodes.size();
}

void CommandTreeModel::moveWithinTree(
    const QList<PlistDictionaryRef> &records, const PlistDictionaryRef &parent, int row)
{
    const PlistArrayRef destination = parent ? childrenOf(parent) : m_commands;
    // Views and selection models may create persistent indexes in answer to this signal, so the
    // list of them is read only afterwards.
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QList<QPair<PlistDictionaryRef, int>> held;
    // Rows are about to change, so each index is kept as its record and column, from which its new
    // place can be found.
    for (const QModelIndex &index : before)
        held.append({ recordAt(index), index.column() });

    // The target row counts positions before anything is taken out. In A B C D, moving A to row 3
    // takes A from row 0, which lowers the target to 2; B C D then becomes B C A D, with A between
    // C and D as dropped.
    int j = row;
    QList<PlistDictionaryRef> moved;
    for (const PlistDictionaryRef &record : records) {
        if (!containsRecord(record))
            continue;
        const PlistArrayRef list = listFor(m_nodes.value(record.get()).parent);
        const qsizetype k = list->indexOfReference(record);
        // Only a record taken from the destination list itself, and from above the target, shifts
        // it. A negative target means append and is left as it is.
        if (list == destination && j >= 0 && k < j)
            --j;
        list->removeAt(k);
        moved.append(record);
        // Rows of the list shift; the next record's place is looked up afresh.
        rebuildNodes();
    }
    // Measured after the removals, when the destination may have become shorter.
    const int position = j < 0 || j > destination->size() ? int(destination->size()) : j;
    for (int i = 0; i < moved.size(); ++i)
        destination->insert(position + i, moved.at(i));
    // The new indexes below are looked up in m_nodes, so the map must already know the final rows.
    rebuildNodes();

    QModelIndexList after;
    for (const auto &[record, column] : held)
        after.append(indexOfRecord(record, column));
    // Both lists must match entry by entry. A persistent index whose record was not found gets an
    // invalid index as its new place.
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

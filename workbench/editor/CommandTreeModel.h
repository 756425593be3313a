#pragma once

#include "Error.h"
#include "PlistValue.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QList>

#include <functional>

// The drag format of command rows. The records are not serialised: the data names the
// model the drag started in (this process and that model), and the drop takes the records
// from there, so a drag between two documents of one workbench moves or copies the very
// records, and a drag from another process is refused.
inline const QString TWBCommandPboardType = QStringLiteral("application/x-TWBCommandPboardType");

// The command tree of one plug-in document as a two-column tree model ("command" and
// "shortcut") over the document's shared list of records. Rows are the records
// themselves: the model never copies one, and finds a record's place by identity.
//
// The model changes the records for in-place edits (name, shortcut) and for drops; it
// announces each such change with commandsAboutToBeEdited() and reports it, as the one
// step it is, through commandsEdited(), and every change that can change the shortcut
// conflict answers through shortcutsChanged(). It never marks a document edited itself.
class CommandTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column { CommandColumn = 0, ShortcutColumn = 1, ColumnCount = 2 };
    enum Role {
        // The accessory image a cell shows beside its text (the conflict badge).
        AccessoryImageRole = Qt::UserRole + 1,
        // True for a command whose shortcut someone else holds.
        ConflictRole,
        // The shortcut cell's encoded shortcut, as stored and as a capture field gives it
        // (the edit role takes the display form instead).
        KeyEquivalentRole,
        // True for a command whose shortcut the desktop takes for itself (a warning only).
        DesktopWarningRole,
    };

    explicit CommandTreeModel(PlistArrayRef commands, QObject *parent = nullptr);
    ~CommandTreeModel() override;

    PlistArrayRef commands() const { return m_commands; }

    // Re-reads the tree after the records changed behind the model's back (a read, a
    // shortcut check). When every record is still where it was, only the cells are
    // redrawn, so selection and expansion stay; otherwise the model is reset.
    void reload();
    // Redraws the rows of these records only (their flags changed), each on its own, so
    // the view repaints what of them is in view and nothing else.
    void refreshRecords(const QList<PlistDictionaryRef> &records);

    // Lookups. A record that the tree does not hold has no index, no parent and level -1.
    PlistDictionaryRef recordAt(const QModelIndex &index) const;
    QModelIndex indexOfRecord(const PlistDictionaryRef &record, int column = CommandColumn) const;
    bool containsRecord(const PlistDictionaryRef &record) const;
    // The submenu whose "children" hold the record; null at the top level.
    PlistDictionaryRef VL_parentForItem(const PlistDictionaryRef &record) const;
    // The list that holds the record: its parent's "children", or the top-level list.
    PlistArrayRef siblingListOf(const PlistDictionaryRef &record) const;
    // 0 at the top level, 1 inside a submenu, ...
    int levelOfRecord(const PlistDictionaryRef &record) const;
    // The records of a list of indexes, each once, in tree order.
    QList<PlistDictionaryRef> recordsInTreeOrder(const QModelIndexList &indexes) const;

    // Structural edits with the item-model signals, so views keep selection and expansion.
    // `parent` null is the top level; a row out of range appends.
    void insertRecords(
        const PlistDictionaryRef &parent, int row, const QList<PlistDictionaryRef> &records);
    void removeRecord(const PlistDictionaryRef &record);
    // Takes every record of the list out of the tree at once; one whose submenu goes too
    // goes with it. Each run of neighbouring rows is one removal, so taking out a whole
    // tree costs what its size does. Gives the records taken out themselves, in the list's
    // order.
    QList<PlistDictionaryRef> removeRecords(const QList<PlistDictionaryRef> &records);

    // The tooltip of a conflicting shortcut cell, or one the desktop takes: who holds the
    // shortcut, and free ones nearby.
    using ConflictDescriber = std::function<QString(const PlistDictionaryRef &command)>;
    void setConflictDescriber(ConflictDescriber describer);
    // The platform's 16 x 16 warning icon, made once for the process.
    static QIcon warningBadge();
    // The badge of a shortcut the desktop takes: the platform's information icon.
    static QIcon desktopBadge();
    static bool isTakenByDesktop(const PlistDictionaryRef &record);

    // Drag and drop. The records of the current drag, in tree order, until it is dropped
    // or ends; a record whose submenu is dragged along is left out (it travels inside it).
    QList<PlistDictionaryRef> draggingItems() const { return m_draggingItems; }
    bool draggingItemsContainSubmenu() const { return m_draggingItemsContainSubmenu; }
    void clearDraggingItems();
    // Where a drop of `data` may land: the top level takes anything, a submenu only
    // commands, a command nothing. `row` is not looked at.
    bool canDropRecords(
        const QMimeData *data, Qt::DropAction action, const PlistDictionaryRef &parent) const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) override;

signals:
    // A change made through the tree is about to begin: the records are as they were.
    void commandsAboutToBeEdited();
    // It is done; the document counts it as one edit, named for Undo ("Rename", "Move").
    void commandsEdited(const QString &actionName);
    // One command's shortcut was edited through the tree, from `previous`; comes just
    // before the shortcutsChanged() of that edit, for a re-check of that edit alone.
    void shortcutEdited(const PlistDictionaryRef &record, const QString &previous);
    // A change after which the conflict flags may be wrong: re-check the document.
    void shortcutsChanged();
    // New records a drop made (copies), with their own folders.
    void recordsCreated(const QList<PlistDictionaryRef> &records);
    // A drop's copy of `record` failed (`error` names the file and the cause), so the drop
    // was refused and nothing changed.
    void duplicateFailed(const PlistDictionaryRef &record, const Error &error);
    // Records that left this tree by a drop into another document's tree.
    void recordsMovedOut(const QList<PlistDictionaryRef> &records);
    // Records came in from `source`'s tree by a move; both have counted it as an edit.
    void recordsMovedIn(CommandTreeModel *source);
    // A drop was taken; `parent` is the submenu it went into (null: the top level).
    void recordsDropped(const PlistDictionaryRef &parent, const QList<PlistDictionaryRef> &records);

private:
    struct Node
    {
        PlistDictionary *parent = nullptr;
        int row = 0;
    };

    static CommandTreeModel *sourceOfDrag(const QMimeData *data);
    PlistArrayRef listFor(const PlistDictionary *parent) const;
    PlistDictionaryRef referenceTo(const PlistDictionary *record) const;
    // Drops the nodes of a record and of everything below it.
    void forgetNodes(const PlistDictionaryRef &record);
    void rebuildNodes();
    bool nodesMatchTree() const;
    void moveWithinTree(
        const QList<PlistDictionaryRef> &records, const PlistDictionaryRef &parent, int row);

    PlistArrayRef m_commands;
    QHash<const PlistDictionary *, Node> m_nodes;
    ConflictDescriber m_conflictDescriber;
    quint64 m_serial = 0;
    mutable QList<PlistDictionaryRef> m_draggingItems;
    mutable bool m_draggingItemsContainSubmenu = false;
};

#pragma once

#include "PlistValue.h"
#include "PlugInUndo.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

class CommandTreeModel;
class Error;
class PlugInDocument;
class QMessageBox;
class VLBaseOutlineView;

// The edits of the command list made through the tree: adding commands and submenus,
// duplicating, and deleting after a confirmation shown as a sheet. It keeps the tree's
// shape (submenus only at the top level) and names new and copied items uniquely among
// their siblings. Each edit is one undo step of the document, after which the document
// re-checks its shortcuts.
class CommandTreeController : public QObject
{
    Q_OBJECT

public:
    CommandTreeController(VLBaseOutlineView *view, CommandTreeModel *model,
        PlugInDocument *document, QWidget *window);

    // The record of the tree's selected row: the current row when it is selected, else the
    // last selected one; null when nothing is selected.
    PlistDictionaryRef selectedRecord() const;
    // Every selected record in tree order, without those whose submenu is selected too.
    QList<PlistDictionaryRef> selectedRecords() const;
    bool hasSelectedRow() const;
    // Selects exactly these records (the first one current) and scrolls to it.
    void selectRecords(const QList<PlistDictionaryRef> &records);

    // The name a new item gets: unique among the siblings it will be appended to.
    QString uniqueNameRelativeToSelectedForSubmenu(bool forSubmenu) const;

    void addCommand();
    void addSubmenu();
    void duplicate();
    // Asks first, in a sheet; a confirmed deletion moves the commands' folders to the undo
    // holding place, from where an undo brings them back.
    void deleteSelectedCommand();

signals:
    // Records deleted from the tree; their folders are held for undo.
    void commandsDeleted(const QList<PlistDictionaryRef> &records);

private:
    void deleteCommands(const QList<PlistDictionaryRef> &records);
    void showDuplicateFailure(const PlistDictionaryRef &original, const Error &error);
    // Re-checks the shortcuts and records the edit as one step.
    void finishEdit(const QString &name, const std::optional<CommandTreeState> &before,
        PlugInUndoFiles files = {});
    std::optional<CommandTreeState> captureTree() const;

    VLBaseOutlineView *m_view;
    CommandTreeModel *m_model;
    QPointer<PlugInDocument> m_document;
    QWidget *m_window;
};

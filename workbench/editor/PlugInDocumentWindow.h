#pragma once

#include "PlistValue.h"
#include "PlugInBundleWriter.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <utility>

class CommandFilter;
class CommandInspector;
class CommandTreeController;
class ConflictsPanel;
class QLabel;
class IdentityTab;
class PlugInDocument;
class PlugInDocumentModel;
class PlugInDocumentToolbar;
class QAbstractItemModel;
class QKeyEvent;
class QMenu;
class QSplitter;
class QStackedWidget;
class SupportFilesController;
class VLBaseOutlineView;
class VLIconTextFieldCell;

// The one window of a plug-in document: the toolbar, and the commands tab (command tree,
// inspector, support files side by side in a split view) or the identity tab. Each panel
// owns its controls; the window lays the panels out and keeps the tree.
class PlugInDocumentWindow : public QMainWindow
{
    Q_OBJECT

public:
    // What an action of the window's toolbar and menus does, for the enabling rules.
    enum class Action {
        AddCommand,
        AddSubmenu,
        ShowCommandsTab,
        ShowIdentityTab,
        Delete,
        Duplicate,
        Rename,
        RecordShortcut,
        ShowSameShortcut,
        OpenScript,
        ShowInFileManager,
        FilterCommands,
        NextConflict,
        PreviousConflict
    };

    static constexpr int kMinimumDividerPosition = 120;
    static constexpr int kMinimumInspectorWidth = 376;
    // How wide the tree may open to fit its longest name, and what a name needs beside its
    // text (the conflict badge and the cell's margins).
    static constexpr int kMaximumFittedTreeWidth = 480;
    static constexpr int kNameMargins = 40;

    explicit PlugInDocumentWindow(PlugInDocument *document);
    ~PlugInDocumentWindow() override;

    PlugInDocument *document() const { return m_document; }
    // The pages of the tab stack: the split view of the commands tab, the identity tab.
    QStackedWidget *tabStack() const { return m_tabStack; }
    QWidget *commandEditorView() const { return m_commandEditorView; }
    // Built on first use (showing the tab, or asking for it).
    QWidget *identityEditorView();
    QSplitter *commandSplitView() const { return m_commandSplitView; }
    VLBaseOutlineView *commandOutlineView() const { return m_commandOutlineView; }
    PlugInDocumentToolbar *toolbar() const { return m_toolbar; }
    CommandTreeController *commandTree() const { return m_commandTree; }
    CommandInspector *inspector() const { return m_inspector; }
    // The support-files table beside the inspector, following the command it shows.
    SupportFilesController *supportFiles() const { return m_supportFiles; }
    // The shortcut column's cell; the shortcut capture field is handed out through it.
    VLIconTextFieldCell *shortcutCell() const { return m_shortcutCell; }
    // The identity tab's fields, icon mask, tint and preview; built on first use.
    IdentityTab *identityTab();
    // The search field above the tree, the list of taken shortcuts under it, and the
    // count of taken shortcuts in the status bar.
    CommandFilter *commandFilter() const { return m_filter; }
    ConflictsPanel *conflictsPanel() const { return m_conflicts; }
    QLabel *conflictCountLabel() const { return m_conflictCount; }
    // Plug-in ▸ Show Conflicts: the list is shown while this is on and a shortcut is taken.
    QAction *showConflictsAction() const { return m_showConflictsAction; }
    // The command tree's context menu, built with the enabling of the moment.
    QMenu *commandContextMenu();

    // The tree's commands that act on the selected row.
    void renameSelected();
    void recordShortcutOfSelected();
    void showSameShortcut();
    void openScriptOfSelected();
    void showSelectedInFileManager();
    // F8 and Shift+F8: the next (previous) command whose shortcut is taken, in tree order.
    void selectNextConflict(bool forward);
    // Gives the command the shortcut (as a capture does) and selects it.
    void assignShortcut(const PlistDictionaryRef &command, const QString &encoded);

    // Tabs. Each switch does nothing when its tab is already shown.
    bool isEditingCommand() const { return m_isEditingCommand; }
    void showCommandsTab();
    // Also moves the focus to the author field.
    void showIdentityTab();

    // The view commands act on: the focus widget, or the one the menu bar took it from.
    QWidget *firstResponder() const;
    bool validateUserInterfaceItem(Action action) const;
    QAction *actionFor(Action action) const;
    // Re-applies the enabling rules to every action (focus, selection and tab changes do
    // it on their own).
    void updateActionStates();

    // The support-files table's model; from then on its Edit button is enabled exactly while
    // a support file is selected.
    void setSupportFilesModel(QAbstractItemModel *model);

    // Delete of the Edit menu: the command tree deletes commands, the support-files table
    // support files, anything else nothing.
    void performDelete();
    // Add… of the support files: a file panel, then copies of the chosen files; what could
    // not be taken is reported in one alert.
    void chooseSupportFiles();

    // The divider's range in a split view of this width: the tree keeps 120, the right
    // pane 376.
    static std::pair<int, int> dividerLimits(int splitViewWidth, int dividerThickness);

    // Opens every submenu, so a plug-in just read shows all its commands.
    void expandSubmenus();

    // The identity fields from the document's identity; runs at set-up and after every
    // read, so a revert shows what was read.
    void fillIdentityFields();
    PlugInIdentity identityFieldsText() const;

    // The plug-in's icon as the identity tab previews it: the mask (or the default image)
    // filled with the tint, or with the template grey when there is none.
    static QImage tintedIconImage(const PlugInDocumentModel &model, int side);
    // The window's icon follows the plug-in's; call after the mask or the tint changed.
    void updateWindowIcon();

    // Plug-in ▸ Import Commands…: the application answers importCommandsRequested.
    QAction *importCommandsAction() const { return m_importCommandsAction; }

signals:
    // Delete (key or menu) while the support-files table has focus and a selected row.
    void deleteSupportFileRequested();
    // The user asked to add a TextMate bundle's or command file's commands to this plug-in.
    void importCommandsRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The divider and the tree's columns as the last plug-in window left them; the tree
    // made wide enough for its names.
    void restoreLayout();
    void saveLayout();
    bool m_layoutRestored = false;

    void buildPanes();
    // What a panel calls for each change it makes to the document.
    std::function<void()> markEditedByPanel() const;
    void setUpCommandTree();
    void setUpActions();
    void setUpShortcutAids();
    void revealRecord(const PlistDictionaryRef &record);
    void updateConflictsVisibility();
    void focusCommandTree();
    bool commandOutlineViewDidKeyDown(QKeyEvent *event);
    bool resourcesTableViewDidKeyDown(QKeyEvent *event);

    QPointer<PlugInDocument> m_document;
    QStackedWidget *m_tabStack = nullptr;
    QWidget *m_commandEditorView = nullptr;
    QSplitter *m_commandSplitView = nullptr;
    VLBaseOutlineView *m_commandOutlineView = nullptr;
    PlugInDocumentToolbar *m_toolbar = nullptr;
    CommandTreeController *m_commandTree = nullptr;
    CommandInspector *m_inspector = nullptr;
    SupportFilesController *m_supportFiles = nullptr;
    VLIconTextFieldCell *m_shortcutCell = nullptr;
    IdentityTab *m_identityTab = nullptr;
    QAction *m_deleteAction = nullptr;
    QAction *m_duplicateAction = nullptr;
    QAction *m_importCommandsAction = nullptr;
    QAction *m_renameAction = nullptr;
    QAction *m_recordShortcutAction = nullptr;
    QAction *m_showSameShortcutAction = nullptr;
    QAction *m_openScriptAction = nullptr;
    QAction *m_showInFileManagerAction = nullptr;
    QAction *m_filterAction = nullptr;
    QAction *m_nextConflictAction = nullptr;
    QAction *m_previousConflictAction = nullptr;
    QAction *m_showConflictsAction = nullptr;
    QWidget *m_treePane = nullptr;
    CommandFilter *m_filter = nullptr;
    ConflictsPanel *m_conflicts = nullptr;
    QLabel *m_conflictCount = nullptr;
    QMenu *m_contextMenu = nullptr;
    QPointer<QWidget> m_lastFocus;
    QList<PlistDictionaryRef> m_expandedBeforeReset;
    bool m_isEditingCommand = true;
};

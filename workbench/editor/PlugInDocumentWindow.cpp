/*
 * Builds the window that edits one plug-in document: the command tree, its inspector, the support
 * files and the conflict list on one tab, the identity fields on the other. The constructor makes
 * the panes, then the tree, then the actions, then the shortcut aids, and each step uses widgets
 * or actions made by the one before. Commands from the toolbar, menus and keys are checked against
 * validateUserInterfaceItem, which judges by the shown tab, the focused view and the selected
 * record. Changes of focus, selection or conflict count lead to updateActionStates, which applies
 * the same rules to the enabled state. Edits go to the document and its models; the window itself
 * keeps just view state, such as the last focus, the tab flag and the submenus to reopen after a
 * reset.
 */
#include "PlugInDocumentWindow.h"

#include "Alert.h"
#include "CommandFilter.h"
#include "CommandInspector.h"
#include "CommandTreeController.h"
#include "CommandTreeModel.h"
#include "ConflictsPanel.h"
#include "DocumentController.h"
#include "FirstExpose.h"
#include "IconMaskPreview.h"
#include "IdentityTab.h"
#include "LocalizedStrings.h"
#include "PlugInDocument.h"
#include "PlugInDocumentModel.h"
#include "PlugInDocumentToolbar.h"
#include "Resources.h"
#include "Settings.h"
#include "ShortcutChecker.h"
#include "ShortcutCommands.h"
#include "ShortcutNotation.h"
#include "ShortcutRecorderDelegate.h"
#include "SupportFilesController.h"
#include "SupportFilesModel.h"
#include "TWBColorAdditions.h"
#include "TWBCommandTree.h"
#include "TWBDocumentTypes.h"
#include "TWBError.h"
#include "TakenShortcutsList.h"
#include "TaviScriptPlugInKeys.h"
#include "VLBaseOutlineView.h"
#include "VLIconTextFieldCell.h"
#include "VelmoCore.h"
#include "Workspace.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The divider between the tree and the inspector: a line in the palette's mid colour. Drawn
// by its handle rather than by a style sheet, which would restyle every widget of both
// panes as the window is built.
class DividerHandle : public QSplitterHandle
{
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    // The base class is not called, so the style draws no grip over the line; the whole handle is
    // filled, which at the handle width of 1 set in buildPanes is a single line.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Mid));
    }
};

// QSplitter makes its handles itself through the virtual createHandle, so a subclass is the way to
// give it a handle of another type.
class DividerSplitter : public QSplitter
{
public:
    using QSplitter::QSplitter;

protected:
    // The handle gets the splitter as its parent and is deleted with it.
    QSplitterHandle *createHandle() override { return new DividerHandle(orientation(), this); }
};

} // namespace

// The order of the calls matters. The toolbar comes first because setUpActions connects to its
// items; buildPanes makes the tree view and the support files that setUpCommandTree wires up;
// setUpShortcutAids needs the menu that setUpActions adds. The inspector and the action states are
// refreshed near the end, when the tree controller and the actions they ask about exist.
PlugInDocumentWindow::PlugInDocumentWindow(PlugInDocument *document) : m_document(document)
{
    setObjectName(QStringLiteral("PlugInDocumentWindow"));
    resize(880, 560);

    // The toolbar first, on the commands tab.
    m_toolbar = new PlugInDocumentToolbar(this);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    m_toolbar->setSelectedItemIdentifier(PlugInDocumentToolbar::ShowCommandsTabItem);

    buildPanes();
    m_tabStack->setCurrentWidget(m_commandEditorView);
    setUpCommandTree();
    expandSubmenus();
    connect(document, &Document::aboutToClose, this, &PlugInDocumentWindow::saveLayout);
    // The table gets its model here rather than in buildPanes, because the method also connects to
    // the selection model that setting a model creates.
    setSupportFilesModel(m_supportFiles->model());
    // The support files follow the command the inspector shows, not the tree's selection directly,
    // so both panels on the right speak of the same command.
    connect(m_inspector, &CommandInspector::commandShown, m_supportFiles,
        &SupportFilesController::setCommand);
    connect(this, &PlugInDocumentWindow::deleteSupportFileRequested, m_supportFiles,
        &SupportFilesController::deleteSelectedSupportFile);
    connect(m_supportFiles, &SupportFilesController::addFilesRequested, this,
        &PlugInDocumentWindow::chooseSupportFiles);
    setUpActions();
    setUpShortcutAids();
    m_inspector->updateControlStates();

    updateWindowIcon();

    // Remembers the last focused widget of this window for firstResponder. A null widget (the
    // application lost the focus), a widget of another window and a menu bar leave the memory as
    // it was. The states are refreshed in those cases too, because the rules ask who has the
    // focus.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && now->window() == this && !qobject_cast<QMenuBar *>(now))
            m_lastFocus = now;
        updateActionStates();
    });
    updateActionStates();
}

// The child widgets are deleted by the base class after this body has run, so the identity fields
// can still be read here, while this class's own members are gone by the time the children go.
PlugInDocumentWindow::~PlugInDocumentWindow()
{
    // The panels go after this part of the window; what the longer-lived senders (the
    // application's focus, the document's tree) report on the way must not reach it.
    disconnect(qApp, nullptr, this, nullptr);
    if (m_document)
        disconnect(m_document->commandTreeModel(), nullptr, this, nullptr);
    // The identity lives on in the document when the window goes first. Fields never
    // built hold nothing but what the document has.
    if (m_document && m_identityTab) {
        // The text is read before the source is cleared, since it comes from the fields. The
        // source must then be cleared because its callback captures this window, and a later save
        // through it would reach a deleted object. The four setters leave the last typed values in
        // the model itself.
        PlugInDocumentModel *model = m_document->model();
        const PlugInIdentity identity = identityFieldsText();
        model->setIdentitySource({});
        model->setAuthor(identity.author);
        model->setDescription(identity.description);
        model->setBundleIdentifier(identity.bundleIdentifier);
        model->setVersion(identity.version);
    }
}

// The callback holds a guarded pointer to the document and nothing of the window, so a panel may
// call it at any time: once the document is deleted the call does nothing.
std::function<void()> PlugInDocumentWindow::markEditedByPanel() const
{
    return [document = QPointer<PlugInDocument>(m_document)] {
        if (document)
            document->markEdited();
    };
}

// Makes the widgets and their layout, without a model in the tree and without the identity tab,
// which identityTab adds later. The stack holds one page when this returns. The names given with
// setObjectName let widgets be found by name, so they should change only together with the
// lookups.
void PlugInDocumentWindow::buildPanes()
{
    auto *content = new QWidget(this);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    m_tabStack = new QStackedWidget(content);
    m_tabStack->setObjectName(QStringLiteral("tabStack"));
    contentLayout->addWidget(m_tabStack);
    setCentralWidget(content);

    // Commands: the tree, and beside it the inspector over the support files.
    m_commandEditorView = new QWidget(m_tabStack);
    m_commandEditorView->setObjectName(QStringLiteral("commandEditorView"));
    // The split view over the list of taken shortcuts.
    auto *commandLayout = new QVBoxLayout(m_commandEditorView);
    commandLayout->setContentsMargins(0, 0, 0, 0);
    commandLayout->setSpacing(0);
    m_commandSplitView = new DividerSplitter(Qt::Horizontal, m_commandEditorView);
    m_commandSplitView->setObjectName(QStringLiteral("commandSplitView"));
    m_commandSplitView->setChildrenCollapsible(false);
    // The stretch of 1 gives the split view the spare height; the conflict list that
    // setUpShortcutAids puts below it has none.
    commandLayout->addWidget(m_commandSplitView, 1);

    // The tree under its search field.
    m_treePane = new QWidget(m_commandSplitView);
    m_treePane->setObjectName(QStringLiteral("commandTreePane"));
    m_treePane->setMinimumWidth(kMinimumDividerPosition);
    auto *treeLayout = new QVBoxLayout(m_treePane);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(0);
    m_commandOutlineView = new VLBaseOutlineView(m_treePane);
    m_commandOutlineView->setObjectName(QStringLiteral("commandOutlineView"));
    m_commandOutlineView->setMinimumWidth(kMinimumDividerPosition);
    m_commandOutlineView->setFrameShape(QFrame::NoFrame);
    // Editing starts on a double click, on a click on a row already selected, or with the
    // platform's edit key. Renaming and shortcut recording also start it from code through edit().
    m_commandOutlineView->setEditTriggers(QAbstractItemView::DoubleClicked
        | QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_commandOutlineView->setDragEnabled(true);
    m_commandOutlineView->setAlternatingRowColors(true);
    m_commandOutlineView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_commandOutlineView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_commandOutlineView->setUniformRowHeights(true);
    m_commandOutlineView->setAllColumnsShowFocus(true);
    // With this policy a right click is only reported as customContextMenuRequested;
    // setUpShortcutAids answers it with the command menu.
    m_commandOutlineView->setContextMenuPolicy(Qt::CustomContextMenu);
    treeLayout->addWidget(m_commandOutlineView, 1);
    m_commandSplitView->addWidget(m_treePane);

    auto *inspectorView = new QWidget(m_commandSplitView);
    inspectorView->setObjectName(QStringLiteral("inspectorView"));
    inspectorView->setMinimumWidth(kMinimumInspectorWidth);
    auto *inspectorLayout = new QVBoxLayout(inspectorView);
    inspectorLayout->setContentsMargins(14, 14, 14, 14);
    inspectorLayout->setSpacing(10);
    // The callback captures the window and reads m_commandTree when it is called. The controller
    // is made later, in setUpCommandTree, so the inspector must not ask for the selected record
    // before then.
    m_inspector = new CommandInspector(
        m_document, [this] { return m_commandTree->selectedRecord(); }, this);
    inspectorLayout->addWidget(m_inspector);
    m_supportFiles = new SupportFilesController(
        m_document->externalEditing(), markEditedByPanel(), inspectorView);
    inspectorLayout->addWidget(m_supportFiles, 1);
    // Support file changes become steps on the document's own undo stack, along with the files
    // they need. If the document is already gone, the step is dropped.
    m_supportFiles->setStepRecorder(
        [document = QPointer<PlugInDocument>(m_document)](const QString &name,
            std::function<void()> undo, std::function<void()> redo, PlugInUndoFiles files) {
            if (document)
                document->pushUndoStep(name, std::move(undo), std::move(redo), std::move(files));
        });
    m_commandSplitView->addWidget(inspectorView);
    m_tabStack->addWidget(m_commandEditorView);

    // The divider's limits are the panes' minimum widths: 120 for the tree, 376 for the
    // inspector. It is one line wide but drawn, and both panes grow with the window.
    m_commandSplitView->setHandleWidth(1);
    m_commandSplitView->setStretchFactor(0, 1);
    m_commandSplitView->setStretchFactor(1, 1);
    // The two widths add up to 880, the width given to the window in the constructor. QSplitter
    // treats them as proportions when the real width differs, and restoreLayout sets them anew on
    // the first show.
    m_commandSplitView->setSizes({ 300, 580 });
}

// Returns the same tab on each call and builds it on the first. Asking for it therefore has a cost
// and a side effect: from then on the document reads its identity from the fields. Code that only
// wants to know whether the fields exist tests m_identityTab instead, as fillIdentityFields,
// identityFieldsText and the destructor do.
IdentityTab *PlugInDocumentWindow::identityTab()
{
    // Made when first shown or asked for: a window that is never switched to it does not
    // pay for its fields, preview and colour well before it shows.
    if (m_identityTab)
        return m_identityTab;
    // The tab fills itself from the document.
    m_identityTab = new IdentityTab(m_document->model(), markEditedByPanel(), m_tabStack);
    m_identityTab->setObjectName(QStringLiteral("identityEditorView"));
    m_tabStack->addWidget(m_identityTab);
    IdentityTab::StepRecorder identitySteps;
    // As with the support files, the steps reach the document through a guarded pointer, since the
    // tab can outlast it.
    identitySteps.push = [document = QPointer<PlugInDocument>(m_document)](const QString &name,
                             std::function<void()> undo, std::function<void()> redo) {
        if (document)
            document->pushUndoStep(name, std::move(undo), std::move(redo));
    };
    identitySteps.typingCounted = [document = QPointer<PlugInDocument>(m_document)] {
        if (document)
            document->updateChangeCount(Document::ChangeUndone);
    };
    m_identityTab->setStepRecorder(std::move(identitySteps));
    connect(m_document, &Document::saved, m_identityTab, &IdentityTab::fieldsSaved);
    // The window's icon follows the identity tab's icon.
    connect(
        m_identityTab, &IdentityTab::iconChanged, this, &PlugInDocumentWindow::updateWindowIcon);
    // From now on the fields hold the truth: a save reads their text.
    m_document->model()->setIdentitySource([this] { return identityFieldsText(); });
    return m_identityTab;
}

// Asking for the view builds the tab if it was not shown yet, with all that identityTab brings
// along.
QWidget *PlugInDocumentWindow::identityEditorView()
{
    return identityTab();
}

// Gives the tree its model, cell delegates, key handlers and controller, and keeps inspector,
// actions and open submenus in step with it. The model must be set first: setModel replaces the
// view's selection model, and a connection made to the earlier one would stay silent.
void PlugInDocumentWindow::setUpCommandTree()
{
    VLBaseOutlineView *view = m_commandOutlineView;
    CommandTreeModel *model = m_document->commandTreeModel();
    view->setModel(model);
    // Drops of command rows only: the model offers the one drag type.
    view->setDragDropMode(QAbstractItemView::DragDrop);
    view->setDefaultDropAction(Qt::MoveAction);
    view->setDropIndicatorShown(true);
    // Holding a dragged row over a closed submenu for 600 milliseconds opens it, so that a command
    // can be dropped inside.
    view->setAutoExpandDelay(600);
    // The command column takes the spare width and the shortcut column keeps the width the user
    // gave it. With the last section stretched as well, that width would not hold.
    view->header()->setStretchLastSection(false);
    view->header()->setSectionResizeMode(CommandTreeModel::CommandColumn, QHeaderView::Stretch);
    view->header()->setSectionResizeMode(
        CommandTreeModel::ShortcutColumn, QHeaderView::Interactive);
    // Room for a shortcut as the desktop writes it ("Ctrl+Alt+Shift+K") and its badge.
    view->header()->resizeSection(CommandTreeModel::ShortcutColumn, 150);

    view->setItemDelegate(new VLIconTextFieldCell(CommandTreeModel::AccessoryImageRole, view));
    // Shortcuts are captured from the keys pressed, and the cell says who holds them.
    auto *shortcutCell = new ShortcutRecorderDelegate(
        CommandTreeModel::AccessoryImageRole, CommandTreeModel::KeyEquivalentRole, view);
    // The lookup runs when the cell needs it, so it compares with the commands and the file path
    // of that moment. An empty text means there is no holder to name, which is also the answer
    // without a document.
    shortcutCell->setHolderLookup([this](const QModelIndex &index, const QString &encoded) {
        if (!m_document)
            return QString();
        return ShortcutRecorderDelegate::holderDescription(
            m_document->commandTreeModel()->recordAt(index), encoded, m_document->commands(),
            m_document->model()->filePath());
    });
    m_shortcutCell = shortcutCell;
    // A delegate set for a column goes before the view's general one, so the icon cell set above
    // draws the command column and this one handles the shortcuts.
    view->setItemDelegateForColumn(CommandTreeModel::ShortcutColumn, m_shortcutCell);

    // The handlers are set before m_commandTree exists, which works because they run only when a
    // key is pressed and read the member then.
    view->setKeyDownHandler(
        [this](QKeyEvent *event) { return commandOutlineViewDidKeyDown(event); });
    m_supportFiles->resourcesTableView()->setKeyDownHandler(
        [this](QKeyEvent *event) { return resourcesTableViewDidKeyDown(event); });

    m_commandTree = new CommandTreeController(view, model, m_document, this);
    // One reaction for four signals. The selection model does not report selectionChanged when its
    // model is reset, and a removed row can take the selected command with it, so both model
    // signals are connected too; without them the inspector and the actions could keep speaking of
    // a command that is gone.
    const auto selectionMoved = [this] {
        m_inspector->updateControlStates();
        updateActionStates();
    };
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, selectionMoved);
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, selectionMoved);
    connect(model, &QAbstractItemModel::modelReset, this, selectionMoved);
    connect(model, &QAbstractItemModel::rowsRemoved, this, selectionMoved);
    // A reset (an undo that changed the tree's shape) keeps the open submenus open.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this, model] {
        m_expandedBeforeReset.clear();
        for (const PlistDictionaryRef &record :
            CommandTreeState::capture(model->commands()).records()) {
            if (m_commandOutlineView->isExpanded(model->indexOfRecord(record)))
                m_expandedBeforeReset.append(record);
        }
    });
    // The view connected itself to modelReset in setModel, before this connection was made, so its
    // own reset, which closes the rows, has already run. The exchange empties the list, so it
    // serves one reset only. A record no longer in the tree gives an invalid index, which expand
    // ignores.
    connect(model, &QAbstractItemModel::modelReset, this, [this, model] {
        for (const PlistDictionaryRef &record : std::exchange(m_expandedBeforeReset, {}))
            m_commandOutlineView->expand(model->indexOfRecord(record));
    });
    // After an undo or redo the document names the records to select. The inspector and actions
    // are refreshed explicitly, because selecting what is already selected sends no signal.
    connect(m_document, &PlugInDocument::commandTreeRestored, this,
        [this](const QList<PlistDictionaryRef> &selection) {
            m_commandTree->selectRecords(selection);
            m_inspector->updateControlStates();
            updateActionStates();
        });
    // Opens the submenu that received the rows so they can be seen. A null parent stands for the
    // top level, which has nothing to open.
    connect(model, &CommandTreeModel::recordsDropped, this,
        [this, model](const PlistDictionaryRef &parent) {
            if (parent)
                m_commandOutlineView->expand(model->indexOfRecord(parent));
        });
}

// Connects the toolbar's items, makes Delete and Duplicate and adds the window's menu. Toolbar and
// menu share the same QAction objects, so a text, shortcut or enabled state set once shows in both
// places.
void PlugInDocumentWindow::setUpActions()
{
    using Toolbar = PlugInDocumentToolbar;
    connect(
        m_toolbar->itemForIdentifier(Toolbar::AddCommandItem), &QAction::triggered, this, [this] {
            // The rule is asked again when the action fires, since the enabled state is only as
            // fresh as the last updateActionStates call.
            if (!validateUserInterfaceItem(Action::AddCommand))
                return;
            m_commandTree->addCommand();
            focusCommandTree();
        });
    connect(
        m_toolbar->itemForIdentifier(Toolbar::AddSubmenuItem), &QAction::triggered, this, [this] {
            if (!validateUserInterfaceItem(Action::AddSubmenu))
                return;
            m_commandTree->addSubmenu();
            focusCommandTree();
        });
    connect(m_toolbar->itemForIdentifier(Toolbar::ShowCommandsTabItem), &QAction::triggered, this,
        &PlugInDocumentWindow::showCommandsTab);
    connect(m_toolbar->itemForIdentifier(Toolbar::ShowIdentityTabItem), &QAction::triggered, this,
        &PlugInDocumentWindow::showIdentityTab);

    // The Edit menu's two commands; the menu bar takes them from here. The Delete key is
    // the views' own (see the key handlers); the action's shortcut only shows the key in the
    // menus and acts only while a menu holding it is open, so it never takes the key from
    // text fields.
    m_deleteAction = new QAction(TWBLocalizedString(QStringLiteral("&Delete")), this);
    m_deleteAction->setObjectName(QStringLiteral("deleteAction"));
    m_deleteAction->setShortcut(QKeySequence::Delete);
    m_deleteAction->setShortcutContext(Qt::WidgetShortcut);
    connect(m_deleteAction, &QAction::triggered, this, &PlugInDocumentWindow::performDelete);
    m_duplicateAction = new QAction(TWBLocalizedString(QStringLiteral("D&uplicate")), this);
    m_duplicateAction->setObjectName(QStringLiteral("duplicateAction"));
    m_duplicateAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    connect(m_duplicateAction, &QAction::triggered, this, [this] {
        if (validateUserInterfaceItem(Action::Duplicate))
            m_commandTree->duplicate();
    });
    // A shortcut works only while its action is attached to a widget. On the window, Ctrl+D is
    // heard whichever pane has the focus, and the rule then lets it act only for a selection in
    // the focused tree.
    addAction(m_duplicateAction);

    // The window's own menu, beside the application's: the same actions as the toolbar,
    // under the same enabling rules.
    QMenu *menu = menuBar()->addMenu(TWBLocalizedString(QStringLiteral("&Plug-in")));
    // setUpShortcutAids finds the menu by this name to add its own entries. If the two names
    // differ, the menu is left without them and nothing reports it.
    menu->setObjectName(QStringLiteral("plugInMenu"));
    menu->addAction(m_toolbar->itemForIdentifier(Toolbar::AddCommandItem));
    menu->addAction(m_toolbar->itemForIdentifier(Toolbar::AddSubmenuItem));
    m_importCommandsAction
        = menu->addAction(TWBLocalizedString(QStringLiteral("&Import Commands…")));
    m_importCommandsAction->setObjectName(QStringLiteral("importCommandsAction"));
    connect(m_importCommandsAction, &QAction::triggered, this,
        &PlugInDocumentWindow::importCommandsRequested);
    menu->addSeparator();
    menu->addAction(m_duplicateAction);
    menu->addSeparator();
    QAction *commands = m_toolbar->itemForIdentifier(Toolbar::ShowCommandsTabItem);
    QAction *identity = m_toolbar->itemForIdentifier(Toolbar::ShowIdentityTabItem);
    commands->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    identity->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));
    menu->addAction(commands);
    menu->addAction(identity);
    // Refreshes the states just before the menu appears, so it shows the rules as they stand for
    // the view the user came from.
    connect(menu, &QMenu::aboutToShow, this, &PlugInDocumentWindow::updateActionStates);
}

// The single link between an Action and its QAction. The four toolbar items are asked from the
// toolbar, the others are members and may still be null while the window is being built, so a
// caller has to test the result. The switch has no default, which lets a compiler warn when a new
// Action is not handled.
QAction *PlugInDocumentWindow::actionFor(Action action) const
{
    using Toolbar = PlugInDocumentToolbar;
    switch (action) {
    case Action::AddCommand:
        return m_toolbar->itemForIdentifier(Toolbar::AddCommandItem);
    case Action::AddSubmenu:
        return m_toolbar->itemForIdentifier(Toolbar::AddSubmenuItem);
    case Action::ShowCommandsTab:
        return m_toolbar->itemForIdentifier(Toolbar::ShowCommandsTabItem);
    case Action::ShowIdentityTab:
        return m_toolbar->itemForIdentifier(Toolbar::ShowIdentityTabItem);
    case Action::Delete:
        return m_deleteAction;
    case Action::Duplicate:
        return m_duplicateAction;
    case Action::Rename:
        return m_renameAction;
    case Action::RecordShortcut:
        return m_recordShortcutAction;
    case Action::ShowSameShortcut:
        return m_showSameShortcutAction;
    case Action::OpenScript:
        return m_openScriptAction;
    case Action::ShowInFileManager:
        return m_showInFileManagerAction;
    case Action::FilterCommands:
        return m_filterAction;
    case Action::NextConflict:
        return m_nextConflictAction;
    case Action::PreviousConflict:
        return m_previousConflictAction;
    }
    return nullptr;
}

// The view that commands should act on. For example, with a row selected in the tree, Alt and a
// letter move the focus to the menu bar; the answer is still the tree, so Rename and Delete stay
// enabled in the opened menu. May be null when nothing in the window has had the focus.
QWidget *PlugInDocumentWindow::firstResponder() const
{
    // The menu bar takes the focus while it is worked from the keyboard (Alt and a menu's
    // letter); the commands in its menus are still about the view the user was in.
    QWidget *focus = focusWidget();
    if (qobject_cast<QMenuBar *>(focus) && m_lastFocus)
        return m_lastFocus;
    return focus;
}

// Holds the rules for all actions, used both to enable them and to check them when they fire. A
// selected row alone is not enough for the commands on a row: the tree must also be the first
// responder, so Duplicate is off while the user types in a field, even though the row is still
// marked.
bool PlugInDocumentWindow::validateUserInterfaceItem(Action action) const
{
    const QWidget *firstResponder = this->firstResponder();
    const bool treeHasSelection
        = firstResponder == m_commandOutlineView && m_commandTree->hasSelectedRow();
    switch (action) {
    case Action::AddCommand:
    case Action::AddSubmenu:
        return m_isEditingCommand;
    case Action::ShowCommandsTab:
    case Action::ShowIdentityTab:
        return true;
    case Action::Duplicate:
    case Action::Rename:
        return treeHasSelection;
    case Action::RecordShortcut:
    case Action::ShowInFileManager:
    case Action::ShowSameShortcut:
    case Action::OpenScript: {
        // Without a selection in the focused tree the record stays null and the test below refuses
        // all four actions. Submenus are refused as well. Showing the same shortcut further needs
        // a shortcut, and opening the script needs a script name; for the other two any command
        // will do.
        const PlistDictionaryRef record
            = treeHasSelection ? m_commandTree->selectedRecord() : PlistDictionaryRef();
        if (!record || TWBIsSubmenu(record))
            return false;
        if (action == Action::ShowSameShortcut)
            return !record->string(TaviScriptPlugInKeyKeyEquivalent).isEmpty();
        if (action == Action::OpenScript)
            return !record->string(TaviScriptPlugInKeyScript).isEmpty();
        return true;
    }
    case Action::FilterCommands:
        return m_isEditingCommand;
    case Action::NextConflict:
    case Action::PreviousConflict:
        // The panel is made late in the constructor, so it is tested for null; with no conflict
        // there is nothing to step to.
        return m_isEditingCommand && m_conflicts && !m_conflicts->takenCommands().isEmpty();
    case Action::Delete: {
        // Delete also reaches a selected support file, as the Delete key does.
        const QItemSelectionModel *files = m_supportFiles->resourcesTableView()->selectionModel();
        return treeHasSelection
            || (firstResponder == m_supportFiles->resourcesTableView() && files
                && files->hasSelection());
    }
    }
    return false;
}

void PlugInDocumentWindow::updateActionStates()
{
    // Signals from the tree can arrive while the window is still being built. Until the controller
    // and the Delete action exist, the rules would have nothing to ask.
    if (!m_commandTree || !m_deleteAction)
        return;
    // An Action must be listed here as well as in actionFor and in the rules; one left out keeps
    // whatever enabled state it last had.
    for (Action action :
        { Action::AddCommand, Action::AddSubmenu, Action::ShowCommandsTab, Action::ShowIdentityTab,
            Action::Delete, Action::Duplicate, Action::Rename, Action::RecordShortcut,
            Action::ShowSameShortcut, Action::OpenScript, Action::ShowInFileManager,
            Action::FilterCommands, Action::NextConflict, Action::PreviousConflict }) {
        if (QAction *item = actionFor(action))
            item->setEnabled(validateUserInterfaceItem(action));
    }
}

void PlugInDocumentWindow::showCommandsTab()
{
    // Set before the early return, so that choosing the tab already shown leaves its toolbar item
    // marked.
    m_toolbar->setSelectedItemIdentifier(PlugInDocumentToolbar::ShowCommandsTabItem);
    if (m_isEditingCommand)
        return;
    m_tabStack->setCurrentWidget(m_commandEditorView);
    m_isEditingCommand = true;
    updateActionStates();
}

// The counterpart of showCommandsTab. The first call also builds the identity tab.
void PlugInDocumentWindow::showIdentityTab()
{
    m_toolbar->setSelectedItemIdentifier(PlugInDocumentToolbar::ShowIdentityTabItem);
    if (!m_isEditingCommand)
        return;
    // identityTab() has to run before the next line, which uses m_identityTab directly.
    m_tabStack->setCurrentWidget(identityTab());
    m_identityTab->authorField()->setFocus(Qt::OtherFocusReason);
    m_isEditingCommand = false;
    // Moving the focus may already have refreshed the actions, but with the old tab flag. This
    // call after the flag is set is the one that turns off Add Command, Filter Commands and the
    // conflict steps.
    updateActionStates();
}

// Sets the table's model and follows its selection. Setting a model gives the table a new
// selection model, so the connection is made after it and again for each model set.
void PlugInDocumentWindow::setSupportFilesModel(QAbstractItemModel *model)
{
    QTableView *table = m_supportFiles->resourcesTableView();
    table->setModel(model);
    if (!table->selectionModel())
        return;
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, table] {
        // The Edit button needs a selected file; the action states follow because Delete may now
        // apply to that file.
        m_supportFiles->editResourceButton()->setEnabled(table->selectionModel()->hasSelection());
        updateActionStates();
    });
}

// Sends Delete to the view the user is in. With the focus anywhere else nothing is deleted.
// Support files go through the signal that the constructor connects to their controller, the same
// way as the Delete key.
void PlugInDocumentWindow::performDelete()
{
    const QWidget *firstResponder = this->firstResponder();
    if (firstResponder == m_commandOutlineView)
        m_commandTree->deleteSelectedCommand();
    else if (firstResponder == m_supportFiles->resourcesTableView())
        emit deleteSupportFileRequested();
}

// The lowest and highest place for the divider, so that both panes keep their minimum width. With
// a width of 880 and a divider of 1 the limits are 120 and 880 - 376 - 1 = 503. Below a width of
// 497 the second number is smaller than the first, as the two minimums no longer fit.
std::pair<int, int> PlugInDocumentWindow::dividerLimits(int splitViewWidth, int dividerThickness)
{
    return { kMinimumDividerPosition, splitViewWidth - kMinimumInspectorWidth - dividerThickness };
}

void PlugInDocumentWindow::focusCommandTree()
{
    // The new row is then the one that F2, Duplicate, Delete and the shortcut keys act on.
    m_commandOutlineView->setFocus(Qt::OtherFocusReason);
    // Needed even after setFocus: if the tree already had the focus, no focus change is reported
    // and the states would not be refreshed.
    updateActionStates();
}

namespace {

// The key is made from the document type and the part, not from the file, so all plug-in windows
// share one stored layout.
QString layoutKey(const QString &part)
{
    return Document::windowStateKey(TWBTaviPlugInType, part);
}

// The widest command or submenu name, with its depth's indentation.
int widestName(const QFontMetrics &metrics, int indentation, const QAbstractItemModel *model,
    const QModelIndex &parent, int depth)
{
    // Each name counts with its indentation: at an indentation of 20, a name 100 pixels wide
    // inside a top-level submenu (depth 1) needs 100 + 20 * 2 = 140. Closed submenus are measured
    // too, because the model is walked and not the view. A row without children returns 0 and ends
    // the descent.
    int widest = 0;
    const int rows = model->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model->index(row, CommandTreeModel::CommandColumn, parent);
        const int width
            = metrics.horizontalAdvance(index.data().toString()) + indentation * (depth + 1);
        widest = std::max(
            { widest, width, widestName(metrics, indentation, model, index, depth + 1) });
    }
    return widest;
}

} // namespace

// Puts back the stored column and divider state, then widens the tree to fit its names. With
// nothing stored, both restoreState calls fail and leave the sizes from buildPanes and
// setUpCommandTree. The header comes first because the fitted width includes the restored width of
// the shortcut column.
void PlugInDocumentWindow::restoreLayout()
{
    QHeaderView *header = m_commandOutlineView->header();
    header->restoreState(
        Settings::value(layoutKey(QStringLiteral("CommandColumns"))).toByteArray());
    m_commandSplitView->restoreState(
        Settings::value(layoutKey(QStringLiteral("Divider"))).toByteArray());
    // The tree opens wide enough for its longest name (room for the badge, the cell's
    // margins and the shortcut column), within limits, and never narrower than it was left.
    const int fitted
        = widestName(m_commandOutlineView->fontMetrics(), m_commandOutlineView->indentation(),
              m_commandOutlineView->model(), {}, 0)
        + kNameMargins + header->sectionSize(CommandTreeModel::ShortcutColumn)
        + 2 * m_commandOutlineView->frameWidth();
    QList<int> sizes = m_commandSplitView->sizes();
    if (sizes.size() != 2)
        return;
    const int total = sizes.at(0) + sizes.at(1);
    // The upper limit leaves the inspector its minimum: of a total of 880 the tree gets at most
    // 880 - 376 = 504, or less if the fitted maximum is smaller. In a very narrow window, say a
    // total of 400, that would be 24, below the lower limit of 120; the inner max raises it to
    // 120, because std::clamp is undefined when its limits are crossed.
    const int tree = std::clamp(std::max(sizes.at(0), fitted), int(kMinimumDividerPosition),
        std::max(int(kMinimumDividerPosition),
            std::min(int(kMaximumFittedTreeWidth), total - int(kMinimumInspectorWidth))));
    m_commandSplitView->setSizes({ tree, std::max(0, total - tree) });
}

void PlugInDocumentWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Once the window has its size: the divider is kept in pixels.
    if (!m_layoutRestored) {
        m_layoutRestored = true;
        restoreLayout();
        // The conflict check waits until the window is first on screen, so that it does not hold
        // up its appearance. The window handle is there by now, since the window is being shown.
        TWBRunAfterFirstExpose(
            windowHandle(), m_conflicts, [panel = m_conflicts] { panel->refresh(); });
    }
}

// Runs when the document is about to close and writes the same two keys that restoreLayout reads.
// As the keys are shared, the window closed last decides how the next one opens.
void PlugInDocumentWindow::saveLayout()
{
    Settings::setValue(
        layoutKey(QStringLiteral("CommandColumns")), m_commandOutlineView->header()->saveState());
    Settings::setValue(layoutKey(QStringLiteral("Divider")), m_commandSplitView->saveState());
}

// Depth 0 opens the top-level rows only. It needs the model to be in the view already, so it
// follows setUpCommandTree.
void PlugInDocumentWindow::expandSubmenus()
{
    m_commandOutlineView->expandToDepth(0);
}

void PlugInDocumentWindow::fillIdentityFields()
{
    // Fields not built yet fill themselves when they are.
    if (m_identityTab)
        m_identityTab->fillFromDocument();
}

// The icon mask filled with the document's tint at the given side length. The result can be null,
// for which updateWindowIcon tests.
QImage PlugInDocumentWindow::tintedIconImage(const PlugInDocumentModel &model, int side)
{
    return IconMaskPreview::templateImage(
        model.iconMaskImage(), model.iconMaskTint().toColor(), side);
}

void PlugInDocumentWindow::updateWindowIcon()
{
    QIcon icon;
    // One pixmap for each size, drawn at that size, so that small icons are not scaled down from a
    // large one. Without an image the icon stays empty.
    for (int side : { 16, 32, 64 }) {
        const QImage image = tintedIconImage(*m_document->model(), side);
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    setWindowIcon(icon);
}

// The model's identity source leads back to this method, but it is installed only once the tab
// exists. Asking the model in the other case therefore cannot go round in a circle.
PlugInIdentity PlugInDocumentWindow::identityFieldsText() const
{
    // Before the tab is built the document's identity is what it would show.
    return m_identityTab ? m_identityTab->identityFieldsText()
                         : m_document->model()->identityFieldsText();
}

bool PlugInDocumentWindow::commandOutlineViewDidKeyDown(QKeyEvent *event)
{
    // Return records the selected command's shortcut, as Ctrl+K does.
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // On a submenu, which has no shortcut, the key is reported as unused.
        if (!validateUserInterfaceItem(Action::RecordShortcut))
            return false;
        recordShortcutOfSelected();
        return true;
    }
    if (!vl_isDeleteOrForwardDelete(event) || !m_commandTree->hasSelectedRow())
        return false;
    m_commandTree->deleteSelectedCommand();
    return true;
}

// Returns true when the key was used. The selection model is tested because a table without a
// model has none.
bool PlugInDocumentWindow::resourcesTableViewDidKeyDown(QKeyEvent *event)
{
    const QItemSelectionModel *files = m_supportFiles->resourcesTableView()->selectionModel();
    if (!vl_isDeleteOrForwardDelete(event) || !files || !files->hasSelection())
        return false;
    emit deleteSupportFileRequested();
    return true;
}

// Opens the panel for the command shown in the support files; without a document, controller or
// command there is nothing to add to. The paths come back through a callback, by which time the
// window or its command may have changed.
void PlugInDocumentWindow::chooseSupportFiles()
{
    if (!m_document || !m_document->controller() || !m_supportFiles->command())
        return;
    QPointer<PlugInDocumentWindow> self(this);
    // The command the panel was opened for, even if the selection moves meanwhile.
    const PlistDictionaryRef command = m_supportFiles->command();
    m_document->controller()->runAddFilesPanel(this,
        TWBLocalizedString(QStringLiteral("Add Support Files")), false,
        [self, command](const QStringList &paths) {
            // If the window is gone or now shows another command, the chosen files are dropped
            // rather than added to the wrong command.
            if (!self || self->m_supportFiles->command() != command)
                return;
            // The files that could be added are in by now. What comes back is listed one to a line
            // in a single alert, and an empty list raises none.
            const QStringList refused = self->m_supportFiles->addFilesFromPaths(paths);
            if (refused.isEmpty())
                return;
            Alert::presentError(
                Error(TWBErrorDomain, 1,
                    TWBLocalizedString(QStringLiteral("Some files could not be added.")),
                    refused.join(QLatin1Char('\n'))),
                self);
        });
}

// Adds the filter field, the conflict list and its count, the shortcut actions and the tree's
// context menu. It must follow setUpActions, whose menu it extends, and buildPanes, whose layouts
// it fills.
void PlugInDocumentWindow::setUpShortcutAids()
{
    CommandTreeModel *model = m_document->commandTreeModel();
    m_filter = new CommandFilter(m_commandOutlineView, model, m_treePane);
    // The cast holds because buildPanes gives this pane a QVBoxLayout. Position 0 puts the field
    // above the tree.
    static_cast<QVBoxLayout *>(m_treePane->layout())->insertWidget(0, m_filter);

    // The file path is asked for when the panel needs it, not copied now, so a path that changes
    // while the window is open is followed.
    m_conflicts = new ConflictsPanel(
        model,
        [document = QPointer<PlugInDocument>(m_document)] {
            return document ? document->model()->filePath() : QString();
        },
        m_commandEditorView);
    m_conflicts->setMaximumHeight(220);
    m_commandEditorView->layout()->addWidget(m_conflicts);
    m_conflictCount = new QLabel(this);
    m_conflictCount->setObjectName(QStringLiteral("conflictCountLabel"));
    statusBar()->addPermanentWidget(m_conflictCount);
    statusBar()->setSizeGripEnabled(true);
    // A new count changes three things: the text in the status bar, whether the list is shown, and
    // whether Next and Previous Conflict have anywhere to go.
    connect(m_conflicts, &ConflictsPanel::countChanged, this, [this] {
        m_conflictCount->setText(m_conflicts->countText());
        updateConflictsVisibility();
        updateActionStates();
    });
    connect(
        m_conflicts, &ConflictsPanel::commandActivated, this, &PlugInDocumentWindow::revealRecord);
    connect(
        m_conflicts, &ConflictsPanel::assignRequested, this, &PlugInDocumentWindow::assignShortcut);

    // Makes one action that runs a method of this window if its rule allows it at that moment, and
    // attaches it to the window so that its shortcut works without a menu open. An empty key
    // sequence leaves the action without a shortcut.
    const auto action = [this](const char *text, const char *name, const QKeySequence &keys,
                            void (PlugInDocumentWindow::*run)(), Action rule) {
        auto *item = new QAction(TWBLocalizedString(QString::fromUtf8(text)), this);
        item->setObjectName(QString::fromLatin1(name));
        if (!keys.isEmpty())
            item->setShortcut(keys);
        connect(item, &QAction::triggered, this, [this, run, rule] {
            if (validateUserInterfaceItem(rule))
                (this->*run)();
        });
        addAction(item);
        return item;
    };
    m_renameAction = action("&Rename", "renameAction", QKeySequence(Qt::Key_F2),
        &PlugInDocumentWindow::renameSelected, Action::Rename);
    m_recordShortcutAction
        = action("Record Shor&tcut", "recordShortcutAction", QKeySequence(Qt::CTRL | Qt::Key_K),
            &PlugInDocumentWindow::recordShortcutOfSelected, Action::RecordShortcut);
    m_showSameShortcutAction = action("S&how Same Shortcut", "showSameShortcutAction", {},
        &PlugInDocumentWindow::showSameShortcut, Action::ShowSameShortcut);
    m_openScriptAction = action("&Open Script", "openScriptAction", {},
        &PlugInDocumentWindow::openScriptOfSelected, Action::OpenScript);
    m_showInFileManagerAction = action("Show in File &Manager", "showInFileManagerAction", {},
        &PlugInDocumentWindow::showSelectedInFileManager, Action::ShowInFileManager);
    // Made by hand because the helper above takes only methods of the window without arguments:
    // this one calls the filter, and the two conflict steps pass a direction.
    m_filterAction = new QAction(TWBLocalizedString(QStringLiteral("&Filter Commands")), this);
    m_filterAction->setObjectName(QStringLiteral("filterCommandsAction"));
    m_filterAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(m_filterAction, &QAction::triggered, this, [this] {
        if (validateUserInterfaceItem(Action::FilterCommands))
            m_filter->focusField();
    });
    addAction(m_filterAction);
    m_nextConflictAction = new QAction(TWBLocalizedString(QStringLiteral("Ne&xt Conflict")), this);
    m_nextConflictAction->setObjectName(QStringLiteral("nextConflictAction"));
    m_nextConflictAction->setShortcut(QKeySequence(Qt::Key_F8));
    connect(m_nextConflictAction, &QAction::triggered, this, [this] {
        if (validateUserInterfaceItem(Action::NextConflict))
            selectNextConflict(true);
    });
    m_previousConflictAction
        = new QAction(TWBLocalizedString(QStringLiteral("&Previous Conflict")), this);
    m_previousConflictAction->setObjectName(QStringLiteral("previousConflictAction"));
    m_previousConflictAction->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F8));
    connect(m_previousConflictAction, &QAction::triggered, this, [this] {
        if (validateUserInterfaceItem(Action::PreviousConflict))
            selectNextConflict(false);
    });
    addAction(m_nextConflictAction);
    addAction(m_previousConflictAction);
    m_showConflictsAction
        = new QAction(TWBLocalizedString(QStringLiteral("Sho&w Conflicts")), this);
    m_showConflictsAction->setObjectName(QStringLiteral("showConflictsAction"));
    m_showConflictsAction->setCheckable(true);
    m_showConflictsAction->setChecked(true);
    connect(m_showConflictsAction, &QAction::toggled, this,
        &PlugInDocumentWindow::updateConflictsVisibility);
    // Hiding the panel goes through the menu action, so its check mark and the panel agree; the
    // toggled signal then does the hiding.
    connect(m_conflicts, &ConflictsPanel::hideRequested, m_showConflictsAction,
        [this] { m_showConflictsAction->setChecked(false); });

    if (QMenu *menu = menuBar()->findChild<QMenu *>(QStringLiteral("plugInMenu"))) {
        QAction *before = menu->actions().value(3); // after Add Command, Add Submenu and a line
        menu->insertAction(before, m_renameAction);
        menu->insertAction(before, m_recordShortcutAction);
        menu->addSeparator();
        menu->addAction(m_filterAction);
        menu->addAction(m_showSameShortcutAction);
        menu->addAction(m_nextConflictAction);
        menu->addAction(m_previousConflictAction);
        menu->addAction(m_showConflictsAction);
    }
    connect(m_commandOutlineView, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &position) {
            commandContextMenu()->popup(m_commandOutlineView->viewport()->mapToGlobal(position));
        });
    // The panel's first refresh comes only after the window is on screen, so the label and the
    // visibility are set once by hand until a change of count is reported.
    m_conflictCount->setText(m_conflicts->countText());
    updateConflictsVisibility();
}

// The menu is built on first use and kept, while the focus and the states are brought up to date
// on each call. It holds the same actions as the menu bar and the toolbar, so their rules apply
// here too. It must not be asked for before setUpShortcutAids has made the actions it lists.
QMenu *PlugInDocumentWindow::commandContextMenu()
{
    if (!m_contextMenu) {
        m_contextMenu = new QMenu(this);
        m_contextMenu->setObjectName(QStringLiteral("commandContextMenu"));
        using Toolbar = PlugInDocumentToolbar;
        m_contextMenu->addAction(m_toolbar->itemForIdentifier(Toolbar::AddCommandItem));
        m_contextMenu->addAction(m_toolbar->itemForIdentifier(Toolbar::AddSubmenuItem));
        m_contextMenu->addSeparator();
        m_contextMenu->addAction(m_renameAction);
        m_contextMenu->addAction(m_recordShortcutAction);
        m_contextMenu->addAction(m_showSameShortcutAction);
        m_contextMenu->addSeparator();
        m_contextMenu->addAction(m_duplicateAction);
        m_contextMenu->addAction(m_deleteAction);
        m_contextMenu->addSeparator();
        m_contextMenu->addAction(m_openScriptAction);
        m_contextMenu->addAction(m_showInFileManagerAction);
    }
    // The menu asks the tree, which the right click gave the focus and the row.
    m_commandOutlineView->setFocus(Qt::PopupFocusReason);
    // With this set, firstResponder answers with the tree even if the menu bar holds the focus, so
    // the rules judge the row that was clicked.
    m_lastFocus = m_commandOutlineView;
    updateActionStates();
    return m_contextMenu;
}

// Two conditions must hold: the user has not switched the list off, and there is something in it.
// If the user hides the list and more conflicts turn up, it stays hidden; if it is switched on, it
// comes and goes with the conflicts.
void PlugInDocumentWindow::updateConflictsVisibility()
{
    m_conflicts->setVisible(
        m_showConflictsAction->isChecked() && !m_conflicts->takenCommands().isEmpty());
}

// Selects a record and gives the tree the focus, whatever hid the row before. A record no longer
// in the tree is ignored. The filter is cleared and the submenu opened before the selection is
// made, so the row is visible when it is selected.
void PlugInDocumentWindow::revealRecord(const PlistDictionaryRef &record)
{
    CommandTreeModel *model = m_document->commandTreeModel();
    const QModelIndex index = model->indexOfRecord(record);
    if (!index.isValid())
        return;
    // A command the filter hides is shown by clearing the filter.
    if (m_commandOutlineView->isRowHidden(index.row(), index.parent())
        || (index.parent().isValid()
            && m_commandOutlineView->isRowHidden(index.parent().row(), QModelIndex())))
        m_filter->clear();
    if (index.parent().isValid())
        m_commandOutlineView->expand(index.parent());
    m_commandTree->selectRecords({ record });
    focusCommandTree();
}

// Starts editing the name in the tree's own cell. The check covers the case of no selection, for
// which no valid index is found.
void PlugInDocumentWindow::renameSelected()
{
    const PlistDictionaryRef record = m_commandTree->selectedRecord();
    const QModelIndex index = m_document->commandTreeModel()->indexOfRecord(record);
    if (!index.isValid())
        return;
    m_commandOutlineView->setCurrentIndex(index);
    m_commandOutlineView->edit(index);
}

// Opens the recorder in the shortcut column of the selected row; Ctrl+K and Return both end here.
// The cell is scrolled into view first, as the editor appears in its place. Submenus hold no
// shortcut and are passed over.
void PlugInDocumentWindow::recordShortcutOfSelected()
{
    const PlistDictionaryRef record = m_commandTree->selectedRecord();
    const QModelIndex index
        = m_document->commandTreeModel()->indexOfRecord(record, CommandTreeModel::ShortcutColumn);
    if (!index.isValid() || TWBIsSubmenu(record))
        return;
    m_commandOutlineView->scrollTo(index);
    m_commandOutlineView->edit(index);
}

void PlugInDocumentWindow::showSameShortcut()
{
    const PlistDictionaryRef record = m_commandTree->selectedRecord();
    if (!record)
        return;
    const QString shortcut = record->string(TaviScriptPlugInKeyKeyEquivalent);
    // Who holds it outside the tree; the tree's own holders are what the filter shows.
    const ShortcutConflict conflict = ShortcutChecker().conflictFor(
        record, m_document->commands(), m_document->model()->filePath());
    QStringList holders;
    // The conflict names one source, host menu or installed plug-in, and tells separately whether
    // the desktop takes the keys. So up to two lines are collected, for example one for a host
    // menu command and one for the desktop. If both are missing, the filter shows a sentence
    // saying that nobody outside holds the shortcut.
    if (conflict.source == ShortcutConflict::Source::HostMenu)
        holders.append(conflict.description());
    if (conflict.source == ShortcutConflict::Source::InstalledPlugIn)
        holders.append(conflict.description());
    if (conflict.isTakenByDesktop())
        holders.append(conflict.desktopDescription());
    m_filter->showSameShortcut(shortcut,
        holders.isEmpty() ? TWBLocalizedFormat(
            QStringLiteral("Nobody outside this plug-in holds %1."), TWBShortcutText(shortcut))
                          : holders.join(QLatin1Char('\n')));
    focusCommandTree();
}

void PlugInDocumentWindow::openScriptOfSelected()
{
    m_inspector->editScript();
}

void PlugInDocumentWindow::showSelectedInFileManager()
{
    const PlistDictionaryRef record = m_commandTree->selectedRecord();
    if (!record || TWBIsSubmenu(record))
        return;
    // Outstanding work on the files is waited for first, since the test below looks at what is on
    // disk.
    if (m_document)
        m_document->waitForWorkingCopies();
    const QString folder = vl_chewableItemsFolderCreate(false) + QLatin1Char('/')
        + record->string(TaviScriptPlugInKeyUUID);
    const QString script = record->string(TaviScriptPlugInKeyScript);
    // Shows the script itself if the command names one and the file is there, otherwise the
    // command's folder. For a script "run.js" that is folder/run.js, and with the file missing it
    // is just the folder.
    const QString target = !script.isEmpty() && QFileInfo::exists(folder + '/' + script)
        ? folder + QLatin1Char('/') + script
        : folder;
    if (const Result<void> shown = Workspace::showInFileManager(target); !shown)
        Alert::presentError(TWBError(shown.error().localizedDescription()), this,
            TWBLocalizedFormat(QStringLiteral("“%1” could not be shown."),
                record->string(TaviScriptPlugInKeyName)));
}

// Goes to the next or previous command with a conflict, counted from the selected one, and wraps
// around at the ends. With commands A, B, C, D, conflicts at B and D and C selected, forward gives
// D and backward gives B; forward again from D finds nothing later and returns to B.
void PlugInDocumentWindow::selectNextConflict(bool forward)
{
    const QList<PlistDictionaryRef> taken = m_conflicts->takenCommands();
    if (taken.isEmpty())
        return;
    // The tree's order of every command, to go on from the selected one.
    QList<PlistDictionaryRef> order;
    ShortcutCommands::forEachCommand(m_document->commands(),
        [&order](const PlistDictionaryRef &record) { order.append(record); });
    // The position is -1 when nothing is selected or the selected record is not among the
    // commands. Every conflict then lies after it, so forward starts at the first one; the test
    // for at < 0 below makes backward start at the last.
    const qsizetype at = order.indexOf(m_commandTree->selectedRecord());
    PlistDictionaryRef next;
    if (forward) {
        for (const PlistDictionaryRef &record : taken) {
            if (order.indexOf(record) > at) {
                next = record;
                break;
            }
        }
        if (!next)
            next = taken.first();
    } else {
        for (auto record = taken.crbegin(); record != taken.crend(); ++record) {
            if (at < 0 || order.indexOf(*record) < at) {
                next = *record;
                break;
            }
        }
        if (!next)
            next = taken.last();
    }
    revealRecord(next);
    // Marks the same command in the conflict list, so that tree and list move together. The list
    // may have no row for it, and then stays as it is.
    if (const QModelIndex row = m_conflicts->indexFor(next); row.isValid()) {
        m_conflicts->list()->setCurrentIndex(row);
        m_conflicts->list()->scrollTo(row);
    }
}

// Gives a command the shortcut chosen in the conflict panel. A command that has left the tree
// since is ignored. Revealing it afterwards shows the user the row that changed, even if the
// filter was hiding it.
void PlugInDocumentWindow::assignShortcut(const PlistDictionaryRef &command, const QString &encoded)
{
    CommandTreeModel *model = m_document->commandTreeModel();
    const QModelIndex index = model->indexOfRecord(command, CommandTreeModel::ShortcutColumn);
    if (!index.isValid())
        return;
    // The same road as a captured key: one edit, then the re-check.
    model->setData(index, encoded, CommandTreeModel::KeyEquivalentRole);
    revealRecord(command);
}

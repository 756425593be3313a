/*
 * Exercises the plug-in document window through real widgets and checks what each gesture leaves
 * in the command records, the working folders, the bundle on disk and the edited state. One
 * DocumentController serves the whole run; its file panel and file opener are replaced by hooks
 * that record requests and answer at once. A test opens a document, acts on it through the small
 * helpers, then reads the same shared records the window edits. Saves and working copies run on
 * threads, so some tests hold them with semaphores that a scope guard must release. After every
 * test cleanup closes the documents and demands an empty working folder.
 */
#include "BundleFixtures.h"
#include "ChooseScriptNameSheet.h"
#include "CommandInspector.h"
#include "CommandTreeController.h"
#include "CommandTreeModel.h"
#include "DocumentController.h"
#include "EditorTestSupport.h"
#include "EditorTests.h"
#include "FileCopy.h"
#include "HeldWorkingCopies.h"
#include "IdentityTab.h"
#include "Plist.h"
#include "PlugInDocument.h"
#include "PlugInDocumentModel.h"
#include "PlugInDocumentToolbar.h"
#include "PlugInDocumentWindow.h"
#include "PlugInWindows.h"
#include "ResultCheck.h"
#include "SafeSave.h"
#include "ScriptPreview.h"
#include "Settings.h"
#include "SupportFilesController.h"
#include "TWBCommandTree.h"
#include "TWBDocumentTypes.h"
#include "TWBTemplateBundle.h"
#include "TaviScriptPlugInKeys.h"
#include "VLBaseOutlineView.h"
#include "VLDoubleClickTextField.h"
#include "VLKeyEquivalentFieldEditor.h"
#include "VelmoCore.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace EditorTestSupport;

namespace {

// Builds the path by joining adjacent string literals at compile time, so TWB_FIXTURES_DIR must be
// defined as a quoted string. The name "Sample.taviplugin" becomes
// "<fixtures>/bundles/Sample.taviplugin". Tests that open or save a fixture work on a copy of it
// in a temporary folder.
QString fixture(const QString &name)
{
    return QStringLiteral(TWB_FIXTURES_DIR "/bundles/") + name;
}

// An unreadable file and an empty one both give an empty array. Comparing with non-empty text
// therefore also proves that the file exists, but where empty is an acceptable answer the caller
// has to check existence separately, as scriptRename does with isFile().
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The plug-in document window, driven as a user would: toolbar clicks, keys in the tree,
// sheets answered with the mouse, pop-ups chosen from their lists.
class TestDocumentWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test recognises these three names: initTestCase runs once before the first test, init
    // before and cleanup after each test function, and again for each row of a data-driven one.
    // State that must not leak from row to row belongs in the last two.
    void initTestCase();
    void init();
    void cleanup();

    // The remaining private slots are run as tests in the order they are declared. A slot whose
    // name ends in _data is not a test itself; it fills the table for the slot with the same name,
    // whose columns are then read with QFETCH by exactly the same names and types.
    void opensOnTheCommandsTab();
    void toolbarArrangementIsKeptAndShared();
    void addCommandPlacement_data();
    void addCommandPlacement();
    void addSubmenuGoesToTheTopLevel();
    void tabsAndTheirEnabling();
    void renameInPlace();
    void duplicateCommand();
    void duplicateSubmenuIsDeep();
    void duplicateThatCannotCopyChangesNothing_data();
    void duplicateThatCannotCopyChangesNothing();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void deleteAndDuplicateEnabling();
    void dropThroughTheView_data();
    void dropThroughTheView();
    void dragBetweenDocuments_data();
    void dragBetweenDocuments();
    void lineEndsKeptThroughEveryCopy_data();
    void lineEndsKeptThroughEveryCopy();
    void conflictFlagsFollowTreeEdits();
    void shortcutEditRedrawsOnlyTheCommandsSharingIt();
    void popUpTagsWrittenIntoRecord_data();
    void popUpTagsWrittenIntoRecord();
    void fallbackInputRule();
    void insertionPointRule();
    void submenuEmptiesInspector();
    void scriptNameSheetCreatesScript();
    void scriptNameSheetOffersTheInterpreter_data();
    void scriptNameSheetOffersTheInterpreter();
    void scriptPreviewShowsTheScriptAsItIsOnDisk();
    void scriptNameSheetRefuses_data();
    void scriptNameSheetRefuses();
    void scriptRename_data();
    void scriptRename();
    void splitViewLimits();
    void identityEditsMarkOnce();
    void revertShowsWhatWasRead();
    void bundleReplacedOnDiskIsNotOverwritten_data();
    void bundleReplacedOnDiskIsNotOverwritten();
    void saveRunsWithTheDocumentReadOnly();
    void openMakesItsCopiesWithTheWindowHeld_data();
    void openMakesItsCopiesWithTheWindowHeld();
    void failedCopyAfterTheWindowShowsLosesNothing();
    void revertAfterDeletingEverythingCopiesAfterwards_data();
    void revertAfterDeletingEverythingCopiesAfterwards();
    void selectingACommandWaitsForTheCopies();
    void saveNeedsIdentity();
    void saveWithTheIdentityTabNeverShownKeepsTheIdentity();
    void readPlugInShowsEverySubmenuOpen();
    void clickOnTheSelectedRowEdits_data();
    void clickOnTheSelectedRowEdits();
    void addingFromTheToolbarLeavesTheTreeReady();
    void menuBarKeysKeepTheTreesCommands();
    void plugInMenuItemsAnswerTheirLetters_data();
    void plugInMenuItemsAnswerTheirLetters();
    void menuLettersAreEachItemsOwn();
    void addedSupportFileIsReadyToRename();
    void addCopiesChosenSupportFiles();
    void supportFilesContextMenu();
    void windowStateIsKeptForTheNextWindow();
    void commandColumnFitsTheLongestName();
    void addPanelStartsInTheLastFolder();

private:
    // The helpers below are plain private methods, not slots, so Qt Test does not run them as
    // tests. Those that open a document return null on failure, which is why callers check the
    // pointer before using it.
    PlugInDocument *openUntitled();
    PlugInDocument *openCopyOf(const QString &fixtureName);
    PlugInDocument *openAt(const QString &path);
    PlugInDocument *openWith(const QList<PlistDictionaryRef> &records);
    void select(PlugInDocument *document, const QList<PlistDictionaryRef> &records);
    void clickItem(PlugInDocument *document, const QString &identifier);
    bool choose(QComboBox *popUp, int tag);
    QMessageBox *answer(QMessageBox::StandardButton button, const QString &name);
    void closeKeepsWhatStoodInTheWay(QMessageBox *box, Document *document, const QString &inTheWay);

    // One controller for the whole run, owned by the test object through its parent. Documents
    // come and go between tests, but the document type and the hooks registered on it stay.
    DocumentController *m_controller = nullptr;
    // Lives as long as the test object, so bundles from earlier tests are still in it. A path made
    // here must differ from those of other tests and other rows, or the copy would meet an
    // existing bundle.
    QTemporaryDir m_temp;
    // Paths handed to the file opener, in order of the calls. No editor is launched; a test reads
    // this list to learn what would have been opened.
    QStringList m_opened;
    // File panel requests in the order they were made, kept so that a test can check the mode,
    // parent window and starting folder the window asked for.
    QList<FilePanelRequest> m_panels;
    // What the next file panel returns. It has to be set before the click that opens the panel;
    // left empty, it plays the part of a cancelled panel.
    QStringList m_panelAnswer;
};

// Runs before any document exists, because opening one needs the registered document type. The
// hooks capture this object and are set once for the run; init clears only the lists they write
// to.
void TestDocumentWindow::initTestCase()
{
    // Almost every path used later is built from this folder, so there is no point in going on
    // without it.
    QVERIFY(m_temp.isValid());
    TWBSetTemplateBundlePath(fixture("Template.taviplugin"));
    m_controller = new DocumentController(this);
    m_controller->addDocumentType(PlugInDocument::documentType());
    // The completion is called before the hook returns. A panel is therefore finished by the time
    // the click that opened it returns, and tests can check m_panels straight away without
    // waiting.
    m_controller->setFilePanelHook(
        [this](const FilePanelRequest &request, FilePanelCompletion done) {
            m_panels.append(request);
            done(m_panelAnswer);
        });
    // Replaces the step that would hand a file to another program. It notes the path and returns a
    // plain Result<void>, after which the tests expect no alert to be showing.
    PlugInDocument::setFileOpener([this](const QString &path) {
        m_opened.append(path);
        return Result<void>();
    });
}

// Puts shared state back before each test or row, since a test that fails leaves in the middle of
// its work. The toolbar arrangement is kept in the settings and would otherwise reach windows
// opened by later tests.
void TestDocumentWindow::init()
{
    // Leftovers of an earlier failure are cleared here, so that the check in cleanup speaks about
    // the current test alone.
    emptyWorkingFolder();
    // A temporary toolbar without a window is enough for this, because the arrangement is shared
    // by the toolbars and not held by one of them.
    PlugInDocumentToolbar(nullptr).restoreDefaultArrangement();
    m_opened.clear();
    m_panels.clear();
    m_panelAnswer.clear();
}

// Acts as a leak check on each test: a working folder that outlives its document fails the test
// that left it. Tests that plant a file of their own in the working folder remove it with a scope
// guard, which runs when the test function returns and so before this.
void TestDocumentWindow::cleanup()
{
    TestSupport::closeAllDocuments(m_controller);
    // Closing a document removes its commands' working folders.
    QCOMPARE(workingFolderEntries(), QStringList());
}

PlugInDocument *TestDocumentWindow::openUntitled()
{
    return TestSupport::openUntitledPlugIn(m_controller);
}

// Opens a private copy of a fixture bundle and returns it ready for input. Null stands for failure
// of any step: the copy, the open, the window not showing, or the working copies not finishing in
// time. Tests that need to look at the window while the copies are still being made use openAt
// instead.
PlugInDocument *TestDocumentWindow::openCopyOf(const QString &fixtureName)
{
    // Counts over the whole run because m_temp does too. The first call for the sample gives
    // "1-Sample.taviplugin", the second "2-Sample.taviplugin", so a bundle changed by one test is
    // not met by the next.
    static int copies = 0;
    const QString path
        = m_temp.filePath(QString::number(++copies) + QLatin1Char('-') + fixtureName);
    if (!FileCopy::copyTree(fixture(fixtureName), path))
        return nullptr;
    // Two waits follow, and both are needed: the window must be exposed before mouse clicks land
    // in it, and the document must have stopped being busy before it reacts to them.
    PlugInDocument *document = openAt(path);
    if (!document || !QTest::qWaitForWindowExposed(document->documentWindow()))
        return nullptr;
    // The window takes input once its working copies are made.
    if (!QTest::qWaitFor([document] { return !document->isBusy(); }))
        return nullptr;
    return document;
}

// The plug-in at `path` opened in its window, with no wait for its working copies; null
// (the error logged) when it does not open.
PlugInDocument *TestDocumentWindow::openAt(const QString &path)
{
    // Filled by taken() when the open fails, so that the log tells why and not merely that a later
    // check found a null pointer.
    Error error;
    auto *document
        = qobject_cast<PlugInDocument *>(taken(m_controller->openDocument(path, true), error));
    // The cast also yields null if the controller returned a document of another class, so callers
    // see a usable plug-in document or nothing.
    if (!document)
        qWarning("%s", qPrintable(error.displayText()));
    return document;
}

PlugInDocument *TestDocumentWindow::openWith(const QList<PlistDictionaryRef> &records)
{
    return openPlugInWith(m_controller, records);
}

void TestDocumentWindow::select(PlugInDocument *document, const QList<PlistDictionaryRef> &records)
{
    clickRows(document, records);
}

// Clicks the button that shows the item, not the action itself, so a disabled button ignores it
// just as it would for a user. QVERIFY in a helper returns only from the helper; the calling test
// goes on and notices through its next check.
void TestDocumentWindow::clickItem(PlugInDocument *document, const QString &identifier)
{
    PlugInDocumentToolbar *toolbar = document->documentWindow()->toolbar();
    QWidget *button = toolbar->widgetForAction(toolbar->itemForIdentifier(identifier));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Picks the item with the tag from the pop-up's list, with the keys a user would press.
bool TestDocumentWindow::choose(QComboBox *popUp, int tag)
{
    // Tags are looked up as item data because they are not row numbers: the output tags used here
    // run 1, 2, 3, 5, 6, 7, 8, with no 4. A tag that is not in the list gives row -1, and a
    // disabled pop-up counts as a failure too.
    const int row = popUp->findData(tag);
    if (row < 0 || !popUp->isEnabled())
        return false;
    // The list has to be on screen before it can take keys, hence the wait for its window before
    // the Return below.
    popUp->showPopup();
    QAbstractItemView *list = popUp->view();
    if (!QTest::qWaitForWindowExposed(list->window()))
        return false;
    // Moving the current index in the list only moves the highlight. Return commits the choice,
    // which makes the combo box emit activated; calling setCurrentIndex on the combo box would not
    // emit that signal, and code listening for a user's choice would not run.
    list->setCurrentIndex(list->model()->index(row, popUp->modelColumn()));
    QTest::keyClick(list, Qt::Key_Return);
    // The list closes in its own time, so the result is read after it has gone. Comparing the row
    // as well catches a list that closed without taking the choice.
    return QTest::qWaitFor([list] { return !list->isVisible(); }) && popUp->currentIndex() == row;
}

// The failed copy's alert dismissed: the document closes, and the file a program put in
// the way of a working copy is all that is left in the working folder, as it was.
void TestDocumentWindow::closeKeepsWhatStoodInTheWay(
    QMessageBox *box, Document *document, const QString &inTheWay)
{
    // The alert is dismissed first because the document closes as a result of it. Its removal from
    // the controller comes later, which is why the next check keeps trying.
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QTRY_VERIFY(!m_controller->documents().contains(document));
    TestSupport::flushDeletes();
    // The list must hold this one name and nothing else: an extra entry would be a working copy
    // left behind. The caller's scope guard deletes the file afterwards, so that cleanup finds the
    // folder empty.
    QCOMPARE(workingFolderEntries(), QStringList { QFileInfo(inTheWay).fileName() });
    QCOMPARE(contents(inTheWay), QByteArray("not ours"));
}

// Waits for the named alert and clicks one of its buttons. Null means the alert did not appear, so
// callers wrap the call in QVERIFY. They use the result as a yes or no; the alert has been
// dismissed by then, and its other properties have to be read before it is answered.
QMessageBox *TestDocumentWindow::answer(QMessageBox::StandardButton button, const QString &name)
{
    QMessageBox *box = waitForModal<QMessageBox>(name);
    if (box)
        QTest::mouseClick(box->button(button), Qt::LeftButton);
    return box;
}

// Checks the state of a fresh, empty document: commands tab in front, no selection, an inspector
// that offers nothing, and no edit recorded merely by setting up the window.
void TestDocumentWindow::opensOnTheCommandsTab()
{
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    QCOMPARE(
        window->toolbar()->selectedItemIdentifier(), PlugInDocumentToolbar::ShowCommandsTabItem);
    QCOMPARE(window->tabStack()->currentWidget(), window->commandEditorView());
    QVERIFY(document->isEditingCommand());
    QVERIFY(!window->commandOutlineView()->selectionModel()->hasSelection());
    QVERIFY(!window->inspector()->inputPopUp()->isEnabled());
    QCOMPARE(window->inspector()->editScriptButton()->text(), QStringLiteral("Create"));
    QVERIFY(!document->isDocumentEdited());

    // The actions are read back in the order in which they stand in the toolbar, so the comparison
    // covers their order and spacing items as well as their presence.
    QStringList shown;
    for (QAction *item : window->toolbar()->actions())
        shown.append(item->objectName());
    QCOMPARE(shown, PlugInDocumentToolbar::defaultItemIdentifiers());
    for (const QString &identifier : { PlugInDocumentToolbar::AddCommandItem,
             PlugInDocumentToolbar::AddSubmenuItem, PlugInDocumentToolbar::ShowCommandsTabItem,
             PlugInDocumentToolbar::ShowIdentityTabItem }) {
        QAction *item = window->toolbar()->itemForIdentifier(identifier);
        QVERIFY2(!item->icon().isNull(), qPrintable(identifier));
        QVERIFY(!item->text().isEmpty());
        QVERIFY2(!item->toolTip().endsWith(QLatin1String("Tooltip")), qPrintable(item->toolTip()));
    }
    // An identifier the toolbar does not know still yields an action, one with empty text, and not
    // a null pointer. The check dereferences the result without testing it and so relies on this.
    QCOMPARE(window->toolbar()->itemForIdentifier("somethingElse")->text(), QString());
    QVERIFY(!window->windowIcon().isNull());
}

// A change made from one window's menu must reach the other open windows, the settings, and
// windows opened later. Three documents cover these cases: two open before the change and one
// opened after it.
void TestDocumentWindow::toolbarArrangementIsKeptAndShared()
{
    using Toolbar = PlugInDocumentToolbar;
    PlugInDocument *first = openUntitled();
    PlugInDocument *second = openUntitled();
    QVERIFY(first && second);
    const auto shownIn = [](PlugInDocument *document) {
        QStringList shown;
        for (QAction *item : document->documentWindow()->toolbar()->actions())
            shown.append(item->objectName());
        return shown;
    };
    // The default arrangement with the submenu item taken out; the order of what remains is
    // unchanged.
    const QStringList withoutSubmenu { Toolbar::AddCommandItem, Toolbar::FlexibleSpaceItem,
        Toolbar::ShowCommandsTabItem, Toolbar::ShowIdentityTabItem };

    // Made without a parent, the menu belongs to the unique_ptr. The later reset replaces it with
    // the menu of another window's toolbar.
    std::unique_ptr<QMenu> menu(first->documentWindow()->toolbar()->makeCustomizationMenu(nullptr));
    // The entry works as a switch: triggering it takes the item out of the toolbar, and triggering
    // the same entry again further down puts it back.
    menu->findChild<QAction *>(Toolbar::AddSubmenuItem)->trigger();
    QCOMPARE(shownIn(first), withoutSubmenu);
    QCOMPARE(shownIn(second), withoutSubmenu);
    QCOMPARE(Settings::value(Toolbar::Identifier + "/items").toStringList(), withoutSubmenu);
    // The style entries are looked up by their visible text, the item entries above by object
    // name.
    for (QAction *choice : menu->actions()) {
        if (choice->text() == QLatin1String("Icon Only"))
            choice->trigger();
    }
    QCOMPARE(second->documentWindow()->toolbar()->toolButtonStyle(), Qt::ToolButtonIconOnly);

    // This window did not exist when the arrangement changed, so it can only have learnt of it
    // from what was stored.
    PlugInDocument *third = openUntitled();
    QVERIFY(third);
    QCOMPARE(shownIn(third), withoutSubmenu);
    QCOMPARE(third->documentWindow()->toolbar()->toolButtonStyle(), Qt::ToolButtonIconOnly);

    // Shown again, it goes back to its own place.
    menu.reset(third->documentWindow()->toolbar()->makeCustomizationMenu(nullptr));
    menu->findChild<QAction *>(Toolbar::AddSubmenuItem)->trigger();
    QCOMPARE(shownIn(first), Toolbar::defaultItemIdentifiers());
    // Restoring from the third window has to show in the first. It also removes the stored key, so
    // the default arrangement is represented by having no setting at all, not by a saved copy of
    // the default list.
    third->documentWindow()->toolbar()->restoreDefaultArrangement();
    QCOMPARE(first->documentWindow()->toolbar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QVERIFY(!Settings::contains(Toolbar::Identifier + "/items"));
}

void TestDocumentWindow::addCommandPlacement_data()
{
    QTest::addColumn<QString>("selected"); // empty: nothing
    QTest::addColumn<QString>("parent"); // empty: the top level
    // The names expected at the level that receives the new command, in order, with the new one
    // last.
    QTest::addColumn<QStringList>("siblings");

    QTest::newRow("nothing selected") << ""
                                      << "" << QStringList { "Untitled", "Tools", "Untitled 2" };
    QTest::newRow("a top-level command: at the end, not after it")
        << "Untitled"
        << "" << QStringList { "Untitled", "Tools", "Untitled 2" };
    // "Untitled" is already used at the top level but not inside Tools, so the new command may
    // have that name here, while the rows above have to arrive at "Untitled 2".
    QTest::newRow("a submenu: into it, unique among its children only")
        << "Tools"
        << "Tools" << QStringList { "Inner", "Untitled" };
    QTest::newRow("a command in a submenu: into its submenu")
        << "Inner"
        << "Tools" << QStringList { "Inner", "Untitled" };
}

// One tree serves all rows: Untitled and Tools at the top level, Inner inside Tools. The row says
// what is selected when the toolbar button is clicked and where the new command should appear.
void TestDocumentWindow::addCommandPlacement()
{
    QFETCH(QString, selected);
    QFETCH(QString, parent);
    QFETCH(QStringList, siblings);
    const PlistDictionaryRef top = command("Untitled"), inner = command("Inner");
    const PlistDictionaryRef tools = submenu("Tools", { inner });
    PlugInDocument *document = openWith({ top, tools });
    QVERIFY(document);
    const QMap<QString, PlistDictionaryRef> byName { { "Untitled", top }, { "Inner", inner },
        { "Tools", tools } };
    if (!selected.isEmpty())
        select(document, { byName.value(selected) });
    // Selecting a command fills the inspector, and that alone must not count as an edit. Without
    // this check the count at the end could not be put down to the adding.
    QVERIFY(!document->isDocumentEdited());

    clickItem(document, PlugInDocumentToolbar::AddCommandItem);
    // Read after the click from the live records. The test holds the same Tools record the
    // document edits, so its children can be looked up without going through the window.
    const PlistArrayRef list = parent.isEmpty() ? document->commands() : childrenOf(tools);
    QCOMPARE(names(list), siblings);
    const PlistDictionaryRef added = at(list, int(list->size()) - 1);
    PlugInDocumentWindow *window = document->documentWindow();
    QCOMPARE(window->commandTree()->selectedRecord(), added);
    if (!parent.isEmpty())
        QVERIFY(window->commandOutlineView()->isExpanded(
            document->commandTreeModel()->indexOfRecord(tools)));
    // The inspector shows it (and stores its fallback), the check flags it; nothing else.
    const QStringList keys = added->keys();
    // Compared as sets since the order of keys is of no interest here. The list is complete: a new
    // command has neither a script nor an input, output or shortcut until the user gives it one.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()),
        QSet<QString>({ TaviScriptPlugInKeyUUID, TaviScriptPlugInKeyName,
            TaviScriptPlugInKeyFallbackInput, TaviScriptPlugInKeyKeyEquivalentConflict }));
    // Both folders must exist as soon as the command does. The leading zero makes 0755 octal: full
    // access for the owner, reading and entering for everybody else.
    QCOMPARE(permissions(folderOf(added)), 0755);
    QCOMPARE(permissions(folderOf(added) + "/Support Files"), 0755);
    QVERIFY(TestSupport::editedExactlyOnce(document));
    QVERIFY(window->inspector()->inputPopUp()->isEnabled());
}

// A command goes into the submenu of the selected row, a submenu does not: with Inner selected it
// still lands at the end of the top level. Its name is kept apart from the names of commands there
// too, so beside the command "Untitled" it becomes "Untitled 2".
void TestDocumentWindow::addSubmenuGoesToTheTopLevel()
{
    const PlistDictionaryRef inner = command("Inner");
    PlugInDocument *document = openWith({ command("Untitled"), submenu("Tools", { inner }) });
    QVERIFY(document);
    select(document, { inner });
    clickItem(document, PlugInDocumentToolbar::AddSubmenuItem);
    QCOMPARE(names(document->commands()), QStringList({ "Untitled", "Tools", "Untitled 2" }));
    const PlistDictionaryRef added = at(document->commands(), 2);
    QVERIFY(TWBIsSubmenu(added));
    // Compared as a list, so both the keys and their order are fixed: children, then name. A
    // submenu has no UUID.
    QCOMPARE(added->keys(), QStringList({ TaviScriptPlugInKeyChildren, TaviScriptPlugInKeyName }));
    QCOMPARE(document->documentWindow()->commandTree()->selectedRecord(), added);
    QVERIFY(!document->documentWindow()->inspector()->inputPopUp()->isEnabled());
    QVERIFY(TestSupport::editedExactlyOnce(document));
}

// Adding belongs to the commands tab. With the identity tab in front both adding items must be off
// in the toolbar, in its buttons and in the window's own validation, and on again after switching
// back.
void TestDocumentWindow::tabsAndTheirEnabling()
{
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    PlugInDocumentToolbar *toolbar = window->toolbar();
    QAction *addCommand = toolbar->itemForIdentifier(PlugInDocumentToolbar::AddCommandItem);
    QAction *addSubmenu = toolbar->itemForIdentifier(PlugInDocumentToolbar::AddSubmenuItem);
    QVERIFY(addCommand->isEnabled() && addSubmenu->isEnabled());

    clickItem(document, PlugInDocumentToolbar::ShowIdentityTabItem);
    QCOMPARE(window->tabStack()->currentWidget(), window->identityEditorView());
    QCOMPARE(toolbar->selectedItemIdentifier(), PlugInDocumentToolbar::ShowIdentityTabItem);
    // The window's own focus widget is asked, which stays meaningful even if the desktop has given
    // another window the keyboard.
    QCOMPARE(window->focusWidget(), window->identityTab()->authorField());
    QVERIFY(!addCommand->isEnabled());
    QVERIFY(!addSubmenu->isEnabled());
    QVERIFY(!toolbar->widgetForAction(addCommand)->isEnabled());
    QVERIFY(toolbar->itemForIdentifier(PlugInDocumentToolbar::ShowCommandsTabItem)->isEnabled());
    QVERIFY(!window->validateUserInterfaceItem(PlugInDocumentWindow::Action::AddCommand));
    // A disabled item does nothing even when asked directly.
    addCommand->trigger();
    QCOMPARE(document->commands()->size(), 0);

    // Only the first switch moves the focus.
    window->identityTab()->versionField()->setFocus();
    // The identity tab is already in front here. Clicking its item again must leave the cursor in
    // the version field and not send it back to the author field.
    clickItem(document, PlugInDocumentToolbar::ShowIdentityTabItem);
    QCOMPARE(window->focusWidget(), window->identityTab()->versionField());

    clickItem(document, PlugInDocumentToolbar::ShowCommandsTabItem);
    QCOMPARE(window->tabStack()->currentWidget(), window->commandEditorView());
    QVERIFY(addCommand->isEnabled() && addSubmenu->isEnabled());
    QVERIFY(!document->isDocumentEdited());
}

// F2 in the tree opens an editor that is found through the application's focus. The test reads the
// result from the record it created itself, which shows that the edit went into that record and
// not into a replacement.
void TestDocumentWindow::renameInPlace()
{
    const PlistDictionaryRef a = command("Alpha"), b = command("Beta");
    PlugInDocument *document = openWith({ a, b });
    QVERIFY(document);
    select(document, { a });
    VLBaseOutlineView *view = document->documentWindow()->commandOutlineView();
    QTest::keyClick(view, Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("Alpha"));
    // Selecting the text first makes the typing replace "Alpha"; otherwise the name would become a
    // mixture of both.
    editor->selectAll();
    QTest::keyClicks(editor, "Beta");
    QTest::keyClick(editor, Qt::Key_Return);
    // A sibling's name is fine. (The edit ends once the editor has seen the key.)
    QTRY_COMPARE(a->string(TaviScriptPlugInKeyName), QStringLiteral("Beta"));
    QVERIFY(TestSupport::editedExactlyOnce(document));
}

// Covers the whole of Duplicate for one command: place, name, new UUID, files, and the shortcut
// check that has to run again afterwards.
void TestDocumentWindow::duplicateCommand()
{
    const PlistDictionaryRef first = command("Report copy");
    // The name ends in a copy number on purpose. The duplicate must count on to the next free one,
    // "Report copy 3", and not become "Report copy 2 copy". The shortcut "~^@9" is the stored form
    // of ⌥⌃⌘9.
    const PlistDictionaryRef second = command("Report copy 2", {}, "~^@9");
    const PlistDictionaryRef other = command("Other");
    PlugInDocument *document = openWith({ first, second, other });
    QVERIFY(document);
    QVERIFY(makeCommandFolder(second, "report.sh", "echo report\n"));
    QVERIFY(makeCommandFolder(first));
    // Asserted before the duplicate exists, so that the same flag being true later is known to
    // come from the duplicate.
    QCOMPARE(second->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool(), false);
    select(document, { second });

    QTest::keyClick(
        document->documentWindow()->commandOutlineView(), Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(names(document->commands()),
        QStringList({ "Report copy", "Report copy 2", "Report copy 3", "Other" }));
    // Index 2 is directly after the original at index 1, in front of Other, so a duplicate is not
    // simply appended.
    const PlistDictionaryRef copy = at(document->commands(), 2);
    QCOMPARE(document->documentWindow()->commandTree()->selectedRecord(), copy);
    QVERIFY(copy->string(TaviScriptPlugInKeyUUID) != second->string(TaviScriptPlugInKeyUUID));
    QCOMPARE(copy->string(TaviScriptPlugInKeyScript), QStringLiteral("report.sh"));
    QCOMPARE(contents(folderOf(copy) + "/report.sh"), QByteArray("echo report\n"));
    // The copies' files are their own.
    QFile edit(folderOf(copy) + "/report.sh");
    QVERIFY(edit.open(QIODevice::Append));
    edit.write("echo changed\n");
    edit.close();
    QCOMPARE(contents(folderOf(second) + "/report.sh"), QByteArray("echo report\n"));
    // Original and copy share a shortcut now, and both say so.
    QCOMPARE(second->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool(), true);
    QCOMPARE(copy->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool(), true);
    QVERIFY(TestSupport::editedExactlyOnce(document));
}

// Uses the sample bundle because its Tools submenu is nested: Count Words beside a submenu Deeper,
// which holds Deep Command. A duplicate has to copy the commands at both depths with their files
// and give them UUIDs of their own.
void TestDocumentWindow::duplicateSubmenuIsDeep()
{
    PlugInDocument *document = openCopyOf("Sample.taviplugin");
    QVERIFY(document);
    const PlistDictionaryRef tools = at(document->commands(), 1);
    QCOMPARE(tools->string(TaviScriptPlugInKeyName), QStringLiteral("Tools"));
    VLBaseOutlineView *view = document->documentWindow()->commandOutlineView();
    // Opened explicitly so that the copy can be checked for being open as well.
    view->expand(document->commandTreeModel()->indexOfRecord(tools));
    select(document, { tools });
    document->documentWindow()->actionFor(PlugInDocumentWindow::Action::Duplicate)->trigger();

    QCOMPARE(names(document->commands()),
        QStringList({ "Upper Case", "Tools", "Tools copy", "Folder Missing" }));
    const PlistDictionaryRef copy = at(document->commands(), 2);
    QVERIFY(view->isExpanded(document->commandTreeModel()->indexOfRecord(copy)));
    QCOMPARE(names(childrenOf(copy)), QStringList({ "Count Words", "Deeper" }));
    // The sample has four commands, two of them under Tools, so the list should now hold six. A
    // set drops repeats, and equal sizes therefore mean that no UUID occurs twice.
    const QStringList uuids = TWBCommandUUIDs(document->commands());
    QCOMPARE(QSet<QString>(uuids.begin(), uuids.end()).size(), uuids.size());
    // From the copied Tools to its second child, Deeper, and then to the first command inside
    // that.
    const PlistDictionaryRef deepCopy = at(childrenOf(at(childrenOf(copy), 1)), 0);
    QCOMPARE(deepCopy->string(TaviScriptPlugInKeyName), QStringLiteral("Deep Command"));
    QVERIFY(QFileInfo::exists(folderOf(deepCopy) + "/deep.sh"));
    QVERIFY(QFileInfo::exists(folderOf(at(childrenOf(copy), 0)) + "/count.py"));
}

void TestDocumentWindow::duplicateThatCannotCopyChangesNothing_data()
{
    QTest::addColumn<bool>("byDrop"); // else Edit ▸ Duplicate (Ctrl+D)
    // What is selected: the failing command, a submenu holding it after another, or that
    // other command and it.
    QTest::addColumn<QString>("selected");
    // Two ways of copying times three selections give six rows, named for instance "submenu copied
    // by a drop".
    for (const bool byDrop : { false, true }) {
        const char *how = byDrop ? "copied by a drop" : "duplicated";
        for (const char *selected : { "command", "submenu", "two commands" })
            QTest::addRow("%s %s", selected, how) << byDrop << QString::fromLatin1(selected);
    }
}

// A copy that fails must leave the document and the disk as they were, even if part of the work
// had been done. The failing command is called Piped; Fine comes before it in two of the three
// selections, so that something can already have been copied when the failure occurs.
void TestDocumentWindow::duplicateThatCannotCopyChangesNothing()
{
    QFETCH(bool, byDrop);
    QFETCH(QString, selected);
    const bool submenu = selected == QLatin1String("submenu");
    const bool both = selected == QLatin1String("two commands");
    const PlistDictionaryRef fine = command("Fine");
    const PlistDictionaryRef piped = command("Piped");
    // The namespace is spelled out because the local bool named submenu hides the function of the
    // same name.
    const PlistDictionaryRef tools = EditorTestSupport::submenu("Tools", { fine, piped });
    const PlistDictionaryRef other = command("Other");
    PlugInDocument *document = openWith(submenu ? QList<PlistDictionaryRef> { tools, other }
            : both                              ? QList { fine, piped, other }
                                                : QList { piped, other });
    QVERIFY(document);
    // Reads as "if Fine is in this tree, its folder must be made". For the row with one command
    // the left side is already true and no folder is created for a record that is not in the
    // document.
    QVERIFY((!submenu && !both) || makeCommandFolder(fine, "fine.sh", "echo fine\n"));
    QVERIFY(makeCommandFolder(piped, "piped.sh", "echo piped\n"));
    // A named pipe: no copy can carry it.
    const QString pipe = folderOf(piped) + QStringLiteral("/Support Files/feed");
    QVERIFY(QDir().mkpath(QFileInfo(pipe).path()));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Names and a snapshot of the whole working folder are taken after the setup and before the
    // attempt. They are what the final state is compared with.
    const QStringList namesBefore = names(document->commands());
    const auto folderBefore = BundleFixtures::snapshot(vl_chewableItemsFolderCreate(true));
    select(document,
        submenu    ? QList<PlistDictionaryRef> { tools }
            : both ? QList { fine, piped }
                   : QList { piped });

    if (byDrop) {
        // The drop goes from the document to itself with copying asked for. It must report that it
        // was not carried out, besides raising the alert that both ways share.
        QVERIFY(!dropSelectedRows(document, document, true));
    } else {
        QTest::keyClick(
            document->documentWindow()->commandOutlineView(), Qt::Key_D, Qt::ControlModifier);
    }
    // Waiting by name makes sure it is the alert for a failed duplicate and not some other modal
    // window.
    QMessageBox *alert = waitForModal(QStringLiteral("duplicateFailedAlert"));
    QVERIFY(alert);
    QVERIFY2(
        alert->text().contains(submenu ? QStringLiteral("“Tools”") : QStringLiteral("“Piped”")),
        qPrintable(alert->text()));
    QVERIFY2(alert->informativeText().contains(pipe)
            && alert->informativeText().contains(QStringLiteral("named pipe")),
        qPrintable(alert->informativeText()));
    TestSupport::click(alert, QMessageBox::Ok);
    QVERIFY(modalGone());

    // No duplicate, no edit, and nothing of the copies left in the working folder.
    QCOMPARE(names(document->commands()), namesBefore);
    if (submenu)
        QCOMPARE(names(childrenOf(tools)), QStringList({ "Fine", "Piped" }));
    QVERIFY(!document->isDocumentEdited());
    // With Fine ahead of Piped, Fine's folder may have been copied by the time Piped fails. Equal
    // snapshots prove that it was taken away again along with whatever Piped had left.
    QCOMPARE(BundleFixtures::snapshot(vl_chewableItemsFolderCreate(true)), folderBefore);
}

void TestDocumentWindow::deleteAsksFirst_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("confirm");
    QTest::newRow("command, deleted") << "Gone" << true;
    QTest::newRow("command, cancelled") << "Gone" << false;
    QTest::newRow("submenu, deleted") << "Tools" << true;
    QTest::newRow("submenu, cancelled") << "Tools" << false;
}

// Runs the same question for a command and for a submenu, once confirmed and once cancelled. A
// deleted submenu takes the working folders of the commands inside it; a cancelled question
// touches neither the tree nor the disk.
void TestDocumentWindow::deleteAsksFirst()
{
    QFETCH(QString, target);
    QFETCH(bool, confirm);
    const PlistDictionaryRef keep = command("Keep"), gone = command("Gone");
    const PlistDictionaryRef first = command("First"), second = command("Second");
    const PlistDictionaryRef tools = submenu("Tools", { first, second });
    PlugInDocument *document = openWith({ keep, gone, tools });
    QVERIFY(document);
    QVERIFY(makeCommandFolder(gone, "gone.sh", "x"));
    const PlistDictionaryRef record = target == QLatin1String("Tools") ? tools : gone;
    select(document, { record });
    // Set up before the key is pressed. One signal is expected for one deletion, even when a
    // submenu with two commands goes.
    QSignalSpy removed(document, &PlugInDocument::commandsRemoved);

    QTest::keyClick(document->documentWindow()->commandOutlineView(), Qt::Key_Delete);
    QMessageBox *box = waitForModal<QMessageBox>("deleteCommandAlert");
    QVERIFY(box);
    // The alert must block its own window and no other, and must be attached to that window.
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->parentWidget()->window(), document->documentWindow());
    // Straight and curly quotation marks are both accepted around the name, because the wording is
    // not what is being tested. The name itself has to be there.
    QVERIFY2(box->text().contains(QLatin1Char('"') + target + QLatin1Char('"'))
            || box->text().contains(QStringLiteral("“") + target + QStringLiteral("”")),
        qPrintable(box->text()));
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::Ok));
    QTest::mouseClick(box->button(confirm ? QMessageBox::Ok : QMessageBox::Cancel), Qt::LeftButton);
    QVERIFY(modalGone());

    // The folders can be worked out even after a deletion, since the test still holds the records
    // and a folder is found from its record.
    const QStringList folders { folderOf(gone), folderOf(first), folderOf(second) };
    if (!confirm) {
        QCOMPARE(names(document->commands()), QStringList({ "Keep", "Gone", "Tools" }));
        for (const QString &folder : folders)
            QVERIFY(QFileInfo::exists(folder));
        QVERIFY(!document->isDocumentEdited());
        QCOMPARE(removed.count(), 0);
        return;
    }
    QCOMPARE(removed.count(), 1);
    // Each branch checks both sides: the folders of what was deleted are gone, and those of a
    // command that was not selected are still there. Deleting too much would fail as surely as
    // deleting too little.
    if (record == gone) {
        QCOMPARE(names(document->commands()), QStringList({ "Keep", "Tools" }));
        QVERIFY(!QFileInfo::exists(folderOf(gone)));
        QVERIFY(QFileInfo::exists(folderOf(first)));
    } else {
        QCOMPARE(names(document->commands()), QStringList({ "Keep", "Gone" }));
        QVERIFY(!QFileInfo::exists(folderOf(first)));
        QVERIFY(!QFileInfo::exists(folderOf(second)));
        QVERIFY(QFileInfo::exists(folderOf(gone)));
    }
    QVERIFY(QFileInfo::exists(folderOf(keep)));
    QVERIFY(TestSupport::editedExactlyOnce(document));
}

// Delete and Duplicate depend on where the focus is as well as on the selection. The test walks
// the focus from the empty tree to a selected row, to a pop-up in the inspector, and to the
// support files table.
void TestDocumentWindow::deleteAndDuplicateEnabling()
{
    const PlistDictionaryRef a = command("A");
    PlugInDocument *document = openWith({ a });
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    QAction *remove = window->actionFor(PlugInDocumentWindow::Action::Delete);
    QAction *duplicate = window->actionFor(PlugInDocumentWindow::Action::Duplicate);

    window->commandOutlineView()->setFocus();
    QVERIFY(!remove->isEnabled() && !duplicate->isEnabled());
    // The Delete key with nothing selected does nothing.
    QTest::keyClick(window->commandOutlineView(), Qt::Key_Delete);
    QVERIFY(modalGone());

    select(document, { a });
    QVERIFY(remove->isEnabled() && duplicate->isEnabled());
    // The row in the tree is still selected, but with the focus in the inspector the two actions
    // must be off.
    window->inspector()->outputPopUp()->setFocus();
    QVERIFY(!remove->isEnabled() && !duplicate->isEnabled());

    // The support-files table: Delete goes there, Duplicate does not.
    QStringListModel files({ "helper.txt" });
    // The model is a local variable with a single row, so that the window's handling can be
    // checked without real files. It must be taken out of the window again before the function
    // returns and the model is destroyed, which the last line does.
    window->setSupportFilesModel(&files);
    window->supportFiles()->resourcesTableView()->setFocus();
    QVERIFY(!window->supportFiles()->editResourceButton()->isEnabled());
    window->supportFiles()->resourcesTableView()->selectRow(0);
    QVERIFY(window->supportFiles()->editResourceButton()->isEnabled());
    QVERIFY(remove->isEnabled());
    QVERIFY(!duplicate->isEnabled());
    // The two requests counted below come from the Delete key in the table and from the menu
    // action. The command count is checked as well, because the same action deletes commands when
    // the tree has the focus.
    QSignalSpy supportDelete(window, &PlugInDocumentWindow::deleteSupportFileRequested);
    QTest::keyClick(window->supportFiles()->resourcesTableView(), Qt::Key_Delete);
    remove->trigger();
    QCOMPARE(supportDelete.count(), 2);
    QVERIFY(modalGone());
    QCOMPARE(document->commands()->size(), 1);
    window->supportFiles()->resourcesTableView()->clearSelection();
    QVERIFY(!window->supportFiles()->editResourceButton()->isEnabled());
    window->setSupportFilesModel(nullptr);
}

// Both dragged commands, A and B, start at the top level in front of Tools, which holds C. The two
// lists give the names expected at the top level and inside Tools after the drop.
void TestDocumentWindow::dropThroughTheView_data()
{
    QTest::addColumn<QString>("where"); // onto "Tools", just above "C", below everything
    QTest::addColumn<bool>("copy"); // Ctrl held
    QTest::addColumn<QStringList>("topLevel");
    QTest::addColumn<QStringList>("inTools");

    QTest::newRow("onto a submenu")
        << "Tools" << false << QStringList { "Tools" } << QStringList { "C", "A", "B" };
    // Dropped just above C the two land in front of it, giving A, B, C; dropped onto Tools itself
    // they go to the end, giving C, A, B.
    QTest::newRow("between a submenu's children")
        << "C" << false << QStringList { "Tools" } << QStringList { "A", "B", "C" };
    QTest::newRow("Ctrl copies") << "Tools" << true << QStringList { "A", "B", "Tools" }
                                 << QStringList { "C", "A copy", "B copy" };
    QTest::newRow("empty space: the top level's end")
        << "" << false << QStringList { "Tools", "A", "B" } << QStringList { "C" };
}

// Builds the drag events by hand and sends them to the view, because a real drag runs its own
// event loop. The position of the mouse is the input: it decides whether the drop counts as onto a
// row, between rows or in empty space.
void TestDocumentWindow::dropThroughTheView()
{
    QFETCH(QString, where);
    QFETCH(bool, copy);
    QFETCH(QStringList, topLevel);
    QFETCH(QStringList, inTools);
    const PlistDictionaryRef a = command("A"), b = command("B"), c = command("C");
    const PlistDictionaryRef tools = submenu("Tools", { c });
    PlugInDocument *document = openWith({ a, b, tools });
    QVERIFY(document);
    VLBaseOutlineView *view = document->documentWindow()->commandOutlineView();
    CommandTreeModel *model = document->commandTreeModel();
    // C needs a place on screen, since its rectangle is used to work out where to drop.
    view->expand(model->indexOfRecord(tools));
    select(document, { a, b });

    // What the view's drag carries, dropped where the mouse lets go.
    QModelIndexList rows = view->selectionModel()->selectedRows();
    // The model hands out a new object that the caller owns. It has to outlive the three events,
    // which merely point to it.
    std::unique_ptr<QMimeData> data(model->mimeData(rows));
    // The starting point is near the bottom left corner of the viewport, 4 pixels up, where no row
    // is drawn in so short a tree. For Tools it moves to the centre of the row, which means onto
    // it; for C to 1 pixel below the row's upper edge, which means above it.
    QPoint point = view->viewport()->rect().bottomLeft() + QPoint(20, -4);
    if (where == QLatin1String("Tools"))
        point = view->visualRect(model->indexOfRecord(tools)).center();
    else if (where == QLatin1String("C"))
        point = view->visualRect(model->indexOfRecord(c)).topLeft() + QPoint(30, 1);
    const Qt::KeyboardModifiers modifiers = copy ? Qt::ControlModifier : Qt::NoModifier;
    const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(point, actions, data.get(), Qt::LeftButton, modifiers);
    QDragMoveEvent move(point, actions, data.get(), Qt::LeftButton, modifiers);
    QDropEvent drop(QPointF(point), actions, data.get(), Qt::LeftButton, modifiers);
    // A drag started with Move as its default gives Move without a key, Copy with Ctrl.
    if (!copy) {
        enter.setDropAction(Qt::MoveAction);
        move.setDropAction(Qt::MoveAction);
        drop.setDropAction(Qt::MoveAction);
    }
    // Order matters: Qt delivers a drag as enter, move, drop, and the view decides in the move
    // where the drop will go. Checking acceptance after each step shows where a refusal comes
    // from.
    QApplication::sendEvent(view->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QApplication::sendEvent(view->viewport(), &move);
    QVERIFY(move.isAccepted());
    QApplication::sendEvent(view->viewport(), &drop);
    QVERIFY(drop.isAccepted());

    QCOMPARE(names(document->commands()), topLevel);
    QCOMPARE(names(childrenOf(tools)), inTools);
    QVERIFY(view->isExpanded(model->indexOfRecord(tools)));
    // The dragged records stay selected, moved or not.
    QCOMPARE(document->documentWindow()->commandTree()->selectedRecords(),
        QList<PlistDictionaryRef>({ a, b }));
    QVERIFY(TestSupport::editedExactlyOnce(document));
}

void TestDocumentWindow::dragBetweenDocuments_data()
{
    QTest::addColumn<bool>("copy");
    QTest::newRow("move") << false;
    QTest::newRow("Ctrl copies") << true;
}

// P and R carry the same shortcut but start in different documents, so neither is in conflict
// until P arrives beside R. Q stays behind to show that the rest of the source is left alone.
void TestDocumentWindow::dragBetweenDocuments()
{
    QFETCH(bool, copy);
    const PlistDictionaryRef p = command("P", {}, "~^@8"), q = command("Q");
    const PlistDictionaryRef r = command("R", {}, "~^@8");
    PlugInDocument *source = openWith({ p, q });
    PlugInDocument *destination = openWith({ r });
    QVERIFY(source && destination);
    QVERIFY(makeCommandFolder(p, "p.sh", "p\n"));
    select(source, { p });
    QVERIFY(dropSelectedRows(source, destination, copy));

    QVERIFY(TestSupport::editedExactlyOnce(destination));
    // R was there first, so the newcomer stands at index 1.
    const PlistDictionaryRef arrived = at(destination->commands(), 1);
    // The check ran in the receiving document: the newcomer clashes with R.
    QVERIFY(r->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool());
    QVERIFY(arrived->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool());
    // A copy gets a new name, a new UUID and files of its own, and the source must not even count
    // as edited. A move continues below, where both documents have changed.
    if (copy) {
        QCOMPARE(names(source->commands()), QStringList({ "P", "Q" }));
        QCOMPARE(names(destination->commands()), QStringList({ "R", "P copy" }));
        QVERIFY(arrived->string(TaviScriptPlugInKeyUUID) != p->string(TaviScriptPlugInKeyUUID));
        QCOMPARE(contents(folderOf(arrived) + "/p.sh"), QByteArray("p\n"));
        QVERIFY(!source->isDocumentEdited());
        return;
    }
    QCOMPARE(names(source->commands()), QStringList({ "Q" }));
    QCOMPARE(names(destination->commands()), QStringList({ "R", "P" }));
    // The move hands the record itself over, so its UUID, and with it its working folder, stays
    // the same. That is why no "copy" is added to the name.
    QCOMPARE(arrived, p);
    QVERIFY(TestSupport::editedExactlyOnce(source));
    // The folder went with the record: closing the old document leaves it alone.
    source->close();
    // Runs the postponed deletion now. Closing a document removes its commands' folders, so the
    // check on P's folder means something only once the old document has really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(contents(folderOf(p) + "/p.sh"), QByteArray("p\n"));
}

void TestDocumentWindow::lineEndsKeptThroughEveryCopy_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("Save As") << "save as";
    QTest::newRow("Save after an edit") << "save";
    QTest::newRow("Duplicate, then Save As") << "duplicate";
    QTest::newRow("copy by drag into another window, then Save As") << "drag copy";
    QTest::newRow("opened again, edited and saved") << "reopen";
}

// A script and a support file written with CR LF line ends keep every byte on each way the
// files are copied: into the bundle, into a copy's folder, into a working folder again.
void TestDocumentWindow::lineEndsKeptThroughEveryCopy()
{
    // The way chosen decides which copying steps happen before the last comparison. All of them
    // pass through the same two byte strings, which mix CR LF with an empty line in the support
    // file.
    QFETCH(QString, way);
    const QByteArray script("#!/bin/sh\r\necho one\r\n"), support("a\r\nb\r\n\r\n");
    const PlistDictionaryRef run = command("Run");
    PlugInDocument *document = openWith({ run });
    QVERIFY(document);
    QVERIFY(makeCommandFolder(run, "run.sh", script));
    run->set(TaviScriptPlugInKeyScript, QStringLiteral("run.sh"));
    QFile data(folderOf(run) + "/Support Files/data.txt");
    QVERIFY(data.open(QIODevice::WriteOnly));
    data.write(support);
    data.close();
    // A folder for this row alone, so the bundle name can be the same in every row.
    QTemporaryDir temp;
    const QString bundle = temp.filePath("Lines.taviplugin");
    // A plug-in cannot be saved without its identity, so the four values are set first. They go
    // into the model and are then pushed to the fields, because the writer takes the text the
    // fields show. The bundle path is the same for Save As and for the later Save.
    const auto saveAs = [&](PlugInDocument *saved, Document::SaveOperation operation) {
        PlugInDocumentModel *model = saved->model();
        model->setAuthor("Me");
        model->setDescription("D");
        model->setBundleIdentifier("com.example.lines");
        model->setVersion("1");
        saved->documentWindow()->fillIdentityFields();
        Error error;
        return succeeded(saved->saveToPath(bundle, saved->fileType(), operation), error);
    };
    // Compares bytes, not text. A line end changed anywhere on the way would alter the length and
    // fail here.
    const auto filesAgree = [&](const QString &folder) {
        return contents(folder + "/run.sh") == script
            && contents(folder + "/Support Files/data.txt") == support;
    };

    // These two name the record and the document that the rest of the test looks at. They start as
    // the original and are replaced by the duplicate, or by the copy in the other window, in the
    // rows that make one.
    PlistDictionaryRef checked = run;
    PlugInDocument *saved = document;
    if (way == "duplicate") {
        select(document, { run });
        QTest::keyClick(
            document->documentWindow()->commandOutlineView(), Qt::Key_D, Qt::ControlModifier);
        checked = at(document->commands(), 1);
    } else if (way == "drag copy") {
        saved = openWith({ command("Other") });
        QVERIFY(saved);
        select(document, { run });
        QVERIFY(dropSelectedRows(document, saved, true));
        checked = at(saved->commands(), 1);
    }
    QVERIFY(checked->string(TaviScriptPlugInKeyUUID) != QString());
    QVERIFY(filesAgree(folderOf(checked)));
    QVERIFY(saveAs(saved, Document::SaveOperation::SaveAs));
    const QString uuid = checked->string(TaviScriptPlugInKeyUUID);
    // In the bundle a command's folder is named after its UUID, below Contents/Resources. The same
    // layout, with the script beside "Support Files", is found in the working folder.
    const QString inBundle = bundle + "/Contents/Resources/" + uuid;
    QVERIFY(filesAgree(inBundle));

    if (way == "save" || way == "reopen") {
        if (way == "reopen") {
            // The document has to be gone before the bundle is opened again, so that the working
            // copy compared next is a new one made from the bundle and not what the first document
            // had.
            saved->close();
            TestSupport::flushDeletes();
            Error error;
            saved = qobject_cast<PlugInDocument *>(
                taken(m_controller->openDocument(bundle, true), error));
            QVERIFY(saved);
            QTRY_VERIFY(!saved->isBusy());
            QVERIFY(filesAgree(folderOf(at(saved->commands(), 0))));
        }
        // The key press below has to reach this window. After another window was closed and a new
        // one opened, the test waits until it is the active one.
        saved->documentWindow()->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), saved->documentWindow());
        // Duplicating serves as the edit, and it gives the save two command folders to write. Both
        // the original and the duplicate are compared in the bundle afterwards.
        select(saved, { at(saved->commands(), 0) });
        QTest::keyClick(
            saved->documentWindow()->commandOutlineView(), Qt::Key_D, Qt::ControlModifier);
        QVERIFY(saved->isDocumentEdited());
        QVERIFY(saveAs(saved, Document::SaveOperation::Save));
        QVERIFY(filesAgree(inBundle));
        QVERIFY(filesAgree(bundle + "/Contents/Resources/"
            + at(saved->commands(), 1)->string(TaviScriptPlugInKeyUUID)));
    }
}

// The conflict flag is stored in the records and must be worked out anew after a duplicate, a
// deletion and a change of shortcut. Each step checks both commands, since the one that was not
// touched has to change as well.
void TestDocumentWindow::conflictFlagsFollowTreeEdits()
{
    const PlistDictionaryRef one = command("One", {}, "~^@9"), two = command("Two");
    PlugInDocument *document = openWith({ one, two });
    QVERIFY(document);
    CommandTreeModel *model = document->commandTreeModel();
    // A value that is not there also reads as false here. The separate contains() check on Two,
    // which has no shortcut, therefore shows that the flag is written even when there is no
    // conflict.
    const auto flagged = [](const PlistDictionaryRef &record) {
        return record->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool();
    };
    QVERIFY(!flagged(one));
    QVERIFY(two->contains(TaviScriptPlugInKeyKeyEquivalentConflict));

    select(document, { one });
    document->documentWindow()->actionFor(PlugInDocumentWindow::Action::Duplicate)->trigger();
    const PlistDictionaryRef copy = at(document->commands(), 1);
    QVERIFY(flagged(one) && flagged(copy));
    // The warning is drawn in the shortcut column. Its tool tip on One has to name the other
    // holder of the shortcut, "One copy".
    const QModelIndex badgeCell = model->indexOfRecord(one, CommandTreeModel::ShortcutColumn);
    QVERIFY(!badgeCell.data(CommandTreeModel::AccessoryImageRole).value<QIcon>().isNull());
    QVERIFY2(badgeCell.data(Qt::ToolTipRole).toString().contains("One copy"),
        qPrintable(badgeCell.data(Qt::ToolTipRole).toString()));

    // Deleting one of the two clears the other.
    select(document, { copy });
    QTest::keyClick(document->documentWindow()->commandOutlineView(), Qt::Key_Delete);
    QVERIFY(answer(QMessageBox::Ok, "deleteCommandAlert"));
    QVERIFY(!flagged(one));
    // With the conflict gone the cell must supply no image at all, not an empty one.
    QVERIFY(!model->indexOfRecord(one, 1).data(CommandTreeModel::AccessoryImageRole).isValid());

    // Entering the same shortcut flags both; clearing it clears both.
    QVERIFY(model->setData(model->indexOfRecord(two, 1), QStringLiteral("⌥⌃⌘9")));
    QVERIFY(flagged(one) && flagged(two));
    // An empty variant removes the shortcut. Two then shares nothing, and One, which still has
    // ⌥⌃⌘9, is the sole holder again.
    QVERIFY(model->setData(model->indexOfRecord(two, 1), QVariant()));
    QVERIFY(!flagged(one) && !flagged(two));
}

// Guards against redrawing the whole tree for one edit. Two moves from shortcut 8 to shortcut 9:
// it leaves Three, which loses its flag, and joins One, which gains one.
void TestDocumentWindow::shortcutEditRedrawsOnlyTheCommandsSharingIt()
{
    const PlistDictionaryRef one = command("One", {}, "~^@9"), two = command("Two", {}, "~^@8");
    const PlistDictionaryRef three = command("Three", {}, "~^@8");
    QList<PlistDictionaryRef> records { one, two, three };
    // The letters repeat after 26, so Other 26 has the same shortcut as Other 0, and so on up to
    // Other 39 with Other 13. These 14 pairs are in conflict among themselves throughout, and the
    // edit must still not touch their rows.
    for (int i = 0; i < 40; ++i)
        records.append(command(QStringLiteral("Other %1").arg(i), {},
            QStringLiteral("~^@%1").arg(QChar('a' + i % 26))));
    PlugInDocument *document = openWith(records);
    QVERIFY(document);
    CommandTreeModel *model = document->commandTreeModel();
    const auto flagged = [](const PlistDictionaryRef &record) {
        return record->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool();
    };
    QVERIFY(flagged(two) && flagged(three) && !flagged(one));

    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QVERIFY(model->setData(model->indexOfRecord(two, 1), QStringLiteral("⌥⌃⌘9")));
    QVERIFY(flagged(one) && flagged(two) && !flagged(three));
    // Only the rows of the commands holding the old or the new shortcut are redrawn.
    QSet<const PlistDictionary *> redrawn;
    // Each signal has to cover a single row; one signal spanning a range would redraw rows that
    // have nothing to do with the edit. The set absorbs repeats, so several signals for one
    // command are allowed.
    for (const QList<QVariant> &signal : std::as_const(changed)) {
        const QModelIndex first = signal.at(0).toModelIndex();
        const QModelIndex last = signal.at(1).toModelIndex();
        QCOMPARE(first.row(), last.row());
        redrawn.insert(model->recordAt(first).get());
    }
    QCOMPARE(redrawn, (QSet<const PlistDictionary *> { one.get(), two.get(), three.get() }));
    // A model reset would redraw everything without a single dataChanged signal, so it has to be
    // ruled out separately.
    QCOMPARE(reset.count(), 0);
    QCOMPARE(
        model->indexOfRecord(three, 1).data(CommandTreeModel::AccessoryImageRole).isValid(), false);
    QVERIFY2(model->indexOfRecord(one, 1).data(Qt::ToolTipRole).toString().contains("Two"),
        qPrintable(model->indexOfRecord(one, 1).data(Qt::ToolTipRole).toString()));
}

// The rows pair the pop-up's tag with the word stored in the record. The tag alone is what the
// interface knows, so a shifted tag would quietly store a different setting.
void TestDocumentWindow::popUpTagsWrittenIntoRecord_data()
{
    QTest::addColumn<QString>("popUp");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    // Tags start at 1 and the list at 0, hence at(tag - 1): tag 1 is "selection", tag 4 is "word"
    // and tag 7 is "none".
    const QStringList inputs { "selection", "line", "character", "word", "document", "scope",
        "none" };
    for (int tag = 1; tag <= 7; ++tag)
        QTest::addRow("input %d", tag)
            << "inputPopUp" << tag << TaviScriptPlugInKeyInput << inputs.at(tag - 1);
    // The same words serve the fallback input, but its rows start at tag 2, "line"; "selection" is
    // not tried as a fallback.
    for (int tag = 2; tag <= 7; ++tag)
        QTest::addRow("fallback input %d", tag)
            << "fallbackInputPopUp" << tag << TaviScriptPlugInKeyFallbackInput
            << inputs.at(tag - 1);
    // A map and not a list, because the tags have a gap: 3 is followed by 5.
    const QMap<int, QString> outputs { { 1, "discard" }, { 2, "replaceSelectedText" },
        { 3, "afterSelectedText" }, { 5, "showAsHTML" }, { 6, "showAsToolTip" },
        { 7, "newDocument" }, { 8, "replaceDocument" } };
    for (auto it = outputs.begin(); it != outputs.end(); ++it)
        QTest::addRow("output %d", it.key())
            << "outputPopUp" << it.key() << TaviScriptPlugInKeyOutput << it.value();
    const QStringList processing { "none", "save", "saveAll" };
    for (int tag = 1; tag <= 3; ++tag) {
        QTest::addRow("preprocess %d", tag)
            << "preprocessPopUp" << tag << TaviScriptPlugInKeyPreprocess << processing.at(tag - 1);
        QTest::addRow("postprocess %d", tag)
            << "postprocessPopUp" << tag << TaviScriptPlugInKeyPostprocess
            << processing.at(tag - 1);
    }
}

void TestDocumentWindow::popUpTagsWrittenIntoRecord()
{
    QFETCH(QString, popUp);
    QFETCH(int, tag);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const PlistDictionaryRef record = command("Tagged");
    // Starting values unlike every target, so a write shows.
    record->set(TaviScriptPlugInKeyInput, "selection");
    record->set(TaviScriptPlugInKeyFallbackInput, "selection");
    record->set(TaviScriptPlugInKeyOutput, "showAsHTML");
    record->set(TaviScriptPlugInKeyPreprocess, "saveAll");
    record->set(TaviScriptPlugInKeyPostprocess, "saveAll");
    PlugInDocument *document = openWith({ record });
    QVERIFY(document);
    select(document, { record });
    // The pop-up is found by its object name, which is the text in the row.
    auto *control = document->documentWindow()->findChild<QComboBox *>(popUp);
    QVERIFY(control);
    // Choosing what is already shown would prove nothing, as no change would be needed. Output tag
    // 5 is such a row, since the record starts with "showAsHTML": the test picks tag 1 first and
    // then 5. Input tag 1 goes by way of tag 2.
    if (CommandInspector::selectedTag(control) == tag) // already there: go elsewhere first
        QVERIFY(choose(control, tag == 1 ? 2 : 1));
    QVERIFY(choose(control, tag));
    QCOMPARE(record->string(key), value);
    QVERIFY(document->isDocumentEdited());
}

// The fallback input is offered when the input is the selection. With the other inputs tried here,
// a line and a scope, the pop-up is off, shows "none", and the record is changed to "none" as
// well.
void TestDocumentWindow::fallbackInputRule()
{
    const PlistDictionaryRef lined = command("Lined"), other = command("Other");
    lined->set(TaviScriptPlugInKeyInput, "line");
    lined->set(TaviScriptPlugInKeyFallbackInput, "document");
    PlugInDocument *document = openWith({ lined, other });
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();

    select(document, { lined });
    QVERIFY(!window->inspector()->fallbackInputPopUp()->isEnabled());
    QCOMPARE(CommandInspector::selectedTag(window->inspector()->fallbackInputPopUp()), 7);
    QCOMPARE(lined->string(TaviScriptPlugInKeyFallbackInput), QStringLiteral("none"));
    // Showing the command replaced its stored "document" with "none", as the line above proves.
    // That correction must not count as an edit by the user.
    QVERIFY(!document->isDocumentEdited());

    QVERIFY(choose(window->inspector()->inputPopUp(), 1));
    QVERIFY(window->inspector()->fallbackInputPopUp()->isEnabled());
    // The fallback is available again but stays "none"; the value it had before the correction
    // does not come back.
    QCOMPARE(lined->string(TaviScriptPlugInKeyFallbackInput), QStringLiteral("none"));
    QVERIFY(choose(window->inspector()->fallbackInputPopUp(), 4));
    QCOMPARE(lined->string(TaviScriptPlugInKeyFallbackInput), QStringLiteral("word"));

    // Tag 6 is "scope". The "word" chosen a moment ago is discarded, in the pop-up and in the
    // record.
    QVERIFY(choose(window->inspector()->inputPopUp(), 6));
    QVERIFY(!window->inspector()->fallbackInputPopUp()->isEnabled());
    QCOMPARE(CommandInspector::selectedTag(window->inspector()->fallbackInputPopUp()), 7);
    QCOMPARE(lined->string(TaviScriptPlugInKeyFallbackInput), QStringLiteral("none"));
}

// Differs from the fallback input in what happens to the stored value. When the output leaves no
// place for an insertion point the box goes off and unchecked, yet the record keeps its setting
// and the box shows it again later.
void TestDocumentWindow::insertionPointRule()
{
    const PlistDictionaryRef placed = command("Placed"), other = command("Other");
    placed->set(TaviScriptPlugInKeyOutput, "replaceSelectedText");
    placed->set(TaviScriptPlugInKeySetInsertionPoint, true);
    PlugInDocument *document = openWith({ placed, other });
    QVERIFY(document);
    QCheckBox *box = document->documentWindow()->inspector()->setInsertionPointButton();
    QComboBox *output = document->documentWindow()->inspector()->outputPopUp();

    select(document, { placed });
    QVERIFY(box->isEnabled() && box->isChecked());
    // Tag 5 is "showAsHTML". The box looks unchecked while the record still says true, so what is
    // displayed must not be written back.
    QVERIFY(choose(output, 5));
    QVERIFY(!box->isEnabled() && !box->isChecked());
    QCOMPARE(placed->value(TaviScriptPlugInKeySetInsertionPoint).toBool(), true);

    // Going to another command and back fills the inspector anew from the record. The stored true
    // must not make the disabled box appear checked.
    select(document, { other });
    select(document, { placed });
    QVERIFY(!box->isEnabled() && !box->isChecked());

    // Offered again, it shows what the record holds.
    QVERIFY(choose(output, 7));
    QVERIFY(box->isEnabled() && box->isChecked());
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    QCOMPARE(placed->value(TaviScriptPlugInKeySetInsertionPoint).toBool(), false);
}

// Full starts with a value in every setting, so anything the inspector fails to clear for the
// submenu would be visible.
void TestDocumentWindow::submenuEmptiesInspector()
{
    const PlistDictionaryRef full = command("Full");
    full->set(TaviScriptPlugInKeyInput, "selection");
    full->set(TaviScriptPlugInKeyFallbackInput, "word");
    full->set(TaviScriptPlugInKeyOutput, "newDocument");
    full->set(TaviScriptPlugInKeyPreprocess, "save");
    full->set(TaviScriptPlugInKeyPostprocess, "saveAll");
    full->set(TaviScriptPlugInKeySetInsertionPoint, true);
    const PlistDictionaryRef tools = submenu("Tools", {});
    PlugInDocument *document = openWith({ full, tools });
    QVERIFY(document);
    QVERIFY(makeCommandFolder(full, "full.sh", "x"));
    PlugInDocumentWindow *window = document->documentWindow();

    select(document, { full });
    QCOMPARE(window->inspector()->scriptTextField()->text(), QStringLiteral("full.sh"));
    QCOMPARE(window->inspector()->editScriptButton()->text(), QStringLiteral("Edit"));
    QVERIFY(window->inspector()->scriptImageView()->pixmap().isNull() == false);
    QCOMPARE(CommandInspector::selectedTag(window->inspector()->fallbackInputPopUp()), 4);

    select(document, { tools });
    QCOMPARE(window->inspector()->scriptTextField()->text(), QString());
    QVERIFY(!window->inspector()->scriptTextField()->isEnabled());
    QCOMPARE(window->inspector()->editScriptButton()->text(), QStringLiteral("Create"));
    QVERIFY(!window->inspector()->editScriptButton()->isEnabled());
    QVERIFY(window->inspector()->scriptImageView()->pixmap().isNull());
    // The tags shown when there is nothing to edit: 7 is "none" for the two inputs, and 1 is
    // "discard" for the output and "none" for the two processing steps.
    const QList<QPair<QComboBox *, int>> expected { { window->inspector()->inputPopUp(), 7 },
        { window->inspector()->fallbackInputPopUp(), 7 }, { window->inspector()->outputPopUp(), 1 },
        { window->inspector()->preprocessPopUp(), 1 },
        { window->inspector()->postprocessPopUp(), 1 } };
    for (const auto &[popUp, tag] : expected) {
        QVERIFY(!popUp->isEnabled());
        QCOMPARE(CommandInspector::selectedTag(popUp), tag);
    }
    QVERIFY(!window->inspector()->setInsertionPointButton()->isEnabled());
    QVERIFY(!window->inspector()->setInsertionPointButton()->isChecked());
    QVERIFY(!window->supportFiles()->resourcesTableView()->isEnabled());
    QVERIFY(!window->supportFiles()->addResourceButton()->isEnabled());
    QVERIFY(!window->supportFiles()->editResourceButton()->isEnabled());
    // Nothing was written into the command by showing something else.
    QCOMPARE(full->string(TaviScriptPlugInKeyFallbackInput), QStringLiteral("word"));
}

// Follows Create from the button to the finished script: the sheet, the file with its first line,
// mode and owner, the name in the record, the opener, the watch on the file, and a single edit.
void TestDocumentWindow::scriptNameSheetCreatesScript()
{
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    clickItem(document, PlugInDocumentToolbar::AddCommandItem);
    const PlistDictionaryRef added = at(document->commands(), 0);
    // Adding the command marked the document as edited. Clearing that here lets the count at the
    // end stand for the script alone.
    document->updateChangeCount(Document::ChangeCleared);
    QCOMPARE(window->inspector()->editScriptButton()->text(), QStringLiteral("Create"));

    QTest::mouseClick(window->inspector()->editScriptButton(), Qt::LeftButton);
    auto *sheet = waitForModal<ChooseScriptNameSheet>("chooseScriptNameSheet");
    QVERIFY(sheet);
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    QCOMPARE(sheet->parentWidget(), window);
    QTest::keyClicks(sheet->chooseScriptNameTextField(), "run.sh");
    QTest::mouseClick(sheet->chooseScriptNameOKButton(), Qt::LeftButton);
    QVERIFY(modalGone());

    const QString path = folderOf(added) + "/run.sh";
    QVERIFY(QFileInfo(path).isFile());
    // A new script starts with the line that names its interpreter (sh unless chosen).
    QFile created(path);
    QVERIFY(created.open(QIODevice::ReadOnly));
    QCOMPARE(created.readAll(), QByteArray("#!/usr/bin/env sh\n"));
    QCOMPARE(permissions(path), 0755);
    // The file must belong to the user and group running the program, just like one the user had
    // made.
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    QCOMPARE(status.st_uid, ::getuid());
    QCOMPARE(status.st_gid, ::getgid());
    QCOMPARE(added->string(TaviScriptPlugInKeyScript), QStringLiteral("run.sh"));
    QCOMPARE(window->inspector()->scriptTextField()->text(), QStringLiteral("run.sh"));
    QCOMPARE(window->inspector()->editScriptButton()->text(), QStringLiteral("Edit"));
    // Creating a script opens it as well. The same list gains a second entry when Edit is clicked
    // below.
    QCOMPARE(m_opened, QStringList({ path }));
    QVERIFY(document->isWatchingPath(path));
    QVERIFY(TestSupport::editedExactlyOnce(document));

    // Edit opens it again; it stays watched once.
    QTest::mouseClick(window->inspector()->editScriptButton(), Qt::LeftButton);
    QVERIFY(modalGone());
    QCOMPARE(m_opened, QStringList({ path, path }));
    // The model's list of watched paths must not grow when a script that is already watched is
    // opened again.
    QCOMPARE(document->model()->kqPaths().size(), 1);
}

void TestDocumentWindow::scriptNameSheetOffersTheInterpreter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("chosen"); // picked in the pop-up; empty: left as it came
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("the name's extension") << "tidy.py"
                                          << "" << QByteArray("#!/usr/bin/env python3\n");
    QTest::newRow("ruby by extension") << "go.rb"
                                       << "" << QByteArray("#!/usr/bin/env ruby\n");
    QTest::newRow("no extension, the default") << "run"
                                               << "" << QByteArray("#!/usr/bin/env sh\n");
    QTest::newRow("chosen over the extension") << "tidy.py"
                                               << "Perl" << QByteArray("#!/usr/bin/env perl\n");
    QTest::newRow("bash") << "run"
                          << "bash" << QByteArray("#!/usr/bin/env bash\n");
    QTest::newRow("none") << "notes"
                          << "None" << QByteArray();
}

// Without a choice the interpreter follows from the extension typed, with sh when there is none; a
// choice in the pop-up wins over the extension. The second half renames the script and expects its
// content to stay the same.
void TestDocumentWindow::scriptNameSheetOffersTheInterpreter()
{
    QFETCH(QString, name);
    QFETCH(QString, chosen);
    QFETCH(QByteArray, contents);
    // The choice is remembered for the next new script; each row starts afresh.
    const auto forget = qScopeGuard([] { Settings::remove("NewScriptInterpreter"); });
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    clickItem(document, PlugInDocumentToolbar::AddCommandItem);
    const PlistDictionaryRef added = at(document->commands(), 0);

    QTest::mouseClick(window->inspector()->editScriptButton(), Qt::LeftButton);
    auto *sheet = waitForModal<ChooseScriptNameSheet>("chooseScriptNameSheet");
    QVERIFY(sheet);
    QComboBox *interpreters = sheet->chooseScriptInterpreterPopUp();
    QVERIFY(interpreters->isVisible());
    if (!chosen.isEmpty()) {
        // Chosen first, then the name typed: a choice of the user's is never overridden.
        interpreters->setFocus();
        const int index = interpreters->findText(chosen);
        QVERIFY(index >= 0);
        // Steps with the arrow keys, down or up according to where the wanted entry lies, until it
        // is current. Key presses count as a choice by the user, and that is what has to survive
        // typing "tidy.py" afterwards.
        while (interpreters->currentIndex() != index)
            QTest::keyClick(
                interpreters, interpreters->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    }
    QTest::keyClicks(sheet->chooseScriptNameTextField(), name);
    QTest::mouseClick(sheet->chooseScriptNameOKButton(), Qt::LeftButton);
    QVERIFY(modalGone());
    QFile created(folderOf(added) + "/" + name);
    QVERIFY(created.open(QIODevice::ReadOnly));
    QCOMPARE(created.readAll(), contents);
    QCOMPARE(permissions(created.fileName()), 0755);
    // Stored as the text shown in the pop-up, for instance "Perl". The guard at the top removes it
    // even if a check fails on the way.
    if (!chosen.isEmpty())
        QCOMPARE(Settings::stringValue("NewScriptInterpreter"), chosen);

    // Renaming the script asks only for the name, and leaves the file's lines alone.
    QTest::mouseDClick(window->inspector()->scriptTextField(), Qt::LeftButton);
    sheet = waitForModal<ChooseScriptNameSheet>("chooseScriptNameSheet");
    QVERIFY(sheet);
    QVERIFY(!sheet->chooseScriptInterpreterPopUp()->isVisible());
    // The new name has no extension, so if renaming wrote an interpreter line of its own it would
    // be a different one for the Python, Ruby and Perl rows and the comparison would notice.
    sheet->chooseScriptNameTextField()->setText("renamed");
    QTest::mouseClick(sheet->chooseScriptNameOKButton(), Qt::LeftButton);
    QVERIFY(modalGone());
    QFile renamed(folderOf(added) + "/renamed");
    QVERIFY(renamed.open(QIODevice::ReadOnly));
    QCOMPARE(renamed.readAll(), contents);
}

// The preview has to follow the file while other programs change it, and keep to text of a
// reasonable size. The script is rewritten several times on disk, and each wait is for the new
// text to appear without any action in the window.
void TestDocumentWindow::scriptPreviewShowsTheScriptAsItIsOnDisk()
{
    const PlistDictionaryRef withScript = command("Run");
    withScript->set(TaviScriptPlugInKeyScript, QStringLiteral("run.sh"));
    const PlistDictionaryRef other = command("Other");
    PlugInDocument *document = openWith({ withScript, other });
    QVERIFY(document);
    const QString path = folderOf(withScript) + "/run.sh";
    QVERIFY(BundleFixtures::writeFile(path, "echo one\n"));
    ScriptPreview *preview = document->documentWindow()->inspector()->scriptPreview();
    QPlainTextEdit *text = preview->textView();
    QVERIFY(text->isReadOnly());

    // Whether the document counted as edited is noted first and compared later, so the check
    // concerns the selecting and not the setup.
    const bool editedBefore = document->isDocumentEdited();
    select(document, { withScript });
    QVERIFY(text->isVisible());
    QCOMPARE(document->isDocumentEdited(), editedBefore); // looking is not an edit
    QCOMPARE(text->toPlainText(), QString("echo one\n"));
    // Fixed pitch, measured: some monospace fonts do not say so of themselves.
    const QFontMetrics metrics(text->font());
    // A narrow and a wide letter take the same width in a fixed-pitch font.
    QCOMPARE(metrics.horizontalAdvance('i'), metrics.horizontalAdvance('W'));

    // An editor that saves in place, then one that writes a new file and renames it over.
    QVERIFY(BundleFixtures::writeFile(path, "echo two\n"));
    QTRY_COMPARE(text->toPlainText(), QString("echo two\n"));
    QVERIFY(BundleFixtures::writeFile(path + ".new", "echo three\n"));
    // The rename puts a different file under the same name. A watch tied to the old file would see
    // nothing more, so the preview has to pick up the new one; the next write tests exactly that.
    QVERIFY(::rename(QFile::encodeName(path + ".new"), QFile::encodeName(path)) == 0);
    QTRY_COMPARE(text->toPlainText(), QString("echo three\n"));
    // Still watched after the replacement.
    QVERIFY(BundleFixtures::writeFile(path, "echo four\n"));
    QTRY_COMPARE(text->toPlainText(), QString("echo four\n"));

    // What is not text is not shown; a long script shows its first 64 KB.
    QVERIFY(BundleFixtures::writeFile(path,
        QByteArray("\x7f"
                   "ELF\0\0\x01",
            7)));
    QTRY_VERIFY(text->toPlainText().isEmpty()
        && text->placeholderText().contains("Binary file", Qt::CaseInsensitive));
    // 100 × 1024 is 102400 bytes, of which the first 65536 are shown. One byte makes one character
    // here, so the number of characters can be compared directly.
    QVERIFY(BundleFixtures::writeFile(path, QByteArray(100 * 1024, 'x')));
    QTRY_COMPARE(text->toPlainText().size(), 64 * 1024);
    QVERIFY(preview->noteLabel()->isVisible());
    QVERIFY(preview->noteLabel()->text().contains("64 KB"));

    // A command without a script, and no selection, show nothing.
    select(document, { other });
    QVERIFY(text->toPlainText().isEmpty());
    QVERIFY(!preview->noteLabel()->isVisible());
    QCOMPARE(preview->path(), QString());
}

// Names the sheet must turn down: empty, leading out of the command's folder, standing for a
// folder, already in use, or too long.
void TestDocumentWindow::scriptNameSheetRefuses_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "";
    QTest::newRow("a path") << "../escape.sh";
    QTest::newRow("a separator") << "bin/run.sh";
    QTest::newRow("dot") << ".";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("another file") << "notes.txt";
    QTest::newRow("the support folder") << "Support Files";
    // File systems in common use on Linux allow 255 bytes in a name, so 300 characters cannot be
    // created.
    QTest::newRow("too long to create") << QString(300, QLatin1Char('x'));
}

// A refused name leaves the sheet open with a message and changes nothing: not the folder, not the
// record, not the opener's list and not the edited state. After Cancel the document still counts
// as unedited.
void TestDocumentWindow::scriptNameSheetRefuses()
{
    QFETCH(QString, name);
    const PlistDictionaryRef record = command("Unnamed");
    PlugInDocument *document = openWith({ record });
    QVERIFY(document);
    // The file behind the row named "another file". It must still hold its text after the sheet
    // has refused to use its name.
    QFile other(folderOf(record) + "/notes.txt");
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("keep me");
    other.close();
    select(document, { record });
    // Taken before the sheet opens. The same listing afterwards shows that no refused name left a
    // file or folder behind.
    const QStringList before
        = QDir(folderOf(record)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);

    QTest::mouseClick(document->documentWindow()->inspector()->editScriptButton(), Qt::LeftButton);
    auto *sheet = waitForModal<ChooseScriptNameSheet>("chooseScriptNameSheet");
    QVERIFY(sheet);
    sheet->chooseScriptNameTextField()->setText(name);
    QTest::mouseClick(sheet->chooseScriptNameOKButton(), Qt::LeftButton);
    // Still open, saying why.
    QVERIFY(sheet->isVisible());
    QVERIFY(sheet->chooseScriptNameMessageLabel()->isVisible());
    QVERIFY(!sheet->chooseScriptNameMessageLabel()->text().isEmpty());
    QVERIFY(!sheet->chooseScriptNameMessageLabel()->text().contains("Msg"));
    QCOMPARE(QDir(folderOf(record)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
    QCOMPARE(contents(folderOf(record) + "/notes.txt"), QByteArray("keep me"));
    QVERIFY(!QFileInfo::exists(m_temp.filePath("escape.sh")));
    QVERIFY(!record->contains(TaviScriptPlugInKeyScript));
    QVERIFY(m_opened.isEmpty());
    QVERIFY(!document->isDocumentEdited());

    QTest::mouseClick(sheet->chooseScriptNameCancelButton(), Qt::LeftButton);
    QVERIFY(modalGone());
    QVERIFY(!document->isDocumentEdited());
}

void TestDocumentWindow::scriptRename_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<QString>("name");
    // Says whether the sheet accepts the name. If false, it stays open and the old script remains
    // in place.
    QTest::addColumn<bool>("taken");

    QTest::newRow("renames and keeps the watch") << "old.sh" << true << "new.sh" << true;
    QTest::newRow("its own name changes nothing") << "old.sh" << true << "old.sh" << true;
    QTest::newRow("a missing file is made anew") << "old.sh" << false << "made.sh" << true;
    QTest::newRow("a failed move keeps everything")
        << "old.sh" << true << QString(300, QLatin1Char('n')) << false;
}

// A double-click on the script's name opens the same sheet used for creating, now filled with the
// current name. Renaming must move the file, the record and the watch together, or none of them.
void TestDocumentWindow::scriptRename()
{
    QFETCH(QString, current);
    QFETCH(bool, fileThere);
    QFETCH(QString, name);
    QFETCH(bool, taken);
    const PlistDictionaryRef record = command("Named");
    QVERIFY(makeCommandFolder(record, current, "echo old\n"));
    const QString oldPath = folderOf(record) + QLatin1Char('/') + current;
    const QString newPath = folderOf(record) + QLatin1Char('/') + name;
    if (!fileThere)
        QVERIFY(QFile::remove(oldPath));
    PlugInDocument *document = openWith({ record });
    QVERIFY(document);
    // The watch is set by the test, standing for a script that had been opened earlier. There is
    // nothing to watch in the row where the file has been removed.
    if (fileThere)
        document->startWatchingPath(oldPath);
    select(document, { record });
    PlugInDocumentWindow *window = document->documentWindow();

    QTest::mouseDClick(window->inspector()->scriptTextField(), Qt::LeftButton);
    auto *sheet = waitForModal<ChooseScriptNameSheet>("chooseScriptNameSheet");
    QVERIFY(sheet);
    QCOMPARE(sheet->chooseScriptNameTextField()->text(), current);
    sheet->chooseScriptNameTextField()->setText(name);
    QTest::mouseClick(sheet->chooseScriptNameOKButton(), Qt::LeftButton);

    // Renaming must not open the script in an editor, whichever way it ends.
    QVERIFY(m_opened.isEmpty());
    // The 300-character name makes the move fail. The message has to name the script concerned,
    // and the file, record, field and watch must all be as before.
    if (!taken) {
        QVERIFY(sheet->isVisible());
        QVERIFY(sheet->chooseScriptNameMessageLabel()->text().contains(current));
        QCOMPARE(record->string(TaviScriptPlugInKeyScript), current);
        QCOMPARE(window->inspector()->scriptTextField()->text(), current);
        QCOMPARE(contents(oldPath), QByteArray("echo old\n"));
        QVERIFY(document->isWatchingPath(oldPath));
        QVERIFY(!document->isDocumentEdited());
        QTest::mouseClick(sheet->chooseScriptNameCancelButton(), Qt::LeftButton);
        QVERIFY(modalGone());
        return;
    }
    QVERIFY(modalGone());
    QCOMPARE(record->string(TaviScriptPlugInKeyScript), name);
    QCOMPARE(window->inspector()->scriptTextField()->text(), name);
    // Accepting the unchanged name closes the sheet but is not an edit.
    if (name == current) {
        QVERIFY(!document->isDocumentEdited());
        QCOMPARE(contents(oldPath), QByteArray("echo old\n"));
        QVERIFY(document->isWatchingPath(oldPath));
        return;
    }
    QVERIFY(!QFileInfo::exists(oldPath));
    QVERIFY(QFileInfo(newPath).isFile());
    // A script whose file was gone comes back empty, without the interpreter line that a script
    // made through Create begins with.
    QCOMPARE(contents(newPath), fileThere ? QByteArray("echo old\n") : QByteArray());
    QCOMPARE(permissions(newPath), fileThere ? permissions(newPath) : 0755);
    // The watch follows the file to its new name. A file made anew is not watched, because nothing
    // had been watching the old path.
    QCOMPARE(document->isWatchingPath(newPath), fileThere);
    QVERIFY(!document->isWatchingPath(oldPath));
    QVERIFY(TestSupport::editedExactlyOnce(document));
}

// With a width of 800 and a divider 1 pixel wide the tree may be 120 to 423 pixels wide; at the
// upper limit 800 - 1 - 423 leaves 376 for the inspector. The first line checks the calculation,
// the rest that the splitter obeys it.
void TestDocumentWindow::splitViewLimits()
{
    QCOMPARE(PlugInDocumentWindow::dividerLimits(800, 1), std::make_pair(120, 423));
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    QSplitter *split = window->commandSplitView();
    // Changes the window by the difference between the splitter's present width and 800, so
    // margins around the splitter need not be known.
    window->resize(window->width() - split->width() + 800, window->height());
    QVERIFY(QTest::qWaitFor([split] { return split->width() == 800; }));
    QCOMPARE(split->handleWidth(), 1);
    // Asks for the impossible in both directions, no tree at all and no inspector at all, and
    // reads where the divider was stopped.
    split->setSizes({ 0, 800 });
    QCOMPARE(split->sizes().constFirst(), 120);
    split->setSizes({ 800, 0 });
    QCOMPARE(split->sizes().constFirst(), 423);
}

// Six characters are typed into two fields, yet the document must register one edit and not six.
void TestDocumentWindow::identityEditsMarkOnce()
{
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    clickItem(document, PlugInDocumentToolbar::ShowIdentityTabItem);
    QTest::keyClicks(window->identityTab()->authorField(), "Ada");
    QTest::keyClicks(window->identityTab()->versionField(), "1.0");
    QVERIFY(TestSupport::editedExactlyOnce(document));
    QVERIFY(document->model()->identityHasBeenEdited());
    // The writer takes what the fields show.
    QCOMPARE(document->model()->identityFieldsText().author, QStringLiteral("Ada"));
    QCOMPARE(document->model()->identityFieldsText().version, QStringLiteral("1.0"));
}

// After a revert the fields and the tree must show the bundle again, and the mark that says the
// identity was edited must be cleared. If that mark stayed set, typing afterwards would not count
// as a first edit any more.
void TestDocumentWindow::revertShowsWhatWasRead()
{
    PlugInDocument *document = openCopyOf("Sample.taviplugin");
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    // The starting value from the fixture, so that its return after the revert can be told from an
    // untouched field.
    QCOMPARE(window->identityTab()->authorField()->text(), QStringLiteral("Ada Example"));
    QCOMPARE(window->identityTab()->bundleIdentifierField()->text(),
        QStringLiteral("com.example.sample"));
    clickItem(document, PlugInDocumentToolbar::ShowIdentityTabItem);
    QTest::keyClicks(window->identityTab()->authorField(), " Jr");
    QVERIFY(document->isDocumentEdited());

    document->revertDocumentToSaved();
    QVERIFY(answer(QMessageBox::Yes, "revertAlert"));
    QVERIFY(modalGone());
    QCOMPARE(window->identityTab()->authorField()->text(), QStringLiteral("Ada Example"));
    QVERIFY(!document->isDocumentEdited());
    QVERIFY(!document->model()->identityHasBeenEdited());
    QCOMPARE(names(document->commands()), QStringList({ "Upper Case", "Tools", "Folder Missing" }));
    // The first edit after the revert counts again.
    QTest::keyClicks(window->identityTab()->authorField(), "!");
    QVERIFY(TestSupport::editedExactlyOnce(document));
}

// The two author columns differ for Cancel alone: the disk keeps Grace while the window keeps the
// user's text. Buttons are stored as int, and cast back where the alert is answered.
void TestDocumentWindow::bundleReplacedOnDiskIsNotOverwritten_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("authorOnDisk");
    QTest::addColumn<QString>("authorShown");
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << "Grace"
                            << "Ada Example Jr";
    QTest::newRow("revert") << int(QMessageBox::Reset) << "Grace"
                            << "Grace";
    QTest::newRow("save anyway") << int(QMessageBox::Save) << "Ada Example Jr"
                                 << "Ada Example Jr";
}

// The user has unsaved changes while somebody else replaces the bundle. Saving must then ask
// first, and each of the three answers decides whose author name ends up on disk and whose in the
// window.
void TestDocumentWindow::bundleReplacedOnDiskIsNotOverwritten()
{
    QFETCH(int, answer);
    QFETCH(QString, authorOnDisk);
    QFETCH(QString, authorShown);
    PlugInDocument *document = openCopyOf("Sample.taviplugin");
    QVERIFY(document);
    QLineEdit *author = document->documentWindow()->identityTab()->authorField();
    clickItem(document, PlugInDocumentToolbar::ShowIdentityTabItem);
    QTest::keyClicks(author, " Jr");
    QVERIFY(document->isDocumentEdited());

    // Another workbench, or an import with --force, puts a new bundle in its place.
    const QString path = document->filePath();
    const QString replacement = m_temp.filePath("replacement.taviplugin");
    // The replacement is prepared beside the original and then renamed into its place. Both are
    // inside m_temp, so the rename stays on one file system. It also frees the name
    // "replacement.taviplugin" for the next row.
    QVERIFY(FileCopy::copyTree(path, replacement));
    const QString info = replacement + "/Contents/Info.plist";
    PlistDictionaryRef plist = Plist::readDictionaryFile(info).valueOr(nullptr);
    QVERIFY(plist);
    plist->set(TaviPlugInAuthor, QStringLiteral("Grace"));
    QVERIFY(Plist::writeFile(info, plist));
    QVERIFY(QDir(path).removeRecursively());
    QVERIFY(QDir().rename(replacement, path));

    document->saveDocument();
    // The local variable answer hides the helper, hence this->.
    QVERIFY(this->answer(QMessageBox::StandardButton(answer), "changedOnDiskAlert"));
    QVERIFY(modalGone());
    // The save runs on a thread, so the file may be read only after it has finished. For Cancel
    // and Revert the condition is true at once or shortly after.
    QTRY_VERIFY(!document->isSaving());
    QCOMPARE(Plist::readDictionaryFile(path + "/Contents/Info.plist")
                 .valueOr(nullptr)
                 ->string(TaviPlugInAuthor),
        authorOnDisk);
    QCOMPARE(author->text(), authorShown);
    // Only after Cancel is something still unsaved. The other two answers bring window and disk
    // into agreement, one in each direction.
    QCOMPARE(document->isDocumentEdited(), answer == QMessageBox::Cancel);
}

// Holds a save in the middle and tries to change the document in several ways. Input must be
// swallowed, a close must wait, and a change that arrives during the save must leave the document
// edited afterwards.
void TestDocumentWindow::saveRunsWithTheDocumentReadOnly()
{
    PlugInDocument *document = openCopyOf("Sample.taviplugin");
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    QLineEdit *author = window->identityTab()->authorField();
    clickItem(document, PlugInDocumentToolbar::ShowIdentityTabItem);
    QTest::keyClicks(author, " Jr");
    clickItem(document, PlugInDocumentToolbar::ShowCommandsTabItem);
    VLBaseOutlineView *tree = window->commandOutlineView();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
        tree->visualRect(tree->model()->index(0, 0)).center());
    QCOMPARE(window->commandTree()->selectedRecords().size(), 1);
    // Noted before the save, so that a stray key acting on the document would show as an extra or
    // a used-up undo step.
    const int undoSteps = document->undoStack()->count();
    const QString path = document->filePath();
    // The save waits on its thread, just before the swap, until the test lets it go.
    const auto atSwap = std::make_shared<QSemaphore>(), goOn = std::make_shared<QSemaphore>();
    SafeSave::setFaultHook([atSwap, goOn](SafeSave::Step step) {
        if (step == SafeSave::Step::Exchange) {
            atSwap->release();
            goOn->acquire();
        }
        return 0;
    });
    // If a check fails the function returns early with the thread still waiting, and the document
    // could not finish. The guard therefore releases far more than is needed, waits for the save,
    // and removes the hook last. The QPointer turns null when the document has been deleted, as it
    // is in a successful run.
    const auto letGo = qScopeGuard([goOn, document = QPointer<PlugInDocument>(document)] {
        goOn->release(100);
        QTRY_VERIFY(!document || !document->isSaving());
        SafeSave::setFaultHook({});
    });

    document->saveDocument();
    QVERIFY(document->isSaving());
    // Gives the thread up to 5 seconds to reach the step. From here on the save is known to be
    // unfinished, so what follows does not depend on timing.
    QVERIFY(atSwap->tryAcquire(1, 5000));
    // Keys, shortcuts and clicks reach nothing meanwhile; the window says it is saving.
    QTest::keyClick(tree, Qt::Key_Delete);
    QTest::keyClick(tree, Qt::Key_Z, Qt::ControlModifier);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {},
        tree->visualRect(tree->model()->index(0, 0)).center());
    QTest::keyClicks(author, "xyz");
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // The sample's four commands are still there, so the Delete key had no effect. The undo count
    // and the author field answer for the other keys.
    QCOMPARE(TWBCommandUUIDs(document->commands()).size(), 4);
    QCOMPARE(document->undoStack()->count(), undoSteps);
    QCOMPARE(author->text(), QStringLiteral("Ada Example Jr"));
    QTRY_VERIFY(window->statusBar()->currentMessage().contains(QStringLiteral("Saving")));
    // A watched file changed by its editor during the save may not be in it; closing waits.
    document->markEdited();
    // The request must be remembered and not dropped: the document is still open here, and the
    // alert about unsaved changes appears below without a second request.
    document->closeDocument();
    QVERIFY(m_controller->documents().contains(document));

    // One permit is enough, as the hook stops at a single step. The author saved is the text from
    // before the save, without the "xyz" typed during it.
    goOn->release();
    QTRY_VERIFY(!document->isSaving());
    QCOMPARE(Plist::readDictionaryFile(path + "/Contents/Info.plist")
                 .valueOr(nullptr)
                 ->string(TaviPlugInAuthor),
        QStringLiteral("Ada Example Jr"));
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
    QVERIFY(document->isDocumentEdited());
    // The close asked for meanwhile goes on now, and asks about that change.
    QVERIFY(answer(QMessageBox::Discard, "unsavedChangesAlert"));
    QTRY_VERIFY(!m_controller->documents().contains(document));
}

void TestDocumentWindow::openMakesItsCopiesWithTheWindowHeld_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("close") << "close";
    QTest::newRow("quit") << "quit";
}

// The window appears with the tree before the working copies exist, and until they do it must
// ignore input. A close or quit asked for during this time waits and is then carried out.
void TestDocumentWindow::openMakesItsCopiesWithTheWindowHeld()
{
    QFETCH(QString, then);
    // The row's word is part of the name, so the two rows do not copy into the same bundle.
    const QString path = m_temp.filePath(then + "-Held.taviplugin");
    QVERIFY(FileCopy::copyTree(fixture("Sample.taviplugin"), path));
    const QMap<QString, QString> bundleBefore = BundleFixtures::snapshot(path);
    // The copies wait on their thread, before the first one, until the test lets them go.
    TestSupport::HeldWorkingCopies held;

    PlugInDocument *document = openAt(path);
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(held.waitUntilHeld());
    // The window shows the tree before any working copy is there.
    QVERIFY(document->isBusy());
    QCOMPARE(TWBCommandUUIDs(document->commands()).size(), 4);
    // An empty folder proves that the commands counted above come from the bundle itself and not
    // from working copies.
    QCOMPARE(workingFolderEntries(), QStringList());
    // Keys, shortcuts and clicks reach nothing meanwhile; the window says it is opening.
    VLBaseOutlineView *tree = window->commandOutlineView();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
        tree->visualRect(tree->model()->index(0, 0)).center());
    QTest::keyClick(tree, Qt::Key_Delete);
    QTest::keyClick(tree, Qt::Key_D, Qt::ControlModifier);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {},
        tree->visualRect(tree->model()->index(0, 0)).center());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(window->commandTree()->selectedRecords().isEmpty());
    QCOMPARE(TWBCommandUUIDs(document->commands()).size(), 4);
    // Select, Delete, Duplicate and a double-click were all tried. No alert, no selection, the
    // same four commands and an empty undo stack show that nothing came of them.
    QCOMPARE(document->undoStack()->count(), 0);
    QTRY_VERIFY(window->statusBar()->currentMessage().contains(QStringLiteral("Opening")));

    // Closing or quitting waits for the copies, then goes on.
    QSignalSpy approved(m_controller, &DocumentController::terminationApproved);
    if (then == "close")
        document->closeDocument();
    else
        m_controller->reviewUnsavedDocumentsAndQuit();
    QVERIFY(m_controller->documents().contains(document));
    QCOMPARE(approved.size(), 0);
    held.release();
    QTRY_VERIFY(!m_controller->documents().contains(document));
    // The document goes in both rows; this is what tells the two apart.
    QCOMPARE(approved.size(), then == "quit" ? 1 : 0);
    TestSupport::flushDeletes();
    // The copies were made and went with the document; the bundle is as it was.
    QCOMPARE(workingFolderEntries(), QStringList());
    QCOMPARE(BundleFixtures::snapshot(path), bundleBefore);
}

// One working copy out of four cannot be made because a file already has its name. The document
// must then give up completely: the copies that did succeed are removed, the bundle is unchanged,
// and the foreign file is neither overwritten nor deleted.
void TestDocumentWindow::failedCopyAfterTheWindowShowsLosesNothing()
{
    const QString path = m_temp.filePath("InTheWay.taviplugin");
    QVERIFY(FileCopy::copyTree(fixture("Sample.taviplugin"), path));
    const QMap<QString, QString> bundleBefore = BundleFixtures::snapshot(path);
    // Reads the bundle without opening a document, because the UUIDs are needed beforehand to know
    // which name to occupy.
    const Result<PlugInBundleData> read = PlugInDocumentModel::readInPlace(path);
    QVERIFY(read);
    const QStringList uuids = TWBCommandUUIDs(read->commands);
    QCOMPARE(uuids.size(), 4);
    // Once the window is up, a file takes the place of the third command's working copy
    // (as another program could): that copy fails, the others were made.
    const QString inTheWay = vl_chewableItemsFolderCreate(true) + '/' + uuids.at(2);
    // The hook runs when the copying starts, which is after the window is up. Planting the file
    // earlier would test a different moment.
    PlugInWorkingCopies::setStartHook([inTheWay] {
        QFile file(inTheWay);
        if (file.open(QIODevice::WriteOnly))
            file.write("not ours");
    });
    // Removes the hook as well as the file. The hook would put the file into the working folder
    // again for a later document, and the file itself would fail the check in cleanup.
    const auto restore = qScopeGuard([inTheWay] {
        PlugInWorkingCopies::setStartHook({});
        QFile::remove(inTheWay);
    });

    PlugInDocument *document = openAt(path);
    QVERIFY(document);
    QVERIFY(QTest::qWaitForWindowExposed(document->documentWindow()));
    auto *box = waitForModal<QMessageBox>("errorAlert");
    QVERIFY(box);
    QVERIFY2(box->text().contains("InTheWay"), qPrintable(box->text()));
    const QString why = box->informativeText();
    // The reason must include the path, mention the working folder and give the system's own words
    // for EEXIST. Those depend on the language in use, so they are asked for with strerror and not
    // written out.
    QVERIFY2(why.contains(inTheWay) && why.contains("working folder")
            && why.contains(QString::fromLocal8Bit(std::strerror(EEXIST))),
        qPrintable(why));
    // Nothing lost: the bundle untouched, no working copy left, what stood in the way kept.
    QCOMPARE(BundleFixtures::snapshot(path), bundleBefore);
    QCOMPARE(workingFolderEntries(), QStringList { uuids.at(2) });
    QCOMPARE(contents(inTheWay), QByteArray("not ours"));
    closeKeepsWhatStoodInTheWay(box, document, inTheWay);
}

void TestDocumentWindow::revertAfterDeletingEverythingCopiesAfterwards_data()
{
    QTest::addColumn<bool>("inTheWay");
    QTest::newRow("copied") << false;
    QTest::newRow("a file in the way") << true;
}

// With every command deleted there is no working copy to keep: the revert shows the tree
// at once and makes the copies on a thread, the window held meanwhile, as an open does.
void TestDocumentWindow::revertAfterDeletingEverythingCopiesAfterwards()
{
    // Both rows delete all commands and revert. In one the copies succeed and the document is
    // usable again; in the other a file is in the way and the document has to close.
    QFETCH(bool, inTheWay);
    const QString path = m_temp.filePath(QStringLiteral("Emptied%1.taviplugin").arg(inTheWay));
    QVERIFY(FileCopy::copyTree(fixture("Sample.taviplugin"), path));
    const QMap<QString, QString> bundleBefore = BundleFixtures::snapshot(path);
    PlugInDocument *document = openAt(path);
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(!document->isBusy());
    // Kept from before the deletion. The tree shown after the revert must have the same UUIDs in
    // the same order, and the third of them names the file that will be in the way.
    const QStringList uuids = TWBCommandUUIDs(document->commands());
    QCOMPARE(uuids.size(), 4);

    VLBaseOutlineView *tree = window->commandOutlineView();
    tree->setFocus();
    // Everything is selected and deleted in one go, so there is one question to answer.
    QTest::keyClick(tree, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(tree, Qt::Key_Delete);
    QVERIFY(answer(QMessageBox::Ok, "deleteCommandAlert"));
    QTRY_COMPARE(document->commands()->size(), 0);

    const auto started = std::make_shared<QSemaphore>(), goOn = std::make_shared<QSemaphore>();
    const QString blocker = vl_chewableItemsFolderCreate(true) + '/' + uuids.at(2);
    // In the second row the file is planted first and the test is told afterwards, so that it is
    // there once started can be seen. The hook then waits until the test has looked at the held
    // window.
    PlugInWorkingCopies::setStartHook([started, goOn, inTheWay, blocker] {
        if (inTheWay) {
            QFile file(blocker);
            if (file.open(QIODevice::WriteOnly))
                file.write("not ours");
        }
        started->release();
        goOn->acquire();
    });
    // Releases the waiting thread, unhooks and removes the planted file, also when a check fails
    // in between. In the row without a file the removal simply finds nothing.
    const auto letGo = qScopeGuard([goOn, blocker] {
        goOn->release(100);
        PlugInWorkingCopies::setStartHook({});
        QFile::remove(blocker);
    });
    document->revertDocumentToSaved();
    QVERIFY(answer(QMessageBox::Yes, "revertAlert"));
    // They start on the next turn of the event loop.
    QTRY_VERIFY(started->available() > 0);
    QVERIFY(document->isBusy());
    // The tree is back although the copies are still held, and it counts as freshly read: no undo
    // steps and no edits.
    QCOMPARE(TWBCommandUUIDs(document->commands()), uuids);
    QCOMPARE(document->undoStack()->count(), 0);
    QVERIFY(!document->isDocumentEdited());
    QTRY_VERIFY(window->statusBar()->currentMessage().contains(QStringLiteral("Reverting")));
    // Keys reach nothing meanwhile.
    QTest::keyClick(tree, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(tree, Qt::Key_Delete);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(TWBCommandUUIDs(document->commands()), uuids);
    goOn->release();

    if (!inTheWay) {
        QTRY_VERIFY(!document->isBusy());
        // Each command has a folder again under its old UUID.
        for (const QString &uuid : uuids)
            QVERIFY(QFileInfo(vl_chewableItemsFolderCreate(true) + '/' + uuid).isDir());
        QVERIFY(!document->isDocumentEdited());
        QCOMPARE(BundleFixtures::snapshot(path), bundleBefore);
        return;
    }
    // A copy that fails says so and closes the document; nothing on disk is lost.
    auto *box = waitForModal<QMessageBox>("errorAlert");
    QVERIFY(box);
    // The message speaks of reverting, not of opening, though the copying is done in the same way
    // for both.
    QVERIFY2(box->text().contains("could not be reverted"), qPrintable(box->text()));
    QVERIFY2(box->informativeText().contains(blocker), qPrintable(box->informativeText()));
    QCOMPARE(BundleFixtures::snapshot(path), bundleBefore);
    closeKeepsWhatStoodInTheWay(box, document, blocker);
}

// Selecting a command needs its script, and the script is in a working copy that may not exist
// yet. Here the selection comes before the event loop has run, so the copies must be finished
// within the call.
void TestDocumentWindow::selectingACommandWaitsForTheCopies()
{
    const QString path = m_temp.filePath("Selected.taviplugin");
    QVERIFY(FileCopy::copyTree(fixture("Sample.taviplugin"), path));
    PlugInDocument *document = openAt(path);
    QVERIFY(document);
    // Right after the open, before its copies had a turn to start: a command selected by
    // the program shows its script, read from the working copy made for it meanwhile.
    QVERIFY(document->isBusy());
    QCOMPARE(workingFolderEntries(), QStringList());
    const PlistDictionaryRef first = at(document->commands(), 0);
    QCOMPARE(first->string(TaviScriptPlugInKeyScript), QStringLiteral("upper.sh"));
    VLBaseOutlineView *tree = document->documentWindow()->commandOutlineView();
    // Done through the selection model because clicks are ignored while the window is held. As
    // soon as the call returns the document must no longer be busy; there is no wait in between.
    tree->selectionModel()->select(document->commandTreeModel()->indexOfRecord(first),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QVERIFY(!document->isBusy());
    const QByteArray inBundle = contents(
        path + "/Contents/Resources/" + first->string(TaviScriptPlugInKeyUUID) + "/upper.sh");
    // Rules out that the comparison below succeeds merely because neither file could be read.
    QVERIFY(!inBundle.isEmpty());
    const QString script = folderOf(first) + "/upper.sh";
    QCOMPARE(contents(script), inBundle);
    ScriptPreview *preview = document->documentWindow()->inspector()->scriptPreview();
    QCOMPARE(preview->path(), script);
    QCOMPARE(preview->textView()->toPlainText(), QString::fromUtf8(inBundle));
}

// The version is left out at first. Saving must refuse, bring the identity tab to the front and
// not ask for a file name; with the version filled in, the same command goes through.
void TestDocumentWindow::saveNeedsIdentity()
{
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    clickItem(document, PlugInDocumentToolbar::AddCommandItem);
    window->identityTab()->authorField()->setText("Ada");
    window->identityTab()->descriptionField()->setText("Tools");
    window->identityTab()->bundleIdentifierField()->setText("com.example.tools");

    document->saveDocument();
    QMessageBox *box = waitForModal<QMessageBox>("requiredIdentityAlert");
    QVERIFY(box);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(window->tabStack()->currentWidget(), window->identityEditorView());
    QCOMPARE(document->documentWindow()->toolbar()->selectedItemIdentifier(),
        PlugInDocumentToolbar::ShowIdentityTabItem);
    // The identity is checked before the user is asked for a destination.
    QVERIFY(m_panels.isEmpty());
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(modalGone());

    // A space is text.
    window->identityTab()->versionField()->setText(" ");
    const QString destination = m_temp.filePath("Saved.taviplugin");
    // Set before the save, since the panel hook answers during the call. That is also why the
    // number of panels can be compared without waiting, while the writing has to be waited for.
    m_panelAnswer = { destination };
    document->saveDocument();
    QCOMPARE(m_panels.size(), 1);
    QTRY_VERIFY(!document->isSaving());
    QVERIFY(QFileInfo(destination + "/Contents/Info.plist").isFile());
    QVERIFY(!document->isDocumentEdited());
    // The document and its model each keep the path, and both must have learnt the new one.
    QCOMPARE(document->filePath(), destination);
    QCOMPARE(document->model()->filePath(), destination);
}

// The writer takes the identity from the text fields, so those must be filled even if the tab has
// not been in front. Otherwise a save made from the commands tab would write empty values over the
// author, description, identifier and version.
void TestDocumentWindow::saveWithTheIdentityTabNeverShownKeepsTheIdentity()
{
    PlugInDocument *document = openCopyOf("Sample.taviplugin");
    QVERIFY(document);
    const QString info = document->filePath() + "/Contents/Info.plist";
    // Read from disk before the save, so the comparison does not depend on what the window
    // believes the identity to be.
    const PlistDictionaryRef before = Plist::readDictionaryFile(info).valueOr(nullptr);
    QVERIFY(before);
    const QStringList keys { TaviPlugInAuthor, TaviPlugInDescription, TaviBundleIdentifierKey,
        TaviBundleVersionKey };
    clickItem(document, PlugInDocumentToolbar::AddCommandItem);
    document->saveDocument();
    QTRY_VERIFY(!document->isSaving());
    QVERIFY(!document->isDocumentEdited());
    const PlistDictionaryRef after = Plist::readDictionaryFile(info).valueOr(nullptr);
    QVERIFY(after);
    for (const QString &key : keys)
        QCOMPARE(after->string(key), before->string(key));

    // The tab shows the identity when it is first asked for.
    PlugInDocumentWindow *window = document->documentWindow();
    // The tab is reached with Ctrl+2, the keyboard's way, and not through the toolbar.
    QTest::keyClick(window, Qt::Key_2, Qt::ControlModifier);
    QCOMPARE(window->tabStack()->currentWidget(), window->identityEditorView());
    QCOMPARE(window->identityTab()->authorField()->text(), before->string(TaviPlugInAuthor));
    QCOMPARE(window->identityTab()->bundleIdentifierField()->text(),
        before->string(TaviBundleIdentifierKey));
}

// Submenus are open after reading a bundle, and after a revert too, whatever the user had closed.
// Nothing is selected by this.
void TestDocumentWindow::readPlugInShowsEverySubmenuOpen()
{
    PlugInDocument *document = openCopyOf("Sample.taviplugin");
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    VLBaseOutlineView *view = window->commandOutlineView();
    const PlistDictionaryRef tools = at(document->commands(), 1);
    QVERIFY(view->isExpanded(document->commandTreeModel()->indexOfRecord(tools)));
    // Open, but nothing chosen for the user.
    QVERIFY(!window->commandTree()->hasSelectedRow());

    // A revert reads the plug-in again: what the user closed opens again.
    view->collapse(document->commandTreeModel()->indexOfRecord(tools));
    // An edit is made so that there is something to revert and the question appears.
    clickItem(document, PlugInDocumentToolbar::ShowIdentityTabItem);
    QTest::keyClicks(window->identityTab()->authorField(), " Jr");
    document->revertDocumentToSaved();
    QMessageBox *box = waitForModal<QMessageBox>("revertAlert");
    QVERIFY(box);
    // Its buttons speak in words: the style's check mark would not mean "Revert".
    QVERIFY(box->button(QMessageBox::Yes)->icon().isNull());
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    QVERIFY(modalGone());
    // Fetched again because the revert reads new records. The one held in tools belongs to the
    // tree from before.
    const PlistDictionaryRef reread = at(document->commands(), 1);
    QCOMPARE(reread->string(TaviScriptPlugInKeyName), QStringLiteral("Tools"));
    QVERIFY(view->isExpanded(document->commandTreeModel()->indexOfRecord(reread)));
}

void TestDocumentWindow::clickOnTheSelectedRowEdits_data()
{
    QTest::addColumn<int>("column");
    QTest::newRow("name") << int(CommandTreeModel::CommandColumn);
    QTest::newRow("shortcut") << int(CommandTreeModel::ShortcutColumn);
}

// A click on a row that is already selected opens the editor in the cell clicked: a line edit for
// the name, a key recorder for the shortcut.
void TestDocumentWindow::clickOnTheSelectedRowEdits()
{
    QFETCH(int, column);
    const PlistDictionaryRef a = command("Alpha", {}, "@j");
    PlugInDocument *document = openWith({ a });
    QVERIFY(document);
    select(document, { a });
    VLBaseOutlineView *view = document->documentWindow()->commandOutlineView();
    const QModelIndex cell = document->commandTreeModel()->indexOfRecord(a, column);
    // The first click, which selected the row, must not have opened an editor.
    QVERIFY(!view->indexWidget(cell));
    // A second, separate click on the row that is already selected.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(
        view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(cell).center());
    // The editor opens after a delay, so that a double-click can still be recognised; hence the
    // repeated check.
    QTRY_VERIFY(view->indexWidget(cell));
    if (column == CommandTreeModel::ShortcutColumn) {
        QVERIFY(qobject_cast<VLKeyEquivalentFieldEditor *>(view->indexWidget(cell)));
    } else {
        auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(cell));
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("Alpha"));
    }
}

// After a click in the toolbar the focus must be in the tree with the new row selected, whatever
// had it before. The following keys are sent without selecting anything, so they act on the row
// just added.
void TestDocumentWindow::addingFromTheToolbarLeavesTheTreeReady()
{
    const PlistDictionaryRef a = command("A");
    PlugInDocument *document = openWith({ a });
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    select(document, { a });
    // Moves the focus away first. Duplicate being off shows that the later change comes from the
    // adding.
    window->inspector()->outputPopUp()->setFocus();
    QVERIFY(!window->actionFor(PlugInDocumentWindow::Action::Duplicate)->isEnabled());

    // The new row is the one the keys act on next: Duplicate, then F2.
    clickItem(document, PlugInDocumentToolbar::AddCommandItem);
    QVERIFY(window->commandOutlineView()->hasFocus());
    QVERIFY(window->actionFor(PlugInDocumentWindow::Action::Duplicate)->isEnabled());
    QTest::keyClick(window->commandOutlineView(), Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(names(document->commands()), QStringList({ "A", "Untitled", "Untitled copy" }));
    QTest::keyClick(window->commandOutlineView(), Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("Untitled copy"));
    // Ends the editing without a new name, so the editor does not hold the focus in the next part.
    QTest::keyClick(editor, Qt::Key_Escape);

    window->inspector()->outputPopUp()->setFocus();
    clickItem(document, PlugInDocumentToolbar::AddSubmenuItem);
    QVERIFY(window->commandOutlineView()->hasFocus());
    QVERIFY(window->actionFor(PlugInDocumentWindow::Action::Delete)->isEnabled());
}

// Opening a menu takes the focus from the tree. Delete and Duplicate depend on that focus, so
// without special care they would be off in the very menu that offers them.
void TestDocumentWindow::menuBarKeysKeepTheTreesCommands()
{
    const PlistDictionaryRef a = command("A");
    PlugInDocument *document = openWith({ a });
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    select(document, { a });
    QAction *duplicate = window->actionFor(PlugInDocumentWindow::Action::Duplicate);
    QAction *remove = window->actionFor(PlugInDocumentWindow::Action::Delete);
    QVERIFY(duplicate->isEnabled() && remove->isEnabled());

    // Alt and a menu's letter give the menu bar the focus while its menus are worked.
    QTest::keyClick(window, Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY(window->menuBar()->hasFocus());
    QVERIFY(duplicate->isEnabled() && remove->isEnabled());
    // The window still names the tree as the place commands go to, although the menu bar has the
    // real focus.
    QCOMPARE(window->firstResponder(), window->commandOutlineView());
    // A menu may have another one open on top, so they are closed until none is left. The focus is
    // then given back to the tree by hand.
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    window->commandOutlineView()->setFocus();
    QVERIFY(duplicate->isEnabled());
}

// The tree starts with one command, so a count of 2 means the item added or duplicated something.
// Identity leaves it at 1 and switches the tab.
void TestDocumentWindow::plugInMenuItemsAnswerTheirLetters_data()
{
    QTest::addColumn<int>("letter");
    QTest::addColumn<int>("commands"); // at the top level afterwards
    QTest::addColumn<bool>("identityShown");
    QTest::newRow("Add Command") << int(Qt::Key_A) << 2 << false;
    QTest::newRow("Add Submenu") << int(Qt::Key_S) << 2 << false;
    QTest::newRow("Duplicate") << int(Qt::Key_U) << 2 << false;
    QTest::newRow("Identity") << int(Qt::Key_N) << 1 << true;
}

void TestDocumentWindow::plugInMenuItemsAnswerTheirLetters()
{
    QFETCH(int, letter);
    QFETCH(int, commands);
    QFETCH(bool, identityShown);
    const PlistDictionaryRef a = command("A");
    PlugInDocument *document = openWith({ a });
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    select(document, { a });

    QTest::keyClick(window, Qt::Key_P, Qt::AltModifier);
    QMenu *menu = window->menuBar()->findChild<QMenu *>(QStringLiteral("plugInMenu"));
    QVERIFY(menu);
    // The letter must not be sent before the menu is really open, or it would go to the window.
    QTRY_COMPARE(QApplication::activePopupWidget(), menu);
    QTest::keyClick(menu, Qt::Key(letter));
    QTRY_VERIFY(!menu->isVisible());
    // The expected count is waited for, because the action may run a little after the menu has
    // closed.
    QTRY_COMPARE(document->commands()->size(), commands);
    QCOMPARE(window->tabStack()->currentWidget() == window->identityEditorView(), identityShown);
    // The toolbar's buttons read as before, without the menu's mnemonics.
    for (const QString &identifier : PlugInDocumentToolbar::allowedItemIdentifiers()) {
        QAction *item = window->toolbar()->itemForIdentifier(identifier);
        QVERIFY2(!item->iconText().contains(QLatin1Char('&')), qPrintable(item->iconText()));
    }
}

// Two entries with the same letter would make the key ambiguous. The test reads the letter from
// the entry's text, where it follows the "&", and fails for an entry without one.
void TestDocumentWindow::menuLettersAreEachItemsOwn()
{
    PlugInDocument *document = openWith({ command("A") });
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    QMenu *plugIn = window->menuBar()->findChild<QMenu *>(QStringLiteral("plugInMenu"));
    QVERIFY(plugIn);
    for (QMenu *menu : { plugIn, window->commandContextMenu() }) {
        // Begun anew for each menu, since the same letter may be used in both. The text is stored
        // with it so that a failure can name the two entries that clash.
        QHash<QChar, QString> taken;
        for (const QAction *item : menu->actions()) {
            if (item->isSeparator())
                continue;
            const qsizetype mark = item->text().indexOf(QLatin1Char('&'));
            QVERIFY2(mark >= 0 && mark + 1 < item->text().size(), qPrintable(item->text()));
            // Menu letters do not depend on case, so "&Add" and "m&ake" would both count as "a".
            const QChar letter = item->text().at(mark + 1).toLower();
            QVERIFY2(!taken.contains(letter),
                qPrintable(item->text() + QStringLiteral(" and ") + taken.value(letter)));
            taken.insert(letter, item->text());
        }
    }
}

// The new file is called Untitled and its row can be renamed straight away: the table has the
// focus and F2 opens the editor. The file on disk follows the new name.
void TestDocumentWindow::addedSupportFileIsReadyToRename()
{
    const PlistDictionaryRef a = command("A");
    PlugInDocument *document = openWith({ a });
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    select(document, { a });
    QTest::mouseClick(window->supportFiles()->addResourceButton(), Qt::LeftButton);
    QVERIFY(window->supportFiles()->resourcesTableView()->hasFocus());
    QTest::keyClick(window->supportFiles()->resourcesTableView(), Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("Untitled"));
    editor->selectAll();
    QTest::keyClicks(editor, "names.txt");
    QTest::keyClick(editor, Qt::Key_Return);
    const QString support = folderOf(a) + QStringLiteral("/Support Files/");
    QTRY_VERIFY(QFileInfo::exists(support + "names.txt"));

    // The Trash alert speaks in words alone, as the command's does.
    window->supportFiles()->resourcesTableView()->setFocus();
    // Selected again after the rename, so that Delete has a definite row. The question is answered
    // with Cancel and the file must still be there.
    window->supportFiles()->resourcesTableView()->selectRow(0);
    QTest::keyClick(window->supportFiles()->resourcesTableView(), Qt::Key_Delete);
    QMessageBox *box = waitForModal<QMessageBox>("deleteSupportFileAlert");
    QVERIFY(box);
    QVERIFY(box->button(QMessageBox::Ok)->icon().isNull());
    QVERIFY(box->button(QMessageBox::Cancel)->icon().isNull());
    QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
    QVERIFY(modalGone());
    QVERIFY(QFileInfo::exists(support + "names.txt"));
}

// Add… copies what the user chose; New File still makes an empty one.
void TestDocumentWindow::addCopiesChosenSupportFiles()
{
    // Five items are chosen at once and two can be taken. The others fail for different reasons: a
    // name already used, a folder, and a named pipe. One failure must not keep the rest from being
    // added.
    const PlistDictionaryRef a = command("A");
    PlugInDocument *document = openWith({ a });
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    const QString support = folderOf(a) + QStringLiteral("/Support Files/");
    // Has the same name as one of the chosen files but different text, so overwriting it would be
    // noticed.
    QVERIFY(BundleFixtures::writeFile(support + "taken.txt", "mine\n"));
    const QString outside = m_temp.filePath("chosen");
    QVERIFY(QDir().mkpath(outside + "/folder"));
    QVERIFY(BundleFixtures::writeFile(outside + "/notes.txt", "notes\n"));
    QVERIFY(BundleFixtures::writeFile(outside + "/real.txt", "real\n"));
    QVERIFY(QFile::link(outside + "/real.txt", outside + "/link.txt"));
    QVERIFY(BundleFixtures::writeFile(outside + "/taken.txt", "theirs\n"));
    QVERIFY(::mkfifo(QFile::encodeName(outside + "/pipe").constData(), 0600) == 0);
    select(document, { a });
    // The files written above are part of the setup. The count is cleared so that the one edit
    // found at the end belongs to the adding.
    document->updateChangeCount(Document::ChangeCleared);

    QCOMPARE(window->supportFiles()->addResourceButton()->text(), QStringLiteral("New File"));
    QPushButton *add = window->supportFiles()->addFilesButton();
    QVERIFY(add->isEnabled());
    // The order given here is not the order in the table; the selection read back below has
    // link.txt before notes.txt.
    m_panelAnswer = { outside + "/notes.txt", outside + "/link.txt", outside + "/taken.txt",
        outside + "/folder", outside + "/pipe" };
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(m_panels.size(), 1);
    QCOMPARE(m_panels.constFirst().mode, FilePanelRequest::Open);
    QVERIFY(m_panels.constFirst().allowsMultipleSelection);
    QCOMPARE(m_panels.constFirst().window.data(), static_cast<QWidget *>(window));

    // What could be taken is copied and selected, a link as the file it points to; the rest
    // is named in one alert, and nothing in the folder is written over.
    QMessageBox *box = waitForModal<QMessageBox>();
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Some files could not be added."));
    for (const char *name : { "taken.txt", "folder", "pipe" })
        QVERIFY2(box->informativeText().contains(QLatin1String(name)), name);
    QVERIFY(!box->informativeText().contains("notes.txt"));
    // Dismisses the alert by its default button, or by its first one if no default is set, because
    // the test does not depend on which button that is.
    QTest::mouseClick(box->defaultButton() ? static_cast<QWidget *>(box->defaultButton())
                                           : box->buttons().constFirst(),
        Qt::LeftButton);
    QVERIFY(modalGone());
    QCOMPARE(BundleFixtures::readFile(support + "notes.txt"), QByteArray("notes\n"));
    // The copy has the content of real.txt under the name of the link, and is a file of its own.
    // Otherwise it would stop working as soon as the target moved.
    QCOMPARE(BundleFixtures::readFile(support + "link.txt"), QByteArray("real\n"));
    QVERIFY(!QFileInfo(support + "link.txt").isSymLink());
    QCOMPARE(BundleFixtures::readFile(support + "taken.txt"), QByteArray("mine\n"));
    QVERIFY(!QFileInfo::exists(support + "folder") && !QFileInfo::exists(support + "pipe"));
    QCOMPARE(window->supportFiles()->selectedNames(), QStringList({ "link.txt", "notes.txt" }));
    QVERIFY(TestSupport::editedExactlyOnce(document));
    // The originals stay.
    QCOMPARE(BundleFixtures::readFile(outside + "/notes.txt"), QByteArray("notes\n"));
}

// What the menu offers depends on what is selected when it opens. Three situations are tried: one
// row, empty space, and all rows.
void TestDocumentWindow::supportFilesContextMenu()
{
    const PlistDictionaryRef a = command("A");
    PlugInDocument *document = openWith({ a });
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    const QString support = folderOf(a) + QStringLiteral("/Support Files/");
    QVERIFY(BundleFixtures::writeFile(support + "one.txt", "1\n"));
    QVERIFY(BundleFixtures::writeFile(support + "two.txt", "2\n"));
    select(document, { a });
    VLBaseTableView *table = window->supportFiles()->resourcesTableView();
    // one.txt is selected first, so the right-click on the second row has a selection to replace.
    table->selectRow(0);

    // A right-click on a row that is not selected selects it alone.
    QMenu *menu = TestSupport::openContextMenu(
        table, table->visualRect(table->model()->index(1, 0)).center());
    QVERIFY(menu);
    QCOMPARE(window->supportFiles()->selectedNames(), QStringList({ "two.txt" }));
    // The helper writes the menu as text: "-" for a separator and "(off)" after a disabled entry,
    // as in the second list below.
    QCOMPARE(TestSupport::menuEntries(menu),
        QStringList({ "New File", "Add…", "-", "Open", "Rename", "-", "Move to Trash" }));
    TestSupport::menuAction(menu, "renameSupportFileAction")->trigger();
    menu->close();
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("two.txt"));
    QTest::keyClick(editor, Qt::Key_Escape);

    // Below the rows: nothing is selected, so only the adding commands are on.
    menu = TestSupport::openContextMenu(table, QPoint(10, table->viewport()->height() - 4));
    QVERIFY(menu);
    QCOMPARE(TestSupport::menuEntries(menu),
        QStringList(
            { "New File", "Add…", "-", "Open (off)", "Rename (off)", "-", "Move to Trash (off)" }));
    TestSupport::menuAction(menu, "openSupportFileAction")->trigger(); // off: does nothing
    QVERIFY(m_opened.isEmpty());
    // Adding is possible without a selection. The new file makes three in the table: one.txt,
    // two.txt and Untitled.
    TestSupport::menuAction(menu, "newSupportFileAction")->trigger();
    menu->close();
    QTRY_VERIFY(QFileInfo::exists(support + "Untitled"));

    // Two selected: Open opens both, Rename is for one.
    table->selectAll();
    menu = TestSupport::openContextMenu(
        table, table->visualRect(table->model()->index(0, 0)).center());
    QVERIFY(menu);
    QVERIFY(!TestSupport::menuAction(menu, "renameSupportFileAction")->isEnabled());
    TestSupport::menuAction(menu, "openSupportFileAction")->trigger();
    menu->close();
    // Nothing had been opened before this, so the three paths are those of the three selected
    // files, opened by one command.
    QCOMPARE(m_opened.size(), 3);
}

namespace {

// Removes the stored window size, divider position and column widths of this document type, so
// that a new window starts from its defaults. The names here are the last part of the settings
// keys.
void forgetWindowState()
{
    for (const char *part : { "Geometry", "Divider", "CommandColumns" })
        Settings::remove(Document::windowStateKey(TWBTaviPlugInType, QString::fromLatin1(part)));
}

} // namespace

// Sizes are changed in one window, which is then closed, and looked for in the next. Stored sizes
// from elsewhere are dropped at the start, and this test's own at the end, because they would
// change the windows of later tests.
void TestDocumentWindow::windowStateIsKeptForTheNextWindow()
{
    forgetWindowState();
    PlugInDocument *first = openUntitled();
    QVERIFY(first);
    PlugInDocumentWindow *window = first->documentWindow();
    window->resize(1000, 700);
    QTRY_COMPARE(window->size(), QSize(1000, 700));
    QSplitter *split = window->commandSplitView();
    // The two widths and the divider add up to the splitter's width exactly. With any other sum
    // the splitter would share out the difference and 333 would not stay 333.
    split->setSizes({ 333, split->width() - 333 - split->handleWidth() });
    QCOMPARE(split->sizes().constFirst(), 333);
    QHeaderView *header = window->commandOutlineView()->header();
    header->resizeSection(CommandTreeModel::ShortcutColumn, 140);
    // The next window is opened after the first has been closed and deleted, so it depends on what
    // was stored and not on a window still open.
    first->close();
    TestSupport::flushDeletes();

    PlugInDocument *second = openUntitled();
    QVERIFY(second);
    window = second->documentWindow();
    split = window->commandSplitView();
    header = window->commandOutlineView()->header();
    QCOMPARE(window->size(), QSize(1000, 700));
    QTRY_COMPARE(split->sizes().constFirst(), 333);
    QCOMPARE(header->sectionSize(CommandTreeModel::ShortcutColumn), 140);

    // Growing the window grows the command column too, not only the inspector.
    const int column = header->sectionSize(CommandTreeModel::CommandColumn);
    window->resize(1300, 700);
    QTRY_VERIFY(header->sectionSize(CommandTreeModel::CommandColumn) > column);
    forgetWindowState();
}

// The tree column is fitted to the names when a bundle is read, unless a width is already stored,
// so the stored state is dropped first. The long name is placed inside a submenu, where the
// indentation takes some of the width away.
void TestDocumentWindow::commandColumnFitsTheLongestName()
{
    forgetWindowState();
    const QString longName = QStringLiteral("Documentation for Module Under Cursor");
    const QString path = m_temp.filePath("LongNames.taviplugin");
    QVERIFY(BundleFixtures::makePlugIn(path,
        { PlistValue(BundleFixtures::command("A", "LONG-A", "run.sh")),
            PlistValue(BundleFixtures::submenu("Tools",
                { PlistValue(BundleFixtures::command(longName, "LONG-B", "run.sh")) })) }));
    PlugInDocument *document = openAt(path);
    QVERIFY(document);
    QVERIFY(QTest::qWaitForWindowExposed(document->documentWindow()));
    QTRY_VERIFY(!document->isBusy());
    VLBaseOutlineView *view = document->documentWindow()->commandOutlineView();
    const QModelIndex index = document->commandTreeModel()->indexOfRecord(
        at(childrenOf(at(document->commands(), 1)), 0));
    QVERIFY(index.isValid());
    // A row has a rectangle only when its submenu is open and laid out, so this is waited for
    // before measuring.
    QTRY_VERIFY(view->visualRect(index).isValid());
    // The whole name is shown: its cell holds the text beside its indentation.
    const int needed = view->fontMetrics().horizontalAdvance(longName);
    QVERIFY2(view->visualRect(index).width() >= needed,
        qPrintable(QStringLiteral("%1 < %2").arg(view->visualRect(index).width()).arg(needed)));
    // Fitting has an upper limit: a very long name must not push the inspector out of the window.
    QVERIFY(document->documentWindow()->commandSplitView()->sizes().constFirst()
        <= PlugInDocumentWindow::kMaximumFittedTreeWidth);
}

// The folder of the files last added is offered next time. The second panel is opened just to see
// where it starts, and is cancelled.
void TestDocumentWindow::addPanelStartsInTheLastFolder()
{
    const PlistDictionaryRef a = command("A");
    PlugInDocument *document = openWith({ a });
    QVERIFY(document);
    const QString chosen = m_temp.filePath("last-folder");
    QVERIFY(QDir().mkpath(chosen));
    QVERIFY(BundleFixtures::writeFile(chosen + "/one.txt", "1\n"));
    select(document, { a });
    QPushButton *add = document->documentWindow()->supportFiles()->addFilesButton();
    m_panelAnswer = { chosen + "/one.txt" };
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(m_panels.size(), 1);
    m_panelAnswer.clear(); // cancelled: where it started stays the last folder
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(m_panels.size(), 2);
    // The folder that held the chosen file, not the path of the file itself.
    QCOMPARE(m_panels.at(1).directory, chosen);
    // Kept for every later window, and only for this kind of file.
    QCOMPARE(DocumentController::lastFolder(FolderKind::AddedFiles), chosen);
    // Kinds of files have their own last folder, so adding support files must not move the panel
    // used for choosing an icon mask.
    QVERIFY(DocumentController::lastFolder(FolderKind::IconMask) != chosen);
}

// Runs this class from a main function shared with other tests, which is why there is no
// QTEST_MAIN here. The result is 0 when everything passed, so the caller can combine it with the
// results of other classes.
int runDocumentWindowTests(int argc, char **argv)
{
    TestDocumentWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"

// The plug-in window's help with shortcuts, driven as a user would: the filter above the
// tree, the list of taken shortcuts, free ones assigned with a click, the notation, the
// keyboard's ways into the capture field and the tree's context menu.

#include "EditorTestSupport.h"
#include "EditorTests.h"

#include "BundleFixtures.h"
#include "CommandFilter.h"
#include "CommandTreeModel.h"
#include "ConflictsPanel.h"
#include "DesktopShortcutSet.h"
#include "DocumentController.h"
#include "InstalledPlugIns.h"
#include "ModulesFolder.h"
#include "PlugInDocument.h"
#include "PlugInDocumentModel.h"
#include "PlugInDocumentWindow.h"
#include "PlugInWindows.h"
#include "ResultCheck.h"
#include "ShortcutChecker.h"
#include "ShortcutNotation.h"
#include "TWBCommandTree.h"
#include "TWBTemplateBundle.h"
#include "TakenShortcutsList.h"
#include "TaviScriptPlugInKeys.h"
#include "VLBaseOutlineView.h"
#include "VLKeyEquivalentFieldEditor.h"
#include "VelmoCore.h"
#include "Workspace.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QUndoStack>

using namespace EditorTestSupport;

namespace {

// The macro has to expand to a string literal, because it is joined to "/bundles/" at compile
// time.
QString fixture(const QString &name)
{
    return QStringLiteral(TWB_FIXTURES_DIR "/bundles/") + name;
}

// The free-shortcut buttons of a row of the taken-shortcuts list.
QList<TakenShortcutsList::FreeShortcut> buttonsOf(TakenShortcutsList *list, int row)
{
    return list->freeShortcuts(row);
}

// What a cell of the taken-shortcuts list shows.
QString cell(TakenShortcutsList *list, int row, int column)
{
    return list->model()->index(row, column).data().toString();
}

int rowCount(TakenShortcutsList *list)
{
    return list->model()->rowCount();
}

// The rectangle is in the viewport's coordinates and was measured when the button was fetched.
// Fetch the button after the columns have settled and its row is in view, or the click lands
// somewhere else.
void click(TakenShortcutsList *list, const TakenShortcutsList::FreeShortcut &button)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, button.rect.center());
}

} // namespace

// Qt Test calls initTestCase and cleanupTestCase once, and init and cleanup around each test
// function and each data row. The tests share m_document, which openWith sets and cleanup clears.
// In the encoded shortcuts "@" is Ctrl, "~" is Alt, "^" is Super and "$" is Shift, so "~^@j" is
// Super+Ctrl+Alt+J. The fixtures rely on three combinations being taken: "@s" by Tavi's Save,
// "~@t" by the desktop and "^@l" by an installed plug-in.
class TestShortcutAidsWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void filter_data();
    void filter();
    void clearingRestoresTheTree();
    void editingWhileFiltered();
    void conflictsListNamesEveryHolder();
    void withoutTheDesktopHelperTheRestIsChecked();
    void siblingBehindTaviIsNamedToo();
    void freeShortcutButtonsAreNeverCut();
    void nextAndPreviousConflict();
    void freeShortcutAssignedWithOneClick();
    void freeShortcutsAnswerTheMouseAndTheKeys();
    void conflictsListChangesOnlyWhatChanged();
    void conflictsListFollowsSubmenus();
    void longConflictsListGetsEveryButton();
    void deletingManyTakenRowsLeavesTheRest();
    void notationFollowsThePreference();
    void badgeAndFieldOfferFreeShortcuts();
    void keyboardOpensTheCaptureField();
    void undoCancelsACapture();
    void contextMenuEnabling_data();
    void contextMenuEnabling();
    void contextMenuActions();
    void sameShortcutNoteFollowsTheKeys();

private:
    // Returns null when the document could not be opened, so callers wrap it in QVERIFY before
    // they use window() or tree().
    PlugInDocument *openWith(const QList<PlistDictionaryRef> &records);
    // Needs an open document: m_document is null before openWith and after cleanup.
    PlugInDocumentWindow *window() const { return m_document->documentWindow(); }
    VLBaseOutlineView *tree() const { return window()->commandOutlineView(); }
    // Selects with a real mouse click on the record's row, opening its submenu first if it is in
    // one.
    void select(const PlistDictionaryRef &record);
    // F2 on the record's row, the new name typed over the old, Return; false when no
    // field opened.
    bool renameInTree(const PlistDictionaryRef &record, const QString &name);
    QStringList shownCommands() const;
    QMenu *openContextMenu(const PlistDictionaryRef &record);

    DocumentController *m_controller = nullptr;
    // The document opened last. A second openWith in one test replaces this pointer, but the
    // earlier document stays with the controller until cleanup closes it.
    PlugInDocument *m_document = nullptr;
    QString m_kdeFile;
    QString m_installed;
    // Paths handed to the document's file opener. The hook notes them and reports success, so no
    // program is started.
    QStringList m_opened;
    // Paths handed to the file manager hook, noted in the same way.
    QStringList m_shownInFileManager;
};

// Runs once and prepares what the tests share: the template bundle, the controller, the two hooks
// and the outside holders of shortcuts. Both holders are written to disk before the matching
// TWBDrop call, so that nothing read earlier hides them.
void TestShortcutAidsWindow::initTestCase()
{
    TWBSetTemplateBundlePath(fixture("Template.taviplugin"));
    m_controller = new DocumentController(this);
    m_controller->addDocumentType(PlugInDocument::documentType());
    PlugInDocument::setFileOpener([this](const QString &path) {
        m_opened.append(path);
        return Result<void>();
    });
    Workspace::setFileManagerHook([this](const QString &path) {
        m_shownInFileManager.append(path);
        return Result<void>();
    });

    // The desktop (KDE's file in this test's own config folder) takes Ctrl+Alt+T, and an
    // installed plug-in's "Lint" holds Super+Ctrl+L.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QVERIFY(QDir().mkpath(config));
    m_kdeFile = config + QStringLiteral("/kglobalshortcutsrc");
    // In KDE's format the group names the component, and an entry lists the active keys, the
    // default keys and the display name. That last part is what the tests later expect in "the
    // desktop: Konsole".
    QVERIFY(BundleFixtures::writeFile(
        m_kdeFile, "[org.kde.konsole.desktop]\n_launch=Ctrl+Alt+T,Ctrl+Alt+T,Konsole\n"));
    TWBDropDesktopShortcuts();
    m_installed = TaviPlugInsPath() + QStringLiteral("/Other.taviplugin");
    // The bundle's file name gives the name "Other" that the list shows for this holder, and
    // "Lint" is the command it names.
    QVERIFY(BundleFixtures::makePlugIn(
        m_installed, { BundleFixtures::shortcutCommand("Lint", "INSTALLED-1", "^@l") }));
    TWBDropInstalledPlugInCommands();
}

// Removes the files first and drops the remembered shortcuts afterwards. The other way round, a
// check in between could read them again and pass them on to the other tests of this executable.
void TestShortcutAidsWindow::cleanupTestCase()
{
    QFile::remove(m_kdeFile);
    TWBDropDesktopShortcuts();
    QDir(m_installed).removeRecursively();
    TWBDropInstalledPlugInCommands();
    Workspace::setFileManagerHook({});
}

// The expected texts are mostly written as "Ctrl+S", so each test starts in the desktop notation.
// The path lists are shared members and have to be emptied, as the context menu test compares
// their whole content.
void TestShortcutAidsWindow::init()
{
    TWBSetShortcutNotation(ShortcutNotation::Desktop);
    m_opened.clear();
    m_shownInFileManager.clear();
}

void TestShortcutAidsWindow::cleanup()
{
    // A test that fails halfway can leave dialogs or a menu open. Closing one dialog can uncover
    // another beneath it, hence the loop, and this comes before the documents because a modal
    // dialog would block their windows.
    while (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    for (Document *document : m_controller->documents())
        document->close();
    m_document = nullptr;
    // Objects waiting after deleteLater are destroyed here instead of at some later turn of the
    // event loop, so that windows of this test are gone before the next one looks at the focus or
    // at active popups.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The other tests of this executable read the glyph form.
    TWBSetShortcutNotation(ShortcutNotation::Symbols);
}

PlugInDocument *TestShortcutAidsWindow::openWith(const QList<PlistDictionaryRef> &records)
{
    // The panel is refreshed at once instead of waiting for its own update, which is why some
    // tests can compare the number of rows right after opening.
    m_document = openPlugInWith(m_controller, records);
    if (m_document)
        window()->conflictsPanel()->refresh();
    return m_document;
}

// The steps depend on each other: a row in a closed submenu has no rectangle, and visualRect gives
// the place after scrolling, so expanding and scrolling come before the click. Just the direct
// parent is opened, which is enough for submenus one level deep.
void TestShortcutAidsWindow::select(const PlistDictionaryRef &record)
{
    const QModelIndex index = m_document->commandTreeModel()->indexOfRecord(record);
    if (index.parent().isValid())
        tree()->expand(index.parent());
    tree()->setFocus();
    tree()->scrollTo(index);
    QTest::mouseClick(
        tree()->viewport(), Qt::LeftButton, Qt::NoModifier, tree()->visualRect(index).center());
}

bool TestShortcutAidsWindow::renameInTree(const PlistDictionaryRef &record, const QString &name)
{
    select(record);
    QTest::keyClick(tree(), Qt::Key_F2);
    QLineEdit *editor = nullptr;
    // The condition both assigns and tests the editor. The field opens after the key press has
    // been handled, so the focus is polled, and a timeout gives false instead of a null pointer
    // being used below.
    if (!QTest::qWaitFor([&editor] {
            return (editor = qobject_cast<QLineEdit *>(QApplication::focusWidget())) != nullptr;
        }))
        return false;
    editor->selectAll();
    QTest::keyClicks(editor, name);
    QTest::keyClick(editor, Qt::Key_Return);
    return true;
}

// The names of the commands the tree shows (submenus open), in tree order.
QStringList TestShortcutAidsWindow::shownCommands() const
{
    // Walks the model but asks the view what is visible. Hidden rows are skipped, a closed submenu
    // adds nothing, and a submenu's own name is not listed. With Statistics closed and Tools open,
    // the result holds the commands of Tools and those at the top level.
    QStringList names;
    CommandTreeModel *model = m_document->commandTreeModel();
    // The walk calls itself, so it needs a type that can be named inside its own body; a lambda
    // declared with auto could not refer to itself there.
    const std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            if (tree()->isRowHidden(row, parent))
                continue;
            const QModelIndex index = model->index(row, 0, parent);
            if (TWBIsSubmenu(model->recordAt(index))) {
                if (tree()->isExpanded(index))
                    walk(index);
            } else {
                names.append(model->recordAt(index)->string(TaviScriptPlugInKeyName));
            }
        }
    };
    walk(QModelIndex());
    return names;
}

// Returns the menu once it is the active popup, or null if none appears in time. The record's row
// has to be visible, because the place to click comes from its rectangle.
QMenu *TestShortcutAidsWindow::openContextMenu(const PlistDictionaryRef &record)
{
    const QModelIndex index = m_document->commandTreeModel()->indexOfRecord(record);
    if (index.parent().isValid())
        tree()->expand(index.parent());
    const QPoint at = tree()->visualRect(index).center();
    // A right click selects the row under it, then asks for the menu.
    QTest::mouseClick(tree()->viewport(), Qt::RightButton, Qt::NoModifier, at);
    // QTest sends the press and the release but not the context menu request that the platform
    // would add, so the request is sent by hand. The menu must open without blocking, as the code
    // after sendEvent runs while it is up.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree()->viewport(), &event);
    QMenu *menu = nullptr;
    const bool shown = QTest::qWaitFor([&menu] {
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu != nullptr;
    });
    return shown ? menu : nullptr;
}

void TestShortcutAidsWindow::filter_data()
{
    QTest::addColumn<QString>("typed"); // empty: Record Keys, pressing `keys`
    QTest::addColumn<QKeyCombination>("keys");
    QTest::addColumn<QStringList>("shown");

    // "Count Words" sits in a submenu that the test closes beforehand, so this row also checks
    // that a match inside it is brought into view.
    QTest::newRow("name, any case")
        << "WORD" << QKeyCombination() << QStringList { "Count Words", "Word Wrap" };
    // Matches part of the text: "Ctrl+Alt+T" and "Ctrl+Alt+W" contain it, "Super+Ctrl+9" does not.
    QTest::newRow("desktop shortcut text")
        << "ctrl+alt" << QKeyCombination() << QStringList { "Terminal", "Word Wrap" };
    // The desktop notation is in use here, yet the glyph form finds "$@s" as well, since it is
    // written ⇧⌘S.
    QTest::newRow("glyph shortcut text")
        << "⇧⌘" << QKeyCombination() << QStringList { "Save Copy" };
    // Neither command has "tools" in its name. They are shown because the name of their submenu
    // matches.
    QTest::newRow("submenu name shows what it holds")
        << "tools" << QKeyCombination() << QStringList { "Word Wrap", "Lint It" };
    QTest::newRow("nothing matches") << "zzz" << QKeyCombination() << QStringList();
    QTest::newRow("recorded keys")
        << "" << QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S)
        << QStringList { "Save Copy" };
    // Ctrl+S is part of Ctrl+Shift+S, but recorded keys have to match as a whole, so nothing is
    // shown.
    QTest::newRow("recorded keys are exact")
        << "" << QKeyCombination(Qt::ControlModifier, Qt::Key_S) << QStringList();
}

// Enters the filter in one of three ways, depending on the row: recorded keys when the text is
// empty, one key event carrying the text when it starts with a symbol, and ordinary typing
// otherwise. The commands left in the tree are then compared in tree order.
void TestShortcutAidsWindow::filter()
{
    QFETCH(QString, typed);
    QFETCH(QKeyCombination, keys);
    QFETCH(QStringList, shown);
    const PlistDictionaryRef statistics = submenu("Statistics", { command("Count Words", "F1") });
    QVERIFY(openWith({ statistics, command("Greet", "F2", "@g"), command("Save Copy", "F3", "$@s"),
        command("Terminal", "F6", "~@t"),
        submenu(
            "Tools", { command("Word Wrap", "F4", "~@w"), command("Lint It", "F5", "^@9") }) }));
    // Closed on purpose: if the filter did not open submenus with matches, shownCommands would
    // leave out "Count Words".
    tree()->collapse(m_document->commandTreeModel()->indexOfRecord(statistics));

    // Ctrl+F goes to the field, from the tree.
    tree()->setFocus();
    QTest::keyClick(tree(), Qt::Key_F, Qt::ControlModifier);
    CommandFilter *filter = window()->commandFilter();
    QTRY_VERIFY(filter->field()->hasFocus());
    if (typed.isEmpty()) {
        QTest::mouseClick(filter->recordKeysButton(), Qt::LeftButton);
        QVERIFY(filter->recordKeysButton()->isChecked());
        // Pressed while Record Keys is on, the combination becomes the filter. Ctrl+S would
        // otherwise be the shortcut for Save, which is why the document is checked below.
        QTest::keyClick(filter->field(), keys.key(), keys.keyboardModifiers());
        QVERIFY(filter->field()->text().startsWith(QStringLiteral("Ctrl+")));
        // The keys were the filter's: Save did not run.
        QVERIFY(!m_document->isDocumentEdited());
    } else if (typed.front().unicode() > 0x7F) {
        // Typed symbols arrive as text, as a compose key or an input method gives them.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
        QApplication::sendEvent(filter->field(), &press);
    } else {
        // keyClicks turns characters into key presses, which works for plain ASCII; that is why
        // the symbols take the branch above.
        QTest::keyClicks(filter->field(), typed);
    }
    QVERIFY(filter->isFiltering());
    QCOMPARE(shownCommands(), shown);
}

void TestShortcutAidsWindow::clearingRestoresTheTree()
{
    const PlistDictionaryRef statistics = submenu("Statistics", { command("Count Words", "G1") });
    const PlistDictionaryRef tools = submenu("Tools", { command("Word Wrap", "G2") });
    const PlistDictionaryRef greet = command("Greet", "G3");
    QVERIFY(openWith({ statistics, greet, tools }));
    CommandTreeModel *model = m_document->commandTreeModel();
    // One submenu is closed and the other open, so that restoring the earlier state can be told
    // from opening or closing both.
    tree()->collapse(model->indexOfRecord(statistics));
    tree()->expand(model->indexOfRecord(tools));
    select(greet);

    CommandFilter *filter = window()->commandFilter();
    QTest::keyClicks(filter->field(), "count");
    QCOMPARE(shownCommands(), QStringList { "Count Words" });
    // The filter opened Statistics to show its match. This is what has to be taken back when the
    // field is emptied.
    QVERIFY(tree()->isExpanded(model->indexOfRecord(statistics)));
    QVERIFY(tree()->isRowHidden(model->indexOfRecord(greet).row(), QModelIndex()));

    // Emptied from the keyboard: as it was, Statistics closed again, Greet selected.
    QTest::keyClick(filter->field(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(filter->field(), Qt::Key_Backspace);
    QVERIFY(!filter->isFiltering());
    QVERIFY(!tree()->isExpanded(model->indexOfRecord(statistics)));
    QVERIFY(tree()->isExpanded(model->indexOfRecord(tools)));
    QCOMPARE(shownCommands(), (QStringList { "Greet", "Word Wrap" }));
    QCOMPARE(model->recordAt(tree()->currentIndex()), greet);
    // A Qt view keeps the current index and the selection apart, so having Greet as the current
    // row does not prove that it is selected. Both are checked.
    QVERIFY(tree()->selectionModel()->isRowSelected(model->indexOfRecord(greet).row(), {}));
}

void TestShortcutAidsWindow::editingWhileFiltered()
{
    const PlistDictionaryRef greet = command("Greet", "H1");
    QVERIFY(openWith({ greet, command("Other", "H2") }));
    QTest::keyClicks(window()->commandFilter()->field(), "gre");
    QCOMPARE(shownCommands(), QStringList { "Greet" });

    // Renamed with F2: the row stays while the filter does, and the name is stored.
    select(greet);
    QTest::keyClick(tree(), Qt::Key_F2);
    QLineEdit *editor = nullptr;
    QTRY_VERIFY((editor = qobject_cast<QLineEdit *>(QApplication::focusWidget())) != nullptr);
    // The capture field is a line edit too, so the cast above would accept it. This makes sure
    // that F2 opened the name and not the shortcut.
    QVERIFY(!qobject_cast<VLKeyEquivalentFieldEditor *>(editor));
    editor->selectAll();
    QTest::keyClicks(editor, "Hello");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(greet->string(TaviScriptPlugInKeyName), QStringLiteral("Hello"));
    // "Hello" no longer matches "gre". Hiding the row at that moment would take it away under the
    // user's hands, so an edited row is kept while the filter stays the same.
    QCOMPARE(shownCommands(), QStringList { "Hello" });
    QVERIFY(TestSupport::editedExactlyOnce(m_document));

    // A command added while filtered is shown, selected.
    tree()->setFocus();
    window()->actionFor(PlugInDocumentWindow::Action::AddCommand)->trigger();
    // "Untitled" does not match "gre" either, but is shown because it is new. "Other" is still
    // missing from the result, which proves that the filter is still on.
    QCOMPARE(shownCommands(), (QStringList { "Hello", "Untitled" }));
}

void TestShortcutAidsWindow::withoutTheDesktopHelperTheRestIsChecked()
{
    // The helper reading the desktop's settings is missing: its shortcuts read as none and
    // the log says why; Tavi's menus and KDE's file (read here) are checked as ever.
    QTemporaryDir modules;
    QVERIFY(modules.isValid());
    // This object has to live until the end of the test, because the shortcuts are read later,
    // once the document opens.
    const TestSupport::ModulesFolder withoutHelper(modules.path());
    // Forgets the desktop shortcuts read by earlier tests, so that the helper is looked for again,
    // this time in the empty folder.
    TWBDropDesktopShortcuts();
    // Has to be set up before the document opens and the check runs. QTest also fails the test if
    // the announced message does not come, so this line proves that the warning is logged. The
    // path is escaped because a dot in it would otherwise match any character.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QRegularExpression::escape(modules.filePath("desktop-settings"))
            + " does not exist; the desktop's own shortcuts are not checked"));
    const PlistDictionaryRef host = command("Save It", "M1", "@s");
    const PlistDictionaryRef desktop = command("Terminal", "M2", "~@t");
    QVERIFY(openWith({ host, desktop, command("Free", "M3", "~^@9") }));
    ConflictsPanel *panel = window()->conflictsPanel();
    // Two of the three commands are taken: Ctrl+S by Tavi and Ctrl+Alt+T by KDE's file. "~^@9" is
    // free.
    QTRY_COMPARE(rowCount(panel->list()), 2);
    QCOMPARE(cell(panel->list(), 0, 2), QStringLiteral("Tavi's menu item “File ▸ Save”"));
    QCOMPARE(cell(panel->list(), 1, 2), QStringLiteral("the desktop: Konsole"));
    // Forgets what was read without the helper, so that the next test does not work with it.
    TWBDropDesktopShortcuts();
}

void TestShortcutAidsWindow::siblingBehindTaviIsNamedToo()
{
    QVERIFY(openWith({ command("Save It", "S1", "@s"), command("Save Too", "S2", "@s") }));
    ConflictsPanel *panel = window()->conflictsPanel();
    QTRY_COMPARE(rowCount(panel->list()), 2);
    // Tavi's holder comes first and the sibling follows after a semicolon. Stopping at the first
    // holder found would hide that the two commands also clash with each other.
    QCOMPARE(cell(panel->list(), 0, 2),
        QStringLiteral("Tavi's menu item “File ▸ Save”; “Save Too” in this plug-in"));
    QCOMPARE(cell(panel->list(), 1, 2),
        QStringLiteral("Tavi's menu item “File ▸ Save”; “Save It” in this plug-in"));

    // Both rows offer what the check finds free for their own command.
    QTRY_VERIFY(!buttonsOf(panel->list(), 1).isEmpty());
    for (int row = 0; row < 2; ++row) {
        QStringList offered;
        for (const TakenShortcutsList::FreeShortcut &button : buttonsOf(panel->list(), row))
            offered.append(button.encoded);
        // Row and command position are the same number here because both commands are at the top
        // level and both are taken. The list must offer the checker's suggestions for that very
        // command, in the same order.
        const QStringList free = ShortcutChecker().suggestionsFor(
            at(m_document->commands(), row), m_document->commands(), m_document->filePath());
        QVERIFY(!free.isEmpty());
        QCOMPARE(offered, free);
    }
}

// A long holder in a narrow window: "Held by" is elided (its tooltip keeps it whole), and
// the buttons of the free shortcuts keep the width their text needs.
void TestShortcutAidsWindow::freeShortcutButtonsAreNeverCut()
{
    const QString longName = QStringLiteral("A command whose name goes on and on and on");
    // The two commands share a free combination, so each one is the other's holder and the long
    // name turns up in "Held by" as well as in the first column.
    QVERIFY(openWith({ command(longName, "L1", "~^@j"), command(longName + " 2", "L2", "~^@j") }));
    window()->resize(900, window()->height());
    ConflictsPanel *panel = window()->conflictsPanel();
    TakenShortcutsList *list = panel->list();
    QTRY_COMPARE(rowCount(list), 2);
    QTRY_VERIFY(!buttonsOf(list, 1).isEmpty());
    // Once the columns have been fitted to what they show.
    QTRY_VERIFY(list->columnWidth(0) > list->fontMetrics().horizontalAdvance(cell(list, 1, 0)));
    // Each button is drawn whole: wider than its text and inside its cell and the list.
    const auto whole = [list](int row, int index) {
        // Fetches the button again on each call, as the columns may still be moving while
        // QTRY_VERIFY2 repeats the check. With value() an index that is gone gives an empty
        // button, which fails the test of its width instead of running past the end of the list.
        const TakenShortcutsList::FreeShortcut button = buttonsOf(list, row).value(index);
        const QRect free = list->visualRect(list->model()->index(row, 3));
        return button.rect.width() > list->fontMetrics().horizontalAdvance(button.text)
            && free.contains(button.rect) && button.rect.right() < list->viewport()->width();
    };
    for (int row = 0; row < 2; ++row) {
        for (int index = 0; index < buttonsOf(list, row).size(); ++index)
            QTRY_VERIFY2(whole(row, index), qPrintable(buttonsOf(list, row).at(index).text));
    }
    QVERIFY(list->model()->index(0, 2).data(Qt::ToolTipRole).toString().contains(longName + " 2"));

    // Written right to left, the nearest still comes first, from the cell's right edge.
    list->setLayoutDirection(Qt::RightToLeft);
    // In a mirrored cell the order of the list stays the same and the places change: button 0, the
    // nearest, touches the right edge, and button 1 lies wholly to its left.
    const QList<TakenShortcutsList::FreeShortcut> mirrored = buttonsOf(list, 0);
    QVERIFY(mirrored.size() > 1);
    QVERIFY(mirrored.at(0).rect.left() > mirrored.at(1).rect.right());
    QCOMPARE(mirrored.at(0).rect.right(), list->visualRect(list->model()->index(0, 3)).right());
    for (int index = 0; index < mirrored.size(); ++index)
        QVERIFY2(whole(0, index), qPrintable(mirrored.at(index).text));
    // Clicks the second button, so that finding the button under the mouse is tested in the
    // mirrored layout too. If places were still counted from the left, another shortcut would be
    // assigned.
    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, Qt::NoModifier, mirrored.at(1).rect.center());
    QTRY_COMPARE(
        m_document->commands()->at(0).toDictionary()->string(TaviScriptPlugInKeyKeyEquivalent),
        mirrored.at(1).encoded);
}

// Covers the four kinds of holder: Tavi's own menu, an installed plug-in, a sibling in the same
// document and the desktop. Five of the six commands are taken, and the rows follow the order of
// the tree, with the submenu's name in front of a command inside it.
void TestShortcutAidsWindow::conflictsListNamesEveryHolder()
{
    const PlistDictionaryRef host = command("Save It", "K1", "@s");
    const PlistDictionaryRef installed = command("Lint Too", "K2", "^@l");
    const PlistDictionaryRef twin = command("Twin", "K3", "~^@j");
    const PlistDictionaryRef desktop = command("Terminal", "K5", "~@t");
    QVERIFY(openWith({ host, submenu("Tools", { installed, twin }), command("Twin 2", "K4", "~^@j"),
        desktop, command("Free", "K6", "~^@9") }));
    ConflictsPanel *panel = window()->conflictsPanel();
    QTRY_COMPARE(rowCount(panel->list()), 5);
    QVERIFY(panel->isVisible());
    QCOMPARE(window()->conflictCountLabel()->text(), QStringLiteral("5 shortcuts taken"));
    QCOMPARE(panel->countLabel()->text(), QStringLiteral("5 shortcuts taken"));

    // Reads the first three columns: the command's place, its shortcut and the holders. The fourth
    // holds the free shortcuts and is read through freeShortcuts instead.
    const auto row = [panel](int index) {
        QStringList cells;
        for (int column = 0; column < 3; ++column)
            cells.append(cell(panel->list(), index, column));
        return cells;
    };
    QCOMPARE(row(0), (QStringList { "Save It", "Ctrl+S", "Tavi's menu item “File ▸ Save”" }));
    QCOMPARE(row(1),
        (QStringList {
            "Tools ▸ Lint Too", "Super+Ctrl+L", "“Lint” of the installed plug-in “Other”" }));
    QCOMPARE(
        row(2), (QStringList { "Tools ▸ Twin", "Super+Ctrl+Alt+J", "“Twin 2” in this plug-in" }));
    QCOMPARE(row(3), (QStringList { "Twin 2", "Super+Ctrl+Alt+J", "“Twin” in this plug-in" }));
    QCOMPARE(row(4), (QStringList { "Terminal", "Ctrl+Alt+T", "the desktop: Konsole" }));
    // The desktop's is a warning: the stored flag stays false.
    QCOMPARE(desktop->value(TaviScriptPlugInKeyKeyEquivalentConflict), PlistValue(false));
    // The warning is read from the model's role for the shortcut cell, apart from the conflict
    // flag stored in the record.
    QCOMPARE(m_document->commandTreeModel()
                 ->indexOfRecord(desktop, CommandTreeModel::ShortcutColumn)
                 .data(CommandTreeModel::DesktopWarningRole),
        QVariant(true));

    // A double-click on a row selects its command in the tree.
    const QRect rect = panel->list()->visualRect(panel->list()->model()->index(1, 0));
    const QPoint at(rect.left() + 8, rect.center().y()); // on the command's name
    QSignalSpy activated(panel, &ConflictsPanel::commandActivated);
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(panel->list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // One activation after a single click and a double-click means that the single click did not
    // count as one.
    QCOMPARE(activated.size(), 1);
    QTRY_COMPARE(m_document->commandTreeModel()->recordAt(tree()->currentIndex()), installed);
    QVERIFY(tree()->hasFocus());

    // Hidden with its button, shown again from the Plug-in menu; the count stays.
    QTest::mouseClick(panel->hideButton(), Qt::LeftButton);
    QVERIFY(!panel->isVisible());
    QCOMPARE(window()->conflictCountLabel()->text(), QStringLiteral("5 shortcuts taken"));
    window()->showConflictsAction()->trigger();
    QVERIFY(panel->isVisible());
}

// The tree order is First, Free, then Second inside a submenu, with "Free" as the starting point.
// F8 goes to Second, wraps round to First, and Shift+F8 wraps back to Second, so both ends are
// crossed.
void TestShortcutAidsWindow::nextAndPreviousConflict()
{
    const PlistDictionaryRef first = command("First", "L1", "@s");
    const PlistDictionaryRef free = command("Free", "L2", "~^@9");
    const PlistDictionaryRef second = command("Second", "L3", "~@t");
    QVERIFY(openWith({ first, free, submenu("Menu", { second }) }));
    QTRY_COMPARE(window()->conflictsPanel()->takenCommands().size(), 2);
    CommandTreeModel *model = m_document->commandTreeModel();
    select(free);

    QTest::keyClick(tree(), Qt::Key_F8);
    QCOMPARE(model->recordAt(tree()->currentIndex()), second);
    QTest::keyClick(tree(), Qt::Key_F8); // round to the start
    QCOMPARE(model->recordAt(tree()->currentIndex()), first);
    QTest::keyClick(tree(), Qt::Key_F8, Qt::ShiftModifier); // and back round to the end
    QCOMPARE(model->recordAt(tree()->currentIndex()), second);
    QVERIFY(window()->conflictsPanel()->indexFor(second).isValid());
    // Moving through the tree also moves the current row of the list, so that the two point at the
    // same command.
    QCOMPARE(window()->conflictsPanel()->list()->currentIndex().row(),
        window()->conflictsPanel()->indexFor(second).row());

    // With nothing taken there is nowhere to go.
    QVERIFY(openWith({ command("Alone", "L4", "~^@8") }));
    QTRY_VERIFY(!window()->actionFor(PlugInDocumentWindow::Action::NextConflict)->isEnabled());
    QVERIFY(!window()->conflictsPanel()->isVisible());
    QCOMPARE(window()->conflictCountLabel()->text(), QString());
}

void TestShortcutAidsWindow::freeShortcutAssignedWithOneClick()
{
    const PlistDictionaryRef save = command("Save It", "M1", "@s");
    // Super+Ctrl+S lies close to Ctrl+S and would be a likely suggestion. Because the sibling
    // holds it, it must not be offered.
    const PlistDictionaryRef sibling = command("Sibling", "M2", "^@s");
    QVERIFY(openWith({ save, sibling }));
    ConflictsPanel *panel = window()->conflictsPanel();
    QTRY_COMPARE(rowCount(panel->list()), 1);
    QVERIFY(panel->indexFor(save).isValid());
    const QList<TakenShortcutsList::FreeShortcut> buttons
        = buttonsOf(panel->list(), panel->indexFor(save).row());
    QCOMPARE(buttons.size(), 3);
    // Takes the second button, not the first, so that a click which always used the nearest
    // suggestion would fail.
    const QString chosen = buttons.at(1).encoded;
    QCOMPARE(buttons.at(1).text, TWBShortcutText(chosen));
    QVERIFY(chosen != "^@s"); // the sibling's

    click(panel->list(), buttons.at(1));
    // The click leads to the change through the panel and the document, so the record is polled
    // instead of compared at once.
    QTRY_COMPARE(save->string(TaviScriptPlugInKeyKeyEquivalent), chosen);
    QCOMPARE(save->value(TaviScriptPlugInKeyKeyEquivalentConflict), PlistValue(false));
    // With its last row gone the list is empty, and the panel hides itself.
    QTRY_COMPARE(rowCount(panel->list()), 0);
    QVERIFY(!panel->isVisible());
    QVERIFY(TestSupport::editedExactlyOnce(m_document));
    QCOMPARE(m_document->commandTreeModel()->recordAt(tree()->currentIndex()), save);

    // One undo step takes it back, taken as before.
    QCOMPARE(m_document->undoStack()->count(), 1);
    m_document->undoStack()->undo();
    // The single undo step has to bring back both the shortcut and the stored conflict flag.
    // Restoring just the keys would leave "@s" in the record marked as free.
    QCOMPARE(save->string(TaviScriptPlugInKeyKeyEquivalent), QStringLiteral("@s"));
    QCOMPARE(save->value(TaviScriptPlugInKeyKeyEquivalentConflict), PlistValue(true));
    QTRY_COMPARE(rowCount(panel->list()), 1);
    QVERIFY(!m_document->isDocumentEdited());
}

// The free shortcuts are drawn, not made as widgets: they still answer the mouse as buttons
// do, say what they do in a tooltip, are reached and used with the keys, and a screen reader
// names them.
void TestShortcutAidsWindow::freeShortcutsAnswerTheMouseAndTheKeys()
{
    const PlistDictionaryRef save = command("Save It", "U1", "@s");
    const PlistDictionaryRef terminal = command("Terminal", "U2", "~@t");
    QVERIFY(openWith({ save, terminal }));
    ConflictsPanel *panel = window()->conflictsPanel();
    TakenShortcutsList *list = panel->list();
    QTRY_COMPARE(rowCount(list), 2);
    // Once the columns have been fitted to what they show, the buttons stay put.
    const auto fitted = [list](int column) {
        // QTreeView narrows the access to sizeHintForColumn, while the base class has it public,
        // so the call goes through a base pointer.
        const QAbstractItemView *view = list;
        return std::max(view->sizeHintForColumn(column), list->header()->sectionSizeHint(column));
    };
    // The rectangles fetched below are used for many steps. If a column were still resized
    // afterwards, the clicks and the grabbed images would miss their buttons.
    QTRY_VERIFY(list->columnWidth(0) == fitted(0) && list->columnWidth(1) == fitted(1));
    QSignalSpy assigned(panel, &ConflictsPanel::assignRequested);
    const QList<TakenShortcutsList::FreeShortcut> buttons = buttonsOf(list, 0);
    QCOMPARE(buttons.size(), 3);
    QWidget *viewport = list->viewport();
    // The buttons are painted and have no state to ask for, so their looks are compared as grabbed
    // pixels of one rectangle.
    const auto look = [viewport](const QRect &rect) { return viewport->grab(rect).toImage(); };

    const QPoint tipAt = buttons.at(2).rect.center();
    // Sends the tooltip request directly instead of resting the mouse and waiting for the delay.
    QHelpEvent help(QEvent::ToolTip, tipAt, viewport->mapToGlobal(tipAt));
    QCoreApplication::sendEvent(viewport, &help);
    QTRY_COMPARE(QToolTip::text(), "Use " + buttons.at(2).text);
    QToolTip::hideText();

    // Under the mouse it lights up, held down it looks pressed; let go elsewhere, it assigns
    // nothing.
    const QRect first = buttons.at(0).rect;
    const QImage up = look(first);
    QTest::mouseMove(viewport, first.center());
    const QImage hovered = look(first);
    QVERIFY(hovered != up);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, first.center());
    // The pressed look must differ from both the resting and the hovered one, or holding the
    // button down would give no sign.
    QVERIFY(look(first) != up && look(first) != hovered);
    QTest::mouseMove(viewport, buttons.at(1).rect.center());
    QCOMPARE(look(first), up);
    // The press began on the first button and ends on the second. A press counts when it is
    // released on the same button, so neither shortcut is assigned.
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, buttons.at(1).rect.center());
    QCOMPARE(assigned.size(), 0);
    QCOMPARE(save->string(TaviScriptPlugInKeyKeyEquivalent), QStringLiteral("@s"));

    // The keys: a row, then Right and Left through its free shortcuts, named as they go.
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(list);
    QVERIFY(table && table->tableInterface());
    const auto name = [table](int row) {
        // A screen reader takes the name from the cell in column 3: the whole offer while nothing
        // is chosen, and "Use" with one shortcut once a button is chosen.
        return table->tableInterface()->cellAt(row, 3)->text(QAccessible::Name);
    };
    const QList<TakenShortcutsList::FreeShortcut> second = buttonsOf(list, 1);
    QCOMPARE(second.size(), 3);
    const QString all
        = "Free nearby: " + second.at(0).text + ", " + second.at(1).text + ", " + second.at(2).text;
    QCOMPARE(name(1), all);
    // Clicks in the first column, away from the buttons, so that the row becomes current and the
    // list gets the focus without assigning anything.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier,
        list->visualRect(list->model()->index(1, 0)).center());
    QTRY_VERIFY(list->hasFocus());
    QCOMPARE(list->currentIndex().row(), 1);
    const QRect chosenAt = second.at(0).rect;
    const QImage unchosen = look(chosenAt);
    // From no choice, Right picks the first button. Three more presses go to the second, to the
    // third and then stay there. Left goes back to the second, and two more pass the first and end
    // with no choice, which brings back the full name and the unchosen look.
    QTest::keyClick(list, Qt::Key_Right);
    QCOMPARE(name(1), "Use " + second.at(0).text);
    QVERIFY(look(chosenAt) != unchosen);
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Right); // stays on the last
    QCOMPARE(name(1), "Use " + second.at(2).text);
    QTest::keyClick(list, Qt::Key_Left);
    QCOMPARE(name(1), "Use " + second.at(1).text);
    QTest::keyClick(list, Qt::Key_Left);
    QTest::keyClick(list, Qt::Key_Left);
    QCOMPARE(name(1), all);
    QCOMPARE(look(chosenAt), unchosen);
    // Another row takes the choice away.
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(list->currentIndex().row(), 0);
    // Row 1 has lost its choice along with the current row, so coming back to it starts from
    // nothing: the two Right presses below pick its second button.
    QCOMPARE(name(1), all);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Space);
    QTRY_COMPARE(terminal->string(TaviScriptPlugInKeyKeyEquivalent), second.at(1).encoded);
    QTRY_COMPARE(rowCount(list), 1);
    QVERIFY(TestSupport::editedExactlyOnce(m_document));

    // Return uses one too.
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    // Read again after the other row has gone: Save It is the remaining row, and three presses of
    // Right reach its third button.
    const QString saveWith = buttonsOf(list, 0).at(2).encoded;
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_COMPARE(save->string(TaviScriptPlugInKeyKeyEquivalent), saveWith);
    QTRY_COMPARE(rowCount(list), 0);
}

// Uses the model's signals to check that the list updates in place. Rebuilding it for each change
// would show the same texts, but would throw away rows and buttons that did not change.
void TestShortcutAidsWindow::conflictsListChangesOnlyWhatChanged()
{
    const PlistDictionaryRef host = command("Save It", "Q1", "@s");
    const PlistDictionaryRef desktop = command("Terminal", "Q2", "~@t");
    const PlistDictionaryRef installed = command("Lint Too", "Q3", "^@l");
    QVERIFY(openWith({ host, desktop, installed, command("Free", "Q4", "~^@9") }));
    ConflictsPanel *panel = window()->conflictsPanel();
    TakenShortcutsList *list = panel->list();
    QTRY_COMPARE(rowCount(list), 3);
    // The rows a change touched, and whether it touched their free shortcuts.
    QSignalSpy changed(list->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy rowsIn(list->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy rowsOut(list->model(), &QAbstractItemModel::rowsRemoved);
    // Tells whether a dataChanged range covers the row. The first two arguments of the signal are
    // the top left and bottom right corners, both included. "free" may be null; otherwise it is
    // set when the range reaches column 3, the free shortcuts.
    const auto touched = [&changed](int row, bool *free) {
        bool hit = false;
        for (const QList<QVariant> &change : changed) {
            const auto from = change.at(0).toModelIndex();
            const auto to = change.at(1).toModelIndex();
            if (from.row() <= row && row <= to.row()) {
                hit = true;
                if (free && to.column() >= 3)
                    *free = true;
            }
        }
        return hit;
    };

    // A rename changes the renamed command's row only.
    QVERIFY(renameInTree(desktop, "Console"));
    QTRY_COMPARE(cell(list, 1, 0), QStringLiteral("Console"));
    QVERIFY(!touched(0, nullptr));
    QVERIFY(!touched(2, nullptr));
    QCOMPARE(rowsIn.size(), 0);
    QCOMPARE(rowsOut.size(), 0);
    // Its free shortcuts are the same: so are their buttons.
    bool freeTouched = false;
    QVERIFY(touched(1, &freeTouched));
    QVERIFY(!freeTouched);
    QCOMPARE(panel->indexFor(desktop).row(), 1);

    // Saved, then read again: new records with the same content keep their rows, and a
    // row's button gives its shortcut to the record the tree holds now.
    PlugInDocumentModel *model = m_document->model();
    model->setAuthor("Me");
    model->setDescription("D");
    model->setBundleIdentifier("com.example.conflicts");
    model->setVersion("1");
    window()->fillIdentityFields();
    QTemporaryDir temp;
    const QString path = temp.filePath("Conflicts.taviplugin");
    Error error;
    QVERIFY(succeeded(
        m_document->saveToPath(path, m_document->fileType(), Document::SaveOperation::SaveAs),
        error));
    // The tree is reset once, and the list changes no row and takes none out or in.
    QSignalSpy treeReset(m_document->commandTreeModel(), &QAbstractItemModel::modelReset);
    QSignalSpy treeInserted(m_document->commandTreeModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy listInserted(list->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy listRemoved(list->model(), &QAbstractItemModel::rowsRemoved);
    changed.clear();
    QVERIFY(succeeded(m_document->revertToContentsOfPath(path, m_document->fileType()), error));
    // Reading the file makes new records, so the wait ends when the first taken command is another
    // object than the old one, even though its content is equal.
    QTRY_VERIFY(panel->takenCommands().constFirst() != host);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(treeReset.size(), 1);
    QCOMPARE(treeInserted.size(), 0);
    QCOMPARE(listInserted.size(), 0);
    QCOMPARE(listRemoved.size(), 0);
    const PlistDictionaryRef reread = panel->takenCommands().constFirst();
    QCOMPARE(reread->string(TaviScriptPlugInKeyName), QStringLiteral("Save It"));
    // The button has to lie within the viewport before it is clicked. Until there is one, value(0)
    // gives an empty rectangle, which no rectangle contains, so the check goes on waiting.
    QTRY_VERIFY(list->viewport()->rect().contains(buttonsOf(list, 0).value(0).rect));
    const TakenShortcutsList::FreeShortcut use = buttonsOf(list, 0).constFirst();
    const QString chosen = use.encoded;
    click(list, use);
    QTRY_COMPARE(reread->string(TaviScriptPlugInKeyKeyEquivalent), chosen);
    // The old record still has its shortcut, so the change went to the record in the tree and not
    // to the one the list was first built from.
    QCOMPARE(host->string(TaviScriptPlugInKeyKeyEquivalent), QStringLiteral("@s"));
    QTRY_COMPARE(rowCount(list), 2);
    QCOMPARE(cell(list, 0, 0), QStringLiteral("Console"));
}

// A row's place names the submenus its command is in now: after the submenu is renamed and
// after the command is dragged out of it, and the list tells the view which rows changed.
void TestShortcutAidsWindow::conflictsListFollowsSubmenus()
{
    const PlistDictionaryRef lint = command("Lint Too", "S1", "^@l");
    const PlistDictionaryRef twin = command("Twin", "S2", "~^@j");
    const PlistDictionaryRef tools = submenu("Tools", { lint, twin });
    QVERIFY(openWith({ tools, command("Twin 2", "S3", "~^@j") }));
    TakenShortcutsList *list = window()->conflictsPanel()->list();
    QTRY_COMPARE(rowCount(list), 3);
    QCOMPARE(cell(list, 0, 0), QStringLiteral("Tools ▸ Lint Too"));
    QCOMPARE(cell(list, 1, 0), QStringLiteral("Tools ▸ Twin"));
    QSignalSpy changed(list->model(), &QAbstractItemModel::dataChanged);
    // Turns the signalled ranges into a set of row numbers, so that rows reported twice or in
    // overlapping ranges count once.
    const auto rowsChanged = [&changed] {
        QSet<int> rows;
        for (const QList<QVariant> &change : std::as_const(changed)) {
            for (int row = change.at(0).toModelIndex().row();
                 row <= change.at(1).toModelIndex().row(); ++row)
                rows.insert(row);
        }
        return rows;
    };

    QVERIFY(renameInTree(tools, "Kit"));
    QTRY_COMPARE(cell(list, 0, 0), QStringLiteral("Kit ▸ Lint Too"));
    QCOMPARE(cell(list, 1, 0), QStringLiteral("Kit ▸ Twin"));
    QCOMPARE(cell(list, 2, 0), QStringLiteral("Twin 2"));
    // The rename touches the two commands inside the submenu. The row of "Twin 2" stays out,
    // because its holder is named “Twin” without the submenu.
    QCOMPARE(rowsChanged(), (QSet<int> { 0, 1 }));

    changed.clear();
    EditorTestSupport::clickRows(m_document, { twin });
    // Moves the command out of the submenu to the end of the top level, so its row drops the "Kit"
    // prefix and goes from second to third place, behind "Twin 2".
    QVERIFY(EditorTestSupport::dropSelectedRows(m_document, m_document, false));
    QTRY_COMPARE(cell(list, 2, 0), QStringLiteral("Twin"));
    QCOMPARE(cell(list, 0, 0), QStringLiteral("Kit ▸ Lint Too"));
    QCOMPARE(cell(list, 1, 0), QStringLiteral("Twin 2"));
    QCOMPARE(cell(list, 2, 2), QStringLiteral("“Twin 2” in this plug-in"));
    // Asks just for row 2, since moving a row may change its neighbours as well.
    QVERIFY(rowsChanged().contains(2));
}

void TestShortcutAidsWindow::longConflictsListGetsEveryButton()
{
    // A long list: every row has its buttons, the last as the first.
    QList<PlistDictionaryRef> records;
    for (int i = 0; i < 150; ++i)
        records.append(
            command(QStringLiteral("Save %1").arg(i), QStringLiteral("R%1").arg(i), "@s"));
    QVERIFY(openWith(records));
    ConflictsPanel *panel = window()->conflictsPanel();
    TakenShortcutsList *list = panel->list();
    QCOMPARE(rowCount(list), 150);
    QCOMPARE(panel->countLabel()->text(), QStringLiteral("150 shortcuts taken"));
    // The first row must have its buttons straight away, while the last may get them a little
    // later, which is why the next line waits.
    QVERIFY(!buttonsOf(list, 0).isEmpty());
    QTRY_VERIFY(!buttonsOf(list, 149).isEmpty());
    for (int row = 0; row < 150; ++row)
        QCOMPARE(buttonsOf(list, row).size(), 3);

    // Everything deleted and the delete undone: the rows come back in one insertion.
    tree()->setFocus();
    QTest::keyClick(tree(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(tree(), Qt::Key_Delete);
    QMessageBox *box = waitForModal<QMessageBox>("deleteCommandAlert");
    QVERIFY(box);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QTRY_COMPARE(rowCount(list), 0);
    // The list is empty when this spy starts, so the single signal it counts has to bring back the
    // 150 rows together.
    QSignalSpy inserted(list->model(), &QAbstractItemModel::rowsInserted);
    m_document->undoStack()->undo();
    QTRY_COMPARE(rowCount(list), 150);
    QCOMPARE(inserted.size(), 1);
    QTRY_VERIFY(!buttonsOf(list, 149).isEmpty());

    // The last row's button gives its shortcut to the last command.
    list->scrollTo(list->model()->index(149, 0));
    // The list was just scrolled to the last row. The click uses viewport coordinates, so it would
    // miss while the button is outside the visible part.
    QTRY_VERIFY(list->viewport()->rect().contains(buttonsOf(list, 149).value(0).rect));
    const TakenShortcutsList::FreeShortcut use = buttonsOf(list, 149).constFirst();
    const QString chosen = use.encoded;
    click(list, use);
    QTRY_COMPARE(records.constLast()->string(TaviScriptPlugInKeyKeyEquivalent), chosen);
    QTRY_COMPARE(rowCount(list), 149);
}

void TestShortcutAidsWindow::deletingManyTakenRowsLeavesTheRest()
{
    // Many rows go at once (one block), and the rest stay as they were.
    QList<PlistDictionaryRef> records;
    for (int i = 0; i < 150; ++i)
        records.append(
            command(QStringLiteral("Save %1").arg(i), QStringLiteral("D%1").arg(i), "@s"));
    QVERIFY(openWith(records));
    TakenShortcutsList *list = window()->conflictsPanel()->list();
    QCOMPARE(rowCount(list), 150);
    // Selects the commands 0 to 99, which leaves "Save 100" to "Save 149". Row 0 must then show
    // "Save 100" and row 49 "Save 149".
    EditorTestSupport::clickRows(m_document, records.mid(0, 100));
    QTest::keyClick(window()->commandOutlineView(), Qt::Key_Delete);
    QMessageBox *confirm = EditorTestSupport::waitForModal<QMessageBox>("deleteCommandAlert");
    QVERIFY(confirm);
    TestSupport::click(confirm, QMessageBox::Ok);

    QTRY_COMPARE(rowCount(list), 50);
    for (int row = 0; row < 50; ++row)
        QCOMPARE(cell(list, row, 0), QStringLiteral("Save %1").arg(100 + row));
    QCOMPARE(
        window()->conflictsPanel()->countLabel()->text(), QStringLiteral("50 shortcuts taken"));
    // The remaining rows keep clashing with Tavi's Save and with each other, so their three
    // buttons have to be there after the block is gone.
    for (int row = 0; row < 50; ++row)
        QTRY_COMPARE(buttonsOf(list, row).size(), 3);
}

void TestShortcutAidsWindow::notationFollowsThePreference()
{
    // The last character stands for F3, as the texts below show. The modifiers are stored as "$~@"
    // but are shown in each notation's own order: "Ctrl+Alt+Shift" and "⇧⌥⌘".
    const PlistDictionaryRef record = command("Run", "N1", "$~@" + QString(QChar(0xF706)));
    QVERIFY(openWith({ record, command("Save", "N2", "@s") }));
    // This local hides the helper of the same name, so the helper is called as ::cell further
    // down. The index is kept across the change of notation, which works as long as the model is
    // not reset.
    const QModelIndex cell
        = m_document->commandTreeModel()->indexOfRecord(record, CommandTreeModel::ShortcutColumn);
    QCOMPARE(cell.data().toString(), QStringLiteral("Ctrl+Alt+Shift+F3"));
    TakenShortcutsList *list = window()->conflictsPanel()->list();
    QTRY_COMPARE(rowCount(list), 1);
    QVERIFY(!buttonsOf(list, 0).isEmpty());

    TWBSetShortcutNotation(ShortcutNotation::Symbols);
    // The model gives the new text as soon as it is asked, whereas the list takes up the change by
    // itself and is waited for.
    QCOMPARE(cell.data().toString(), QStringLiteral("⇧⌥⌘F3"));
    QTRY_COMPARE(::cell(list, 0, 1), QStringLiteral("⌘S"));
    // The free shortcuts' buttons too.
    for (const TakenShortcutsList::FreeShortcut &button : buttonsOf(list, 0))
        QCOMPARE(button.text, TWBShortcutText(button.encoded, ShortcutNotation::Symbols));
}

void TestShortcutAidsWindow::badgeAndFieldOfferFreeShortcuts()
{
    const PlistDictionaryRef save = command("Save It", "P1", "@s");
    const PlistDictionaryRef terminal = command("Terminal", "P2", "~@t");
    QVERIFY(openWith({ save, terminal }));
    CommandTreeModel *model = m_document->commandTreeModel();
    const QString tip = model->indexOfRecord(save, CommandTreeModel::ShortcutColumn)
                            .data(Qt::ToolTipRole)
                            .toString();
    // The first line of the tooltip names the holder and the second offers free shortcuts.
    QVERIFY2(tip.startsWith("Ctrl+S is taken by Tavi's menu item “File ▸ Save”.\nFree nearby: "),
        qPrintable(tip));
    const QModelIndex desktopCell
        = model->indexOfRecord(terminal, CommandTreeModel::ShortcutColumn);
    QVERIFY(desktopCell.data(Qt::ToolTipRole)
                .toString()
                .startsWith("Ctrl+Alt+T is taken by the desktop: Konsole.\nFree nearby: "));
    // A combination held by the desktop gets a badge but does not count as a conflict, so the two
    // roles have to differ in this cell.
    QVERIFY(!desktopCell.data(CommandTreeModel::AccessoryImageRole).isNull());
    QVERIFY(!desktopCell.data(CommandTreeModel::ConflictRole).toBool());

    // While recording, the field's line names the desktop and offers free ones too.
    select(terminal);
    QTest::keyClick(tree(), Qt::Key_K, Qt::ControlModifier);
    VLKeyEquivalentFieldEditor *field = nullptr;
    // Waits for the capture field itself. A plain line edit, such as the one for renaming, gives
    // null in this cast and does not end the wait.
    QTRY_VERIFY((field = qobject_cast<VLKeyEquivalentFieldEditor *>(QApplication::focusWidget())));
    // Presses the combination the command already has. The line must name the desktop as its
    // holder, and as a warning, even though nothing changed.
    QTest::keyClick(field, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(field->text(), QStringLiteral("Ctrl+Alt+T"));
    QVERIFY(field->holderLineIsWarning());
    QVERIFY(field->holderLabel()->text().contains("taken by the desktop: Konsole"));
    QVERIFY(field->holderLabel()->text().contains("Free nearby: "));
}

void TestShortcutAidsWindow::keyboardOpensTheCaptureField()
{
    const PlistDictionaryRef run = command("Run", "Q1", "~^@1");
    const PlistDictionaryRef tools = submenu("Tools", {});
    QVERIFY(openWith({ run, tools }));
    select(run);
    // Return records the shortcut.
    QTest::keyClick(tree(), Qt::Key_Return);
    VLKeyEquivalentFieldEditor *field = nullptr;
    QTRY_VERIFY((field = qobject_cast<VLKeyEquivalentFieldEditor *>(QApplication::focusWidget())));
    // The field takes this combination but the record keeps its old one until Return. A plain
    // Return therefore ends the recording and cannot be recorded itself; Ctrl+Alt+Super+2 is then
    // stored as "~^@2".
    QTest::keyClick(field, Qt::Key_2, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(run->string(TaviScriptPlugInKeyKeyEquivalent), QStringLiteral("~^@2"));
    QTRY_VERIFY(tree()->hasFocus());

    // F2 renames, even with the shortcut cell current.
    tree()->setCurrentIndex(
        m_document->commandTreeModel()->indexOfRecord(run, CommandTreeModel::ShortcutColumn));
    QTest::keyClick(tree(), Qt::Key_F2);
    QLineEdit *editor = nullptr;
    QTRY_VERIFY((editor = qobject_cast<QLineEdit *>(QApplication::focusWidget())));
    // With the shortcut cell current, opening the editor of that cell would give the capture
    // field. F2 has to lead to the name instead.
    QVERIFY(!qobject_cast<VLKeyEquivalentFieldEditor *>(editor));
    QCOMPARE(editor->text(), QStringLiteral("Run"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY(tree()->hasFocus());

    // A submenu has no shortcut to record.
    select(tools);
    QTest::keyClick(tree(), Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(tree(), Qt::Key_Return);
    // Neither Ctrl+K nor Return may open the capture field on a submenu.
    QVERIFY(!qobject_cast<VLKeyEquivalentFieldEditor *>(QApplication::focusWidget()));
}

void TestShortcutAidsWindow::undoCancelsACapture()
{
    const PlistDictionaryRef run = command("Run", "R1", "~^@1");
    QVERIFY(openWith({ run }));
    select(run);
    QTest::keyClick(tree(), Qt::Key_K, Qt::ControlModifier);
    VLKeyEquivalentFieldEditor *field = nullptr;
    QTRY_VERIFY((field = qobject_cast<VLKeyEquivalentFieldEditor *>(QApplication::focusWidget())));
    // Ctrl+Z could be recorded like any other combination, but in this field it ends the capture
    // and gives the focus back to the tree.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY(tree()->hasFocus());
    QCOMPARE(run->string(TaviScriptPlugInKeyKeyEquivalent), QStringLiteral("~^@1"));
    QVERIFY(!m_document->isDocumentEdited());

    // Also after another key was pressed: nothing of it is stored.
    QTest::keyClick(tree(), Qt::Key_Return);
    QTRY_VERIFY((field = qobject_cast<VLKeyEquivalentFieldEditor *>(QApplication::focusWidget())));
    // Ctrl+5 is now in the field but not confirmed with Return, so the undo that follows has
    // nothing to take back in the document, which stays unedited.
    QTest::keyClick(field, Qt::Key_5, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY(tree()->hasFocus());
    QCOMPARE(run->string(TaviScriptPlugInKeyKeyEquivalent), QStringLiteral("~^@1"));
    QVERIFY(!m_document->isDocumentEdited());
}

void TestShortcutAidsWindow::contextMenuEnabling_data()
{
    QTest::addColumn<int>("row"); // of the fixture below
    QTest::addColumn<QStringList>("enabled"); // the object names of the enabled actions

    // The actions that do not depend on the kind of row. The cases add to this list what a script,
    // a shortcut or a command's folder makes possible.
    const QStringList always { "addCommand", "addSubmenu", "renameAction", "duplicateAction",
        "deleteAction" };
    QTest::newRow("command with script and shortcut") << 0
                                                      << always
            + QStringList { "recordShortcutAction", "showSameShortcutAction", "openScriptAction",
                  "showInFileManagerAction" };
    // A command without a shortcut can still record one, but has none to look for in other
    // commands and no script to open.
    QTest::newRow("command without either")
        << 1 << always + QStringList { "recordShortcutAction", "showInFileManagerAction" };
    QTest::newRow("submenu") << 2 << always;
}

void TestShortcutAidsWindow::contextMenuEnabling()
{
    QFETCH(int, row);
    QFETCH(QStringList, enabled);
    QVERIFY(
        openWith({ command("Scripted", "S1", "@s"), command("Bare", "S2"), submenu("Menu", {}) }));
    // The script's name goes into the record and the file into the command's folder, so that Open
    // Script has something to open. The other two rows are left without one.
    m_document->commands()->at(0).toDictionary()->set(
        TaviScriptPlugInKeyScript, QStringLiteral("run.sh"));
    makeCommandFolder(m_document->commands()->at(0).toDictionary(), "run.sh", "echo\n");
    QMenu *menu = openContextMenu(m_document->commands()->at(row).toDictionary());
    QVERIFY(menu);
    QStringList names;
    QStringList actual;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        names.append(action->text());
        if (action->isEnabled())
            actual.append(action->objectName());
    }
    // Nine actions are in the menu whatever the row: the five from the common list and the four
    // that depend on it. Those that do not apply are disabled, not left out.
    QCOMPARE(names.size(), 9);
    // Both lists are sorted because the test is about which actions are enabled and not about
    // their order in the menu.
    actual.sort();
    enabled.sort();
    QCOMPARE(actual, enabled);
    menu->close();
}

void TestShortcutAidsWindow::contextMenuActions()
{
    const PlistDictionaryRef scripted = command("Scripted", "T1", "@s");
    scripted->set(TaviScriptPlugInKeyScript, QStringLiteral("run.sh"));
    const PlistDictionaryRef twin = command("Twin", "T2", "@s");
    QVERIFY(openWith({ scripted, command("Other", "T3", "~^@7"), twin }));
    QVERIFY(makeCommandFolder(scripted, "run.sh", "echo\n"));

    // Show Same Shortcut: only the commands with Ctrl+S, and who else holds it.
    QMenu *menu = openContextMenu(scripted);
    QVERIFY(menu);
    QAction *same = window()->findChild<QAction *>("showSameShortcutAction");
    // Clicks the place where the menu draws the action instead of triggering it, so that opening,
    // hitting and closing the menu are part of the test.
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(same).center());
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(shownCommands(), (QStringList { "Scripted", "Twin" }));
    QLabel *holders = window()->commandFilter()->holdersLabel();
    QVERIFY(holders->isVisible());
    QVERIFY2(
        holders->text().contains("Tavi's menu item “File ▸ Save”"), qPrintable(holders->text()));

    // Open Script and Show in File Manager reach the command's working copy.
    menu = openContextMenu(scripted);
    // The tree is still filtered from the step before. The menus below open on Scripted and Twin,
    // which the filter shows; the hidden "Other" would have no row to click.
    QAction *open = window()->findChild<QAction *>("openScriptAction");
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(open).center());
    QTRY_COMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first(), folderOf(scripted) + QStringLiteral("/run.sh"));
    menu = openContextMenu(scripted);
    QAction *show = window()->findChild<QAction *>("showInFileManagerAction");
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(show).center());
    // The file manager is given the script itself, so that it can point it out, and not just the
    // folder around it.
    QTRY_COMPARE(
        m_shownInFileManager, QStringList { folderOf(scripted) + QStringLiteral("/run.sh") });

    // Add Command from the menu of a row adds as the toolbar does.
    menu = openContextMenu(twin);
    QAction *add = menu->actions().first();
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(add).center());
    // Three commands were opened, so the fourth is the one added from the menu.
    QTRY_COMPARE(m_document->commands()->size(), 4);
}

// The note naming who else holds a shortcut is about the keys shown: recording another
// combination takes it away, and the field's clear button empties the field while recording.
void TestShortcutAidsWindow::sameShortcutNoteFollowsTheKeys()
{
    const PlistDictionaryRef saving = command("Saving", "S1", "@s");
    QVERIFY(openWith({ saving, command("Other", "S2", "~^@7"), command("Plain", "S3") }));
    QMenu *menu = openContextMenu(saving);
    QVERIFY(menu);
    QAction *same = window()->findChild<QAction *>("showSameShortcutAction");
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(same).center());
    QTRY_VERIFY(!menu->isVisible());
    CommandFilter *filter = window()->commandFilter();
    QVERIFY(filter->holdersLabel()->isVisible());
    // Show Same Shortcut fills in the keys and leaves Record Keys on, so the next combination
    // replaces them without another click on the button.
    QVERIFY(filter->recordKeysButton()->isChecked());

    QTest::keyClick(
        filter->field(), Qt::Key_7, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Ctrl+Alt+Super+7 is "~^@7", which "Other" holds. The note was about Ctrl+S and would be
    // wrong beside these keys.
    QCOMPARE(shownCommands(), QStringList { "Other" });
    QVERIFY2(!filter->holdersLabel()->isVisible(), qPrintable(filter->holdersLabel()->text()));

    // Qt builds a line edit's clear button as a tool button inside the field, so it is looked up
    // by type. It appears once there is text, hence the wait before the click.
    auto *clearButton = filter->field()->findChild<QToolButton *>();
    QVERIFY(clearButton);
    QTRY_VERIFY(clearButton->isVisible());
    QTest::mouseClick(clearButton, Qt::LeftButton);
    QTRY_COMPARE(filter->field()->text(), QString());
    // Emptying the field ends the filter although recording was on, so the three commands are
    // back, among them the one without a shortcut.
    QCOMPARE(shownCommands(), (QStringList { "Saving", "Other", "Plain" }));
}

// A QApplication has to exist before this is called, since the tests open windows. The result is
// QTest's, zero when no test failed.
int runShortcutAidsWindowTests(int argc, char **argv)
{
    TestShortcutAidsWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shortcutaids.moc"

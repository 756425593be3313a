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
#include "PlugInDocument.h"
#include "PlugInDocumentModel.h"
#include "PlugInDocumentWindow.h"
#include "PlugInWindows.h"
#include "ResultCheck.h"
#include "ShortcutChecker.h"
#include "ShortcutNotation.h"
#include "TWBCommandTree.h"
#include "TWBTemplateBundle.h"
#include "TaviScriptPlugInKeys.h"
#include "VLBaseOutlineView.h"
#include "VLKeyEquivalentFieldEditor.h"
#include "VelmoCore.h"
#include "Workspace.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoStack>

using namespace EditorTestSupport;

namespace {

QString fixture(const QString &name)
{
    return QStringLiteral(TWB_FIXTURES_DIR "/bundles/") + name;
}

// The free-shortcut buttons of a row of the taken-shortcuts list.
QList<QToolButton *> buttonsOf(QTreeWidget *list, int row)
{
    QWidget *free = list->itemWidget(list->topLevelItem(row), 3);
    return free ? free->findChildren<QToolButton *>() : QList<QToolButton *>();
}

} // namespace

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
    void siblingBehindTaviIsNamedToo();
    void freeShortcutButtonsAreNeverCut();
    void nextAndPreviousConflict();
    void freeShortcutAssignedWithOneClick();
    void conflictsListChangesOnlyWhatChanged();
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
    PlugInDocument *openWith(const QList<PlistDictionaryRef> &records);
    PlugInDocumentWindow *window() const { return m_document->documentWindow(); }
    VLBaseOutlineView *tree() const { return window()->commandOutlineView(); }
    void select(const PlistDictionaryRef &record);
    QStringList shownCommands() const;
    QMenu *openContextMenu(const PlistDictionaryRef &record);

    DocumentController *m_controller = nullptr;
    PlugInDocument *m_document = nullptr;
    QString m_kdeFile;
    QString m_installed;
    QStringList m_opened;
    QStringList m_shownInFileManager;
};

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
    QVERIFY(BundleFixtures::writeFile(
        m_kdeFile, "[org.kde.konsole.desktop]\n_launch=Ctrl+Alt+T,Ctrl+Alt+T,Konsole\n"));
    TWBDropDesktopShortcuts();
    m_installed = TaviPlugInsPath() + QStringLiteral("/Other.taviplugin");
    QVERIFY(BundleFixtures::makePlugIn(
        m_installed, { BundleFixtures::shortcutCommand("Lint", "INSTALLED-1", "^@l") }));
    TWBDropInstalledPlugInCommands();
}

void TestShortcutAidsWindow::cleanupTestCase()
{
    QFile::remove(m_kdeFile);
    TWBDropDesktopShortcuts();
    QDir(m_installed).removeRecursively();
    TWBDropInstalledPlugInCommands();
    Workspace::setFileManagerHook({});
}

void TestShortcutAidsWindow::init()
{
    TWBSetShortcutNotation(ShortcutNotation::Desktop);
    m_opened.clear();
    m_shownInFileManager.clear();
}

void TestShortcutAidsWindow::cleanup()
{
    while (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    for (Document *document : m_controller->documents())
        document->close();
    m_document = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The other tests of this executable read the glyph form.
    TWBSetShortcutNotation(ShortcutNotation::Symbols);
}

PlugInDocument *TestShortcutAidsWindow::openWith(const QList<PlistDictionaryRef> &records)
{
    m_document = openPlugInWith(m_controller, records);
    if (m_document)
        window()->conflictsPanel()->refresh();
    return m_document;
}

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

// The names of the commands the tree shows (submenus open), in tree order.
QStringList TestShortcutAidsWindow::shownCommands() const
{
    QStringList names;
    CommandTreeModel *model = m_document->commandTreeModel();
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

QMenu *TestShortcutAidsWindow::openContextMenu(const PlistDictionaryRef &record)
{
    const QModelIndex index = m_document->commandTreeModel()->indexOfRecord(record);
    if (index.parent().isValid())
        tree()->expand(index.parent());
    const QPoint at = tree()->visualRect(index).center();
    // A right click selects the row under it, then asks for the menu.
    QTest::mouseClick(tree()->viewport(), Qt::RightButton, Qt::NoModifier, at);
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

    QTest::newRow("name, any case")
        << "WORD" << QKeyCombination() << QStringList { "Count Words", "Word Wrap" };
    QTest::newRow("desktop shortcut text")
        << "ctrl+alt" << QKeyCombination() << QStringList { "Terminal", "Word Wrap" };
    QTest::newRow("glyph shortcut text")
        << "⇧⌘" << QKeyCombination() << QStringList { "Save Copy" };
    QTest::newRow("submenu name shows what it holds")
        << "tools" << QKeyCombination() << QStringList { "Word Wrap", "Lint It" };
    QTest::newRow("nothing matches") << "zzz" << QKeyCombination() << QStringList();
    QTest::newRow("recorded keys")
        << "" << QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S)
        << QStringList { "Save Copy" };
    QTest::newRow("recorded keys are exact")
        << "" << QKeyCombination(Qt::ControlModifier, Qt::Key_S) << QStringList();
}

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
    tree()->collapse(m_document->commandTreeModel()->indexOfRecord(statistics));

    // Ctrl+F goes to the field, from the tree.
    tree()->setFocus();
    QTest::keyClick(tree(), Qt::Key_F, Qt::ControlModifier);
    CommandFilter *filter = window()->commandFilter();
    QTRY_VERIFY(filter->field()->hasFocus());
    if (typed.isEmpty()) {
        QTest::mouseClick(filter->recordKeysButton(), Qt::LeftButton);
        QVERIFY(filter->recordKeysButton()->isChecked());
        QTest::keyClick(filter->field(), keys.key(), keys.keyboardModifiers());
        QVERIFY(filter->field()->text().startsWith(QStringLiteral("Ctrl+")));
        // The keys were the filter's: Save did not run.
        QVERIFY(!m_document->isDocumentEdited());
    } else if (typed.front().unicode() > 0x7F) {
        // Typed symbols arrive as text, as a compose key or an input method gives them.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
        QApplication::sendEvent(filter->field(), &press);
    } else {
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
    tree()->collapse(model->indexOfRecord(statistics));
    tree()->expand(model->indexOfRecord(tools));
    select(greet);

    CommandFilter *filter = window()->commandFilter();
    QTest::keyClicks(filter->field(), "count");
    QCOMPARE(shownCommands(), QStringList { "Count Words" });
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
    QVERIFY(!qobject_cast<VLKeyEquivalentFieldEditor *>(editor));
    editor->selectAll();
    QTest::keyClicks(editor, "Hello");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(greet->string(TaviScriptPlugInKeyName), QStringLiteral("Hello"));
    QCOMPARE(shownCommands(), QStringList { "Hello" });
    QVERIFY(TestSupport::editedExactlyOnce(m_document));

    // A command added while filtered is shown, selected.
    tree()->setFocus();
    window()->actionFor(PlugInDocumentWindow::Action::AddCommand)->trigger();
    QCOMPARE(shownCommands(), (QStringList { "Hello", "Untitled" }));
}

void TestShortcutAidsWindow::siblingBehindTaviIsNamedToo()
{
    QVERIFY(openWith({ command("Save It", "S1", "@s"), command("Save Too", "S2", "@s") }));
    ConflictsPanel *panel = window()->conflictsPanel();
    QTRY_COMPARE(panel->list()->topLevelItemCount(), 2);
    QCOMPARE(panel->list()->topLevelItem(0)->text(2),
        QStringLiteral("Tavi's menu item “File ▸ Save”; “Save Too” in this plug-in"));
    QCOMPARE(panel->list()->topLevelItem(1)->text(2),
        QStringLiteral("Tavi's menu item “File ▸ Save”; “Save It” in this plug-in"));

    // Both rows offer what the check finds free for their own command.
    QTRY_VERIFY(!buttonsOf(panel->list(), 1).isEmpty());
    for (int row = 0; row < 2; ++row) {
        QStringList offered;
        for (QToolButton *button : buttonsOf(panel->list(), row))
            offered.append(button->property("keyEquivalent").toString());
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
    QVERIFY(openWith({ command(longName, "L1", "~^@j"), command(longName + " 2", "L2", "~^@j") }));
    window()->resize(900, window()->height());
    ConflictsPanel *panel = window()->conflictsPanel();
    QTreeWidget *list = panel->list();
    QTRY_COMPARE(list->topLevelItemCount(), 2);
    QTRY_VERIFY(!buttonsOf(list, 1).isEmpty());
    // Once the columns have been fitted to what they show.
    QTRY_VERIFY(list->columnWidth(0)
        > list->fontMetrics().horizontalAdvance(list->topLevelItem(1)->text(0)));
    const auto whole = [list](QToolButton *button) {
        const QPoint right = button->mapTo(list->viewport(), button->rect().topRight());
        return button->width() >= button->sizeHint().width()
            && right.x() < list->viewport()->width();
    };
    for (int row = 0; row < 2; ++row) {
        for (QToolButton *button : buttonsOf(list, row))
            QTRY_VERIFY2(whole(button), qPrintable(button->text()));
    }
    QVERIFY(list->topLevelItem(0)->toolTip(2).contains(longName + " 2"));
}

void TestShortcutAidsWindow::conflictsListNamesEveryHolder()
{
    const PlistDictionaryRef host = command("Save It", "K1", "@s");
    const PlistDictionaryRef installed = command("Lint Too", "K2", "^@l");
    const PlistDictionaryRef twin = command("Twin", "K3", "~^@j");
    const PlistDictionaryRef desktop = command("Terminal", "K5", "~@t");
    QVERIFY(openWith({ host, submenu("Tools", { installed, twin }), command("Twin 2", "K4", "~^@j"),
        desktop, command("Free", "K6", "~^@9") }));
    ConflictsPanel *panel = window()->conflictsPanel();
    QTRY_COMPARE(panel->list()->topLevelItemCount(), 5);
    QVERIFY(panel->isVisible());
    QCOMPARE(window()->conflictCountLabel()->text(), QStringLiteral("5 shortcuts taken"));
    QCOMPARE(panel->countLabel()->text(), QStringLiteral("5 shortcuts taken"));

    const auto row = [panel](int index) {
        QStringList cells;
        for (int column = 0; column < 3; ++column)
            cells.append(panel->list()->topLevelItem(index)->text(column));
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
    QCOMPARE(m_document->commandTreeModel()
                 ->indexOfRecord(desktop, CommandTreeModel::ShortcutColumn)
                 .data(CommandTreeModel::DesktopWarningRole),
        QVariant(true));

    // A double-click on a row selects its command in the tree.
    QTreeWidgetItem *item = panel->list()->topLevelItem(1);
    const QRect rect = panel->list()->visualItemRect(item);
    const QPoint at(rect.left() + 8, rect.center().y()); // on the command's name
    QSignalSpy activated(panel, &ConflictsPanel::commandActivated);
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(panel->list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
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
    QCOMPARE(window()->conflictsPanel()->list()->currentItem(),
        window()->conflictsPanel()->itemFor(second));

    // With nothing taken there is nowhere to go.
    QVERIFY(openWith({ command("Alone", "L4", "~^@8") }));
    QTRY_VERIFY(!window()->actionFor(PlugInDocumentWindow::Action::NextConflict)->isEnabled());
    QVERIFY(!window()->conflictsPanel()->isVisible());
    QCOMPARE(window()->conflictCountLabel()->text(), QString());
}

void TestShortcutAidsWindow::freeShortcutAssignedWithOneClick()
{
    const PlistDictionaryRef save = command("Save It", "M1", "@s");
    const PlistDictionaryRef sibling = command("Sibling", "M2", "^@s");
    QVERIFY(openWith({ save, sibling }));
    ConflictsPanel *panel = window()->conflictsPanel();
    QTRY_COMPARE(panel->list()->topLevelItemCount(), 1);
    QWidget *free = panel->list()->itemWidget(panel->itemFor(save), 3);
    QVERIFY(free);
    const QList<QToolButton *> buttons = free->findChildren<QToolButton *>();
    QCOMPARE(buttons.size(), 3);
    const QString chosen = buttons.at(1)->property("keyEquivalent").toString();
    QCOMPARE(buttons.at(1)->text(), TWBShortcutText(chosen));
    QVERIFY(chosen != "^@s"); // the sibling's

    QTest::mouseClick(buttons.at(1), Qt::LeftButton);
    QTRY_COMPARE(save->string(TaviScriptPlugInKeyKeyEquivalent), chosen);
    QCOMPARE(save->value(TaviScriptPlugInKeyKeyEquivalentConflict), PlistValue(false));
    QTRY_COMPARE(panel->list()->topLevelItemCount(), 0);
    QVERIFY(!panel->isVisible());
    QVERIFY(TestSupport::editedExactlyOnce(m_document));
    QCOMPARE(m_document->commandTreeModel()->recordAt(tree()->currentIndex()), save);

    // One undo step takes it back, taken as before.
    QCOMPARE(m_document->undoStack()->count(), 1);
    m_document->undoStack()->undo();
    QCOMPARE(save->string(TaviScriptPlugInKeyKeyEquivalent), QStringLiteral("@s"));
    QCOMPARE(save->value(TaviScriptPlugInKeyKeyEquivalentConflict), PlistValue(true));
    QTRY_COMPARE(panel->list()->topLevelItemCount(), 1);
    QVERIFY(!m_document->isDocumentEdited());
}

void TestShortcutAidsWindow::conflictsListChangesOnlyWhatChanged()
{
    const PlistDictionaryRef host = command("Save It", "Q1", "@s");
    const PlistDictionaryRef desktop = command("Terminal", "Q2", "~@t");
    const PlistDictionaryRef installed = command("Lint Too", "Q3", "^@l");
    QVERIFY(openWith({ host, desktop, installed, command("Free", "Q4", "~^@9") }));
    ConflictsPanel *panel = window()->conflictsPanel();
    QTreeWidget *list = panel->list();
    QTRY_COMPARE(list->topLevelItemCount(), 3);
    const auto rows = [list] {
        QList<QPair<QTreeWidgetItem *, QWidget *>> shown;
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            shown.append({ list->topLevelItem(row), list->itemWidget(list->topLevelItem(row), 3) });
        return shown;
    };
    const auto before = rows();

    // A rename changes the renamed command's row only.
    select(desktop);
    QTest::keyClick(tree(), Qt::Key_F2);
    QLineEdit *editor = nullptr;
    QTRY_VERIFY((editor = qobject_cast<QLineEdit *>(QApplication::focusWidget())) != nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "Console");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(list->topLevelItem(1)->text(0), QStringLiteral("Console"));
    auto after = rows();
    QCOMPARE(after.at(0), before.at(0));
    QCOMPARE(after.at(2), before.at(2));
    QCOMPARE(after.at(1).first, before.at(1).first);
    // Its free shortcuts are the same: so are their buttons.
    QCOMPARE(after.at(1).second, before.at(1).second);
    QCOMPARE(panel->itemFor(desktop), list->topLevelItem(1));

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
    after = rows();
    // The tree is reset once, and the list takes no row out or in.
    QSignalSpy treeReset(m_document->commandTreeModel(), &QAbstractItemModel::modelReset);
    QSignalSpy treeInserted(m_document->commandTreeModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy listInserted(list->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy listRemoved(list->model(), &QAbstractItemModel::rowsRemoved);
    QVERIFY(succeeded(m_document->revertToContentsOfPath(path, m_document->fileType()), error));
    QTRY_VERIFY(panel->takenCommands().constFirst() != host);
    QCOMPARE(rows(), after);
    QCOMPARE(treeReset.size(), 1);
    QCOMPARE(treeInserted.size(), 0);
    QCOMPARE(listInserted.size(), 0);
    QCOMPARE(listRemoved.size(), 0);
    const PlistDictionaryRef reread = panel->takenCommands().constFirst();
    QCOMPARE(reread->string(TaviScriptPlugInKeyName), QStringLiteral("Save It"));
    QTRY_VERIFY(list->itemWidget(list->topLevelItem(0), 3)->isVisible());
    QToolButton *use
        = list->itemWidget(list->topLevelItem(0), 3)->findChildren<QToolButton *>().constFirst();
    const QString chosen = use->property("keyEquivalent").toString();
    QTest::mouseClick(use, Qt::LeftButton);
    QTRY_COMPARE(reread->string(TaviScriptPlugInKeyKeyEquivalent), chosen);
    QCOMPARE(host->string(TaviScriptPlugInKeyKeyEquivalent), QStringLiteral("@s"));
    QTRY_COMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Console"));
}

void TestShortcutAidsWindow::longConflictsListGetsEveryButton()
{
    // More rows than get their buttons in one turn: the rest follow on the next turns.
    QList<PlistDictionaryRef> records;
    for (int i = 0; i < 150; ++i)
        records.append(
            command(QStringLiteral("Save %1").arg(i), QStringLiteral("R%1").arg(i), "@s"));
    QVERIFY(openWith(records));
    ConflictsPanel *panel = window()->conflictsPanel();
    QTreeWidget *list = panel->list();
    QCOMPARE(list->topLevelItemCount(), 150);
    QCOMPARE(panel->countLabel()->text(), QStringLiteral("150 shortcuts taken"));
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
    QTRY_COMPARE(list->topLevelItemCount(), 0);
    QSignalSpy inserted(list->model(), &QAbstractItemModel::rowsInserted);
    m_document->undoStack()->undo();
    QTRY_COMPARE(list->topLevelItemCount(), 150);
    QCOMPARE(inserted.size(), 1);
    QTRY_VERIFY(!buttonsOf(list, 149).isEmpty());

    // The last row's button gives its shortcut to the last command.
    list->scrollToItem(list->topLevelItem(149));
    QToolButton *use = buttonsOf(list, 149).constFirst();
    QTRY_VERIFY(use->isVisible());
    const QString chosen = use->property("keyEquivalent").toString();
    QTest::mouseClick(use, Qt::LeftButton);
    QTRY_COMPARE(records.constLast()->string(TaviScriptPlugInKeyKeyEquivalent), chosen);
    QTRY_COMPARE(list->topLevelItemCount(), 149);
}

void TestShortcutAidsWindow::deletingManyTakenRowsLeavesTheRest()
{
    // More rows go than are put back one at a time: the list is laid in again.
    QList<PlistDictionaryRef> records;
    for (int i = 0; i < 150; ++i)
        records.append(
            command(QStringLiteral("Save %1").arg(i), QStringLiteral("D%1").arg(i), "@s"));
    QVERIFY(openWith(records));
    QTreeWidget *list = window()->conflictsPanel()->list();
    QCOMPARE(list->topLevelItemCount(), 150);
    EditorTestSupport::clickRows(m_document, records.mid(0, 100));
    QTest::keyClick(window()->commandOutlineView(), Qt::Key_Delete);
    QMessageBox *confirm = EditorTestSupport::waitForModal<QMessageBox>("deleteCommandAlert");
    QVERIFY(confirm);
    TestSupport::click(confirm, QMessageBox::Ok);

    QTRY_COMPARE(list->topLevelItemCount(), 50);
    for (int row = 0; row < 50; ++row)
        QCOMPARE(list->topLevelItem(row)->text(0), QStringLiteral("Save %1").arg(100 + row));
    QCOMPARE(
        window()->conflictsPanel()->countLabel()->text(), QStringLiteral("50 shortcuts taken"));
    for (int row = 0; row < 50; ++row)
        QTRY_COMPARE(buttonsOf(list, row).size(), 3);
}

void TestShortcutAidsWindow::notationFollowsThePreference()
{
    const PlistDictionaryRef record = command("Run", "N1", "$~@" + QString(QChar(0xF706)));
    QVERIFY(openWith({ record, command("Save", "N2", "@s") }));
    const QModelIndex cell
        = m_document->commandTreeModel()->indexOfRecord(record, CommandTreeModel::ShortcutColumn);
    QCOMPARE(cell.data().toString(), QStringLiteral("Ctrl+Alt+Shift+F3"));
    QTRY_COMPARE(window()->conflictsPanel()->list()->topLevelItemCount(), 1);

    TWBSetShortcutNotation(ShortcutNotation::Symbols);
    QCOMPARE(cell.data().toString(), QStringLiteral("⇧⌥⌘F3"));
    QTRY_COMPARE(
        window()->conflictsPanel()->list()->topLevelItem(0)->text(1), QStringLiteral("⌘S"));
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
    QVERIFY2(tip.startsWith("Ctrl+S is taken by Tavi's menu item “File ▸ Save”.\nFree nearby: "),
        qPrintable(tip));
    const QModelIndex desktopCell
        = model->indexOfRecord(terminal, CommandTreeModel::ShortcutColumn);
    QVERIFY(desktopCell.data(Qt::ToolTipRole)
                .toString()
                .startsWith("Ctrl+Alt+T is taken by the desktop: Konsole.\nFree nearby: "));
    QVERIFY(!desktopCell.data(CommandTreeModel::AccessoryImageRole).isNull());
    QVERIFY(!desktopCell.data(CommandTreeModel::ConflictRole).toBool());

    // While recording, the field's line names the desktop and offers free ones too.
    select(terminal);
    QTest::keyClick(tree(), Qt::Key_K, Qt::ControlModifier);
    VLKeyEquivalentFieldEditor *field = nullptr;
    QTRY_VERIFY((field = qobject_cast<VLKeyEquivalentFieldEditor *>(QApplication::focusWidget())));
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
    QVERIFY(!qobject_cast<VLKeyEquivalentFieldEditor *>(editor));
    QCOMPARE(editor->text(), QStringLiteral("Run"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY(tree()->hasFocus());

    // A submenu has no shortcut to record.
    select(tools);
    QTest::keyClick(tree(), Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(tree(), Qt::Key_Return);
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
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY(tree()->hasFocus());
    QCOMPARE(run->string(TaviScriptPlugInKeyKeyEquivalent), QStringLiteral("~^@1"));
    QVERIFY(!m_document->isDocumentEdited());

    // Also after another key was pressed: nothing of it is stored.
    QTest::keyClick(tree(), Qt::Key_Return);
    QTRY_VERIFY((field = qobject_cast<VLKeyEquivalentFieldEditor *>(QApplication::focusWidget())));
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

    const QStringList always { "addCommand", "addSubmenu", "renameAction", "duplicateAction",
        "deleteAction" };
    QTest::newRow("command with script and shortcut") << 0
                                                      << always
            + QStringList { "recordShortcutAction", "showSameShortcutAction", "openScriptAction",
                  "showInFileManagerAction" };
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
    QCOMPARE(names.size(), 9);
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
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(same).center());
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(shownCommands(), (QStringList { "Scripted", "Twin" }));
    QLabel *holders = window()->commandFilter()->holdersLabel();
    QVERIFY(holders->isVisible());
    QVERIFY2(
        holders->text().contains("Tavi's menu item “File ▸ Save”"), qPrintable(holders->text()));

    // Open Script and Show in File Manager reach the command's working copy.
    menu = openContextMenu(scripted);
    QAction *open = window()->findChild<QAction *>("openScriptAction");
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(open).center());
    QTRY_COMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first(), folderOf(scripted) + QStringLiteral("/run.sh"));
    menu = openContextMenu(scripted);
    QAction *show = window()->findChild<QAction *>("showInFileManagerAction");
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(show).center());
    QTRY_COMPARE(
        m_shownInFileManager, QStringList { folderOf(scripted) + QStringLiteral("/run.sh") });

    // Add Command from the menu of a row adds as the toolbar does.
    menu = openContextMenu(twin);
    QAction *add = menu->actions().first();
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(add).center());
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
    QVERIFY(filter->recordKeysButton()->isChecked());

    QTest::keyClick(
        filter->field(), Qt::Key_7, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    QCOMPARE(shownCommands(), QStringList { "Other" });
    QVERIFY2(!filter->holdersLabel()->isVisible(), qPrintable(filter->holdersLabel()->text()));

    auto *clearButton = filter->field()->findChild<QToolButton *>();
    QVERIFY(clearButton);
    QTRY_VERIFY(clearButton->isVisible());
    QTest::mouseClick(clearButton, Qt::LeftButton);
    QTRY_COMPARE(filter->field()->text(), QString());
    QCOMPARE(shownCommands(), (QStringList { "Saving", "Other", "Plain" }));
}

int runShortcutAidsWindowTests(int argc, char **argv)
{
    TestShortcutAidsWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shortcutaids.moc"

/*
 * Tests the command tree model without a window, on records built in each test. Drags are made by
 * asking the model for mime data and handing that to a drop call, so the data has to outlive the
 * drop. Most tests then compare the names left in the lists, and signal spies count how often the
 * model reports an edit or asks for a shortcut check. Tests that copy commands also use folders on
 * disk, which is why the working folder is emptied around every test.
 */
#include "CommandTreeModel.h"
#include "EditorTestSupport.h"
#include "EditorTests.h"
#include "TaviScriptPlugInKeys.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <memory>

using namespace EditorTestSupport;

namespace {

// The drag a view would start with these rows selected.
std::unique_ptr<QMimeData> dragOf(CommandTreeModel &model, const QList<PlistDictionaryRef> &rows)
{
    // The indexes keep the order of the given rows, which lets a test start a drag in an order
    // other than the tree's.
    QModelIndexList indexes;
    for (const PlistDictionaryRef &record : rows)
        indexes.append(model.indexOfRecord(record));
    // The caller owns the returned data. The call also makes the model note what is being dragged,
    // which draggingItems gives back until the drop.
    return std::unique_ptr<QMimeData>(model.mimeData(indexes));
}

QStringList namesAt(CommandTreeModel &model, const PlistDictionaryRef &parent = {})
{
    // A null parent stands for the top level.
    return names(parent ? childrenOf(parent) : model.commands());
}

} // namespace

// The tree model on a bare commands list: structure, parent lookup, in-place edits and the
// drag and drop rules, within one tree and between two.
class TestCommandTreeModel : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init and cleanup around each test function, and again for each data row. A slot
    // ending in _data supplies the rows for the function of the same name.
    void init();
    void cleanup();
    void structureAndParentLookup();
    void moveAtTopLevel_data();
    void moveAtTopLevel();
    void dropValidation_data();
    void dropValidation();
    void moveIntoSubmenuKeepsSelection();
    void copyDropDuplicatesFoldersAndNamesBeforeTheDrop();
    void dropBetweenTrees_data();
    void dropBetweenTrees();
    void draggedSubmenuCarriesItsSelectedChild();
    void inPlaceEdits_data();
    void inPlaceEdits();
    void shortcutCellShowsDisplayFormAndBadge();
    void commandCellIconIsTheStyles_data();
    void commandCellIconIsTheStyles();
    void reloadKeepsRowsWhenTheShapeHolds();
    void removeManyAtOnce_data();
    void removeManyAtOnce();
};

// The tree A, Tools (B, Deeper (E, F), G), C, D and the records given to remove, in that
// order; what is left in each list afterwards.
void TestCommandTreeModel::removeManyAtOnce_data()
{
    // The last three columns are read from the records' own lists, so they also describe submenus
    // that have left the tree.
    QTest::addColumn<QStringList>("remove");
    QTest::addColumn<QStringList>("removed"); // what the call gives back
    QTest::addColumn<QStringList>("top");
    QTest::addColumn<QStringList>("inTools");
    QTest::addColumn<QStringList>("inDeeper");
    const QStringList all { "A", "Tools", "B", "Deeper", "E", "F", "G", "C", "D" };
    // Only the top-level records come back, because the others leave inside Tools. Its list and
    // Deeper's stay full, although their members were asked for by name too.
    QTest::newRow("everything, as select all gives it")
        << all << QStringList { "A", "Tools", "C", "D" } << QStringList {}
        << QStringList { "B", "Deeper", "G" } << QStringList { "E", "F" };
    // A submenu goes whole, its children in it.
    QTest::newRow("children before their submenu")
        << QStringList { "E", "B", "Tools" } << QStringList { "Tools" }
        << QStringList { "A", "C", "D" } << QStringList { "B", "Deeper", "G" }
        << QStringList { "E", "F" };
    // The result follows the order of the request, not of the tree, which would be A, B, E, G, C.
    // The top level loses A and C, Tools loses B and G, and Deeper loses E.
    QTest::newRow("every other row")
        << QStringList { "A", "C", "B", "G", "E" } << QStringList { "A", "C", "B", "G", "E" }
        << QStringList { "Tools", "D" } << QStringList { "Deeper" } << QStringList { "F" };
    // C and D are rows 2 and 3 of the top level, asked for downwards; F and E are rows 1 and 0 of
    // Deeper, asked for upwards. Neither order may upset the row numbers.
    QTest::newRow("neighbours in several lists")
        << QStringList { "C", "D", "F", "E" } << QStringList { "C", "D", "F", "E" }
        << QStringList { "A", "Tools" } << QStringList { "B", "Deeper", "G" } << QStringList {};
    // The second mention is dropped, so the record is given back once.
    QTest::newRow("one twice") << QStringList { "G", "G" } << QStringList { "G" }
                               << QStringList { "A", "Tools", "C", "D" }
                               << QStringList { "B", "Deeper" } << QStringList { "E", "F" };
}

void TestCommandTreeModel::removeManyAtOnce()
{
    QFETCH(QStringList, remove);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, top);
    QFETCH(QStringList, inTools);
    QFETCH(QStringList, inDeeper);
    // The map holds on to the records, so their lists can still be read after the model has let
    // them go.
    QHash<QString, PlistDictionaryRef> byName;
    for (const char *name : { "A", "B", "E", "F", "G", "C", "D" })
        byName.insert(name, command(name));
    // Deeper has to exist before Tools, which takes it as a child.
    byName.insert("Deeper", submenu("Deeper", { byName["E"], byName["F"] }));
    byName.insert("Tools", submenu("Tools", { byName["B"], byName["Deeper"], byName["G"] }));
    CommandTreeModel model(list({ byName["A"], byName["Tools"], byName["C"], byName["D"] }));
    // The tester listens to the model's signals and reports any breach of the item model contract
    // as a test failure, so wrongly announced row changes show up without checks of their own.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Rows that stay keep their indexes across the removal.
    QList<QPersistentModelIndex> staying;
    // This also picks up children that were not asked for but leave with their submenu. For E, B
    // and Tools it tracks A, C, D, Deeper, F and G, and the last three turn invalid.
    for (const QString &name : std::as_const(byName).keys()) {
        if (!remove.contains(name))
            staying.append(model.indexOfRecord(byName[name]));
    }
    // This record is in no tree. It goes first in the request, and must be passed over without
    // stopping the rest or showing up in the result.
    const PlistDictionaryRef stranger = command("Stranger");

    QList<PlistDictionaryRef> records { stranger };
    for (const QString &name : std::as_const(remove))
        records.append(byName[name]);
    QStringList gone;
    for (const PlistDictionaryRef &record : model.removeRecords(records))
        gone.append(record->string(TaviScriptPlugInKeyName));
    QCOMPARE(gone, removed);
    QCOMPARE(namesAt(model), top);
    QCOMPARE(names(childrenOf(byName["Tools"])), inTools);
    QCOMPARE(names(childrenOf(byName["Deeper"])), inDeeper);
    for (const QPersistentModelIndex &index : std::as_const(staying)) {
        if (!index.isValid())
            continue; // inside a submenu that went
        const PlistDictionaryRef record = model.recordAt(index);
        QVERIFY(record);
        // The surviving index must lead to a record whose freshly looked up position is the same,
        // so a persistent index left on an old row is caught.
        QCOMPARE(model.indexOfRecord(record), QModelIndex(index));
    }
    // Covers the records given back; children that left inside a submenu are not looked up here.
    for (const QString &name : std::as_const(removed))
        QVERIFY(!model.containsRecord(byName[name]));
}

void TestCommandTreeModel::init()
{
    // Clears what an interrupted earlier run may have left, since one test counts the folders.
    emptyWorkingFolder();
}

void TestCommandTreeModel::cleanup()
{
    emptyWorkingFolder();
}

void TestCommandTreeModel::structureAndParentLookup()
{
    const PlistDictionaryRef a = command("A"), b = command("B"), e = command("E"), c = command("C");
    const PlistDictionaryRef deeper = submenu("Deeper", { e });
    const PlistDictionaryRef tools = submenu("Tools", { b, deeper });
    CommandTreeModel model(list({ a, tools, c }));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.rowCount(model.indexOfRecord(tools)), 2);
    QCOMPARE(model.rowCount(model.indexOfRecord(deeper)), 1);
    // A command has no rows below it, and its lookup still gives a valid index, so this count is
    // not the root's 3.
    QCOMPARE(model.rowCount(model.indexOfRecord(a)), 0);
    QCOMPARE(model.VL_parentForItem(a), PlistDictionaryRef());
    QCOMPARE(model.VL_parentForItem(b), tools);
    QCOMPARE(model.VL_parentForItem(e), deeper);
    // E lies in Deeper, which lies in Tools: two submenus above it make level 2. A record outside
    // the tree has level -1.
    QCOMPARE(model.levelOfRecord(e), 2);
    // Identity, not equality: an equal record elsewhere is not in the tree.
    const PlistDictionaryRef lookalike = b->shallowCopy();
    QCOMPARE(model.VL_parentForItem(lookalike), PlistDictionaryRef());
    QCOMPARE(model.levelOfRecord(lookalike), -1);
    // Goes down by row number and back up by parent, so both directions must agree with the lookup
    // by record.
    QCOMPARE(model.recordAt(model.index(0, 0, model.indexOfRecord(deeper))), e);
    QCOMPARE(model.parent(model.indexOfRecord(e)), model.indexOfRecord(deeper));
    QCOMPARE(model.data(model.indexOfRecord(tools)).toString(), QStringLiteral("Tools"));
}

void TestCommandTreeModel::moveAtTopLevel_data()
{
    // The row is the gap to drop into, counted while the dragged records are still in the list.
    QTest::addColumn<QStringList>("dragged");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("just above itself")
        << QStringList { "A" } << 0 << QStringList { "A", "B", "C", "D" };
    // Gap 2 lies between B and C. Taking A out moves that gap up to 1, which gives B, A, C, D.
    QTest::newRow("just below the second")
        << QStringList { "A" } << 2 << QStringList { "B", "A", "C", "D" };
    // Qt passes row -1 when the drop is on the parent itself and not between two rows.
    QTest::newRow("onto the root appends")
        << QStringList { "A" } << -1 << QStringList { "B", "C", "D", "A" };
    QTest::newRow("past the end appends")
        << QStringList { "B" } << 9 << QStringList { "A", "C", "D", "B" };
    // Both dragged rows lie above gap 4, so it shrinks to 2 in the remaining B, D, and the block
    // lands behind them.
    QTest::newRow("two as one block at the end")
        << QStringList { "A", "C" } << 4 << QStringList { "B", "D", "A", "C" };
    // The block comes out in tree order although D is named first. Only A lies above gap 1, so the
    // block goes in at 0, ahead of B and C.
    QTest::newRow("two as one block at the start")
        << QStringList { "D", "A" } << 1 << QStringList { "A", "D", "B", "C" };
}

void TestCommandTreeModel::moveAtTopLevel()
{
    QFETCH(QStringList, dragged);
    QFETCH(int, row);
    QFETCH(QStringList, expected);
    QMap<QString, PlistDictionaryRef> records;
    for (const char *name : { "A", "B", "C", "D" })
        records.insert(name, command(name));
    // QMap hands out its values sorted by key, which is what puts the rows in the order A, B, C,
    // D.
    CommandTreeModel model(list(records.values()));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<PlistDictionaryRef> rows;
    for (const QString &name : dragged)
        rows.append(records.value(name));

    const auto data = dragOf(model, rows);
    QVERIFY(model.canDropMimeData(data.get(), Qt::MoveAction, row, 0, {}));
    QVERIFY(model.dropMimeData(data.get(), Qt::MoveAction, row, 0, {}));
    QCOMPARE(namesAt(model), expected);
    // The very records moved; nothing was copied.
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(at(model.commands(), i), records.value(expected.at(i)));
    // A finished drop must end the drag, or the model would still hold these records as dragged.
    QVERIFY(model.draggingItems().isEmpty());
}

void TestCommandTreeModel::dropValidation_data()
{
    QTest::addColumn<QString>("parent"); // "root", "command" or "submenu"
    QTest::addColumn<bool>("withSubmenu"); // a submenu among the dragged rows
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("commands to the top level") << "root" << false << int(Qt::MoveAction) << true;
    QTest::newRow("a submenu to the top level") << "root" << true << int(Qt::MoveAction) << true;
    QTest::newRow("commands into a submenu") << "submenu" << false << int(Qt::MoveAction) << true;
    QTest::newRow("copies into a submenu") << "submenu" << false << int(Qt::CopyAction) << true;
    // Nested submenus can be shown, as other tests here build them; it is the drop that refuses to
    // nest.
    QTest::newRow("a submenu into a submenu") << "submenu" << true << int(Qt::MoveAction) << false;
    QTest::newRow("onto a command") << "command" << false << int(Qt::MoveAction) << false;
    // The top level takes a move of these same rows, so the action alone is the reason for the
    // refusal.
    QTest::newRow("a link drop") << "root" << false << int(Qt::LinkAction) << false;
}

void TestCommandTreeModel::dropValidation()
{
    QFETCH(QString, parent);
    QFETCH(bool, withSubmenu);
    QFETCH(int, action);
    QFETCH(bool, allowed);
    const PlistDictionaryRef a = command("A"), b = command("B"), target = command("Target");
    // Each has its folder, as in an open document: a copy takes it along.
    QVERIFY(makeCommandFolder(a));
    // The folders are made before the drag because the copy row of the table duplicates both
    // commands.
    QVERIFY(makeCommandFolder(b));
    const PlistDictionaryRef inner = submenu("Inner", {});
    const PlistDictionaryRef tools = submenu("Tools", {});
    CommandTreeModel model(list({ a, b, target, inner, tools }));
    QList<PlistDictionaryRef> rows { a, b };
    if (withSubmenu)
        rows.append(inner);
    const auto data = dragOf(model, rows);
    // The model works this out when the mime data is made, before any target is known.
    QCOMPARE(model.draggingItemsContainSubmenu(), withSubmenu);
    // Neither Target nor Tools is among the dragged rows, so a refusal cannot come from dropping a
    // record onto itself.
    const QModelIndex onto = parent == QLatin1String("command") ? model.indexOfRecord(target)
        : parent == QLatin1String("submenu")                    ? model.indexOfRecord(tools)
                                                                : QModelIndex();
    QCOMPARE(model.canDropMimeData(data.get(), Qt::DropAction(action), 0, 0, onto), allowed);
    const QStringList before = namesAt(model);
    // The drop is called even when the check said no, since it has to refuse by itself and report
    // that.
    QCOMPARE(model.dropMimeData(data.get(), Qt::DropAction(action), 0, 0, onto), allowed);
    if (!allowed)
        QCOMPARE(namesAt(model), before);
}

void TestCommandTreeModel::moveIntoSubmenuKeepsSelection()
{
    const PlistDictionaryRef a = command("A"), b = command("B"), c = command("C");
    const PlistDictionaryRef tools = submenu("Tools", { b });
    CommandTreeModel model(list({ a, tools, c }));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QItemSelectionModel selection(&model);
    // Only C is selected, while A and C are both dragged, so the selection can be told apart from
    // the dragged rows.
    selection.select(
        model.indexOfRecord(c), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Spies count from here on, so nothing from building the model or the selection is included.
    QSignalSpy edited(&model, &CommandTreeModel::commandsEdited);
    QSignalSpy recheck(&model, &CommandTreeModel::shortcutsChanged);

    const auto data = dragOf(model, { a, c });
    // With a submenu as parent, row -1 appends to its children. A lies above Tools and C below it,
    // so Tools itself moves from row 1 to row 0 on the way.
    QVERIFY(model.dropMimeData(data.get(), Qt::MoveAction, -1, 0, model.indexOfRecord(tools)));
    QCOMPARE(namesAt(model), QStringList({ "Tools" }));
    QCOMPARE(namesAt(model, tools), QStringList({ "B", "A", "C" }));
    QCOMPARE(model.VL_parentForItem(c), tools);
    // The selection follows C into the submenu and does not spread to A, which moved with it.
    QCOMPARE(selection.selectedRows().size(), 1);
    QCOMPARE(model.recordAt(selection.selectedRows().constFirst()), c);
    // Two records moved in one drop make one edit and one shortcut check, not one for each record.
    QCOMPARE(edited.count(), 1);
    QCOMPARE(recheck.count(), 1);
}

void TestCommandTreeModel::copyDropDuplicatesFoldersAndNamesBeforeTheDrop()
{
    const PlistDictionaryRef first = command("Report", {}, "@r");
    const PlistDictionaryRef second = command("Report");
    // This takes the plain copy name inside the submenu, so the new copies have to go on to the
    // number 2.
    const PlistDictionaryRef existing = command("Report copy");
    const PlistDictionaryRef tools = submenu("Tools", { existing });
    QVERIFY(makeCommandFolder(first, "run.sh", "echo first\n"));
    QVERIFY(makeCommandFolder(second, "run.sh", "echo second\n"));
    CommandTreeModel model(list({ first, second, tools }));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    const auto data = dragOf(model, { first, second });
    // Row 0 puts the copies above the existing child.
    QVERIFY(model.dropMimeData(data.get(), Qt::CopyAction, 0, 0, model.indexOfRecord(tools)));
    QCOMPARE(namesAt(model), QStringList({ "Report", "Report", "Tools" }));
    // Both names against the submenu as it was: the same name twice.
    QCOMPARE(
        namesAt(model, tools), QStringList({ "Report copy 2", "Report copy 2", "Report copy" }));
    const PlistDictionaryRef copy = at(childrenOf(tools), 0);
    QVERIFY(copy != first);
    // The folder path is built from the UUID, so a copy that kept the old one would share its
    // script with the original.
    QVERIFY(copy->string(TaviScriptPlugInKeyUUID) != first->string(TaviScriptPlugInKeyUUID));
    QCOMPARE(copy->string(TaviScriptPlugInKeyKeyEquivalent), QStringLiteral("@r"));
    // The first copy must hold the first command's text, which shows that the two copies did not
    // swap folders.
    QFile script(folderOf(copy) + QStringLiteral("/run.sh"));
    QVERIFY(script.open(QIODevice::ReadOnly));
    QCOMPARE(script.readAll(), QByteArray("echo first\n"));
    // Two originals and two copies make four; the existing child and the submenu were never given
    // a folder.
    QCOMPARE(workingFolderEntries().size(), 4);
}

void TestCommandTreeModel::dropBetweenTrees_data()
{
    QTest::addColumn<bool>("copy");
    QTest::newRow("move") << false;
    QTest::newRow("copy") << true;
}

void TestCommandTreeModel::dropBetweenTrees()
{
    QFETCH(bool, copy);
    const PlistDictionaryRef p = command("P"), q = command("Q"), r = command("R");
    // Only P gets a folder, because Q and R are not dragged.
    QVERIFY(makeCommandFolder(p, "p.sh", "p\n"));
    CommandTreeModel source(list({ p, q }));
    CommandTreeModel destination(list({ r }));
    QAbstractItemModelTester sourceTester(
        &source, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester destinationTester(
        &destination, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy sourceEdited(&source, &CommandTreeModel::commandsEdited);
    QSignalSpy sourceRecheck(&source, &CommandTreeModel::shortcutsChanged);
    QSignalSpy movedOut(&source, &CommandTreeModel::recordsMovedOut);
    QSignalSpy destinationEdited(&destination, &CommandTreeModel::commandsEdited);
    QSignalSpy destinationRecheck(&destination, &CommandTreeModel::shortcutsChanged);

    const auto data = dragOf(source, { p });
    const Qt::DropAction action = copy ? Qt::CopyAction : Qt::MoveAction;
    QVERIFY(destination.canDropMimeData(data.get(), action, 0, 0, {}));
    // Only the destination is called, so it has to reach the source for the dragged record, and
    // for a move also take the row out there.
    QVERIFY(destination.dropMimeData(data.get(), action, 0, 0, {}));

    QCOMPARE(destinationEdited.count(), 1);
    QCOMPARE(destinationRecheck.count(), 1);
    // The source began the drag and must forget it, even though the drop ended in another model.
    QVERIFY(source.draggingItems().isEmpty());
    const PlistDictionaryRef arrived = at(destination.commands(), 0);
    if (copy) {
        QCOMPARE(namesAt(source), QStringList({ "P", "Q" }));
        // The copy is renamed although the destination holds no P of its own.
        QCOMPARE(namesAt(destination), QStringList({ "P copy", "R" }));
        QVERIFY(arrived->string(TaviScriptPlugInKeyUUID) != p->string(TaviScriptPlugInKeyUUID));
        QVERIFY(QFile::exists(folderOf(arrived) + QStringLiteral("/p.sh")));
        // A copy leaves the source as it was, so it reports no edit there.
        QCOMPARE(sourceEdited.count(), 0);
        QCOMPARE(movedOut.count(), 0);
    } else {
        QCOMPARE(namesAt(source), QStringList({ "Q" }));
        QCOMPARE(namesAt(destination), QStringList({ "P", "R" }));
        // The moved record keeps its UUID, so its folder stays where it is and needs no copying.
        QCOMPARE(arrived, p);
        QVERIFY(QFile::exists(folderOf(p) + QStringLiteral("/p.sh")));
        QCOMPARE(sourceEdited.count(), 1);
        // Losing a command can end a shortcut clash among those that stay, so the source is
        // checked again too.
        QCOMPARE(sourceRecheck.count(), 1);
        QCOMPARE(movedOut.count(), 1);
    }
}

void TestCommandTreeModel::draggedSubmenuCarriesItsSelectedChild()
{
    const PlistDictionaryRef a = command("A"), b = command("B");
    const PlistDictionaryRef tools = submenu("Tools", { b });
    CommandTreeModel model(list({ tools, a }));
    // The child is named ahead of its submenu, so the model cannot depend on meeting the submenu
    // first.
    const auto data = dragOf(model, { b, tools });
    // B is already inside Tools. Were it kept as a dragged row of its own, the move would pull it
    // out and set it down beside Tools.
    QCOMPARE(model.draggingItems(), QList<PlistDictionaryRef> { tools });
    QVERIFY(model.dropMimeData(data.get(), Qt::MoveAction, -1, 0, {}));
    QCOMPARE(namesAt(model), QStringList({ "A", "Tools" }));
    QCOMPARE(namesAt(model, tools), QStringList({ "B" }));
}

void TestCommandTreeModel::inPlaceEdits_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored"); // invalid: the key is gone
    QTest::addColumn<int>("edits");
    QTest::addColumn<int>("rechecks");

    // QtTest wants the streamed type to match the column, so the keys are held as QString.
    const QString name = TaviScriptPlugInKeyName;
    const QString shortcut = TaviScriptPlugInKeyKeyEquivalent;
    // Spaces are kept as typed, and a rename asks for no shortcut check.
    QTest::newRow("rename as typed") << 0 << int(Qt::EditRole) << QVariant("  Two  spaces ") << name
                                     << QVariant("  Two  spaces ") << 1 << 0;
    QTest::newRow("rename to nothing")
        << 0 << int(Qt::EditRole) << QVariant("") << name << QVariant("") << 1 << 0;
    // Setting the value already stored succeeds but reports no edit.
    QTest::newRow("rename to the same name")
        << 0 << int(Qt::EditRole) << QVariant("Upper") << name << QVariant("Upper") << 0 << 0;
    // Typed glyphs are stored in the encoded form with a small letter: ⌘S becomes @s.
    QTest::newRow("shortcut") << 1 << int(Qt::EditRole) << QVariant("⌘S") << shortcut
                              << QVariant("@s") << 1 << 1;
    QTest::newRow("shifted shortcut")
        << 1 << int(Qt::EditRole) << QVariant("⇧⌘S") << shortcut << QVariant("$@s") << 1 << 1;
    // The comparison is made on the encoded form: ⌃⌘U turns into ^@u, which the record already
    // holds, so nothing is reported.
    QTest::newRow("the same shortcut")
        << 1 << int(Qt::EditRole) << QVariant("⌃⌘U") << shortcut << QVariant("^@u") << 0 << 0;
    // An empty string stays in the record under its key, while an invalid value, as in the next
    // row, takes the key out.
    QTest::newRow("cleared in the capture field")
        << 1 << int(Qt::EditRole) << QVariant("") << shortcut << QVariant("") << 1 << 1;
    // Clearing changes the answers as much as setting does.
    QTest::newRow("removed") << 1 << int(Qt::EditRole) << QVariant() << shortcut << QVariant() << 1
                             << 1;
    // A capture field hands over the encoded form itself.
    const int encoded = CommandTreeModel::KeyEquivalentRole;
    // Under this role the text goes in exactly as given, without being read as glyphs.
    QTest::newRow("captured") << 1 << encoded << QVariant("~@@") << shortcut << QVariant("~@@") << 1
                              << 1;
    QTest::newRow("captured, the same")
        << 1 << encoded << QVariant("^@u") << shortcut << QVariant("^@u") << 0 << 0;
    // The name column turns this role down, so the call returns false and the name stays Upper.
    QTest::newRow("names take no encoded form")
        << 0 << encoded << QVariant("x") << name << QVariant("Upper") << 0 << 0;
}

void TestCommandTreeModel::inPlaceEdits()
{
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(QVariant, value);
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(int, edits);
    QFETCH(int, rechecks);
    const PlistDictionaryRef upper = command("Upper", {}, "^@u");
    const PlistDictionaryRef tools = submenu("Tools", {});
    CommandTreeModel model(list({ upper, tools }));
    QSignalSpy edited(&model, &CommandTreeModel::commandsEdited);
    QSignalSpy recheck(&model, &CommandTreeModel::shortcutsChanged);

    // True means that the cell takes this kind of edit, not that something changed. Only the name
    // column with the encoded role gives false.
    QCOMPARE(model.setData(model.indexOfRecord(upper, column), value, role),
        column == 1 || role == Qt::EditRole);
    if (stored.isValid())
        QCOMPARE(upper->string(key), stored.toString());
    else
        QVERIFY(!upper->contains(key));
    QCOMPARE(edited.count(), edits);
    QCOMPARE(recheck.count(), rechecks);
    // A submenu has no shortcut to edit.
    QVERIFY(!(model.flags(model.indexOfRecord(tools, 1)) & Qt::ItemIsEditable));
    // Setting the data directly must fail too, since a caller can pass by the flags.
    QVERIFY(!model.setData(model.indexOfRecord(tools, 1), QStringLiteral("⌘T")));
    QVERIFY(!tools->contains(TaviScriptPlugInKeyKeyEquivalent));
}

void TestCommandTreeModel::shortcutCellShowsDisplayFormAndBadge()
{
    const PlistDictionaryRef plain = command("Plain", {}, "^@u");
    const PlistDictionaryRef clash = command("Clash", {}, "@s");
    // The model only reads this flag here; the two shortcuts do not really clash.
    clash->set(TaviScriptPlugInKeyKeyEquivalentConflict, true);
    plain->set(TaviScriptPlugInKeyKeyEquivalentConflict, false);
    CommandTreeModel model(list({ plain, clash }));
    // The describer supplies the tooltip text. It would answer for Plain as well, so the empty
    // tooltip below shows that it counts only for a record in conflict.
    model.setConflictDescriber([](const PlistDictionaryRef &record) {
        return QStringLiteral("held for ") + record->string(TaviScriptPlugInKeyName);
    });
    const QModelIndex plainCell = model.indexOfRecord(plain, CommandTreeModel::ShortcutColumn);
    const QModelIndex clashCell = model.indexOfRecord(clash, CommandTreeModel::ShortcutColumn);
    // The glyphs rely on main having chosen the symbol notation before the tests run.
    QCOMPARE(plainCell.data().toString(), QStringLiteral("⌃⌘U"));
    QCOMPARE(clashCell.data().toString(), QStringLiteral("⌘S"));
    QVERIFY(!plainCell.data(CommandTreeModel::AccessoryImageRole).isValid());
    QVERIFY(plainCell.data(Qt::ToolTipRole).toString().isEmpty());
    const QIcon badge = clashCell.data(CommandTreeModel::AccessoryImageRole).value<QIcon>();
    QVERIFY(!badge.isNull());
    // An icon never reports more than the size asked for, so this checks that the badge really
    // fills 16 by 16.
    QCOMPARE(badge.actualSize(QSize(16, 16)), QSize(16, 16));
    QCOMPARE(clashCell.data(Qt::ToolTipRole).toString(), QStringLiteral("held for Clash"));
}

void TestCommandTreeModel::commandCellIconIsTheStyles_data()
{
    QTest::addColumn<bool>("isSubmenu");
    QTest::addColumn<int>("state");
    QTest::addColumn<qreal>("ratio");
    // The state column is the icon state a view asks for, with On meaning an open submenu.
    QTest::newRow("submenu, closed") << true << int(QIcon::Off) << 1.0;
    QTest::newRow("submenu, open") << true << int(QIcon::On) << 1.0;
    QTest::newRow("submenu, open, doubled pixels") << true << int(QIcon::On) << 2.0;
    QTest::newRow("command") << false << int(QIcon::Off) << 1.0;
    QTest::newRow("command, doubled pixels") << false << int(QIcon::Off) << 2.0;
}

// The tree keeps only the size it draws of the style's icons, and draws what the style's
// would: an open submenu's folder open.
void TestCommandTreeModel::commandCellIconIsTheStyles()
{
    QFETCH(bool, isSubmenu);
    QFETCH(int, state);
    QFETCH(qreal, ratio);
    const PlistDictionaryRef record
        = isSubmenu ? submenu("Tools", { command("Inner") }) : command("Plain");
    CommandTreeModel model(list({ record }));
    const QIcon shown = model.indexOfRecord(record).data(Qt::DecorationRole).value<QIcon>();
    const QIcon style
        = QApplication::style()->standardIcon(isSubmenu ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    // The icons are separate objects, so they are compared by the pixels they draw. A ratio of 2
    // asks for 16 by 16 points in up to 32 by 32 pixels.
    const auto drawn = [&](const QIcon &icon) {
        return icon.pixmap(QSize(16, 16), ratio, QIcon::Normal, QIcon::State(state)).toImage();
    };
    // Two null images would compare equal, so an icon that draws nothing has to be caught first.
    QVERIFY(!drawn(shown).isNull());
    QCOMPARE(drawn(shown), drawn(style));
}

void TestCommandTreeModel::reloadKeepsRowsWhenTheShapeHolds()
{
    const PlistDictionaryRef a = command("A"), b = command("B");
    // The test keeps its own reference to the list that the model shows, so it can change it
    // without the model being told.
    const PlistArrayRef commands = list({ a, b });
    CommandTreeModel model(commands);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // A persistent index turns invalid on a reset, so it shows whether the rows were kept.
    const QPersistentModelIndex kept(model.indexOfRecord(b));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    b->set(TaviScriptPlugInKeyKeyEquivalentConflict, true);
    model.reload();
    // A changed flag leaves the same records in the same rows, so the reload reports changed data
    // and spares the selection and open submenus a reset.
    QCOMPARE(resets.count(), 0);
    QVERIFY(changes.count() > 0);
    QVERIFY(kept.isValid());

    // A read refills the same list behind the model's back.
    commands->clear();
    commands->append(command("C"));
    model.reload();
    // Two rows have become one with a new record, so the old rows cannot be kept. The count covers
    // both reloads, and only the second one resets.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(namesAt(model), QStringList({ "C" }));
}

int runCommandTreeModelTests(int argc, char **argv)
{
    // The result of the run goes back to main, which adds it to the failures of the other test
    // classes.
    TestCommandTreeModel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_commandtree.moc"

/*
 * Drives undo and redo in the plug-in editor through its widgets, keys and menu actions, and
 * judges a step by the command tree, the files in the working folder and the Trash, and the
 * document's edited mark. A test opens documents with openWith, makes an edit, steps back and
 * forth with undoIn or the Edit menu's actions, and compares states. The move tests open two
 * windows whose histories are linked, so there the order in which the windows are stepped decides
 * the outcome. One controller and one set of menus, built in initTestCase, serve the whole run.
 * init empties the working folder and the Trash, and cleanup requires that closing the documents
 * leaves nothing behind.
 */
#include "ApplicationMenus.h"
#include "ChooseScriptNameSheet.h"
#include "CommandInspector.h"
#include "CommandTreeController.h"
#include "CommandTreeModel.h"
#include "DocumentController.h"
#include "EditorTestSupport.h"
#include "EditorTests.h"
#include "FileSystem.h"
#include "PlugInDocument.h"
#include "PlugInDocumentModel.h"
#include "PlugInDocumentToolbar.h"
#include "PlugInDocumentWindow.h"
#include "PlugInWindows.h"
#include "ResultCheck.h"
#include "SupportFilesController.h"
#include "SupportFilesModel.h"
#include "TWBCommandTree.h"
#include "TWBTemplateBundle.h"
#include "TaviScriptPlugInKeys.h"
#include "VLBaseOutlineView.h"
#include "VLDoubleClickTextField.h"
#include "VLKeyEquivalentFieldEditor.h"
#include "VelmoCore.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <QUrl>

#include <functional>
#include <memory>

using namespace EditorTestSupport;

namespace {

// The records as text, in tree order, every key but the conflict flag (the check owns it)
// and a fallback input of "none" (the inspector stores it when it shows the command; it
// means what no fallback means).
QString dumpTree(const PlistArrayRef &list)
{
    // Two dumps are equal only when the records stand in the same order with the same keys and
    // values, so a command that comes back at another position counts as a difference.
    QString text;
    for (const PlistValue &value : *list) {
        const PlistDictionaryRef record = value.toDictionary();
        text += QLatin1Char('{');
        for (auto it = record->entries().constBegin(); it != record->entries().constEnd(); ++it) {
            // Only a fallback of exactly "none" is left out. Another fallback value stays in the
            // text, which is how the "fallback input" row of stepUndoneAndRedone can see its edit.
            if (it.key() == TaviScriptPlugInKeyKeyEquivalentConflict
                || (it.key() == TaviScriptPlugInKeyFallbackInput
                    && it.value() == PlistValue(TaviScriptPlugInInputTypeNone)))
                continue;
            text += it.key() + QLatin1Char('=');
            // An array value is taken to be a list of child records, so a submenu's commands end
            // up nested inside the submenu's own braces. An array of anything else would not fit
            // here.
            text += it.value().isArray() ? dumpTree(it.value().toArray()) : it.value().toString();
            text += QLatin1Char(';');
        }
        text += QLatin1Char('}');
    }
    return text;
}

// Every file of the working folder with a digest of its bytes; the holding place counts
// as not there, and what the removal thread was given as gone.
QStringList workingFiles()
{
    // Removal runs on a thread of its own. Without this wait a listing could catch a folder half
    // gone, and two snapshots of the same state could differ.
    FileSystem::waitForRemovals();
    // A throwaway command serves to find the working folder, which is the parent of that command's
    // folder. An entry named "x" is skipped below, so the probe cannot show up in the list.
    const QString root = folderOf(command("x", "x"));
    const QString working = QFileInfo(root).absolutePath();
    QStringList files;
    QDirIterator it(working, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The extra 1 drops the slash: with a working folder of "/tmp/w", six characters,
        // "/tmp/w/ab/run.sh" becomes "ab/run.sh". The prefix checks below depend on the path being
        // relative.
        const QString relative = path.mid(working.size() + 1);
        if (relative.startsWith(QLatin1String(".undo-held")) || relative.endsWith(".lock")
            || relative == QLatin1String("x"))
            continue;
        QFile file(path);
        QByteArray digest;
        // Folders, and files that cannot be opened, keep an empty digest but are still listed by
        // name, so an empty folder that appears or vanishes is noticed too.
        if (it.fileInfo().isFile() && file.open(QIODevice::ReadOnly))
            digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
        files.append(relative + QLatin1Char(' ') + QString::fromLatin1(digest));
    }
    // QDirIterator promises no order, so the list is sorted to make two listings comparable.
    files.sort();
    return files;
}

// What lies in the user's Trash.
QStringList trashFiles()
{
    // The desktop Trash keeps the trashed items themselves in "files" below the data folder. Only
    // names are listed, not contents, and a Trash that does not exist yet gives an empty list.
    QStringList names = QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files"))
                            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

// The state of a document as seen from outside at one moment. An undo is right when the snapshot
// after it equals the one taken before the edit, and a redo when it equals the one taken after the
// edit.
struct Snapshot
{
    QString tree;
    QStringList files;
    QStringList trash;
    // Part of the comparison, so an undo back to the saved state has to clear the mark as well as
    // restore the contents.
    bool edited = false;
    // QCOMPARE needs this operator to compare two snapshots, and the toString specialization below
    // to print them. A member added to the struct has to be added here, or differences in it go
    // unnoticed.
    bool operator==(const Snapshot &other) const
    {
        return tree == other.tree && files == other.files && trash == other.trash
            && edited == other.edited;
    }
};

// The braces fill the members by position, so this list has to keep the order of the struct's
// declaration. Because workingFiles waits for the removal thread, taking a snapshot also settles
// removals that are still pending.
Snapshot snapshot(PlugInDocument *document)
{
    return { dumpTree(document->commands()), workingFiles(), trashFiles(),
        document->isDocumentEdited() };
}

// QTest::toString allocates the returned text, as QTest expects of a toString function: it frees
// the text itself once the message is printed.
char *describe(const Snapshot &s)
{
    return QTest::toString(
        QStringLiteral("%1 | %2 | trash %3 | edited %4")
            .arg(s.tree, s.files.join(QLatin1Char(',')), s.trash.join(QLatin1Char(',')))
            .arg(s.edited));
}

} // namespace

namespace QTest {
// This has to be declared before the first QCOMPARE on snapshots, since a template may not be
// specialized after it has been used. Without it a failed comparison would not show the two
// states.
template<> char *toString(const Snapshot &s)
{
    return describe(s);
}
} // namespace QTest

// Undo and redo in the plug-in window, through Edit ▸ Undo and Redo and their keys.
class TestUndo : public QObject
{
    Q_OBJECT

private slots:
    // QTest finds these slots by name. initTestCase runs once before the tests, while init and
    // cleanup run around each test function, and around each data row where there are rows. A slot
    // ending in _data fills the table for the slot whose name it extends, so the two names have to
    // be changed together.
    void initTestCase();
    void init();
    void cleanup();

    void stepUndoneAndRedone_data();
    void stepUndoneAndRedone();
    void deletedCommandComesBackWhole();
    void undoneStepDroppedByANewEdit();
    void droppedStepsGoWhileLiveOnesKeepTheirFiles();
    void undoAfterSave();
    void trashUndoWhenTheFileIsGone();
    void trashRedoThatFails_data();
    void trashRedoThatFails();
    void undoAcrossDragBetweenWindows();
    void moveBetweenWindowsUndoneOnBothSides_data();
    void moveBetweenWindowsUndoneOnBothSides();
    void moveUndoWaitsForTheOtherWindowsLaterEdits();
    void moveRedoWaitsForTheOtherWindowsEarlierSteps();
    void moveUndoAfterTheOtherWindowClosed_data();
    void moveUndoAfterTheOtherWindowClosed();
    void conflictFlagsFollowUndo();
    void menuUndoEndsAShortcutCapture_data();
    void menuUndoEndsAShortcutCapture();
    void redoKeys();

private:
    PlugInDocument *openWith(const QList<PlistDictionaryRef> &records);
    void select(PlugInDocument *document, const QList<PlistDictionaryRef> &records);
    QAction *undoAction() const { return m_menus->action(ApplicationMenus::UndoAction); }
    QAction *redoAction() const { return m_menus->action(ApplicationMenus::RedoAction); }
    void dropOn(PlugInDocument *from, PlugInDocument *to, bool copy);
    // Ctrl+Z (or Ctrl+Shift+Z) in the document's tree, its window the active one.
    void undoIn(PlugInDocument *document, bool redo = false);
    // The alert refusing a linked move's step is up and names `window`; answered.
    void answerLinkedMoveAlert(const QString &window);
    // Two windows for a move between them: P (with a script) and Q in the source, R in the
    // destination.
    struct TwoWindows
    {
        // The tests unpack the struct by position with structured bindings, as in [p, q, r,
        // source, destination], so the order of the members matters as much as their names.
        PlistDictionaryRef p, q, r;
        // Null stands for a setup that failed. The tests check both pointers before they use them.
        PlugInDocument *source = nullptr;
        PlugInDocument *destination = nullptr;
    };
    // Leaves the source with P and Q in that order and the destination with R.
    TwoWindows openTwoWindows();
    // In `source`, `duplicated` duplicated by Ctrl+D, then `moved` dragged into
    // `destination`: an earlier step on the source's side of a move.
    void duplicateThenMove(PlugInDocument *source, const PlistDictionaryRef &duplicated,
        const PlistDictionaryRef &moved, PlugInDocument *destination);
    // "data.txt" (holding `contents`) among `run`'s support files, then moved to the Trash
    // by Delete and the confirmation. Its path.
    QString trashSupportFile(
        PlugInDocument *document, const PlistDictionaryRef &run, const QByteArray &contents);

    // Both this and the menus are children of the test object and are made once, so they outlive
    // the documents of a single test.
    DocumentController *m_controller = nullptr;
    ApplicationMenus *m_menus = nullptr;
    // The files the next file panel hands back. A test sets it right before the click that asks
    // for a panel, and the hook empties it as it answers.
    QStringList m_panelAnswer;
};

void TestUndo::initTestCase()
{
    TWBSetTemplateBundlePath(QStringLiteral(TWB_FIXTURES_DIR "/bundles/Template.taviplugin"));
    m_controller = new DocumentController(this);
    m_controller->addDocumentType(PlugInDocument::documentType());
    m_menus = new ApplicationMenus(m_controller, this);
    // The hook answers at once, so no panel appears and the test does not block. std::exchange
    // takes the answer and leaves an empty list, so a second request gets no files instead of the
    // earlier ones again.
    m_controller->setFilePanelHook([this](const FilePanelRequest &, FilePanelCompletion done) {
        done(std::exchange(m_panelAnswer, {}));
    });
    // The opener is replaced by one that opens nothing and returns a default result, so a test
    // that edits or creates a script starts no outside program.
    PlugInDocument::setFileOpener([](const QString &) { return Result<void>(); });
}

void TestUndo::init()
{
    // Leftovers would spoil the exact listings: a "data.txt" still in the Trash from an earlier
    // row would make trashFiles report more than the one name expected. XDG_DATA_HOME has to point
    // to a folder of the tests' own, because the Trash below it is deleted whole.
    emptyWorkingFolder();
    QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash")).removeRecursively();
}

void TestUndo::cleanup()
{
    // This runs after a failed test too, so its documents cannot become the active window of the
    // next one.
    TestSupport::closeAllDocuments(m_controller);
    // What the history held goes with the document.
    QCOMPARE(workingFolderEntries(), QStringList());
}

// Returns null when the document could not be opened, and the callers check for that. The window
// is asked to become active because the tests go on with keys and menu actions.
PlugInDocument *TestUndo::openWith(const QList<PlistDictionaryRef> &records)
{
    PlugInDocument *document = openPlugInWith(m_controller, records);
    if (document)
        document->documentWindow()->activateWindow();
    return document;
}

// A failed check in a helper like this returns from the helper alone. QTest records the failure,
// but the calling test runs on to its next statement.
void TestUndo::select(PlugInDocument *document, const QList<PlistDictionaryRef> &records)
{
    // In the window's own tree, as the active window: its keys are the window's shortcuts.
    document->documentWindow()->activateWindow();
    // The window system activates a window in its own time, so this polls until it has happened.
    // Keys sent earlier could miss the window's shortcuts.
    QTRY_COMPARE(QApplication::activeWindow(), document->documentWindow());
    clickRows(document, records);
}

// Both arguments may name the same document, which makes the drop a move or copy within one tree.
// With copy false the rows are moved.
void TestUndo::dropOn(PlugInDocument *from, PlugInDocument *to, bool copy)
{
    QVERIFY(dropSelectedRows(from, to, copy));
}

void TestUndo::undoIn(PlugInDocument *document, bool redo)
{
    PlugInDocumentWindow *window = document->documentWindow();
    window->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), window);
    VLBaseOutlineView *view = window->commandOutlineView();
    // The focus goes to the tree first, because a text field that has the focus handles Ctrl+Z
    // itself as undo of its own typing.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Z,
        redo ? Qt::ControlModifier | Qt::ShiftModifier
             : Qt::KeyboardModifiers(Qt::ControlModifier));
}

TestUndo::TwoWindows TestUndo::openTwoWindows()
{
    // The braces fill the three commands and leave the two document pointers null until they are
    // opened below.
    TwoWindows two { command("P"), command("Q"), command("R") };
    two.source = openWith({ two.p, two.q });
    two.destination = openWith({ two.r });
    // A script folder that could not be made is reported by clearing the source, so the one check
    // the callers make on both pointers covers this failure too.
    if (!makeCommandFolder(two.p, "p.sh", "p\n"))
        two.source = nullptr;
    return two;
}

// The order fixes the source's history: Duplicate below, Move on top. With Q duplicated and P
// moved, the source goes from P, Q to P, Q, Q copy and then to Q, Q copy, while the destination
// records the Move alone.
void TestUndo::duplicateThenMove(PlugInDocument *source, const PlistDictionaryRef &duplicated,
    const PlistDictionaryRef &moved, PlugInDocument *destination)
{
    select(source, { duplicated });
    QTest::keyClick(source->documentWindow()->commandOutlineView(), Qt::Key_D, Qt::ControlModifier);
    select(source, { moved });
    dropOn(source, destination, false);
}

QString TestUndo::trashSupportFile(
    PlugInDocument *document, const PlistDictionaryRef &run, const QByteArray &contents)
{
    // The "Support Files" folder has to exist already, since QFile creates the file but not the
    // folders above it.
    const QString path = folderOf(run) + "/Support Files/data.txt";
    QFile data(path);
    // An empty result tells the caller that the setup failed. Comparing sizes catches a short
    // write, and it also accepts empty contents, where 0 bytes written equals a size of 0.
    if (!data.open(QIODevice::WriteOnly) || data.write(contents) != contents.size())
        return {};
    // Closed before the window looks at it, so the buffered bytes are on disk when the file is
    // moved.
    data.close();
    select(document, { run });
    SupportFilesController *files = document->documentWindow()->supportFiles();
    // The file was written behind the controller's back, so the list is brought up to date before
    // the name is selected in it.
    files->updateSelectedSupportFiles();
    files->selectNames({ "data.txt" });
    files->resourcesTableView()->setFocus();
    QTest::keyClick(files->resourcesTableView(), Qt::Key_Delete);
    QMessageBox *box = waitForModal<QMessageBox>("deleteSupportFileAlert");
    if (!box)
        return {};
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    // The path is returned only once the alert is gone. An alert still showing would block the
    // steps that follow, so that case counts as a failure as well.
    return modalGone() ? path : QString();
}

void TestUndo::answerLinkedMoveAlert(const QString &window)
{
    QMessageBox *box = waitForModal<QMessageBox>("linkedMoveAlert");
    QVERIFY(box);
    // The name is searched for together with its quotation marks, so the match is exact: looking
    // for “Untitled” does not accept an alert that names “Untitled 2”.
    QVERIFY2(box->informativeText().contains(QStringLiteral("“%1”").arg(window)),
        qPrintable(box->informativeText()));
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(modalGone());
}

namespace {

// Only commands are collected. A submenu contributes its children and not an identifier of its
// own, since the caller compares the result with the folders that belong to commands.
void collectUuids(const PlistArrayRef &list, QStringList *uuids)
{
    for (const PlistValue &value : *list) {
        const PlistDictionaryRef record = value.toDictionary();
        if (TWBIsSubmenu(record))
            collectUuids(childrenOf(record), uuids);
        else
            uuids->append(record->string(TaviScriptPlugInKeyUUID));
    }
}

// No command stands in two trees, and the working folder holds a folder for each command
// of the open trees and nothing else.
bool treesAndFoldersAgree(const QList<PlugInDocument *> &documents)
{
    // Identifiers are gathered with duplicates kept. A command that stands in two trees, or twice
    // in one, then makes the list longer than its copy without duplicates.
    QStringList uuids;
    for (PlugInDocument *document : documents)
        collectUuids(document->commands(), &uuids);
    QStringList unique = uuids;
    unique.removeDuplicates();
    if (unique.size() != uuids.size()) {
        // QVERIFY prints no more than the failed expression, so the lists themselves are written
        // out before false is returned.
        qWarning() << "in two trees:" << uuids;
        return false;
    }
    QStringList folders;
    // Entries that start with a dot, such as the holding place ".undo-held", are no command's
    // folder and are passed over. What a step holds therefore does not count as a folder of the
    // tree.
    for (const QString &entry : workingFolderEntries()) {
        if (!entry.startsWith(QLatin1Char('.')))
            folders.append(entry);
    }
    // Tree order and folder order have nothing to do with each other, so both lists are sorted
    // before they are compared.
    unique.sort();
    folders.sort();
    if (unique != folders)
        qWarning() << "trees" << unique << "folders" << folders;
    return unique == folders;
}

} // namespace

void TestUndo::moveBetweenWindowsUndoneOnBothSides_data()
{
    QTest::addColumn<bool>("undoInSource");
    QTest::addColumn<bool>("redoInSource");
    QTest::addColumn<QString>("savedBetween"); // "", "source" or "destination"
    QTest::newRow("undone and redone in the source") << true << true << "";
    QTest::newRow("undone and redone in the destination") << false << false << "";
    QTest::newRow("undone in the source, redone in the destination") << true << false << "";
    // In this row and the next the undo key goes to the window that was not saved. The saved
    // window's edited mark can then change only because the linked step reached it.
    QTest::newRow("destination saved after the move") << true << true << "destination";
    QTest::newRow("source saved after the move") << false << true << "source";
}

// Each window records its own side of the move; undoing either side takes the other along,
// so the commands are never in both trees, and the working folder keeps one folder each.
void TestUndo::moveBetweenWindowsUndoneOnBothSides()
{
    QFETCH(bool, undoInSource);
    QFETCH(bool, redoInSource);
    QFETCH(QString, savedBetween);
    const auto [p, q, r, source, destination] = openTwoWindows();
    QVERIFY(source && destination);
    // An earlier step in each window: the move's undo must not reach past it.
    select(source, { q });
    // Once both duplicates are made, the source holds P, Q, Q copy and the destination R, R copy,
    // each with a Duplicate that will lie beneath the Move.
    QTest::keyClick(source->documentWindow()->commandOutlineView(), Qt::Key_D, Qt::ControlModifier);
    select(destination, { r });
    QTest::keyClick(
        destination->documentWindow()->commandOutlineView(), Qt::Key_D, Qt::ControlModifier);
    // Done before the move, so that the watch on the script has to change windows together with P.
    source->editFileAtPath(folderOf(p) + "/p.sh");
    select(source, { p });
    dropOn(source, destination, false);
    QCOMPARE(names(source->commands()), QStringList({ "Q", "Q copy" }));
    QCOMPARE(names(destination->commands()), QStringList({ "R", "R copy", "P" }));
    QVERIFY(treesAndFoldersAgree({ source, destination }));

    // Lives until the end of the test, so the saved bundle stays on disk while the steps are
    // undone and redone.
    QTemporaryDir temp;
    PlugInDocument *saved = savedBetween == "source" ? source
        : savedBetween == "destination"              ? destination
                                                     : nullptr;
    if (saved) {
        PlugInDocumentModel *model = saved->model();
        model->setAuthor("Me");
        model->setDescription("D");
        model->setBundleIdentifier("com.example.move");
        model->setVersion("1");
        saved->documentWindow()->fillIdentityFields();
        Error error;
        QVERIFY(succeeded(saved->saveToPath(temp.filePath("Saved.taviplugin"), saved->fileType(),
                              Document::SaveOperation::SaveAs),
            error));
        // This is the baseline for the two later checks on the saved document: edited after the
        // undo, unedited again after the redo.
        QVERIFY(!saved->isDocumentEdited());
    }

    // The script open in the user's editor is watched by whichever window holds it.
    const QString script = folderOf(p) + "/p.sh";
    // folderOf depends on the command and not on the window, so this one path holds through the
    // move, its undo and its redo.
    QVERIFY(destination->isWatchingPath(script));

    // One key in one window. The checks that follow look at both windows, and the second window
    // has to have changed without a key of its own.
    undoIn(undoInSource ? source : destination);
    QVERIFY(source->isWatchingPath(script));
    QVERIFY(!destination->isWatchingPath(script));
    QCOMPARE(names(source->commands()), QStringList({ "P", "Q", "Q copy" }));
    // P has to be first again, where it was before the move, and not appended behind Q copy.
    QCOMPARE(at(source->commands(), 0), p);
    QCOMPARE(names(destination->commands()), QStringList({ "R", "R copy" }));
    QVERIFY(treesAndFoldersAgree({ source, destination }));
    QVERIFY(QFileInfo::exists(folderOf(p) + "/p.sh"));
    // One step each: the earlier steps are still there.
    QCOMPARE(source->undoStack()->undoText(), QStringLiteral("Duplicate"));
    QCOMPARE(destination->undoStack()->undoText(), QStringLiteral("Duplicate"));
    // The undo has gone back past the save, so the saved document differs from its file again.
    if (saved)
        QVERIFY(saved->isDocumentEdited());

    // The redo may come from the other window than the undo, which shows that the two histories
    // were left at matching positions.
    undoIn(redoInSource ? source : destination, true);
    QVERIFY(destination->isWatchingPath(script));
    QVERIFY(!source->isWatchingPath(script));
    QCOMPARE(names(source->commands()), QStringList({ "Q", "Q copy" }));
    QCOMPARE(names(destination->commands()), QStringList({ "R", "R copy", "P" }));
    QVERIFY(treesAndFoldersAgree({ source, destination }));
    // A Move on top of both stacks means that the one redo advanced each of them by a single step.
    QCOMPARE(source->undoStack()->undoText(), QStringLiteral("Move"));
    QCOMPARE(destination->undoStack()->undoText(), QStringLiteral("Move"));
    if (saved)
        QVERIFY(!saved->isDocumentEdited());
}

// While the window that got the commands has edits made after the move, the source's undo
// waits: an alert names that window, and nothing changes anywhere.
void TestUndo::moveUndoWaitsForTheOtherWindowsLaterEdits()
{
    const auto [p, q, r, source, destination] = openTwoWindows();
    QVERIFY(source && destination);
    select(source, { p });
    dropOn(source, destination, false);
    select(destination, { p });
    QTest::keyClick(
        destination->documentWindow()->commandOutlineView(), Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(names(destination->commands()), QStringList({ "R", "P", "P copy" }));

    // On the source's stack the Move is on top, but in the destination a Duplicate lies over its
    // half. The two halves cannot be taken back together, so the step is refused.
    undoIn(source);
    answerLinkedMoveAlert(destination->displayName());
    QCOMPARE(names(source->commands()), QStringList({ "Q" }));
    QCOMPARE(names(destination->commands()), QStringList({ "R", "P", "P copy" }));
    // The refused step has to stay on the stack, or the retry further down would have nothing to
    // undo.
    QCOMPARE(source->undoStack()->undoText(), QStringLiteral("Move"));
    QVERIFY(treesAndFoldersAgree({ source, destination }));

    // Once those are undone there, the move goes back from either window.
    undoIn(destination);
    // The undo in the destination removed P copy and left the Move on top of both stacks. This
    // one, given in the source, now takes both halves back.
    undoIn(source);
    QCOMPARE(names(source->commands()), QStringList({ "P", "Q" }));
    QCOMPARE(names(destination->commands()), QStringList({ "R" }));
    QVERIFY(treesAndFoldersAgree({ source, destination }));
    // Both windows are back at the start of their histories, so neither may still count as edited.
    QVERIFY(!source->isDocumentEdited());
    QVERIFY(!destination->isDocumentEdited());
}

// The same on the way back: while the window that gave the commands up has undone steps
// made before the move, the move's redo in the other window waits for them.
void TestUndo::moveRedoWaitsForTheOtherWindowsEarlierSteps()
{
    const auto [p, q, r, source, destination] = openTwoWindows();
    QVERIFY(source && destination);
    // The source now has Duplicate and then Move in its history, and the destination has the Move
    // alone.
    duplicateThenMove(source, q, p, destination);
    undoIn(destination);
    // The undo in the destination already took the Move back in both windows, so this one undoes
    // the source's Duplicate.
    undoIn(source);
    QCOMPARE(names(source->commands()), QStringList({ "P", "Q" }));

    // The destination's next redo is the Move, but the source would have to redo its Duplicate
    // first. The halves do not line up, so the redo is refused.
    undoIn(destination, true);
    answerLinkedMoveAlert(source->displayName());
    QCOMPARE(names(source->commands()), QStringList({ "P", "Q" }));
    QCOMPARE(names(destination->commands()), QStringList({ "R" }));

    undoIn(source, true);
    // With the Duplicate redone, the Move comes next in both windows, and one redo carries it out
    // on both sides.
    undoIn(destination, true);
    QCOMPARE(names(source->commands()), QStringList({ "Q", "Q copy" }));
    QCOMPARE(names(destination->commands()), QStringList({ "R", "P" }));
    QVERIFY(treesAndFoldersAgree({ source, destination }));
}

void TestUndo::moveUndoAfterTheOtherWindowClosed_data()
{
    // This decides which step is tried after the closing: the undo of the move when false, its
    // redo when true.
    QTest::addColumn<bool>("undoneBeforeClosing");
    QTest::addColumn<bool>("closeSource");
    QTest::newRow("destination closed holding the commands") << false << false;
    QTest::newRow("source closed, then undo in the destination") << false << true;
    QTest::newRow("destination closed after the move was undone") << true << false;
}

// The other side can never follow again: the step is refused with an alert and dropped
// with the history across it, and the trees and the working folder stay as they are.
void TestUndo::moveUndoAfterTheOtherWindowClosed()
{
    QFETCH(bool, undoneBeforeClosing);
    QFETCH(bool, closeSource);
    const auto [p, q, r, source, destination] = openTwoWindows();
    QVERIFY(source && destination);
    // The source ends up with Duplicate and Move, the destination with Move alone. Which of the
    // two histories is left depends on the window that closes.
    duplicateThenMove(source, q, p, destination);
    // Edits after the move in the window that stays: they can still be undone afterwards.
    PlugInDocument *staying = closeSource ? destination : source;
    PlugInDocument *closing = closeSource ? source : destination;
    // Undoing in the staying window takes the closing window's half back too, so P is in the
    // source again before the destination closes.
    if (undoneBeforeClosing)
        undoIn(staying);
    // Read now, because the document is gone by the time the alert is checked.
    const QString closingName = closing->displayName();
    closing->close();
    // Pending deletions are carried out here, so the next step meets a window that is really gone
    // and not one that is merely waiting to be deleted.
    TestSupport::flushDeletes();
    // The closed document's command folders have to be gone as well. In the first row that
    // includes P's folder, since P was in the destination.
    QVERIFY(treesAndFoldersAgree({ staying }));
    // Kept as text so that the refusal can be shown to leave the tree exactly as it was.
    const QString treeBefore = dumpTree(staying->commands());

    // The second argument selects redo: when the move was undone before the closing, its redo is
    // tried, otherwise its undo.
    undoIn(staying, undoneBeforeClosing);
    answerLinkedMoveAlert(closingName);
    QCOMPARE(dumpTree(staying->commands()), treeBefore);
    QVERIFY(treesAndFoldersAgree({ staying }));
    // The mark has to outlive the dropped steps. In the first two rows the history is empty by
    // now, yet the tree still differs from its unedited state, because P left or arrived.
    QVERIFY(staying->isDocumentEdited());
    if (undoneBeforeClosing) {
        // Nothing left to redo; the duplicate before the move is still undoable.
        QVERIFY(!redoAction()->isEnabled());
        // Only the redo side is cut off. The stack held Duplicate and Move with the Move undone,
        // and the Duplicate below it involves no other window.
        QCOMPARE(staying->undoStack()->undoText(), QStringLiteral("Duplicate"));
        QVERIFY(QFileInfo::exists(folderOf(p) + "/p.sh"));
    } else {
        // Every step before the move had the commands in the other tree: all gone.
        QVERIFY(!undoAction()->isEnabled());
        // Two steps are dropped when the source stays, Duplicate and Move, and one when the
        // destination stays.
        QCOMPARE(staying->undoStack()->count(), 0);
    }
    // Undo and redo now go on without asking.
    undoIn(staying);
    // Where the history is empty these two keys do nothing. In the third row they take the
    // Duplicate off and put it back, and neither case may bring up the alert again.
    undoIn(staying, true);
    QVERIFY(TestSupport::noModal());
    QVERIFY(treesAndFoldersAgree({ staying }));
}

void TestUndo::stepUndoneAndRedone_data()
{
    // The kind selects the branch that makes the edit in stepUndoneAndRedone and has to match it
    // exactly: an unknown kind makes no edit, and the check that the document is edited fails. The
    // second column is the full text of the menu's undo action. It contains "Undo" once, and the
    // test derives the redo text from it.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("actionName");
    QTest::newRow("add command") << "add command"
                                 << "Undo Add Command";
    QTest::newRow("add submenu") << "add submenu"
                                 << "Undo Add Submenu";
    QTest::newRow("rename") << "rename"
                            << "Undo Rename";
    QTest::newRow("shortcut set") << "shortcut set"
                                  << "Undo Shortcut";
    QTest::newRow("shortcut cleared") << "shortcut cleared"
                                      << "Undo Shortcut";
    // A single deleted command is named in the menu text, while the next row, with several records
    // selected, expects the bare "Undo Delete".
    QTest::newRow("delete one") << "delete one"
                                << "Undo Delete “Run”";
    QTest::newRow("delete selection") << "delete selection"
                                      << "Undo Delete";
    QTest::newRow("duplicate") << "duplicate"
                               << "Undo Duplicate";
    QTest::newRow("move by drag") << "move by drag"
                                  << "Undo Move";
    QTest::newRow("copy by drag") << "copy by drag"
                                  << "Undo Copy";
    QTest::newRow("input") << "input"
                           << "Undo Input";
    QTest::newRow("fallback input") << "fallback input"
                                    << "Undo Fallback Input";
    QTest::newRow("output") << "output"
                            << "Undo Output";
    QTest::newRow("insertion point") << "insertion point"
                                     << "Undo Insertion Point";
    QTest::newRow("before running") << "before running"
                                    << "Undo Before Running";
    QTest::newRow("after running") << "after running"
                                   << "Undo After Running";
    QTest::newRow("script create") << "script create"
                                   << "Undo Create Script";
    QTest::newRow("script rename") << "script rename"
                                   << "Undo Rename Script";
    QTest::newRow("script drop") << "script drop"
                                 << "Undo Drop Script";
    QTest::newRow("support file new") << "support file new"
                                      << "Undo New Support File";
    QTest::newRow("support file add") << "support file add"
                                      << "Undo Add Support Files";
    QTest::newRow("support file rename") << "support file rename"
                                         << "Undo Rename Support File";
    // The row's title and its kind differ here. The kind is what the test compares.
    QTest::newRow("support file to the Trash") << "support file trash"
                                               << "Undo Move to Trash";
}

// Runs one edit per row between two snapshots, then undoes and redoes it twice, first by keys and
// then through the menu's actions. The second round shows that a step which has been undone and
// redone can be undone again with the same result.
void TestUndo::stepUndoneAndRedone()
{
    QFETCH(QString, kind);
    QFETCH(QString, actionName);
    const PlistDictionaryRef run = command("Run", {}, "@r"), other = command("Other");
    const PlistDictionaryRef inside = command("Inside");
    const PlistDictionaryRef tools = submenu("Tools", { inside });
    // Run starts with an input, a fallback and an output, so the rows that change these replace a
    // stored value and the undo has an old value to bring back.
    run->set(TaviScriptPlugInKeyInput, QStringLiteral("selection"));
    run->set(TaviScriptPlugInKeyFallbackInput, QStringLiteral("line"));
    run->set(TaviScriptPlugInKeyOutput, TaviScriptPlugInOutputTypeReplaceSelectedText);
    PlugInDocument *document = openWith({ run, other, tools });
    QVERIFY(document);
    QVERIFY(makeCommandFolder(run, "run.sh", "echo run\n"));
    // Written straight into the record and not through the window, so it belongs to the starting
    // state and adds no step to the history.
    run->set(TaviScriptPlugInKeyScript, QStringLiteral("run.sh"));
    const QString support = folderOf(run) + "/Support Files";
    QFile data(support + "/data.txt");
    QVERIFY(data.open(QIODevice::WriteOnly));
    data.write("data\n");
    data.close();
    // Lies outside the working folder, so "dropped.py" shows up in a snapshot only once it has
    // been dropped or added.
    QTemporaryDir outside;
    QFile dropped(outside.filePath("dropped.py"));
    QVERIFY(dropped.open(QIODevice::WriteOnly));
    dropped.write("print(1)\n");
    dropped.close();
    PlugInDocumentWindow *window = document->documentWindow();
    VLBaseOutlineView *view = window->commandOutlineView();
    CommandTreeModel *model = document->commandTreeModel();
    // Clicks the button itself instead of triggering its action, so a button that is missing or
    // disabled makes the row fail.
    const auto click = [&](const QString &identifier) {
        PlugInDocumentToolbar *toolbar = window->toolbar();
        QTest::mouseClick(
            toolbar->widgetForAction(toolbar->itemForIdentifier(identifier)), Qt::LeftButton);
    };
    const auto editShortcut = [&](const std::function<void(QWidget *)> &keys) {
        select(document, { run });
        const QModelIndex cell = model->indexOfRecord(run, CommandTreeModel::ShortcutColumn);
        // NoUpdate moves the current cell to the shortcut column and leaves the selection as it
        // is, so Run remains the selected command.
        view->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
        // Ctrl+K records the selected command's shortcut (F2 renames).
        QTest::keyClick(view, Qt::Key_K, Qt::ControlModifier);
        // The recording field is placed in the cell as an index widget. None there means that the
        // key did not start a capture.
        auto *field = qobject_cast<VLKeyEquivalentFieldEditor *>(view->indexWidget(cell));
        QVERIFY(field);
        keys(field);
        QTest::keyClick(field, Qt::Key_Return);
    };
    CommandInspector *inspector = window->inspector();
    SupportFilesController *files = window->supportFiles();
    // The tag is the data stored with an item, not its row, and findData gives -1 for a tag the
    // pop-up lacks. The choice goes through the opened list because setting the index in code
    // would not emit the signal that a user's choice does.
    const auto choose = [&](QComboBox *popUp, int tag) {
        const int row = popUp->findData(tag);
        QVERIFY(row >= 0 && popUp->isEnabled());
        popUp->showPopup();
        QAbstractItemView *list = popUp->view();
        QVERIFY(QTest::qWaitForWindowExposed(list->window()));
        // The index has to be in the column the pop-up shows, which need not be the first one of
        // its model.
        list->setCurrentIndex(list->model()->index(row, popUp->modelColumn()));
        QTest::keyClick(list, Qt::Key_Return);
        // The list closes through the event loop, so the test waits for that before it reads the
        // chosen row.
        QTRY_VERIFY(!list->isVisible());
        QCOMPARE(popUp->currentIndex(), row);
    };
    const auto answerSheet = [&](const QString &name) {
        auto *sheet = waitForModal<ChooseScriptNameSheet>("chooseScriptNameSheet");
        QVERIFY(sheet);
        // The field may already hold a name. Selecting all of it makes the typed name replace that
        // text instead of adding to it.
        sheet->chooseScriptNameTextField()->selectAll();
        QTest::keyClicks(sheet->chooseScriptNameTextField(), name);
        QTest::mouseClick(sheet->chooseScriptNameOKButton(), Qt::LeftButton);
        QVERIFY(modalGone());
    };
    const auto clickSupportRow = [&](const QString &name) {
        // visualRect answers in the viewport's coordinates, so the click is sent to the viewport
        // and not to the table around it.
        const QModelIndex index = files->model()->index(files->model()->rowOfName(name));
        QTest::mouseClick(files->resourcesTableView()->viewport(), Qt::LeftButton, Qt::NoModifier,
            files->resourcesTableView()->visualRect(index).center());
    };
    // The inspector has shown the command once, as a user sees it before editing it.
    select(document,
        kind == "script create" ? QList<PlistDictionaryRef> { other }
                                : QList<PlistDictionaryRef> { run });
    // Clears whatever mark the setup left, so that the state before the edit counts as unedited
    // and the undo has to lead back to an unedited document.
    document->updateChangeCount(Document::ChangeCleared);
    const Snapshot before = snapshot(document);
    QVERIFY(!before.edited);

    if (kind == "add command" || kind == "add submenu") {
        select(document, { other });
        click(kind == "add command" ? PlugInDocumentToolbar::AddCommandItem
                                    : PlugInDocumentToolbar::AddSubmenuItem);
    } else if (kind == "rename") {
        select(document, { other });
        QTest::keyClick(view, Qt::Key_F2);
        // The inline editor is reached through the focus: F2 has to have opened it and put the
        // cursor in it.
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, "Renamed");
        QTest::keyClick(editor, Qt::Key_Return);
        // Committing the name may take a turn of the event loop, hence the polling. A snapshot
        // taken too early would miss the edit.
        QTRY_COMPARE(other->string(TaviScriptPlugInKeyName), QStringLiteral("Renamed"));
    } else if (kind == "shortcut set") {
        editShortcut([](QWidget *field) {
            QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        });
        QTRY_VERIFY(run->string(TaviScriptPlugInKeyKeyEquivalent) != QStringLiteral("@r"));
    } else if (kind == "shortcut cleared") {
        editShortcut([](QWidget *field) { QTest::keyClick(field, Qt::Key_Delete); });
        QTRY_COMPARE(run->string(TaviScriptPlugInKeyKeyEquivalent), QString());
    } else if (kind == "delete one" || kind == "delete selection") {
        // The selection holds a submenu as well, so its child Inside is deleted with it and has to
        // come back in its place.
        select(document,
            kind == "delete one" ? QList<PlistDictionaryRef> { run }
                                 : QList<PlistDictionaryRef> { run, tools });
        QTest::keyClick(view, Qt::Key_Delete);
        QMessageBox *box = waitForModal<QMessageBox>("deleteCommandAlert");
        QVERIFY(box);
        // Deleting can be undone, so the alert must not tell the user otherwise.
        QVERIFY2(
            !box->informativeText().contains("cannot undo"), qPrintable(box->informativeText()));
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        QVERIFY(modalGone());
    } else if (kind == "duplicate") {
        select(document, { run });
        QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
    } else if (kind == "move by drag" || kind == "copy by drag") {
        select(document, { run });
        view->expand(model->indexOfRecord(tools));
        dropOn(document, document, kind == "copy by drag");
    } else if (kind == "input") {
        choose(inspector->inputPopUp(), 5);
    } else if (kind == "fallback input") {
        choose(inspector->fallbackInputPopUp(), 4);
    } else if (kind == "output") {
        choose(inspector->outputPopUp(), 7);
    } else if (kind == "insertion point") {
        QCheckBox *box = inspector->setInsertionPointButton();
        // On the box itself: the widget reaches across the column.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
        QVERIFY(box->isChecked());
    } else if (kind == "before running") {
        choose(inspector->preprocessPopUp(), 2);
    } else if (kind == "after running") {
        choose(inspector->postprocessPopUp(), 3);
    } else if (kind == "script create") {
        // The select above put Other in the inspector. It has no script here, and the button
        // responds with the sheet that asks for a name.
        QTest::mouseClick(inspector->editScriptButton(), Qt::LeftButton);
        answerSheet("new.sh");
        QVERIFY(QFileInfo::exists(folderOf(other) + "/new.sh"));
    } else if (kind == "script rename") {
        QTest::mouseDClick(inspector->scriptTextField(), Qt::LeftButton);
        answerSheet("renamed.sh");
        QVERIFY(QFileInfo::exists(folderOf(run) + "/renamed.sh"));
    } else if (kind == "script drop") {
        // The drag is built by hand: an enter event first, which the field has to accept, and then
        // the drop, in the order Qt would deliver them. The events refer to this object, so it has
        // to outlive both.
        QMimeData mime;
        mime.setUrls({ QUrl::fromLocalFile(dropped.fileName()) });
        QWidget *field = inspector->scriptTextField();
        const QPoint point = field->rect().center();
        QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(point), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &drop);
        QCOMPARE(run->string(TaviScriptPlugInKeyScript), QStringLiteral("dropped.py"));
    } else if (kind == "support file new") {
        QTest::mouseClick(files->addResourceButton(), Qt::LeftButton);
        QVERIFY(QFileInfo::exists(support + "/Untitled"));
    } else if (kind == "support file add") {
        // Set before the click, because the hook answers while the click is still being handled.
        m_panelAnswer = { dropped.fileName() };
        QTest::mouseClick(files->addFilesButton(), Qt::LeftButton);
        QVERIFY(QFileInfo::exists(support + "/dropped.py"));
    } else if (kind == "support file rename") {
        clickSupportRow("data.txt");
        QTest::keyClick(files->resourcesTableView(), Qt::Key_F2);
        // Item views create their inline editor as a child of the viewport, so it is looked for
        // there.
        auto *editor = files->resourcesTableView()->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, "renamed.txt");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(QFileInfo::exists(support + "/renamed.txt"));
    } else if (kind == "support file trash") {
        clickSupportRow("data.txt");
        QTest::keyClick(files->resourcesTableView(), Qt::Key_Delete);
        QMessageBox *box = waitForModal<QMessageBox>("deleteSupportFileAlert");
        QVERIFY(box);
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        QVERIFY(modalGone());
        QVERIFY(!QFileInfo::exists(support + "/data.txt"));
    }

    // Each branch has waited for its own effect or made its edit directly, so the state is settled
    // when this is taken.
    const Snapshot after = snapshot(document);
    QVERIFY(after.edited);
    QVERIFY(window->isWindowModified());
    QVERIFY(!(after == before));
    QCOMPARE(undoAction()->text(), actionName);
    QVERIFY(undoAction()->isEnabled());

    // Ctrl+Z in the tree, then Ctrl+Shift+Z.
    select(document, { other });
    // Several rows leave the focus in the inspector or in the support files' table, so it is put
    // back in the tree before the keys are sent.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    // The comparison covers the Trash too: in the row that moves a support file there, the undo
    // has to put the file back and leave the Trash as it was.
    QCOMPARE(snapshot(document), before);
    QVERIFY(!window->isWindowModified());
    // For the row "rename", "Undo Rename" turns into "Redo Rename".
    QCOMPARE(redoAction()->text(), QString(actionName).replace("Undo", "Redo"));
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(snapshot(document), after);
    // And once more through the menu's actions.
    undoAction()->trigger();
    QCOMPARE(snapshot(document), before);
    redoAction()->trigger();
    QCOMPARE(snapshot(document), after);
}

void TestUndo::deletedCommandComesBackWhole()
{
    const PlistDictionaryRef run = command("Run"), keep = command("Keep");
    PlugInDocument *document = openWith({ run, keep });
    QVERIFY(document);
    QVERIFY(makeCommandFolder(run, "run.sh", "echo run\n"));
    run->set(TaviScriptPlugInKeyScript, QStringLiteral("run.sh"));
    QFile support(folderOf(run) + "/Support Files/data.txt");
    QVERIFY(support.open(QIODevice::WriteOnly));
    support.write("data\n");
    support.close();
    // The identifier and the path are kept from before the deletion, so the restored command is
    // checked against its old values and not against itself.
    const QString uuid = run->string(TaviScriptPlugInKeyUUID);
    const QString folder = folderOf(run);

    select(document, { run });
    QTest::keyClick(document->documentWindow()->commandOutlineView(), Qt::Key_Delete);
    QMessageBox *box = waitForModal<QMessageBox>("deleteCommandAlert");
    QVERIFY(box);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(modalGone());
    QCOMPARE(names(document->commands()), QStringList({ "Keep" }));
    // Held, not in the command's place, until the step can no longer be undone.
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(workingFolderEntries().contains(".undo-held"));

    undoAction()->trigger();
    QCOMPARE(names(document->commands()), QStringList({ "Run", "Keep" }));
    // Run has to return to the first place, ahead of Keep, and not to the end of the list.
    QCOMPARE(at(document->commands(), 0), run);
    QCOMPARE(run->string(TaviScriptPlugInKeyUUID), uuid);
    QCOMPARE(run->string(TaviScriptPlugInKeyScript), QStringLiteral("run.sh"));
    QFile script(folder + "/run.sh");
    QVERIFY(script.open(QIODevice::ReadOnly));
    QCOMPARE(script.readAll(), QByteArray("echo run\n"));
    QVERIFY(QFileInfo::exists(folder + "/Support Files/data.txt"));
    // With the folder back in place the step holds nothing, and the empty holding place has to be
    // gone too.
    QVERIFY(!workingFolderEntries().contains(".undo-held"));
    // The inspector shows it again.
    QCOMPARE(document->documentWindow()->commandTree()->selectedRecord(), run);
    QCOMPARE(document->documentWindow()->inspector()->scriptTextField()->text(),
        QStringLiteral("run.sh"));

    // Deleted again and the document closed: what the step held goes with it.
    redoAction()->trigger();
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(workingFolderEntries().contains(".undo-held"));
    document->close();
    // Closing leaves the document's deletion to a posted event. Delivering it here destroys the
    // document and its history before the working folder is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(workingFolderEntries(), QStringList());
}

void TestUndo::undoneStepDroppedByANewEdit()
{
    const PlistDictionaryRef keep = command("Keep");
    PlugInDocument *document = openWith({ keep });
    QVERIFY(document);
    select(document, { keep });
    QTest::mouseClick(
        document->documentWindow()->toolbar()->widgetForAction(
            document->documentWindow()->actionFor(PlugInDocumentWindow::Action::AddCommand)),
        Qt::LeftButton);
    // Keep is selected, so the new command lands right after it, at index 1. The record is kept
    // because the undo takes it out of the tree.
    const PlistDictionaryRef added = at(document->commands(), 1);
    const QString folder = folderOf(added);
    QVERIFY(QFileInfo::exists(folder));
    undoAction()->trigger();
    // Undoing an add does not delete the new command's folder but moves it to the holding place,
    // where a redo could still get it.
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(workingFolderEntries().contains(".undo-held"));
    // A new edit: the undone step can never be redone, and its folder goes.
    select(document, { keep });
    // A QUndoStack deletes its undone steps when a new one is pushed, so from here on nothing can
    // ask for the held folder again.
    QTest::keyClick(
        document->documentWindow()->commandOutlineView(), Qt::Key_D, Qt::ControlModifier);
    QVERIFY(!redoAction()->isEnabled());
    QVERIFY(!workingFolderEntries().contains(".undo-held"));
    QVERIFY(!QFileInfo::exists(folder));
}

void TestUndo::droppedStepsGoWhileLiveOnesKeepTheirFiles()
{
    const PlistDictionaryRef gone = command("Gone");
    const PlistDictionaryRef keep = command("Keep");
    PlugInDocument *document = openWith({ gone, keep });
    QVERIFY(document);
    QVERIFY(makeCommandFolder(gone, "gone.sh", "echo gone\n"));
    const QString goneFolder = folderOf(gone);
    VLBaseOutlineView *tree = document->documentWindow()->commandOutlineView();

    // A delete: its step, live, holds the folder.
    select(document, { gone });
    QTest::keyClick(tree, Qt::Key_Delete);
    QMessageBox *box = waitForModal<QMessageBox>("deleteCommandAlert");
    QVERIFY(box);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(modalGone());
    // A command added and undone, then a new edit: that step is dropped with its folder.
    select(document, { keep });
    QTest::mouseClick(
        document->documentWindow()->toolbar()->widgetForAction(
            document->documentWindow()->actionFor(PlugInDocumentWindow::Action::AddCommand)),
        Qt::LeftButton);
    // Read while the added command is still in the tree. The undo that follows removes it, and the
    // search below needs the identifier.
    const QString addedUUID = at(document->commands(), 1)->string(TaviScriptPlugInKeyUUID);
    undoAction()->trigger();
    select(document, { keep });
    QTest::keyClick(tree, Qt::Key_D, Qt::ControlModifier);
    QVERIFY(!redoAction()->isEnabled());

    // Once the removal thread is done nothing of the dropped step is left anywhere in the
    // working folder, and the live step still holds all of its command.
    FileSystem::waitForRemovals();
    const QString working = vl_chewableItemsFolderCreate(true);
    QDirIterator it(working, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
        QDirIterator::Subdirectories);
    QStringList left;
    while (it.hasNext()) {
        const QString path = it.next().mid(working.size() + 1);
        // The identifier is looked for anywhere in the path, so a remainder inside the holding
        // place is found as well, and so is a leftover entry whose name starts with
        // ".undo-dropped".
        if (path.contains(addedUUID) || path.startsWith(QLatin1String(".undo-dropped")))
            left.append(path);
    }
    QCOMPARE(left, QStringList());
    undoAction()->trigger();
    // The history is down to two steps, the deletion of Gone and the duplicate of Keep. The first
    // undo removes Keep copy, and this one brings Gone back.
    undoAction()->trigger();
    QCOMPARE(names(document->commands()), QStringList({ "Gone", "Keep" }));
    QFile script(goneFolder + "/gone.sh");
    QVERIFY(script.open(QIODevice::ReadOnly));
    QCOMPARE(script.readAll(), QByteArray("echo gone\n"));

    // Closed: the whole history goes, and the holding place with it.
    document->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(workingFolderEntries(), QStringList());
}

void TestUndo::undoAfterSave()
{
    const PlistDictionaryRef a = command("A");
    PlugInDocument *document = openWith({ a });
    QVERIFY(document);
    QTemporaryDir temp;
    PlugInDocumentModel *model = document->model();
    model->setAuthor("Me");
    model->setDescription("D");
    model->setBundleIdentifier("com.example.undo");
    model->setVersion("1");
    document->documentWindow()->fillIdentityFields();
    select(document, { a });
    // An edit is made before the save, so the saved state lies one step up in the history and the
    // undo below can go past it.
    QTest::keyClick(
        document->documentWindow()->commandOutlineView(), Qt::Key_D, Qt::ControlModifier);
    QVERIFY(document->isDocumentEdited());
    Error error;
    QVERIFY(succeeded(document->saveToPath(temp.filePath("Undo.taviplugin"), document->fileType(),
                          Document::SaveOperation::SaveAs),
        error));
    QVERIFY(!document->isDocumentEdited());
    QVERIFY(!document->documentWindow()->isWindowModified());

    // Undoing past the save is an edit; redoing back to it is not.
    undoAction()->trigger();
    QCOMPARE(names(document->commands()), QStringList({ "A" }));
    QVERIFY(document->isDocumentEdited());
    QVERIFY(document->documentWindow()->isWindowModified());
    redoAction()->trigger();
    QVERIFY(!document->isDocumentEdited());
    QVERIFY(!document->documentWindow()->isWindowModified());

    // A watched file's change keeps the mark through undo.
    undoAction()->trigger();
    // Made while the history stands one step below the save. The redo returns to the saved
    // position, which alone would clear the mark, but the change marked here is not part of the
    // history and has to keep it.
    document->markEdited();
    redoAction()->trigger();
    QVERIFY(document->isDocumentEdited());

    // Revert clears the history.
    QVERIFY(succeeded(
        document->revertToContentsOfPath(document->filePath(), document->fileType()), error));
    // The document now matches its file again, so the steps and the mark set by markEdited are
    // both gone.
    QCOMPARE(document->undoStack()->count(), 0);
    QVERIFY(!undoAction()->isEnabled());
    QVERIFY(!document->isDocumentEdited());
}

void TestUndo::trashUndoWhenTheFileIsGone()
{
    const PlistDictionaryRef run = command("Run");
    PlugInDocument *document = openWith({ run });
    QVERIFY(document);
    const QString support = folderOf(run) + "/Support Files";
    // Empty contents are enough here, since the test is about the file's presence and not about
    // what is in it.
    QVERIFY(!trashSupportFile(document, run, {}).isEmpty());
    SupportFilesController *files = document->documentWindow()->supportFiles();
    // Confirms that the file really reached the Trash, so that emptying it below is what makes the
    // undo fail.
    QCOMPARE(trashFiles(), QStringList({ "data.txt" }));
    // Emptied meanwhile: the undo says so and leaves the folder as it is.
    QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash")).removeRecursively();
    undoAction()->trigger();
    QMessageBox *gone = waitForModal<QMessageBox>("supportFileProblemAlert");
    QVERIFY(gone);
    QVERIFY2(gone->text().contains("no longer in the Trash"), qPrintable(gone->text()));
    QTest::mouseClick(gone->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(modalGone());
    QVERIFY(!QFileInfo::exists(support + "/data.txt"));
    // An optional that holds an empty list means that nothing is selected, which differs from an
    // optional without a value. It is spelled out because QCOMPARE wants the same type on both
    // sides.
    QCOMPARE(files->selectedSupportFiles(), std::optional<QStringList>(QStringList()));
}

void TestUndo::trashRedoThatFails_data()
{
    QTest::addColumn<QString>("obstacle");
    // Part of the system's own error text, so these rows expect the messages in English.
    QTest::addColumn<QString>("cause");
    QTest::newRow("the Trash is a file") << "trash"
                                         << "Not a directory";
    QTest::newRow("the file was removed meanwhile") << "file"
                                                    << "No such file";
}

// A redo that cannot move the file again says which file and why; the file stays where it
// is, and the next undo and redo go on from there.
void TestUndo::trashRedoThatFails()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, cause);
    const PlistDictionaryRef run = command("Run");
    PlugInDocument *document = openWith({ run });
    QVERIFY(document);
    const QString path = trashSupportFile(document, run, "data\n");
    QVERIFY(!path.isEmpty());
    // The redo under test needs a step that has been undone, and this also puts the file back
    // where the redo will look for it.
    undoAction()->trigger();
    QVERIFY(QFileInfo::exists(path));

    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
    if (obstacle == "trash") {
        QVERIFY(QDir(trash).removeRecursively());
        // A plain file takes the place of the Trash folder, so nothing can be created beneath it.
        QFile blocker(trash);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
    } else {
        // The other obstacle: the Trash is in order, but the file that the redo should move is
        // gone.
        QVERIFY(QFile::remove(path));
    }
    redoAction()->trigger();
    QMessageBox *failed = waitForModal<QMessageBox>("supportFileProblemAlert");
    QVERIFY(failed);
    QVERIFY2(failed->text().contains("“data.txt” could not be moved to the Trash"),
        qPrintable(failed->text()));
    QVERIFY2(failed->informativeText().contains(cause), qPrintable(failed->informativeText()));
    QTest::mouseClick(failed->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(modalGone());
    // The file is there exactly when the Trash was the obstacle. In the other row the test removed
    // it itself.
    QCOMPARE(QFileInfo::exists(path), obstacle == "trash");
    // The redo failed, yet the step counts as redone: the history has moved on, and the menu
    // offers to undo it.
    QCOMPARE(undoAction()->text(), QStringLiteral("Undo Move to Trash"));

    // Undo finds the file where the failed redo left it: nothing to bring back, nothing said.
    undoAction()->trigger();
    QVERIFY(TestSupport::noModal());
    QCOMPARE(QFileInfo::exists(path), obstacle == "trash");
    if (obstacle == "trash") {
        // With the obstacle out of the way the same step has to work in full again, which means
        // that the failure left nothing wrong in its record of the file.
        QVERIFY(QFile::remove(trash));
        redoAction()->trigger();
        QVERIFY(TestSupport::noModal());
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(trashFiles(), QStringList({ "data.txt" }));
        undoAction()->trigger();
        QVERIFY(QFileInfo::exists(path));
    }
}

void TestUndo::undoAcrossDragBetweenWindows()
{
    const PlistDictionaryRef p = command("P"), q = command("Q");
    const PlistDictionaryRef r = command("R");
    PlugInDocument *source = openWith({ p, q });
    PlugInDocument *destination = openWith({ r });
    QVERIFY(source && destination);
    QVERIFY(makeCommandFolder(p, "p.sh", "p\n"));
    select(source, { p });
    dropOn(source, destination, false);
    QCOMPARE(names(source->commands()), QStringList({ "Q" }));
    QCOMPARE(names(destination->commands()), QStringList({ "R", "P" }));
    QCOMPARE(source->undoStack()->undoText(), QStringLiteral("Move"));
    QCOMPARE(destination->undoStack()->undoText(), QStringLiteral("Move"));

    // Each window undoes its own side; the command's folder stays where both can use it.
    destination->undoStack()->undo();
    // The two stacks are stepped directly here, without the keys or menu actions that the linked
    // move tests use. Between the two undos only the destination is checked.
    QCOMPARE(names(destination->commands()), QStringList({ "R" }));
    QVERIFY(!destination->isDocumentEdited());
    source->undoStack()->undo();
    QCOMPARE(names(source->commands()), QStringList({ "P", "Q" }));
    QCOMPARE(at(source->commands(), 0), p);
    QVERIFY(!source->isDocumentEdited());
    // The script has to be in P's folder after both undos and again after both redos, whichever
    // side was stepped first.
    QVERIFY(QFileInfo::exists(folderOf(p) + "/p.sh"));

    source->undoStack()->redo();
    destination->undoStack()->redo();
    QCOMPARE(names(source->commands()), QStringList({ "Q" }));
    QCOMPARE(names(destination->commands()), QStringList({ "R", "P" }));
    QVERIFY(QFileInfo::exists(folderOf(p) + "/p.sh"));
}

void TestUndo::menuUndoEndsAShortcutCapture_data()
{
    QTest::addColumn<bool>("redo");
    QTest::newRow("undo") << false;
    QTest::newRow("redo") << true;
}

// Edit > Undo (or Redo) chosen with the mouse while the shortcut field records: the capture
// ends storing nothing, as Ctrl+Z in the field does, and then the named step is taken.
void TestUndo::menuUndoEndsAShortcutCapture()
{
    QFETCH(bool, redo);
    const PlistDictionaryRef run = command("Run", {}, "@r"), other = command("Other");
    PlugInDocument *document = openWith({ run, other });
    QVERIFY(document);
    VLBaseOutlineView *view = document->documentWindow()->commandOutlineView();
    CommandTreeModel *model = document->commandTreeModel();
    // A step that leaves the tree as it is, so the tree's rows stay as they are on its undo.
    select(document, { run });
    const QString untitled = folderOf(run) + "/Support Files/Untitled";
    QTest::mouseClick(
        document->documentWindow()->supportFiles()->addResourceButton(), Qt::LeftButton);
    // This new file is the one step in the history. Whether it exists shows later if that step was
    // taken.
    QVERIFY(QFileInfo::exists(untitled));
    // For the redo row the step is undone first, so that the menu has something to redo.
    if (redo)
        undoAction()->trigger();

    select(document, { run });
    const QModelIndex cell = model->indexOfRecord(run, CommandTreeModel::ShortcutColumn);
    view->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
    QTest::keyClick(view, Qt::Key_K, Qt::ControlModifier);
    auto *field = qobject_cast<VLKeyEquivalentFieldEditor *>(view->indexWidget(cell));
    QVERIFY(field);
    // The key is captured but not confirmed with Return, so Run still has its old shortcut and the
    // field is still open.
    QTest::keyClick(field, Qt::Key_J, Qt::ControlModifier);
    QVERIFY(field->hasCapturedKey());
    // Opening a menu takes the focus for a moment; the field stays open through it.
    QFocusEvent out(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(field, &out);
    (redo ? redoAction() : undoAction())->trigger();

    // The field is closed through the event loop, so this polls, and the cell is looked up afresh
    // on each try.
    QTRY_VERIFY(!view->indexWidget(model->indexOfRecord(run, CommandTreeModel::ShortcutColumn)));
    // The undo has removed the file and the redo has made it again, so its presence equals the
    // redo flag.
    QCOMPARE(QFileInfo::exists(untitled), redo);
    // Clicking away afterwards commits nothing either.
    select(document, { other });
    QCOMPARE(run->string(TaviScriptPlugInKeyKeyEquivalent), QStringLiteral("@r"));
    // The count includes undone steps, so it is 1 in both rows: the support file's step and no
    // shortcut step beside it.
    QCOMPARE(document->undoStack()->count(), 1);
}

void TestUndo::conflictFlagsFollowUndo()
{
    // The duplicate takes over this shortcut, so the two commands conflict as soon as the copy
    // exists.
    const PlistDictionaryRef one = command("One", {}, "~^@9");
    PlugInDocument *document = openWith({ one });
    QVERIFY(document);
    QVERIFY(!one->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool());
    select(document, { one });
    QTest::keyClick(
        document->documentWindow()->commandOutlineView(), Qt::Key_D, Qt::ControlModifier);
    const PlistDictionaryRef copy = at(document->commands(), 1);
    QVERIFY(one->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool());
    undoAction()->trigger();
    // The undo removes the copy, and with it the conflict. The flag on the command that stayed has
    // to follow, although the step did not edit that command.
    QVERIFY(!one->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool());
    redoAction()->trigger();
    QVERIFY(one->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool());
    QVERIFY(copy->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool());
    // Looked up after the redo, so the index belongs to the tree as it is now. The flag has to
    // reach the view too, as an image in the shortcut column.
    const QModelIndex badge
        = document->commandTreeModel()->indexOfRecord(one, CommandTreeModel::ShortcutColumn);
    QVERIFY(badge.data(CommandTreeModel::AccessoryImageRole).isValid());
}

void TestUndo::redoKeys()
{
    const QList<QKeySequence> undo = undoAction()->shortcuts();
    const QList<QKeySequence> redo = redoAction()->shortcuts();
    // Tested with contains and not for equality, since an action may carry further keys.
    QVERIFY(undo.contains(QKeySequence(Qt::CTRL | Qt::Key_Z)));
    QVERIFY(redo.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
    QVERIFY(redo.contains(QKeySequence(Qt::CTRL | Qt::Key_Y)));
    // Ctrl+Y redoes in the plug-in window.
    const PlistDictionaryRef a = command("A");
    PlugInDocument *document = openWith({ a });
    QVERIFY(document);
    select(document, { a });
    VLBaseOutlineView *view = document->documentWindow()->commandOutlineView();
    QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(names(document->commands()), QStringList({ "A" }));
    QTest::keyClick(view, Qt::Key_Y, Qt::ControlModifier);
    // Ctrl+Y has to bring back the very step that Ctrl+Z undid, including the name "A copy".
    QCOMPARE(names(document->commands()), QStringList({ "A", "A copy" }));
}

// The test class is local to this source, so the function is the way for a test runner to start
// it. qExec returns 0 when the tests pass, and any other value means a failure.
int runUndoTests(int argc, char **argv)
{
    TestUndo test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_undo.moc"

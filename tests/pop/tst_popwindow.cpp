/*
 * Drives document windows the way a user does, with synthetic mouse, key, menu and drag events,
 * and checks that the document, its tables, the undo stack and the files on disk agree afterwards.
 * Every test runs between init(), which builds a fresh folder, controller and menus, and
 * cleanup(), which takes them down. Documents come from openDocument(), which hands one over once
 * its window is active, since typed keys and focus checks depend on that. Tests often prepare
 * state through the document's own methods, then clear the undo stack and change count so that
 * later checks see just the action under test.
 */
#include "PopFixtures.h"
#include "ResultCheck.h"

#include "ApplicationMenus.h"
#include "DocumentController.h"
#include "FileDrops.h"
#include "IdentifierStack.h"
#include "ModalWidgets.h"
#include "PopDocument.h"
#include "PopDocumentWindow.h"
#include "ResourceTableModel.h"
#include "Settings.h"
#include "TWBDocumentTypes.h"
#include "Workspace.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <QUrl>

using namespace PopFixtures;

namespace {

using TestSupport::waitForModal;

// The names come in document order, so comparing the list checks order and number of resources at
// once, not just which names are present.
QStringList resourceNames(const PopDocument &document)
{
    QStringList names;
    for (const ResourceRef &resource : document.resources())
        names.append(resource->filename());
    return names;
}

// The in-place editor the view shows, or null while nothing is being edited.
QLineEdit *openEditor(QAbstractItemView *view)
{
    // An item view parents its editors to the viewport, and a closed one is hidden first and
    // deleted later. The visibility test keeps such a leftover from being taken for an open
    // editor.
    for (QLineEdit *editor : view->viewport()->findChildren<QLineEdit *>()) {
        if (editor->isVisible())
            return editor;
    }
    return nullptr;
}

// Press, release, the second press that the window system reports as a double-click, and
// its release: what a user's double-click delivers.
void doubleClick(QWidget *widget, QPoint position)
{
    // The first pair reaches the view as an ordinary click, so whatever a single click does, such
    // as selecting the row, has already happened when the double-click event arrives.
    QTest::mousePress(widget, Qt::LeftButton, {}, position);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, position);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, position);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, position);
}

// visualRect() answers in viewport coordinates, so the result must be sent to table->viewport().
// Sent to the table itself, the point would be off by the headers and frame.
QPoint centerOfRow(QTableView *table, int row, int column = 0)
{
    return table->visualRect(table->model()->index(row, column)).center();
}

using TestSupport::DropResult;
using TestSupport::fileUrls;

// A drag from another application over the table's list, released at `position`. The source
// proposes to move, as a file manager does within one disk, whenever it may.
DropResult drop(QAbstractItemView *view, const QList<QUrl> &urls, QPoint position = {},
    Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction)
{
    QWidget *viewport = view->viewport();
    // A default position means a spot halfway across and 5 pixels above the bottom edge: (150,
    // 195) in a viewport of 300 by 200. With few rows that is below the last one. An explicit (0,
    // 0) also counts as null and is replaced the same way.
    if (position.isNull())
        position = QPoint(viewport->width() / 2, viewport->height() - 5);
    QMimeData data;
    data.setUrls(urls);
    // With the default actions the source proposes a move. It proposes a copy just when `possible`
    // leaves the move out.
    return TestSupport::sendDrop(viewport, &data, position,
        possible & Qt::MoveAction ? Qt::MoveAction : Qt::CopyAction, possible);
}

} // namespace

// Qt Test finds the private slots by name and runs init() and cleanup() around each test function,
// and around each row when a slot of the same name ending in _data supplies rows. Because the
// class is declared in a .cpp file, its moc output has to be included at the end.
class TestPopWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void showsTheDocument();
    void fieldEditsMarkEdited();
    void sizeBeyondTheFormatIsRefused_data();
    void sizeBeyondTheFormatIsRefused();
    void stackTextEditMarksEdited();
    void stackEditedToEmptySavesAsANewOne();
    void emptyStackOpensForEditing();
    void addedStackIsUndoneFromTheMenu();
    void droppedFilesBecomeResources();
    void dropsThatAreRefused();
    void addButtonAddsChosenFiles();
    void addPanelTakesAFolder();
    void kindColumnFitsWhatIsAdded();
    void deleteKeyAndButtonsRemove();
    void renameInTable();
    void contextMenusOfTheTables();
    void doubleClickOpensResource();
    void doubleClickUsesTheUsersEditor();
    void closingEditedDocumentAsks();
    void revertClearsUndoInWindow();
    void packageReplacedOnDiskIsNotOverwritten_data();
    void packageReplacedOnDiskIsNotOverwritten();

private:
    // An empty path opens an untitled document. The result is null when opening fails or the
    // window does not become active in time.
    PopDocument *openDocument(const QString &path = {});
    PopDocumentWindow *windowOf(PopDocument *document);
    // Uses the first of the command's shortcuts. A failed check inside ends just this helper,
    // though the failure is still recorded against the running test.
    void press(PopDocument *document, ApplicationMenus::StandardAction which);
    QAction *editMenuAction(PopDocument *document, const QString &objectName);

    // Holds the input files and the packages the tests save. It is replaced for each test, so
    // paths from one test mean nothing in the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The controller and the menus have no parent: init() creates them and cleanup() deletes them.
    // The menus are built on the controller and so must go first.
    DocumentController *m_controller = nullptr;
    ApplicationMenus *m_menus = nullptr;
};

void TestPopWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_controller = new DocumentController;
    m_controller->addDocumentType(PopDocument::documentType());
    m_controller->setDefaultType(TWBTaviPopType);
    m_menus = new ApplicationMenus(m_controller);
    // Two different files are called one.txt, one under drop and one under elsewhere. Their
    // contents differ, "1\n" against "another 1\n", so a test of a name clash can tell which of
    // them the document kept.
    QVERIFY(writeFile(m_dir->filePath("drop/one.txt"), "1\n"));
    QVERIFY(writeFile(m_dir->filePath("drop/two.txt"), "2\n"));
    QVERIFY(writeFile(m_dir->filePath("drop/three.txt"), "3\n"));
    QVERIFY(writeFile(m_dir->filePath("drop/folder/inside.txt"), "in\n"));
    QVERIFY(writeFile(m_dir->filePath("elsewhere/one.txt"), "another 1\n"));
}

void TestPopWindow::cleanup()
{
    // The setting does not belong to the objects deleted below, so it has to be removed by itself.
    // Left in place, it would send later tests to an editor script whose folder is gone. Doing it
    // here covers a test that stopped halfway too.
    Settings::remove(Workspace::ExternalEditorSettingKey);
    // The order runs from users to used: menus before the controller they were built on, then any
    // windows left over, and the folder last, when nothing should be reading from it.
    delete m_menus;
    delete m_controller;
    TestSupport::deleteTopLevelWidgets();
    m_dir.reset();
    QVERIFY(workingEntries().isEmpty()); // closed documents leave no working copies
}

PopDocument *TestPopWindow::openDocument(const QString &path)
{
    Error error;
    Document *document = path.isEmpty()
        ? taken(m_controller->openUntitledDocument(TWBTaviPopType, true), error)
        : taken(m_controller->openDocument(path, true), error);
    auto *pop = qobject_cast<PopDocument *>(document);
    // The cast gives null both for a failed open and for a document of another class, so this one
    // check covers the two cases.
    if (!pop) {
        qWarning() << "not opened:" << error.displayText();
        return nullptr;
    }
    // Synthetic keys and focusWidget() depend on an active window. Returning earlier would make
    // the tests fail or pass by timing.
    if (!QTest::qWaitForWindowActive(pop->mainWindow()))
        return nullptr;
    return pop;
}

PopDocumentWindow *TestPopWindow::windowOf(PopDocument *document)
{
    // Passing null on lets a test open a document, ask for its window and check just the window.
    return document ? qobject_cast<PopDocumentWindow *>(document->mainWindow()) : nullptr;
}

// The command's keys pressed in the document's window, as the user would.
void TestPopWindow::press(PopDocument *document, ApplicationMenus::StandardAction which)
{
    QMainWindow *window = document->mainWindow();
    // An alert or panel shown earlier may have taken activation away, and a shortcut is matched
    // against the active window. So the window is activated again before each command.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    const QList<QKeySequence> keys = m_menus->action(which)->shortcuts();
    QVERIFY2(!keys.isEmpty(), "no key for the command");
    QTest::keySequence(window, keys.constFirst());
}

QAction *TestPopWindow::editMenuAction(PopDocument *document, const QString &objectName)
{
    // The menu is looked up in this document's own menu bar, and the action by its object name, so
    // the tests do not depend on the wording of the entry.
    return TestSupport::menuAction(
        document->mainWindow()->menuBar()->findChild<QMenu *>(QStringLiteral("editMenu")),
        objectName);
}

void TestPopWindow::showsTheDocument()
{
    PopDocument *document = openDocument(fixture(QStringLiteral("Sample.pop")));
    PopDocumentWindow *window = windowOf(document);
    QVERIFY(window);
    QCOMPARE(window->objectName(), PopDocument::windowNibName());
    QCOMPARE(window->findChild<QLineEdit *>("oWidthField")->text(), QStringLiteral("12"));
    // A negative height is a legal value and must be shown with its sign.
    QCOMPARE(window->findChild<QLineEdit *>("oHeightField")->text(), QStringLiteral("-3"));
    QCOMPARE(window->findChild<QLineEdit *>("oModeIdentifierField")->text(),
        QStringLiteral("com.velmo.tavi.mode.python"));
    QTableView *stacks = window->identifierStackTable();
    QCOMPARE(stacks->model()->rowCount(), 3);
    QCOMPARE(stacks->model()->index(0, 0).data().toString(),
        QStringLiteral("source.python meta.function"));
    QTableView *resources = window->resourcesTable();
    QCOMPARE(resources->model()->rowCount(), 3);
    // The last row is compared with the document's own resource rather than a fixed name, which
    // checks that table rows and document indexes line up.
    QCOMPARE(resources->model()->index(2, ResourceTableModel::NameColumn).data().toString(),
        document->objectInResourcesAtIndex(2)->filename());
    // Filling the fields and tables while opening sets many values, and none of that may count as
    // an edit by the user.
    QVERIFY(!document->isDocumentEdited());
    QVERIFY(window->isWindowModified() == false);
}

void TestPopWindow::fieldEditsMarkEdited()
{
    PopDocument *document = openDocument();
    PopDocumentWindow *window = windowOf(document);
    QVERIFY(window);
    auto *width = window->findChild<QLineEdit *>("oWidthField");
    auto *height = window->findChild<QLineEdit *>("oHeightField");
    auto *mode = window->findChild<QLineEdit *>("oModeIdentifierField");

    width->setFocus();
    // Selecting the text first makes the typed digits replace what is there instead of adding to
    // it.
    width->selectAll();
    QTest::keyClicks(width, "640");
    QCOMPARE(document->width(), qint64(640));
    QVERIFY(document->isDocumentEdited()); // before the field is even left
    QVERIFY(window->isWindowModified());

    // The flag is already set by the edit above, so it has to be cleared before each further step.
    // Otherwise the next check could not tell a new edit from the old one.
    document->updateChangeCount(Document::ChangeCleared);
    QTest::keyClicks(width, "abc"); // not a number: not taken
    QCOMPARE(width->text(), QStringLiteral("640"));
    QVERIFY(!document->isDocumentEdited());

    // Nineteen nines do not fit: refused with a message, never cut to the digits that fit.
    width->selectAll();
    // The largest signed 64-bit number is 9223372036854775807, so the first eighteen nines still
    // fit and the nineteenth is the one that goes over. After the refusal the document must hold
    // 640, the value from before the typing, and not the eighteen-digit number.
    QTest::keyClicks(width, "9999999999999999999");
    QMessageBox *refusal = waitForModal("sizeOutOfRangeAlert");
    QVERIFY(refusal);
    TestSupport::click(refusal, QMessageBox::Ok);
    QVERIFY(TestSupport::modalGone());
    QCOMPARE(document->width(), qint64(640));
    // Leaving the field is a second chance for text and document to drift apart, so the two are
    // compared again after Tab.
    QTest::keyClick(width, Qt::Key_Tab);
    QCOMPARE(width->text(), QString::number(document->width()));

    document->updateChangeCount(Document::ChangeCleared);
    height->setFocus();
    height->selectAll();
    QTest::keyClicks(height, "-480");
    QCOMPARE(document->height(), qint64(-480));
    QVERIFY(document->isDocumentEdited());

    document->updateChangeCount(Document::ChangeCleared);
    mode->setFocus();
    QTest::keyClicks(mode, "com.example");
    QCOMPARE(document->modeIdentifier(), QStringLiteral("com.example"));
    QVERIFY(document->isDocumentEdited());
    // Typing in the three fields marks the document edited but puts no step on its undo stack.
    QCOMPARE(document->undoStack()->count(), 0);

    // The fields follow the document.
    document->setWidth(33);
    QCOMPARE(width->text(), QStringLiteral("33"));
}

void TestPopWindow::sizeBeyondTheFormatIsRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    // The first two rows sit right at the edges of a signed 64-bit number: 9223372036854775808 is
    // one above the largest, and -9223372036854775809 is one below the smallest. The height row
    // has the same number of digits but lies further out.
    QTest::newRow("width above") << "oWidthField"
                                 << "9223372036854775808";
    QTest::newRow("width below") << "oWidthField"
                                 << "-9223372036854775809";
    QTest::newRow("height above") << "oHeightField"
                                  << "9999999999999999999";
}

void TestPopWindow::sizeBeyondTheFormatIsRefused()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    const QString path = m_dir->filePath("Size.pop");
    {
        // The inner scope destroys the writer before the window's document opens the same package,
        // so two documents never hold it at once.
        PopDocument writer;
        // Width and height differ, so a refusal that restored the wrong one of them would show in
        // the field or in the saved file.
        writer.setWidth(12);
        writer.setHeight(34);
        QVERIFY(writer.saveToPath(path, TWBTaviPopType, Document::SaveOperation::Save));
    }
    PopDocument *document = openDocument(path);
    QVERIFY(document);
    auto *edit = windowOf(document)->findChild<QLineEdit *>(field);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    QMessageBox *refusal = waitForModal("sizeOutOfRangeAlert");
    QVERIFY(refusal);
    // The message must quote the number in full as typed, not a shortened or wrapped one. The
    // limit checked next is the upper one, and it is expected even when the typed number was too
    // small.
    QVERIFY2(refusal->text().contains(typed), qPrintable(refusal->text()));
    QVERIFY(refusal->informativeText().contains("9223372036854775807"));
    TestSupport::click(refusal, QMessageBox::Ok);
    QVERIFY(TestSupport::modalGone());
    // The field falls back to the value it had before the typing, 12 or 34, rather than keeping
    // the refused text.
    QCOMPARE(edit->text(), field == "oWidthField" ? QString("12") : QString("34"));

    // Saving right away shows that the refusal left nothing pending: no second alert appears, and
    // the file still holds both original numbers.
    press(document, ApplicationMenus::SaveAction);
    QVERIFY(TestSupport::modalGone());
    // A package is a folder, so the saved values are read from the property list inside it.
    QVERIFY(readFile(path + "/Properties.plist").contains("{12, 34}"));
}

void TestPopWindow::stackEditedToEmptySavesAsANewOne()
{
    const QString path = m_dir->filePath("Stacks.pop");
    const QString fresh = m_dir->filePath("Fresh.pop");
    {
        PopDocument writer;
        // One writer saves two packages in turn. Fresh.pop gets a newly made stack, and Stacks.pop
        // gets the same document with that stack replaced by "a b". They therefore differ in the
        // stack alone, which makes the comparison at the end meaningful.
        writer.insertObjectInIdentifierStacksAtIndex(std::make_shared<IdentifierStack>(), 0);
        QVERIFY(writer.saveToPath(fresh, TWBTaviPopType, Document::SaveOperation::Save));
        writer.replaceObjectInIdentifierStacksAtIndex(
            0, IdentifierStack::identifierStackWithString(QStringLiteral("a b")));
        QVERIFY(writer.saveToPath(path, TWBTaviPopType, Document::SaveOperation::Save));
    }
    PopDocument *document = openDocument(path);
    QVERIFY(document);
    QTableView *stacks = windowOf(document)->identifierStackTable();
    doubleClick(stacks->viewport(), centerOfRow(stacks, 0));
    QTRY_VERIFY(openEditor(stacks));
    QLineEdit *editor = openEditor(stacks);
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor's text reaches the document after the key event has been handled, so the check
    // has to poll.
    QTRY_VERIFY(document->objectInIdentifierStacksAtIndex(0)->text().isEmpty());

    press(document, ApplicationMenus::SaveAction);
    QVERIFY(TestSupport::modalGone());
    // Splitting empty text could leave one empty component where a new stack has none, and text()
    // would not show the difference. Comparing the two files byte for byte does.
    QCOMPARE(readFile(path + "/Properties.plist"), readFile(fresh + "/Properties.plist"));
}

void TestPopWindow::stackTextEditMarksEdited()
{
    PopDocument *document = openDocument();
    document->insertObjectInIdentifierStacksAtIndex(
        IdentifierStack::identifierStackWithString(QStringLiteral("one")), 0);
    // Inserting the stack was an edit in itself. Clearing its undo step and its mark leaves the
    // text edit as the one thing that can set the edited flag.
    document->undoStack()->clear();
    document->updateChangeCount(Document::ChangeCleared);
    QTableView *stacks = windowOf(document)->identifierStackTable();

    doubleClick(stacks->viewport(), centerOfRow(stacks, 0));
    QTRY_VERIFY(openEditor(stacks));
    QLineEdit *editor = openEditor(stacks);
    // An editor that is merely visible is not enough: without focus the user's keys would go to
    // the table.
    QCOMPARE(QApplication::focusWidget(), editor);
    editor->selectAll();
    // The two spaces are deliberate. The text is split at each space, giving "two", an empty
    // component and "words", and joining these must bring back both spaces in the table.
    QTest::keyClicks(editor, "two  words");
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits once the key is handled.
    QTRY_COMPARE(document->objectInIdentifierStacksAtIndex(0)->components(),
        QStringList({ "two", "", "words" }));
    QVERIFY(document->isDocumentEdited());
    QCOMPARE(stacks->model()->index(0, 0).data().toString(), QStringLiteral("two  words"));
}

void TestPopWindow::emptyStackOpensForEditing()
{
    PopDocument *document = openDocument();
    document->insertObjectInIdentifierStacksAtIndex(
        IdentifierStack::identifierStackWithString(QStringLiteral("has text")), 0);
    document->insertObjectInIdentifierStacksAtIndex(std::make_shared<IdentifierStack>(), 1);
    QTableView *stacks = windowOf(document)->identifierStackTable();

    // A single click is enough to open a stack without text, because an empty row offers nothing
    // to read. The click on row 0 below shows that a stack with text is just selected.
    QTest::mouseClick(stacks->viewport(), Qt::LeftButton, {}, centerOfRow(stacks, 1));
    QTRY_VERIFY(openEditor(stacks));
    QCOMPARE(QApplication::focusWidget(), openEditor(stacks));
    QCOMPARE(stacks->currentIndex().row(), 1);

    QTest::mouseClick(stacks->viewport(), Qt::LeftButton, {}, centerOfRow(stacks, 0));
    QTRY_COMPARE(stacks->currentIndex().row(), 0);
    // Checking that something does not happen needs time for it to happen. Without the pause the
    // check could pass before a late editor had opened.
    QTest::qWait(50);
    QVERIFY(!openEditor(stacks));
}

void TestPopWindow::addedStackIsUndoneFromTheMenu()
{
    PopDocument *document = openDocument();
    PopDocumentWindow *window = windowOf(document);
    QTableView *stacks = window->identifierStackTable();
    // The stack is added by the button rather than through the document, since opening the new row
    // for typing is part of what is tested.
    QTest::mouseClick(
        window->findChild<QPushButton *>("oAddIdentifierStackButton"), Qt::LeftButton);
    QCOMPARE(document->countOfIdentifierStacks(), 1);
    // The new stack has no text, so it is open for typing at once.
    QTRY_VERIFY(openEditor(stacks));
    QLineEdit *editor = openEditor(stacks);
    QCOMPARE(QApplication::focusWidget(), editor);
    QTest::keyClicks(editor, "a b");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(
        document->objectInIdentifierStacksAtIndex(0)->components(), QStringList({ "a", "b" }));

    QAction *undo = editMenuAction(document, QStringLiteral("undoAction"));
    QAction *redo = editMenuAction(document, QStringLiteral("redoAction"));
    QVERIFY(undo && redo);
    QVERIFY(undo->isEnabled());
    // One undo removes the stack although text was typed into it after it was added, so the typing
    // is not a step of its own. Redo must bring the stack back with that text, "a b", and not
    // empty.
    undo->trigger();
    QCOMPARE(document->countOfIdentifierStacks(), 0);
    QCOMPARE(stacks->model()->rowCount(), 0);
    redo->trigger();
    QCOMPARE(document->countOfIdentifierStacks(), 1);
    QCOMPARE(stacks->model()->index(0, 0).data().toString(), QStringLiteral("a b"));
}

void TestPopWindow::droppedFilesBecomeResources()
{
    PopDocument *document = openDocument();
    // The document needs a resource beforehand so that the drop has a row to land on. It also
    // gives undo something that must survive.
    document->addResourcesFromPaths({ m_dir->filePath("elsewhere") });
    document->undoStack()->clear();
    document->updateChangeCount(Document::ChangeCleared);
    const QMap<QString, QByteArray> sources = snapshot(m_dir->filePath("drop"));
    QTableView *resources = windowOf(document)->resourcesTable();

    // The files are given in an order that is neither alphabetical nor grouped by kind, so any
    // sorting on the way in would show in the names checked below.
    const DropResult result = drop(resources,
        fileUrls({ m_dir->filePath("drop/three.txt"), m_dir->filePath("drop/one.txt"),
            m_dir->filePath("drop/folder"), m_dir->filePath("drop/two.txt") }),
        centerOfRow(resources, 0)); // on a row: still added at the end
    QVERIFY(result.enterAccepted && result.moveAccepted && result.dropAccepted);
    // The source proposed a move; a resource is always a copy.
    QCOMPARE(result.proposed, Qt::MoveAction);
    QCOMPARE(result.action, Qt::CopyAction);
    QCOMPARE(resourceNames(*document),
        QStringList({ "elsewhere", "three.txt", "one.txt", "folder", "two.txt" }));
    QCOMPARE(resources->model()->rowCount(), 5);
    // Collects the parent folder of each working copy. A set drops duplicates, so five entries for
    // five resources means that no two share a folder.
    QSet<QString> folders;
    for (const ResourceRef &resource : document->resources())
        folders.insert(QFileInfo(resource->path()).path());
    QCOMPARE(folders.size(), 5); // each copy in a folder of its own
    // Index 3 is the dropped folder, after elsewhere, three.txt and one.txt. Its snapshot must
    // match the source, so the contents were copied along with the folder.
    QCOMPARE(snapshot(document->objectInResourcesAtIndex(3)->path()),
        snapshot(m_dir->filePath("drop/folder")));
    QCOMPARE(snapshot(m_dir->filePath("drop")), sources); // the dropped files are untouched
    QVERIFY(document->isDocumentEdited());

    // One drop, one step: by the keys, then from the menu.
    resources->setFocus();
    press(document, ApplicationMenus::UndoAction);
    QCOMPARE(resourceNames(*document), QStringList { "elsewhere" });
    // Undo returns to the state at which the change count was cleared, so the document counts as
    // unedited again.
    QVERIFY(!document->isDocumentEdited());
    press(document, ApplicationMenus::RedoAction);
    QCOMPARE(resourceNames(*document).size(), 5);
    // The same step is undone and redone a second time through the menu, which must act on the
    // same undo stack as the keys.
    editMenuAction(document, QStringLiteral("undoAction"))->trigger();
    QCOMPARE(resourceNames(*document), QStringList { "elsewhere" });
    editMenuAction(document, QStringLiteral("redoAction"))->trigger();
    QCOMPARE(resourceNames(*document),
        QStringList({ "elsewhere", "three.txt", "one.txt", "folder", "two.txt" }));
    QCOMPARE(resources->model()->rowCount(), 5);
}

void TestPopWindow::dropsThatAreRefused()
{
    PopDocument *document = openDocument();
    // One resource named one.txt is in place from the start. It is the name the last drop of this
    // test collides with.
    document->addResourcesFromPaths({ m_dir->filePath("drop/one.txt") });
    document->undoStack()->clear();
    document->updateChangeCount(Document::ChangeCleared);
    PopDocumentWindow *window = windowOf(document);

    // Web links alone are no files.
    DropResult result
        = drop(window->resourcesTable(), { QUrl(QStringLiteral("https://example.com/a.txt")) });
    QVERIFY(!result.moveAccepted);
    QVERIFY(!result.dropAccepted);
    QCOMPARE(document->countOfResources(), 1);

    // The identifier-stack table takes nothing.
    result = drop(window->identifierStackTable(), fileUrls({ m_dir->filePath("drop/two.txt") }));
    QVERIFY(!result.dropAccepted);
    QCOMPARE(document->countOfResources(), 1);
    QCOMPARE(document->countOfIdentifierStacks(), 0);
    // A refused drop must leave no trace: neither an undo step that does nothing nor an edited
    // mark.
    QCOMPARE(document->undoStack()->count(), 0);
    QVERIFY(!document->isDocumentEdited());

    // A source that can only move would take the original away: refused.
    result = drop(window->resourcesTable(), fileUrls({ m_dir->filePath("drop/two.txt") }), {},
        Qt::MoveAction);
    QVERIFY(!result.dropAccepted);
    QCOMPARE(document->countOfResources(), 1);

    // A name already taken is refused and said so; the rest of the drop is added.
    result = drop(window->resourcesTable(),
        fileUrls({ m_dir->filePath("elsewhere/one.txt"), m_dir->filePath("drop/two.txt"),
            m_dir->filePath("drop/missing.txt") }));
    QVERIFY(result.dropAccepted);
    QCOMPARE(resourceNames(*document), QStringList({ "one.txt", "two.txt" }));
    QMessageBox *alert = waitForModal();
    QVERIFY(alert);
    QVERIFY(alert->informativeText().contains(QStringLiteral("one.txt")));
    QVERIFY(alert->informativeText().contains(QStringLiteral("missing.txt")));
    // A message box need not have a default button, so the first button serves when there is none.
    QTest::mouseClick(alert->defaultButton() ? static_cast<QWidget *>(alert->defaultButton())
                                             : alert->buttons().first(),
        Qt::LeftButton);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    // The resource still reads "1\n" and not "another 1\n", so the clash did not replace the
    // existing file's contents.
    QCOMPARE(readFile(document->objectInResourcesAtIndex(0)->path()), QByteArray("1\n"));
}

void TestPopWindow::addButtonAddsChosenFiles()
{
    PopDocument *document = openDocument();
    FilePanelRequest asked;
    // The hook stands in for the file panel and answers at once, within the click. That is why the
    // checks below need no waiting. The request is copied out so that it can be looked at after
    // the hook has returned.
    m_controller->setFilePanelHook([&](const FilePanelRequest &request, FilePanelCompletion done) {
        asked = request;
        done({ m_dir->filePath("drop/two.txt"), m_dir->filePath("drop/one.txt") });
    });
    QTest::mouseClick(
        windowOf(document)->findChild<QPushButton *>("oAddResourceButton"), Qt::LeftButton);
    QCOMPARE(asked.mode, FilePanelRequest::Open);
    QVERIFY(asked.allowsMultipleSelection);
    QVERIFY(asked.choosesFolders);
    QCOMPARE(asked.window.data(), static_cast<QWidget *>(document->mainWindow()));
    // The files keep the order in which they were chosen, two.txt first, and arrive together as
    // one undo step.
    QCOMPARE(resourceNames(*document), QStringList({ "two.txt", "one.txt" }));
    QCOMPARE(document->undoStack()->count(), 1);
}

// Through the real panel: Open on a selected folder adds the folder, as a drop of it does.
void TestPopWindow::addPanelTakesAFolder()
{
    PopDocument *document = openDocument();
    QTest::mouseClick(
        windowOf(document)->findChild<QPushButton *>("oAddResourceButton"), Qt::LeftButton);
    // The click returns while the panel is still open, so the test can find the panel and work it
    // from here.
    auto *panel = waitForModal<QFileDialog>("documentFileDialog");
    QVERIFY(panel);
    panel->setDirectory(m_dir->filePath("drop"));
    // Focus settles just in an active window, so the panel must be active before its name field is
    // given focus and Return is sent.
    QVERIFY(QTest::qWaitForWindowActive(panel));
    auto *field = panel->findChild<QLineEdit *>("fileNameEdit");
    QVERIFY(field);
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    // The name is relative to the directory set above. Return then chooses the folder itself
    // rather than just stepping into it.
    field->setText("folder");
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(resourceNames(*document), QStringList({ "folder" }));
    QTRY_VERIFY(!QApplication::activeModalWidget());
    const QString copy = document->objectInResourcesAtIndex(0)->path();
    QCOMPARE(readFile(copy + "/inside.txt"), QByteArray("in\n"));
    QCOMPARE(document->undoStack()->count(), 1);
    // The original stays where it was.
    QCOMPARE(readFile(m_dir->filePath("drop/folder/inside.txt")), QByteArray("in\n"));
}

// The Kind column widens for the kinds added after the window opened ("Folder" and the
// file types' names), rather than eliding them to the width of its heading.
void TestPopWindow::kindColumnFitsWhatIsAdded()
{
    PopDocument *document = openDocument();
    PopDocumentWindow *window = windowOf(document);
    auto *table = window->findChild<QTableView *>("oResourcesTable");
    QVERIFY(table);
    // The files are added after the window is on screen, so a column width worked out once at
    // opening would not be enough.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    document->addResourcesFromPaths(
        { m_dir->filePath("drop/folder"), m_dir->filePath("drop/one.txt") });
    QCOMPARE(document->countOfResources(), 2);
    // Takes the wider of the two kind names in the table's own font: texts of 40 and 95 pixels
    // would give 95. Cell margins are left out, so this is the least the column may be.
    int needed = 0;
    for (int row = 0; row < 2; ++row) {
        const QString kind
            = table->model()->index(row, ResourceTableModel::KindColumn).data().toString();
        QVERIFY(!kind.isEmpty());
        needed = std::max(needed, table->fontMetrics().horizontalAdvance(kind));
    }
    // The column may be resized after control returns to the event loop, hence the polling. On
    // failure the message gives both widths.
    QTRY_VERIFY2(table->columnWidth(ResourceTableModel::KindColumn) >= needed,
        qPrintable(QStringLiteral("%1 < %2")
                       .arg(table->columnWidth(ResourceTableModel::KindColumn))
                       .arg(needed)));
}

void TestPopWindow::deleteKeyAndButtonsRemove()
{
    PopDocument *document = openDocument();
    document->addResourcesFromPaths({ m_dir->filePath("drop/one.txt"),
        m_dir->filePath("drop/two.txt"), m_dir->filePath("drop/three.txt") });
    for (const char *text : { "s1", "s2" })
        document->insertObjectInIdentifierStacksAtIndex(
            IdentifierStack::identifierStackWithString(QString::fromLatin1(text)),
            document->countOfIdentifierStacks());
    document->undoStack()->clear();
    PopDocumentWindow *window = windowOf(document);
    QTableView *resources = window->resourcesTable();
    auto *removeResource = window->findChild<QPushButton *>("oRemoveResourceButton");
    // With nothing selected there is nothing to remove, so the button starts disabled.
    QVERIFY(!removeResource->isEnabled());

    QTest::mouseClick(resources->viewport(), Qt::LeftButton, {}, centerOfRow(resources, 0));
    // The Control key adds row 2 to the selection and leaves row 1 out. With a gap between the
    // rows, taking out row 0 shifts the other one up, so a removal that kept using the old row
    // numbers would not leave two.txt.
    QTest::mouseClick(
        resources->viewport(), Qt::LeftButton, Qt::ControlModifier, centerOfRow(resources, 2));
    QVERIFY(removeResource->isEnabled());
    QTest::keyClick(resources, Qt::Key_Delete);
    QCOMPARE(resourceNames(*document), QStringList { "two.txt" });
    QCOMPARE(document->undoStack()->count(), 1); // both rows in one step
    editMenuAction(document, QStringLiteral("undoAction"))->trigger();
    QCOMPARE(resourceNames(*document), QStringList({ "one.txt", "two.txt", "three.txt" }));

    // The undo brought all three files back, so row 1 is two.txt again. This time the button
    // removes it, to show that it does the same as the key.
    QTest::mouseClick(resources->viewport(), Qt::LeftButton, {}, centerOfRow(resources, 1));
    QTest::mouseClick(removeResource, Qt::LeftButton);
    QCOMPARE(resourceNames(*document), QStringList({ "one.txt", "three.txt" }));

    QTableView *stacks = window->identifierStackTable();
    QTest::mouseClick(stacks->viewport(), Qt::LeftButton, {}, centerOfRow(stacks, 1));
    QTest::mouseClick(
        window->findChild<QPushButton *>("oRemoveIdentifierStackButton"), Qt::LeftButton);
    QCOMPARE(document->countOfIdentifierStacks(), 1);
    QCOMPARE(document->objectInIdentifierStacksAtIndex(0)->text(), QStringLiteral("s1"));
    press(document, ApplicationMenus::UndoAction);
    QCOMPARE(document->countOfIdentifierStacks(), 2);
}

void TestPopWindow::contextMenusOfTheTables()
{
    PopDocument *document = openDocument();
    document->addResourcesFromPaths(
        { m_dir->filePath("drop/one.txt"), m_dir->filePath("drop/two.txt") });
    PopDocumentWindow *window = windowOf(document);
    QTableView *resources = window->resourcesTable();
    // Gives a point in viewport coordinates, which the tests pass to openContextMenu().
    const auto rowCenter = [](QTableView *table, int row) {
        return table->visualRect(table->model()->index(row, 0)).center();
    };

    QMenu *menu = TestSupport::openContextMenu(resources, rowCenter(resources, 1));
    QVERIFY(menu);
    // In the list a "-" stands for a separator, and "(off)" after a name, as further down, marks a
    // disabled entry.
    QCOMPARE(TestSupport::menuEntries(menu),
        QStringList({ "Add…", "-", "Open", "Rename", "-", "Remove" }));
    TestSupport::menuAction(menu, "removeResourceAction")->trigger();
    // Triggering the action from code does not close the menu as a user's click would, so it is
    // closed by hand.
    menu->close();
    QCOMPARE(resourceNames(*document), QStringList({ "one.txt" }));
    // Removing is one undo step, as with the button.
    document->undoStack()->undo();
    QCOMPARE(resourceNames(*document), QStringList({ "one.txt", "two.txt" }));

    // The point lies 4 pixels above the bottom edge, below both rows. Without a row under it,
    // opening, renaming and removing are off, while adding stays available.
    menu = TestSupport::openContextMenu(resources, QPoint(10, resources->viewport()->height() - 4));
    QVERIFY(menu);
    QCOMPARE(TestSupport::menuEntries(menu),
        QStringList({ "Add…", "-", "Open (off)", "Rename (off)", "-", "Remove (off)" }));
    menu->close();

    QTableView *stacks = window->identifierStackTable();
    // This table has no rows yet, so any point in it misses, and Remove is off.
    menu = TestSupport::openContextMenu(stacks, QPoint(10, 10));
    QVERIFY(menu);
    QCOMPARE(TestSupport::menuEntries(menu),
        QStringList({ "Add Identifier Stack", "-", "Remove (off)" }));
    TestSupport::menuAction(menu, "addIdentifierStackAction")->trigger();
    menu->close();
    QCOMPARE(document->countOfIdentifierStacks(), 1);
}

void TestPopWindow::renameInTable()
{
    PopDocument *document = openDocument();
    document->addResourcesFromPaths(
        { m_dir->filePath("drop/one.txt"), m_dir->filePath("drop/two.txt") });
    document->undoStack()->clear();
    QTableView *resources = windowOf(document)->resourcesTable();
    // The path and a snapshot of the whole working folder are taken before any attempt. A refused
    // rename has to leave both exactly as they were.
    const QString oldPath = document->objectInResourcesAtIndex(0)->path();
    const QMap<QString, QByteArray> working = snapshot(workingFolder());

    // A failed check inside the lambda ends just the lambda. It waits for the editor to close
    // before returning, so the next call cannot pick up the old one.
    auto rename = [&](const QString &name) {
        // Back to the window once the last alert is gone, as the window system does.
        document->mainWindow()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(document->mainWindow()));
        QTest::mouseClick(resources->viewport(), Qt::LeftButton, {}, centerOfRow(resources, 0));
        QTest::keyClick(resources, Qt::Key_F2);
        QLineEdit *editor = openEditor(resources);
        QVERIFY(editor);
        QCOMPARE(QApplication::focusWidget(), editor);
        editor->selectAll();
        QTest::keyClicks(editor, name);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!openEditor(resources));
    };
    // Two names that must be refused for different reasons: "x/y" holds a path separator, and
    // "two.txt" belongs to the other row.
    for (const QString &bad : { QStringLiteral("x/y"), QStringLiteral("two.txt") }) {
        rename(bad);
        QMessageBox *alert = waitForModal();
        QVERIFY2(alert, qPrintable(bad));
        QVERIFY(alert->informativeText().contains(bad));
        alert->close();
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(document->objectInResourcesAtIndex(0)->path(), oldPath);
        QCOMPARE(snapshot(workingFolder()), working);
    }
    // Two refused attempts must not leave undo steps behind.
    QCOMPARE(document->undoStack()->count(), 0);

    rename(QStringLiteral("uno.txt"));
    QCOMPARE(resourceNames(*document), QStringList({ "uno.txt", "two.txt" }));
    // Renaming moves the working copy itself, so the old path disappears. Undo must move the file
    // back and not just restore the name in the table, which is why the path is checked again at
    // the end.
    QVERIFY(!QFileInfo::exists(oldPath));
    QVERIFY(document->isDocumentEdited());
    editMenuAction(document, QStringLiteral("undoAction"))->trigger();
    QCOMPARE(resourceNames(*document), QStringList({ "one.txt", "two.txt" }));
    QCOMPARE(resources->model()->index(0, 0).data().toString(), QStringLiteral("one.txt"));
    QVERIFY(QFileInfo::exists(oldPath));
}

void TestPopWindow::doubleClickOpensResource()
{
    PopDocument *document = openDocument();
    document->addResourcesFromPaths(
        { m_dir->filePath("drop/one.txt"), m_dir->filePath("drop/two.txt") });
    document->undoStack()->clear();
    document->updateChangeCount(Document::ChangeCleared);
    QStringList opened;
    bool succeed = true;
    // Replaces the launching of an application with a recorder. Both variables are captured by
    // reference, so setting `succeed` to false later makes the same opener report a failure.
    document->setFileOpener([&](const QString &path) -> Result<void> {
        opened.append(path);
        if (!succeed)
            return Error(QStringLiteral("Test"), 1, QStringLiteral("No application wants it."));
        return {};
    });
    QTableView *resources = windowOf(document)->resourcesTable();

    // Below the last row: nothing.
    doubleClick(resources->viewport(), QPoint(10, resources->viewport()->height() - 3));
    QVERIFY(opened.isEmpty());
    QVERIFY(!document->isDocumentEdited());

    doubleClick(resources->viewport(), centerOfRow(resources, 1));
    QCOMPARE(opened, QStringList { document->objectInResourcesAtIndex(1)->path() });
    // Even if the application changes nothing: the next save copies what it left.
    QVERIFY(document->isDocumentEdited());
    // A double-click on a resource opens the file and must not start renaming it as well.
    QVERIFY(!openEditor(resources));

    // Changes made there come back through the watch.
    document->updateChangeCount(Document::ChangeCleared);
    // Writing straight to the working copy plays the part of the application. The document learns
    // of it some time later, so the edited mark is polled for.
    QVERIFY(writeFile(document->objectInResourcesAtIndex(1)->path(), "edited\n"));
    QTRY_VERIFY(document->isDocumentEdited());

    QTest::qWait(WorkingCopyWatch::kRecreateCheckMilliseconds); // the last reports arrive
    // A report that came in after this reset would mark the document edited again and spoil the
    // last check, which is why the wait comes first.
    document->updateChangeCount(Document::ChangeCleared);
    succeed = false;
    doubleClick(resources->viewport(), centerOfRow(resources, 0));
    QMessageBox *alert = waitForModal();
    QVERIFY(alert);
    QVERIFY(alert->informativeText().contains(QStringLiteral("one.txt")));
    QVERIFY(alert->informativeText().contains(QStringLiteral("No application")));
    alert->close();
    // When the opener fails nobody can have changed the file, so the document stays unedited,
    // unlike after a successful open.
    QVERIFY(!document->isDocumentEdited());
}

void TestPopWindow::doubleClickUsesTheUsersEditor()
{
    // The real launcher: the "External editor" setting, the working copy's path given as
    // one argument, never through a shell of ours.
    const QString editor = m_dir->filePath("editor.sh");
    // The script appends "opened" to the file named by its first argument, so a path split at its
    // spaces would reach it incomplete and the working copy would stay as it was.
    QVERIFY(writeFile(editor, "#!/bin/sh\nprintf opened >> \"$1\"\n"));
    QVERIFY(QFile::setPermissions(editor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    Settings::setValue(Workspace::ExternalEditorSettingKey, editor);
    // The name holds spaces and both forms of shell command substitution. Were it ever read by a
    // shell as code, touch would create pwned or pwned2. The checks at the end look for those
    // files where a relative name could land.
    const QString hostile = m_dir->filePath("drop/a $(touch pwned) `touch pwned2`.txt");
    QVERIFY(writeFile(hostile, "start "));
    PopDocument *document = openDocument();
    QCOMPARE(document->addResourcesFromPaths({ hostile }), 1);
    QTableView *resources = windowOf(document)->resourcesTable();
    doubleClick(resources->viewport(), centerOfRow(resources, 0));
    const QString workingCopy = document->objectInResourcesAtIndex(0)->path();
    // The editor runs as a process of its own, so its result is polled for: "start " from the file
    // plus "opened" from the script.
    QTRY_COMPARE(readFile(workingCopy), QByteArray("start opened"));
    QCOMPARE(readFile(hostile), QByteArray("start ")); // the original is not what opened
    QVERIFY(!QFileInfo::exists(QDir::current().filePath("pwned")));
    QVERIFY(!QFileInfo::exists(QDir::current().filePath("pwned2")));
    QVERIFY(!QFileInfo::exists(QFileInfo(workingCopy).path() + QStringLiteral("/pwned")));
}

void TestPopWindow::closingEditedDocumentAsks()
{
    PopDocument *document = openDocument();
    // The guarded pointer turns null if the document is deleted, so the checks after the cancelled
    // close do not rely on a dangling pointer.
    QPointer<PopDocument> alive(document);
    auto *mode = windowOf(document)->findChild<QLineEdit *>("oModeIdentifierField");
    mode->setFocus();
    QTest::keyClicks(mode, "typed");
    document->mainWindow()->close();
    QMessageBox *alert = waitForModal(QStringLiteral("unsavedChangesAlert"));
    QVERIFY(alert);
    QTest::mouseClick(alert->button(QMessageBox::Cancel), Qt::LeftButton);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    // Objects are often deleted later, from the event loop. Carrying out pending deletions first
    // makes sure that a document wrongly let go would be gone by now.
    TestSupport::flushDeletes();
    QVERIFY(alive);
    QCOMPARE(alive->modeIdentifier(), QStringLiteral("typed"));
}

void TestPopWindow::revertClearsUndoInWindow()
{
    const QString path = m_dir->filePath("Saved.pop");
    {
        PopDocument writer;
        writer.addResourcesFromPaths({ m_dir->filePath("drop/one.txt") });
        writer.setWidth(4);
        QVERIFY(writer.saveToPath(path, TWBTaviPopType, Document::SaveOperation::Save));
    }
    PopDocument *document = openDocument(path);
    QVERIFY(document);
    PopDocumentWindow *window = windowOf(document);
    // Two kinds of change are made: adding a resource gives an undo step, and the new width shows
    // in a field. Reverting has to take back both.
    document->addResourcesFromPaths({ m_dir->filePath("drop/two.txt") });
    document->setWidth(5);
    QAction *undo = editMenuAction(document, QStringLiteral("undoAction"));
    QVERIFY(undo->isEnabled());

    Error error;
    QVERIFY(succeeded(document->revertToContentsOfPath(path, TWBTaviPopType), error));
    // The old steps refer to contents that have been replaced, so nothing may be left to undo
    // after a revert.
    QVERIFY(!undo->isEnabled());
    // The table and the field must follow the document back to the saved state: one resource
    // instead of two, and width 4 instead of 5.
    QCOMPARE(window->resourcesTable()->model()->rowCount(), 1);
    QCOMPARE(window->findChild<QLineEdit *>("oWidthField")->text(), QStringLiteral("4"));
    QVERIFY(!window->isWindowModified());
}

void TestPopWindow::packageReplacedOnDiskIsNotOverwritten_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("widthOnDisk"); // what the package holds afterwards
    QTest::addColumn<QString>("widthShown");
    // Three widths tell the packages apart: 4 was saved first, 5 is typed in the window, and 7 is
    // in the package put in its place. Cancel leaves 7 on disk and 5 in the field, revert brings 7
    // into the field, and saving anyway writes 5 over the 7.
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << "7"
                            << "5";
    QTest::newRow("revert") << int(QMessageBox::Reset) << "7"
                            << "7";
    QTest::newRow("save anyway") << int(QMessageBox::Save) << "5"
                                 << "5";
}

void TestPopWindow::packageReplacedOnDiskIsNotOverwritten()
{
    QFETCH(int, answer);
    QFETCH(QString, widthOnDisk);
    QFETCH(QString, widthShown);
    const QString path = m_dir->filePath("Shared.pop");
    const QString other = m_dir->filePath("Other.pop");
    // Writes the two packages with a writer each, which is destroyed at the end of its turn. The
    // second, with width 7, waits under another name until the first is open and edited.
    for (const auto &[where, width] : { std::pair(path, 4), std::pair(other, 7) }) {
        PopDocument writer;
        writer.setWidth(width);
        QVERIFY(writer.saveToPath(where, TWBTaviPopType, Document::SaveOperation::Save));
    }
    PopDocument *document = openDocument(path);
    QVERIFY(document);
    auto *widthField = windowOf(document)->findChild<QLineEdit *>("oWidthField");
    widthField->selectAll();
    QTest::keyClicks(widthField, "5");
    QTest::keyClick(widthField, Qt::Key_Tab);
    QVERIFY(document->isDocumentEdited());
    // Another window or program puts its own package in place.
    QVERIFY(QDir(path).removeRecursively());
    QVERIFY(QDir().rename(other, path));

    press(document, ApplicationMenus::SaveAction);
    QMessageBox *question = waitForModal("changedOnDiskAlert");
    QVERIFY(question);
    QCOMPARE(question->text(), QString("“Shared.pop” was changed by another application."));
    TestSupport::click(question, QMessageBox::StandardButton(answer));
    QVERIFY(TestSupport::modalGone());
    // Matches the opening brace and the width together with the comma, for example "{7, ", so the
    // height does not matter and a width that merely begins with the digit does not pass.
    QVERIFY(readFile(path + "/Properties.plist").contains("{" + widthOnDisk.toUtf8() + ", "));
    QCOMPARE(widthField->text(), widthShown);
}

// Lets the test program create the tests without seeing the class, which is declared in this file
// alone. The object has no parent, so it belongs to the caller.
QObject *makePopWindowTests()
{
    return new TestPopWindow;
}

#include "tst_popwindow.moc"

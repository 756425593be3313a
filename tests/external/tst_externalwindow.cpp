/*
 * Drives external editing through real plug-in windows and checks the files, watches and edited
 * flags that result. init sets the external editor to a stub shell script that appends its
 * arguments to m_record, where recorded reads which path an editor would have been given.
 * addCommandWithScript brings a document to the common starting point, a command whose script is
 * created and opened; the tests go on from there with saves, renames, drops, deletion, closing or
 * reverting. The edited flag stays set until it is cleared, so tests clear it before a step whose
 * own effect they want to see.
 */
#include "ChooseScriptNameSheet.h"
#include "CommandInspector.h"
#include "CommandTreeModel.h"
#include "DocumentController.h"
#include "ExternalEditing.h"
#include "ExternalTestSupport.h"
#include "ExternalTests.h"
#include "FileDrops.h"
#include "FileWatcher.h"
#include "IdentityTab.h"
#include "PlugInDocument.h"
#include "PlugInDocumentModel.h"
#include "PlugInDocumentToolbar.h"
#include "PlugInDocumentWindow.h"
#include "PlugInWindows.h"
#include "ResultCheck.h"
#include "Settings.h"
#include "SupportFilesController.h"
#include "SupportFilesModel.h"
#include "TWBDocumentTypes.h"
#include "TWBTemplateBundle.h"
#include "TaviScriptPlugInKeys.h"
#include "VLBaseOutlineView.h"
#include "VLDoubleClickTextField.h"
#include "Workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <stdio.h>
#include <sys/stat.h>

using namespace ExternalTestSupport;

namespace {

// TWB_FIXTURES_DIR is joined to the text at compile time, so the build has to define it as a
// string literal.
QString fixture(const QString &name)
{
    return QStringLiteral(TWB_FIXTURES_DIR "/bundles/") + name;
}

// Replaces an existing target, as saving by renaming over the script needs; QFile::rename would
// refuse.
bool renamePath(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Files dragged from a file manager, which proposes Move; true when the drop was taken, and
// then only if it answered Copy, so the source keeps its original.
bool dropFiles(QWidget *target, const QStringList &paths)
{
    QMimeData data;
    data.setUrls(TestSupport::fileUrls(paths));
    const TestSupport::DropResult result
        = TestSupport::sendDrop(target, &data, target->rect().center(), Qt::MoveAction);
    // Checks the drag itself first: unless Move was proposed, an answer of Copy would prove
    // nothing.
    if (result.proposed != Qt::MoveAction) {
        qWarning("the drag did not propose Move");
        return false;
    }
    // The action matters only for an accepted drop; a refusal is reported as false without a
    // warning.
    if (result.dropAccepted && result.action != Qt::CopyAction) {
        qWarning("the drop answered %d, not Copy", int(result.action));
        return false;
    }
    return result.dropAccepted;
}

} // namespace

// External editing in the real plug-in window, driven as a user would: the Create and Edit
// buttons, the script-name sheet, double-clicks and drops on the script field, the
// support-files table and its buttons, the Delete key; the external editor is a stub that
// records what it was started with.
class TestExternalWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void createdScriptOpensInTheEditorAndItsSavesMark();
    void scriptIsNeverRunByOpeningIt();
    void doubleClickOnTheScriptFieldRenames();
    void fileDroppedOnTheScriptField();
    void supportFilesInTheWindow();
    void deletingACommandEndsItsWatches();
    void commandDraggedToAnotherWindowStaysWatched();
    void closedDocumentGetsNoReport();
    void revertKeepsWatchingWithoutAChange();
    void failedOpenSaysWhy();

private:
    PlugInDocument *openUntitled();
    PlistDictionaryRef addCommandWithScript(PlugInDocument *document, const QString &name);
    QString recorded() const;

    // Made once in initTestCase and shared by the tests; cleanup closes the documents it holds.
    DocumentController *m_controller = nullptr;
    // Lasts for the whole class and is not emptied between tests, so files that tests put here
    // need names of their own.
    QTemporaryDir m_temp;
    QString m_stub;
    // What the stub was started with, one argument per line. init removes it, so each test starts
    // without a record.
    QString m_record;
};

void TestExternalWindow::initTestCase()
{
    QVERIFY(m_temp.isValid());
    TWBSetTemplateBundlePath(fixture("Template.taviplugin"));
    m_controller = new DocumentController(this);
    m_controller->addDocumentType(PlugInDocument::documentType());
    m_record = m_temp.filePath("arguments");
    // The space in the name puts the quoting to the test, both in the editor setting and in a
    // desktop file's Exec line.
    m_stub = m_temp.filePath("stub editor");
    const QByteArray record = QFile::encodeName(m_record);
    // Each argument gets its own line, so a path split at a space would show as two lines. The
    // record is appended to, so a second start adds lines and does not hide the first.
    QVERIFY(writeFile(m_stub,
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + record + "'\n"));
    QVERIFY(makeExecutable(m_stub));
}

void TestExternalWindow::init()
{
    emptyWorkingFolder();
    QFile::remove(m_record);
    // No stub opener in this class: files go the whole way through the editor setting to a started
    // process.
    ExternalEditing::setFileOpener({});
    // The quotes keep the stub's path, which contains a space, together as one word of the command
    // line.
    Settings::setValue(Workspace::ExternalEditorSettingKey, QStringLiteral("\"%1\"").arg(m_stub));
}

void TestExternalWindow::cleanup()
{
    // Sheets go first, since a test that failed half-way may have left one open over a window
    // about to be closed.
    closeModals();
    for (Document *document : m_controller->documents())
        document->close();
    // Closing leaves the deletion to the event loop, which does not run here. Sending the deferred
    // deletes by hand ends the documents before the working folder is emptied.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Settings::remove(Workspace::ExternalEditorSettingKey);
    emptyWorkingFolder();
}

// The stub is a process of its own and writes when it gets to run, so tests poll this rather than
// read it once.
QString TestExternalWindow::recorded() const
{
    return QString::fromUtf8(contents(m_record));
}

PlugInDocument *TestExternalWindow::openUntitled()
{
    return TestSupport::openUntitledPlugIn(m_controller);
}

// Add Command, then Create with the name typed into the sheet: the script opens in the
// editor at once.
PlistDictionaryRef TestExternalWindow::addCommandWithScript(
    PlugInDocument *document, const QString &name)
{
    PlugInDocumentToolbar *toolbar = document->documentWindow()->toolbar();
    QTest::mouseClick(
        toolbar->widgetForAction(toolbar->itemForIdentifier(PlugInDocumentToolbar::AddCommandItem)),
        Qt::LeftButton);
    // The new command is expected at the end of the document's list, which is what callers get
    // back.
    const PlistDictionaryRef added
        = document->commands()->value(int(document->commands()->size()) - 1).toDictionary();
    PlugInDocumentWindow *window = document->documentWindow();
    // The command has no script yet, so the button brings up the name sheet instead of opening a
    // file.
    QTest::mouseClick(window->inspector()->editScriptButton(), Qt::LeftButton);
    auto *sheet = waitForModal<ChooseScriptNameSheet>("chooseScriptNameSheet");
    // QVERIFY cannot be used in a function that returns a value, so a sheet that does not show or
    // does not go away gives null, which callers check.
    if (!sheet)
        return nullptr;
    sheet->chooseScriptNameTextField()->setText(name);
    QTest::mouseClick(sheet->chooseScriptNameOKButton(), Qt::LeftButton);
    if (!modalGone())
        return nullptr;
    return added;
}

void TestExternalWindow::createdScriptOpensInTheEditorAndItsSavesMark()
{
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    // Spaces, double quotes and an apostrophe: a name that would fall apart if it were put into a
    // shell command unquoted.
    const PlistDictionaryRef command = addCommandWithScript(document, "say \"hi\" it's.sh");
    QVERIFY(command);
    const QString path = folderOf(command) + "/say \"hi\" it's.sh";
    // An exact match shows that the editor was started once, with the path as its single argument.
    QTRY_COMPARE(recorded(), path + "\n");
    QVERIFY(document->isWatchingPath(path));
    QCOMPARE(document->model()->kqPaths(), QSet<QString> { path });

    // Each way an editor saves marks the document, and the file stays watched.
    const auto expectMarked = [&](const char *how) {
        // First the mark, then the path's return to the set, which it leaves while the file is
        // missing, then a wait past the recheck. The flag is cleared last, so a late report of
        // this save cannot pass for the next one.
        QVERIFY2(QTest::qWaitFor([&] { return document->isDocumentEdited(); }), how);
        QVERIFY2(QTest::qWaitFor([&] { return document->model()->kqPaths().contains(path); }), how);
        QTest::qWait(ExternalEditing::kRecreateCheckMilliseconds + 50);
        QVERIFY2(FileWatcher::sharedWatcher()->isWatching(path), how);
        document->updateChangeCount(Document::ChangeCleared);
    };
    document->updateChangeCount(Document::ChangeCleared);
    QVERIFY(writeFile(path, "echo in place\n"));
    expectMarked("in place");
    QVERIFY(writeFile(path + ".tmp", "echo renamed over\n"));
    QVERIFY(renamePath(path + ".tmp", path));
    expectMarked("new file, then rename");
    QVERIFY(QFile::remove(path));
    QVERIFY(writeFile(path, "echo recreated\n"));
    expectMarked("delete, then create");
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0700) == 0);
    expectMarked("permissions");
    QVERIFY(QFile::remove(path));
    // Long enough for the recheck to find nothing; from here on the path is merely awaited, and a
    // file that stays away is no edit.
    QTest::qWait(ExternalEditing::kRecreateCheckMilliseconds * 2);
    QVERIFY(!document->isDocumentEdited());
    QVERIFY(writeFile(path, "echo back late\n"));
    expectMarked("back after the recheck");
}

void TestExternalWindow::scriptIsNeverRunByOpeningIt()
{
    // No "External editor": the desktop's application for the script's type, which is the
    // stub here, gets it as a file to edit.
    Settings::remove(Workspace::ExternalEditorSettingKey);
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
    QVERIFY(QDir().mkpath(applications));
    // The desktop puts the file's path in the place of %f, so the stub records it just as it does
    // when named in the setting.
    QVERIFY(writeFile(applications + "/twb-window-stub.desktop",
        "[Desktop Entry]\nType=Application\nName=Window Stub\nExec=\"" + QFile::encodeName(m_stub)
            + "\" %f\nMimeType=text/plain;\n"));
    // Both types lead to the stub, so it is chosen whether the script is taken for plain text or
    // for a shell script.
    QVERIFY(writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + "/mimeapps.list",
        "[Default Applications]\ntext/plain=twb-window-stub.desktop\n"
        "application/x-shellscript=twb-window-stub.desktop\n"));
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    const PlistDictionaryRef command = addCommandWithScript(document, "build.sh");
    QVERIFY(command);
    const QString path = folderOf(command) + "/build.sh";
    // Creating the script already opened it once. That record has to arrive before it is removed,
    // or its line could be taken for that of the Edit click below.
    QTRY_VERIFY(!recorded().isEmpty());
    QFile::remove(m_record);
    // Appears if the script is run instead of opened, since touching it is all the script does.
    const QString marker = m_temp.filePath("the script ran");
    QVERIFY(writeFile(path, "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n"));
    // The script has to be executable, or its not having run would prove nothing.
    QCOMPARE(permissions(path), 0755);
    QTRY_COMPARE(Workspace::preferredApplicationForFile(path).name, QString("Window Stub"));

    QTest::mouseClick(document->documentWindow()->inspector()->editScriptButton(), Qt::LeftButton);
    QTRY_COMPARE(recorded(), path + "\n");
    // Gives a script that was started after all the time to leave its marker.
    QTest::qWait(300);
    QVERIFY(!QFileInfo::exists(marker));
}

void TestExternalWindow::doubleClickOnTheScriptFieldRenames()
{
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    const PlistDictionaryRef command = addCommandWithScript(document, "old.sh");
    QVERIFY(command);
    const QString oldPath = folderOf(command) + "/old.sh";
    QTRY_VERIFY(!recorded().isEmpty());
    PlugInDocumentWindow *window = document->documentWindow();
    VLDoubleClickTextField *field = window->inspector()->scriptTextField();

    // Without a position the click goes to the middle of the field.
    QTest::mouseDClick(field, Qt::LeftButton);
    auto *sheet = waitForModal<ChooseScriptNameSheet>("chooseScriptNameSheet");
    QVERIFY(sheet);
    // The sheet starts from the current name, as this is a rename and not a new script.
    QCOMPARE(sheet->chooseScriptNameTextField()->text(), QStringLiteral("old.sh"));
    sheet->chooseScriptNameTextField()->setText("new.sh");
    QTest::mouseClick(sheet->chooseScriptNameOKButton(), Qt::LeftButton);
    QVERIFY(modalGone());
    const QString newPath = folderOf(command) + "/new.sh";
    QVERIFY(QFileInfo::exists(newPath));
    // The watch goes along with the file: the old path is given up and the new one taken on,
    // without opening it again.
    QVERIFY(!document->isWatchingPath(oldPath));
    QVERIFY(document->isWatchingPath(newPath));
    // The editor that has it open saves under the new name.
    document->updateChangeCount(Document::ChangeCleared);
    // Time for reports of the rename itself to arrive; with the flag just cleared, none of them
    // may set it.
    QTest::qWait(100);
    QVERIFY(!document->isDocumentEdited());
    QVERIFY(writeFile(newPath, "echo renamed\n"));
    QTRY_VERIFY(document->isDocumentEdited());
}

void TestExternalWindow::fileDroppedOnTheScriptField()
{
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    const PlistDictionaryRef command = addCommandWithScript(document, "old.sh");
    QVERIFY(command);
    const QString oldPath = folderOf(command) + "/old.sh";
    PlugInDocumentWindow *window = document->documentWindow();
    const QString first = m_temp.filePath("dropped.py");
    const QString second = m_temp.filePath("ignored.rb");
    QVERIFY(writeFile(first, "print('dropped')\n"));
    QVERIFY(writeFile(second, "puts 'ignored'\n"));
    // Creating the script has changed the document, so the flag is cleared to let the drop alone
    // account for the mark below.
    document->updateChangeCount(Document::ChangeCleared);

    // Two files are dropped and the first becomes the script. The second must not reach the
    // command's folder.
    QVERIFY(dropFiles(window->inspector()->scriptTextField(), { first, second }));
    const QString copy = folderOf(command) + "/dropped.py";
    QCOMPARE(command->string(TaviScriptPlugInKeyScript), QStringLiteral("dropped.py"));
    QCOMPARE(window->inspector()->scriptTextField()->text(), QStringLiteral("dropped.py"));
    QCOMPARE(window->inspector()->editScriptButton()->text(), QStringLiteral("Edit"));
    QCOMPARE(contents(copy), QByteArray("print('dropped')\n"));
    QCOMPARE(permissions(copy), 0755);
    QVERIFY(!QFileInfo::exists(oldPath));
    QVERIFY(!QFileInfo::exists(folderOf(command) + "/ignored.rb"));
    QVERIFY(!document->isWatchingPath(oldPath));
    // The copy is not watched because it has not been opened, yet the drop marks the document by
    // itself.
    QVERIFY(!document->isWatchingPath(copy));
    QVERIFY(document->isDocumentEdited());

    // Its own name again is taken: refused, with the reason, and nothing changes.
    document->updateChangeCount(Document::ChangeCleared);
    // The source now differs from the copy, so an overwritten copy would show: it must still print
    // 'dropped', not 'second drop'.
    QVERIFY(writeFile(first, "print('second drop')\n"));
    // The refusal is the answer to the drop itself; the reason follows in a box that does not hold
    // the drop up, so the box is waited for afterwards.
    QVERIFY(!dropFiles(window->inspector()->scriptTextField(), { first }));
    auto *box = waitForModal<QMessageBox>();
    QVERIFY(box);
    QVERIFY(box->text().contains("dropped.py") || box->informativeText().contains("dropped.py"));
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(modalGone());
    QCOMPARE(contents(copy), QByteArray("print('dropped')\n"));
    QVERIFY(!document->isDocumentEdited());

    // A field with nothing to show takes no drop.
    document->documentWindow()->commandOutlineView()->clearSelection();
    // Without a selected command the inspector has no script to show, and its field is disabled.
    QVERIFY(!window->inspector()->scriptTextField()->isEnabled());
    QVERIFY(!dropFiles(window->inspector()->scriptTextField(), { second }));
    QVERIFY(!QFileInfo::exists(folderOf(command) + "/ignored.rb"));

    // The command tree takes command rows only: files dropped there are refused.
    QVERIFY(!dropFiles(document->documentWindow()->commandOutlineView()->viewport(), { second }));
    QCOMPARE(document->commands()->size(), 1);
    QVERIFY(QFileInfo::exists(second));
}

void TestExternalWindow::supportFilesInTheWindow()
{
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    const PlistDictionaryRef command = addCommandWithScript(document, "run.sh");
    QVERIFY(command);
    PlugInDocumentWindow *window = document->documentWindow();
    SupportFilesController *files = window->supportFiles();
    QVERIFY(files);
    QVERIFY(window->supportFiles()->resourcesTableView()->isEnabled());
    // The command has no support files yet, so there is no row to edit.
    QVERIFY(!window->supportFiles()->editResourceButton()->isEnabled());
    document->updateChangeCount(Document::ChangeCleared);

    QTest::mouseClick(window->supportFiles()->addResourceButton(), Qt::LeftButton);
    QTest::mouseClick(window->supportFiles()->addResourceButton(), Qt::LeftButton);
    // These are the files of the selected command, not the selected rows: both names are listed,
    // though the Edit click below opens "Untitled 2" alone. selectedNames is the one that follows
    // the rows.
    QCOMPARE(files->selectedSupportFiles(),
        std::optional<QStringList>(QStringList { "Untitled", "Untitled 2" }));
    QVERIFY(document->isDocumentEdited());
    QVERIFY(window->supportFiles()->editResourceButton()->isEnabled());

    // Open it in the editor; its saves mark the document. The editor started for the
    // script writes its record first, or its line could land after the removal.
    QTRY_COMPARE(recorded(), folderOf(command) + "/run.sh\n");
    QFile::remove(m_record);
    QTest::mouseClick(window->supportFiles()->editResourceButton(), Qt::LeftButton);
    const QString untitled2 = supportFolderOf(command) + "/Untitled 2";
    QTRY_COMPARE(recorded(), untitled2 + "\n");
    QVERIFY(document->isWatchingPath(untitled2));

    // Rename in place: the watch goes along.
    QTableView *table = window->supportFiles()->resourcesTableView();
    // Counted from 0, so this is the second file, "Untitled 2".
    const QModelIndex row = files->model()->index(1);
    // The click makes the row current, and F2 edits the current item.
    QTest::mouseClick(
        table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(row).center());
    QTest::keyClick(table, Qt::Key_F2);
    // While a cell is being edited, its line edit is a child of the view's viewport.
    auto *editor = table->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("Untitled 2"));
    // The typed name replaces the old one only if all of the old one is selected.
    editor->selectAll();
    QTest::keyClicks(editor, "words.txt");
    QTest::keyClick(editor, Qt::Key_Return);
    const QString words = supportFolderOf(command) + "/words.txt";
    QTRY_VERIFY(QFileInfo::exists(words));
    QVERIFY(document->isWatchingPath(words));
    QVERIFY(!document->isWatchingPath(untitled2));
    document->updateChangeCount(Document::ChangeCleared);
    // Written after the rename and under the new name, so the mark shows that the new path is
    // watched in fact and not just listed.
    QVERIFY(writeFile(words, "alpha beta\n"));
    QTRY_VERIFY(document->isDocumentEdited());

    // The Delete key asks, then moves it to the Trash; its watch ends.
    document->updateChangeCount(Document::ChangeCleared);
    // The renamed row is still the selected one, so the Delete key below acts on it.
    QCOMPARE(files->selectedNames(), QStringList { "words.txt" });
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Delete);
    auto *box = waitForModal<QMessageBox>("deleteSupportFileAlert");
    QVERIFY(box);
    QCOMPARE(box->parentWidget(), window);
    QCOMPARE(box->text(), QStringLiteral("Are you sure you want to delete \"words.txt\"?"));
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(modalGone());
    // The Trash of the test's own data folder keeps the deleted files under "files". The text
    // written above identifies the file found there.
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
    QCOMPARE(contents(trash + "/files/words.txt"), QByteArray("alpha beta\n"));
    QVERIFY(!QFileInfo::exists(words));
    QVERIFY(!document->isWatchingPath(words));
    QVERIFY(document->model()->kqPaths().size() == 1); // the script's
    QCOMPARE(files->selectedSupportFiles(), std::optional<QStringList>(QStringList { "Untitled" }));
    QVERIFY(document->isDocumentEdited());
    // cleanup does not empty the Trash, and a words.txt left there would make a later one arrive
    // under another name.
    QDir(trash).removeRecursively();
}

void TestExternalWindow::deletingACommandEndsItsWatches()
{
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    const PlistDictionaryRef command = addCommandWithScript(document, "run.sh");
    QVERIFY(command);
    const QString script = folderOf(command) + "/run.sh";
    QVERIFY(document->isWatchingPath(script));
    document->updateChangeCount(Document::ChangeCleared);

    VLBaseOutlineView *tree = document->documentWindow()->commandOutlineView();
    // The command just added is the selected row, so the Delete key has something to act on
    // without a click.
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Delete);
    auto *box = waitForModal<QMessageBox>("deleteCommandAlert");
    QVERIFY(box);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(modalGone());
    QVERIFY(!QFileInfo::exists(folderOf(command)));
    QVERIFY(document->model()->kqPaths().isEmpty());
    QVERIFY(!document->isWatchingPath(script));
    // Deleting the command is a change of its own. With that cleared, only a late report about the
    // removed files could mark the document.
    document->updateChangeCount(Document::ChangeCleared);
    QTest::qWait(ExternalEditing::kRecreateCheckMilliseconds * 2);
    QVERIFY(!document->isDocumentEdited());
    // A missing file is awaited through its folder, so the folder's watch has to be gone as well
    // as the script's.
    QVERIFY(!FileWatcher::sharedWatcher()->isWatching(folderOf(command)));
}

void TestExternalWindow::commandDraggedToAnotherWindowStaysWatched()
{
    PlugInDocument *source = openUntitled();
    PlugInDocument *destination = openUntitled();
    QVERIFY(source && destination);
    const PlistDictionaryRef command = addCommandWithScript(source, "run.sh");
    QVERIFY(command);
    const QString script = folderOf(command) + "/run.sh";
    QTRY_VERIFY(source->isWatchingPath(script));

    // The row dragged from one window's tree and dropped on the other's, moving it.
    VLBaseOutlineView *from = source->documentWindow()->commandOutlineView();
    from->setFocus();
    // The drag's data is made from the selected rows, so the command's row is selected explicitly
    // first.
    from->selectionModel()->select(source->commandTreeModel()->indexOfRecord(command),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // mimeData hands its object over to the caller, who has to delete it.
    std::unique_ptr<QMimeData> data(
        source->commandTreeModel()->mimeData(from->selectionModel()->selectedRows()));
    // The other tree is still empty. The drop point, 20 pixels in and 4 up from the lower left
    // corner, therefore lies on no row, and the command lands at the top level.
    QWidget *target = destination->documentWindow()->commandOutlineView()->viewport();
    const TestSupport::DropResult drop = TestSupport::sendDrop(
        target, data.get(), target->rect().bottomLeft() + QPoint(20, -4), Qt::MoveAction);
    QVERIFY(drop.dropAccepted);
    QCOMPARE(destination->commands()->value(0).toDictionary(), command);
    QVERIFY(source->commands()->isEmpty());
    // The script's path is the same before and after the move; what changes is which document
    // watches it.
    QVERIFY(!source->isWatchingPath(script));
    QVERIFY(destination->isWatchingPath(script));

    // The editor saves afterwards: the window now holding the command is marked, and its
    // next save writes what the editor saved.
    source->updateChangeCount(Document::ChangeCleared);
    destination->updateChangeCount(Document::ChangeCleared);
    QVERIFY(writeFile(script, "echo edited after the move\n"));
    QTRY_VERIFY(destination->isDocumentEdited());
    QVERIFY(!source->isDocumentEdited());
    PlugInDocumentWindow *window = destination->documentWindow();
    window->identityTab()->authorField()->setText("Author");
    window->identityTab()->descriptionField()->setText("Description");
    window->identityTab()->bundleIdentifierField()->setText("com.example.moved");
    window->identityTab()->versionField()->setText("1.0");
    const QString bundle = m_temp.filePath("Moved.taviplugin");
    Error error;
    QVERIFY2(succeeded(destination->saveToPath(
                           bundle, TWBTaviPlugInType, Document::SaveOperation::SaveAs),
                 error),
        qPrintable(error.displayText()));
    // Inside the bundle the command's folder lies under Contents/Resources and is again named by
    // the uuid. The edited text there shows that saving reads the working copy.
    QCOMPARE(contents(bundle + "/Contents/Resources/" + command->string(TaviScriptPlugInKeyUUID)
                 + "/run.sh"),
        QByteArray("echo edited after the move\n"));
}

void TestExternalWindow::closedDocumentGetsNoReport()
{
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    const PlistDictionaryRef first = addCommandWithScript(document, "one.sh");
    const PlistDictionaryRef second = addCommandWithScript(document, "two.sh");
    QVERIFY(first && second);
    const QString one = folderOf(first) + "/one.sh";
    const QString two = folderOf(second) + "/two.sh";
    QVERIFY(document->isWatchingPath(one) && document->isWatchingPath(two));
    // One replaced by its editor, its recheck still running, when the window closes.
    QVERIFY(QFile::remove(two));
    // The deletion has been noticed and the path is awaited, so the document closes with a return
    // still outstanding.
    QTRY_VERIFY(document->externalEditing()->isAwaitingPath(two));
    // Becomes null when the document is deleted, which shows at the end that closing it led to
    // that.
    QPointer<PlugInDocument> watched(document);
    QSignalSpy edited(document, &Document::editedChanged);
    document->updateChangeCount(Document::ChangeCleared);
    // Clearing the change count can itself emit editedChanged, so the spy is emptied after it.
    edited.clear();

    document->close();
    // The deletion is deferred, so the document can still be asked here, but no longer after the
    // wait below, during which events run.
    QVERIFY(document->externalEditing()->isClosed());
    // The awaited file comes back after the close, which is what a recheck or folder watch left
    // behind would report.
    QVERIFY(writeFile(two, "echo back\n"));
    QTest::qWait(ExternalEditing::kRecreateCheckMilliseconds * 2);
    QVERIFY(edited.isEmpty());
    // Runs a deletion that is still pending, so that the checks below see the document gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!watched);
    QVERIFY(!FileWatcher::sharedWatcher()->isWatching(one));
    QVERIFY(!FileWatcher::sharedWatcher()->isWatching(two));
    // Its working copies went with it.
    QVERIFY(!QFileInfo::exists(folderOf(first)));
}

void TestExternalWindow::revertKeepsWatchingWithoutAChange()
{
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    const PlistDictionaryRef command = addCommandWithScript(document, "run.sh");
    QVERIFY(command);
    const QString uuid = command->string(TaviScriptPlugInKeyUUID);
    // The folder is named by the uuid, so this path stays good after the revert only if the
    // command comes back with the same uuid, as checked further down.
    const QString script = folderOf(command) + "/run.sh";
    QVERIFY(writeFile(script, "echo saved\n"));
    PlugInDocumentWindow *window = document->documentWindow();
    window->identityTab()->authorField()->setText("Author");
    window->identityTab()->descriptionField()->setText("Description");
    window->identityTab()->bundleIdentifierField()->setText("com.example.external");
    window->identityTab()->versionField()->setText("1.0");
    const QString bundle = m_temp.filePath("Reverted.taviplugin");
    Error error;
    QVERIFY2(
        succeeded(document->saveToPath(bundle, TWBTaviPlugInType, Document::SaveOperation::SaveAs),
            error),
        qPrintable(error.displayText()));
    // The bundle now holds "echo saved" and the working copy "echo unsaved", so the contents tell
    // which of the two the revert leaves in place.
    QVERIFY(writeFile(script, "echo unsaved\n"));
    QTRY_VERIFY(document->isDocumentEdited());

    QVERIFY2(succeeded(document->revertToContentsOfPath(bundle, TWBTaviPlugInType), error),
        qPrintable(error.displayText()));
    // The revert rewrites run.sh, which must not come back as an edit. Reports can be late, so the
    // flag is looked at now and again after twice the recheck time.
    QVERIFY(!document->isDocumentEdited());
    QCOMPARE(contents(script), QByteArray("echo saved\n"));
    QTest::qWait(ExternalEditing::kRecreateCheckMilliseconds * 2);
    QVERIFY(!document->isDocumentEdited());
    QVERIFY(document->model()->kqPaths().contains(script));
    QCOMPARE(document->commands()->value(0).toDictionary()->string(TaviScriptPlugInKeyUUID), uuid);
    // The editor still has it open and saves again.
    QVERIFY(writeFile(script, "echo edited after the revert\n"));
    QTRY_VERIFY(document->isDocumentEdited());
}

void TestExternalWindow::failedOpenSaysWhy()
{
    // Takes the place of the stub that init set, with a path where nothing exists; cleanup removes
    // the setting again.
    Settings::setValue(Workspace::ExternalEditorSettingKey, m_temp.filePath("no such editor"));
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    PlugInDocumentToolbar *toolbar = document->documentWindow()->toolbar();
    // Done by hand and not with addCommandWithScript, which waits until no modal window is left:
    // here the message box follows the sheet.
    QTest::mouseClick(
        toolbar->widgetForAction(toolbar->itemForIdentifier(PlugInDocumentToolbar::AddCommandItem)),
        Qt::LeftButton);
    PlugInDocumentWindow *window = document->documentWindow();
    QTest::mouseClick(window->inspector()->editScriptButton(), Qt::LeftButton);
    auto *sheet = waitForModal<ChooseScriptNameSheet>("chooseScriptNameSheet");
    QVERIFY(sheet);
    sheet->chooseScriptNameTextField()->setText("run.sh");
    QTest::mouseClick(sheet->chooseScriptNameOKButton(), Qt::LeftButton);
    auto *box = waitForModal<QMessageBox>();
    QVERIFY(box);
    // The name may stand in either part of the message, so the two are searched together.
    QVERIFY((box->text() + box->informativeText()).contains("no such editor"));
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(modalGone());
}

int runExternalWindowTests(int argc, char **argv)
{
    TestExternalWindow tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_externalwindow.moc"

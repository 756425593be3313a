/*
 * Drives SupportFilesController through its table, buttons and dialogs, and checks the outcome on
 * disk, in the list, in the watches and in the number of edits reported. Each test gets a fresh
 * window, controller and ExternalEditing around one command, while a substitute opener records
 * paths instead of starting applications. Tests put files straight into the command's support
 * folder, so they must ask the controller to update before they use its rows. Both the controller
 * and ExternalEditing report to the same edit counter, so an expected count covers changes made in
 * the table as well as those noticed on disk.
 */
#include "ExternalEditing.h"
#include "ExternalTestSupport.h"
#include "ExternalTests.h"
#include "FileWatcher.h"
#include "SupportFilesController.h"
#include "SupportFilesModel.h"
#include "TaviScriptPlugInKeys.h"
#include "VLBaseOutlineView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include <unistd.h>

using namespace ExternalTestSupport;

namespace {

// The desktop's Trash layout applies below this folder: moved files go in files, and a matching
// .trashinfo for each goes in info.
QString trashFolder()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
}

} // namespace

// The support-files table on a bare window, driven with the mouse and keys; the Trash is
// the tests' own.
class TestSupportFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listing();
    void nothingForNoCommandOrASubmenu();
    void addNamesUntitled();
    void addMakesAMissingSupportFolder();
    void rename_data();
    void rename();
    void renameMovesTheWatchOnlyWhenItMoved();
    void editOpensEverySelectedFile();
    void trashAsksFirst_data();
    void trashAsksFirst();
    void trashAFileThatVanished();

private:
    QString supportFile(const QString &name, const QByteArray &bytes = "data");
    void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void renameRowInPlace(int row, const QString &name);
    QMessageBox *answerTrash(QMessageBox::StandardButton button);

    std::unique_ptr<QWidget> m_window;
    // The table and buttons are borrowed from the controller, which the window owns, so these
    // pointers are good until cleanup resets the window.
    QTableView *m_table = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_edit = nullptr;
    std::unique_ptr<QObject> m_document;
    // ExternalEditing holds the address of this set, so a test can look here to see which paths it
    // has registered.
    QSet<QString> m_kqPaths;
    std::unique_ptr<ExternalEditing> m_editing;
    SupportFilesController *m_controller = nullptr;
    PlistDictionaryRef m_command;
    int m_edits = 0;
    QStringList m_opened;
};

void TestSupportFiles::init()
{
    emptyWorkingFolder();
    // An empty Trash keeps moved files under their own names, and lets the cancelled case check
    // that no files folder was made.
    QDir(trashFolder()).removeRecursively();
    m_edits = 0;
    m_opened.clear();
    // Reports success without starting anything, so the code under test carries on as if an editor
    // had opened the file.
    ExternalEditing::setFileOpener([this](const QString &path) {
        m_opened.append(path);
        return Result<void>();
    });
    m_document = std::make_unique<QObject>();
    // Has to exist before the controller, which is given a plain pointer to it.
    m_editing
        = std::make_unique<ExternalEditing>(m_document.get(), &m_kqPaths, [this] { ++m_edits; });
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    m_controller = new SupportFilesController(
        m_editing.get(), [this] { ++m_edits; }, m_window.get());
    layout->addWidget(m_controller);
    m_table = m_controller->resourcesTableView();
    m_add = m_controller->addResourceButton();
    m_edit = m_controller->editResourceButton();
    m_command = makeCommand(QStringLiteral("Command"));
    m_controller->setCommand(m_command);
    m_window->resize(400, 300);
    m_window->show();
    // Clicks are aimed at row rectangles, which need a window that has been shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestSupportFiles::cleanup()
{
    // Dialogs go first, while their window still exists. The window then takes the controller with
    // it before the ExternalEditing it points to is freed, and the document goes last because
    // ExternalEditing was given its address.
    closeModals();
    m_window.reset();
    m_editing.reset();
    m_document.reset();
    // The opener captures this test object, so it must not stay installed after the object is
    // gone.
    ExternalEditing::setFileOpener({});
    emptyWorkingFolder();
}

// Writes behind the controller's back: the new file has no row until updateSelectedSupportFiles is
// called or the list is refreshed some other way.
QString TestSupportFiles::supportFile(const QString &name, const QByteArray &bytes)
{
    const QString path = supportFolderOf(m_command) + QLatin1Char('/') + name;
    writeFile(path, bytes);
    return path;
}

// The row counts in the listed order, not the order in which files were made. visualRect gives
// viewport coordinates, so the click is sent to the viewport rather than to the table.
void TestSupportFiles::clickRow(int row, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex index = m_controller->model()->index(row);
    QTest::mouseClick(
        m_table->viewport(), Qt::LeftButton, modifiers, m_table->visualRect(index).center());
}

// Goes through the cell editor as a user would. A failed QVERIFY here leaves this helper but not
// the calling test, which runs on with the failure recorded.
void TestSupportFiles::renameRowInPlace(int row, const QString &name)
{
    clickRow(row);
    QTest::keyClick(m_table, Qt::Key_F2);
    auto *editor = m_table->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    // Typing has to replace the old name, not add to it.
    editor->selectAll();
    QTest::keyClicks(editor, name);
    QTest::keyClick(editor, Qt::Key_Return);
}

// Returns null when the question never appears. Callers treat the result as a yes or no, since the
// box may be on its way out once its button is clicked.
QMessageBox *TestSupportFiles::answerTrash(QMessageBox::StandardButton button)
{
    auto *box = waitForModal<QMessageBox>(QStringLiteral("deleteSupportFileAlert"));
    if (!box)
        return nullptr;
    QTest::mouseClick(box->button(button), Qt::LeftButton);
    return box;
}

// Nine entries are made and six are listed: folders, links to folders and links to nothing are
// left out, while hidden files and links to files stay. A.txt and a.txt are two files only where
// the file system tells case apart.
void TestSupportFiles::listing()
{
    supportFile("b.txt");
    supportFile("A.txt");
    supportFile("C.txt");
    supportFile(".hidden");
    supportFile("a.txt");
    QVERIFY(QDir().mkpath(supportFolderOf(m_command) + "/folder"));
    QVERIFY(QFile::link(
        supportFolderOf(m_command) + "/C.txt", supportFolderOf(m_command) + "/link to C"));
    QVERIFY(QFile::link(
        supportFolderOf(m_command) + "/nowhere", supportFolderOf(m_command) + "/dangling"));
    QVERIFY(QFile::link(
        supportFolderOf(m_command) + "/folder", supportFolderOf(m_command) + "/link to folder"));
    m_controller->updateSelectedSupportFiles();
    // Case is ignored first, which puts b.txt before C.txt; plain character order would put C.txt
    // before a.txt. A.txt and a.txt then tie, and the capital comes first.
    const QStringList expected { ".hidden", "A.txt", "a.txt", "b.txt", "C.txt", "link to C" };
    QCOMPARE(m_controller->selectedSupportFiles(), std::optional<QStringList>(expected));
    QCOMPARE(m_controller->model()->rowCount(), int(expected.size()));
    for (int row = 0; row < expected.size(); ++row)
        QCOMPARE(m_controller->model()->index(row).data().toString(), expected.at(row));
}

// No list at all (nullopt) differs from an empty list, which is what a command without support
// files gives.
void TestSupportFiles::nothingForNoCommandOrASubmenu()
{
    supportFile("notes.txt");
    PlistDictionaryRef submenu = PlistDictionary::create();
    submenu->set(TaviScriptPlugInKeyName, QStringLiteral("Submenu"));
    // An array of children, even an empty one, is what makes this a submenu here.
    submenu->set(TaviScriptPlugInKeyChildren, PlistArray::create());
    for (const PlistDictionaryRef &shown : { PlistDictionaryRef(), submenu }) {
        m_controller->setCommand(shown);
        QCOMPARE(m_controller->selectedSupportFiles(), std::nullopt);
        QCOMPARE(m_table->model()->rowCount(), 0);
        // Called directly, so the guard has to be in the action itself and not just in a disabled
        // button.
        m_controller->addResource();
        QVERIFY(!m_edit->isEnabled());
    }
    // The command shown before must not receive an Untitled file from those calls.
    QCOMPARE(QDir(supportFolderOf(m_command)).entryList(QDir::Files), QStringList { "notes.txt" });
    QCOMPARE(m_edits, 0);
}

void TestSupportFiles::addNamesUntitled()
{
    QTest::mouseClick(m_add, Qt::LeftButton);
    QTest::mouseClick(m_add, Qt::LeftButton);
    // Numbering starts at 2: the first file has no number, and the second finds Untitled taken.
    QCOMPARE(m_controller->selectedSupportFiles(),
        std::optional<QStringList>(QStringList { "Untitled", "Untitled 2" }));
    const QString path = supportFolderOf(m_command) + "/Untitled 2";
    QCOMPARE(QFileInfo(path).size(), 0);
    QCOMPARE(permissions(path), 0755);
    QCOMPARE(QFileInfo(path).ownerId(), ::getuid());
    QCOMPARE(QFileInfo(path).groupId(), ::getgid());
    // The new file is the one selected.
    QCOMPARE(m_controller->selectedNames(), QStringList { "Untitled 2" });
    QVERIFY(m_edit->isEnabled());
    // One edit for each file added.
    QCOMPARE(m_edits, 2);
}

void TestSupportFiles::addMakesAMissingSupportFolder()
{
    // With the folder gone the list is empty rather than nullopt, and adding makes the folder
    // again before the file.
    QVERIFY(QDir(supportFolderOf(m_command)).removeRecursively());
    m_controller->updateSelectedSupportFiles();
    QCOMPARE(m_controller->selectedSupportFiles(), std::optional<QStringList>(QStringList()));
    QTest::mouseClick(m_add, Qt::LeftButton);
    QCOMPARE(permissions(supportFolderOf(m_command)), 0755);
    QCOMPARE(m_controller->selectedSupportFiles(),
        std::optional<QStringList>(QStringList { "Untitled" }));
    QCOMPARE(m_edits, 1);
}

void TestSupportFiles::rename_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("renamed");
    QTest::addColumn<bool>("refusedWithAMessage");

    QTest::newRow("a free name") << "config.json" << true << false;
    // Typing the same name again is neither a change nor an error, so both flags are false.
    QTest::newRow("its own name") << "notes.txt" << false << false;
    QTest::newRow("another file's name") << "other.txt" << false << true;
    QTest::newRow("a path") << "../escaped.txt" << false << true;
    QTest::newRow("a separator") << "sub/notes.txt" << false << true;
    QTest::newRow("dot dot") << ".." << false << true;
    // Common file systems stop at 255 bytes for a name, so 300 letters cannot be stored.
    QTest::newRow("too long to make") << QString(300, QLatin1Char('n')) << false << true;
}

void TestSupportFiles::rename()
{
    QFETCH(QString, name);
    QFETCH(bool, renamed);
    QFETCH(bool, refusedWithAMessage);
    const QString notes = supportFile("notes.txt", "my notes");
    const QString other = supportFile("other.txt", "other");
    m_controller->updateSelectedSupportFiles();

    // Row 0 is notes.txt, which sorts before other.txt.
    renameRowInPlace(0, name);
    if (refusedWithAMessage) {
        auto *box = waitForModal<QMessageBox>(QStringLiteral("supportFileProblemAlert"));
        QVERIFY(box);
        QVERIFY(!box->text().isEmpty());
        QVERIFY(!box->text().contains("Msg"));
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        QVERIFY(modalGone());
    } else {
        // Gives an unwanted message time to appear before its absence is checked.
        QTest::qWait(50);
        QVERIFY(modalGone());
    }
    const QString newPath = supportFolderOf(m_command) + QLatin1Char('/') + name;
    QCOMPARE(QFileInfo::exists(notes), !renamed);
    if (renamed)
        QCOMPARE(contents(newPath), QByteArray("my notes"));
    QCOMPARE(contents(other), QByteArray("other"));
    // This is where "../escaped.txt" would land if the name were joined to the folder and used as
    // a path.
    QVERIFY(!QFileInfo::exists(supportFolderOf(m_command) + "/../escaped.txt"));
    // The free name, config.json, also sorts before other.txt, so the renamed file keeps its place
    // at the top.
    const QStringList expected
        = renamed ? QStringList { name, "other.txt" } : QStringList { "notes.txt", "other.txt" };
    QCOMPARE(m_controller->selectedSupportFiles(), std::optional<QStringList>(expected));
    QCOMPARE(m_controller->selectedNames(), QStringList { renamed ? name : "notes.txt" });
    // Refused names and the unchanged name must not count as edits.
    QCOMPARE(m_edits, renamed ? 1 : 0);
}

void TestSupportFiles::renameMovesTheWatchOnlyWhenItMoved()
{
    const QString notes = supportFile("notes.txt");
    supportFile("other.txt");
    m_controller->updateSelectedSupportFiles();
    m_editing->startWatchingPath(notes);

    // Refused: the watch stays on the file where it is.
    QVERIFY(!m_controller->renameSupportFile("notes.txt", "other.txt"));
    QVERIFY(m_editing->isWatchingPath(notes));
    QVERIFY(!m_editing->isWatchingPath(supportFolderOf(m_command) + "/other.txt"));

    // Unlike the refused rename, this one takes the watch along: the old path is dropped and the
    // new one registered, for one edit in all.
    QVERIFY(m_controller->renameSupportFile("notes.txt", "renamed.txt"));
    const QString renamed = supportFolderOf(m_command) + "/renamed.txt";
    QVERIFY(!m_editing->isWatchingPath(notes));
    QVERIFY(m_kqPaths.contains(renamed));
    QCOMPARE(m_edits, 1);
    // The editor that has it open saves under the new name: that is a change.
    QVERIFY(writeFile(renamed, "saved by the editor"));
    // More than one, not exactly two, because a single save may be noticed more than once.
    QTRY_VERIFY(m_edits > 1);
    // Waits out the check for files that vanish and come back, to show that the watch survives it.
    QTest::qWait(ExternalEditing::kRecreateCheckMilliseconds + 50);
    QVERIFY(m_editing->isWatchingPath(renamed));
}

void TestSupportFiles::editOpensEverySelectedFile()
{
    supportFile("a.txt");
    supportFile("b.txt");
    supportFile("c.txt");
    m_controller->updateSelectedSupportFiles();
    QVERIFY(!m_edit->isEnabled());
    clickRow(0);
    QVERIFY(m_edit->isEnabled());
    // Control adds row 2 to the selection and leaves b.txt out, so the selected rows are not
    // adjacent.
    clickRow(2, Qt::ControlModifier);
    QCOMPARE(m_controller->selectedNames(), QStringList({ "a.txt", "c.txt" }));
    QTest::mouseClick(m_edit, Qt::LeftButton);
    const QString folder = supportFolderOf(m_command);
    // Files reach the opener one at a time in row order, and opening starts a watch on each
    // without counting as an edit.
    QCOMPARE(m_opened, QStringList({ folder + "/a.txt", folder + "/c.txt" }));
    QCOMPARE(m_editing->watchedPaths(), QStringList({ folder + "/a.txt", folder + "/c.txt" }));
    QCOMPARE(m_edits, 0);
    // A file never opened is not watched.
    QVERIFY(writeFile(folder + "/b.txt", "changed"));
    QTest::qWait(100);
    QCOMPARE(m_edits, 0);
}

void TestSupportFiles::trashAsksFirst_data()
{
    // Row numbers index the names in the test, which are already in listed order: { 0, 2 } means
    // a.txt and c.txt.
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("cancelled") << QList<int> { 1 } << false;
    QTest::newRow("one file") << QList<int> { 1 } << true;
    QTest::newRow("several files") << QList<int> { 0, 2 } << true;
}

void TestSupportFiles::trashAsksFirst()
{
    QFETCH(QList<int>, rows);
    QFETCH(bool, confirmed);
    const QStringList names { "a.txt", "b b.txt", "c.txt" };
    // Each file holds its own name, so the contents found in the Trash show which file was moved.
    for (const QString &name : names)
        supportFile(name, name.toUtf8());
    m_controller->updateSelectedSupportFiles();
    // Files open in an editor are watched; in the Trash they are not working copies.
    for (const QString &name : names)
        m_editing->startWatchingPath(supportFolderOf(m_command) + QLatin1Char('/') + name);
    QStringList chosen;
    for (int row : rows) {
        // The first click replaces any selection; later ones hold Control to add to it.
        clickRow(row, chosen.isEmpty() ? Qt::NoModifier : Qt::ControlModifier);
        chosen.append(names.at(row));
    }
    // Returns while the question is still open, which is why the dialog can be examined and
    // answered below.
    m_controller->deleteSelectedSupportFile();
    auto *box = waitForModal<QMessageBox>(QStringLiteral("deleteSupportFileAlert"));
    QVERIFY(box);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->button(QMessageBox::Ok)->text(), QStringLiteral("Move to Trash"));
    QCOMPARE(box->button(QMessageBox::Cancel)->text(), QStringLiteral("Cancel"));
    QCOMPARE(
        box->informativeText(), QStringLiteral("The selected items will be moved to the trash."));
    if (chosen.size() == 1)
        QCOMPARE(box->text(), QString("Are you sure you want to delete \"%1\"?").arg(chosen[0]));
    QVERIFY(answerTrash(confirmed ? QMessageBox::Ok : QMessageBox::Cancel));
    QVERIFY(modalGone());

    QStringList left = names;
    if (confirmed) {
        for (const QString &name : chosen) {
            left.removeAll(name);
            QCOMPARE(contents(trashFolder() + "/files/" + name), name.toUtf8());
            QVERIFY(QFileInfo::exists(trashFolder() + "/info/" + name + ".trashinfo"));
            const QString path = supportFolderOf(m_command) + QLatin1Char('/') + name;
            QVERIFY(!QFileInfo::exists(path));
            // Both layers have to let go: ExternalEditing's own record of the path and the shared
            // watcher beneath it.
            QVERIFY(!m_editing->isWatchingPath(path));
            QVERIFY(!FileWatcher::sharedWatcher()->isWatching(path));
        }
    }
    QCOMPARE(m_controller->selectedSupportFiles(), std::optional<QStringList>(left));
    for (const QString &name : left)
        QVERIFY(m_editing->isWatchingPath(supportFolderOf(m_command) + QLatin1Char('/') + name));
    // A watch left on a moved file could report its disappearance late; waiting past the recreate
    // check would let that show up in the count.
    QTest::qWait(ExternalEditing::kRecreateCheckMilliseconds + 100);
    // The batch counts once: moving a.txt and c.txt together gives one edit, not two.
    QCOMPARE(m_edits, confirmed ? 1 : 0);
    // Cancelling must not so much as create the Trash, which was removed before the test.
    if (!confirmed)
        QVERIFY(!QFileInfo::exists(trashFolder() + "/files"));
}

void TestSupportFiles::trashAFileThatVanished()
{
    const QString path = supportFile("gone.txt");
    m_controller->updateSelectedSupportFiles();
    clickRow(0);
    m_controller->deleteSelectedSupportFile();
    // The file goes while the question is open, so it was there to be selected but is missing when
    // the move is confirmed.
    QVERIFY(QFile::remove(path));
    QVERIFY(answerTrash(QMessageBox::Ok));
    auto *problem = waitForModal<QMessageBox>(QStringLiteral("supportFileProblemAlert"));
    QVERIFY(problem);
    QVERIFY(problem->text().contains("gone.txt"));
    QTest::mouseClick(problem->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(modalGone());
    // The failed move still refreshes the list, which drops the vanished file, but it does not
    // count as an edit.
    QCOMPARE(m_controller->selectedSupportFiles(), std::optional<QStringList>(QStringList()));
    QCOMPARE(m_edits, 0);
}

int runSupportFilesTests(int argc, char **argv)
{
    TestSupportFiles tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_supportfiles.moc"

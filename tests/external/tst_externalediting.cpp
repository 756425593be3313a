/*
 * Runs ExternalEditing on the shared FileWatcher and real files in the working folder. A test
 * makes a working copy, lets a Host watch it, changes the file as an editor would and then looks
 * at the Host's edit count. A path is either watched on its file or, while the file is missing,
 * awaited until it comes back. Reports arrive through the event loop, so expected ones are polled
 * for, while a check for late ones follows a fixed wait, usually longer than
 * kRecreateCheckMilliseconds, after which a vanished file is looked for again.
 */
#include "ExternalEditing.h"
#include "ExternalTestSupport.h"
#include "ExternalTests.h"
#include "FileWatcher.h"
#include "TWBScriptDrop.h"
#include "TaviScriptPlugInKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ExternalTestSupport;

namespace {

// A document as the watching sees it: an object to be the context, its set of watched
// paths and its change count.
struct Host
{
    QObject document;
    QSet<QString> kqPaths;
    int edits = 0;
    // Declared last and so destroyed first, while the document, the set and the counter it refers
    // to still exist.
    std::unique_ptr<ExternalEditing> editing
        = std::make_unique<ExternalEditing>(&document, &kqPaths, [this] { ++edits; });
};

// rename(2) replaces an existing target in one step, where QFile::rename would refuse.
bool renamePath(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The ways editors save a file.
enum class Save { InPlace, NewFileThenRename, DeleteThenCreate, BackupThenCreate, Chmod };

// False as soon as one step fails, so a test can tell a save that did not happen from one that was
// not reported.
bool save(Save how, const QString &path, const QByteArray &bytes)
{
    switch (how) {
    case Save::InPlace:
        return writeFile(path, bytes);
    case Save::NewFileThenRename:
        // The temporary file lies in the same folder, so the rename stays on one file system: the
        // path gets a new file without ever being missing.
        return writeFile(path + ".goutputstream-X1", bytes)
            && renamePath(path + ".goutputstream-X1", path);
    case Save::DeleteThenCreate:
        return QFile::remove(path) && writeFile(path, bytes);
    case Save::BackupThenCreate:
        // The old file lives on under the "~" name, so a watch bound to the file rather than to
        // its path would follow the backup.
        return renamePath(path, path + "~") && writeFile(path, bytes);
    case Save::Chmod:
        // Ignores the bytes: just the mode changes, to 0700 from the 0755 that makeWorkingCopy
        // sets.
        return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
    }
    return false;
}

// Asks the editing, the document's set and the shared watcher, since they can disagree: a path
// that could not be watched at all is in kqPaths too.
bool fullyWatched(const Host &host, const QString &path)
{
    return host.editing->isWatchingPath(path) && !host.editing->isAwaitingPath(path)
        && host.kqPaths.contains(path) && FileWatcher::sharedWatcher()->isWatching(path);
}

} // namespace

Q_DECLARE_METATYPE(Save)

// The watching of working copies, on the real watcher and real files.
class TestExternalEditing : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void editorSaves_data();
    void editorSaves();
    void everySaveOfASessionMarks();
    void lateReturnAfterTheRecheck();
    void deletedAndNotBackIsNoEdit();
    void missingFileIsAwaitedUntilCreated();
    void unwatchableWorkingCopyMarksAtOnce();
    void openingTwiceWatchesOnce();
    void otherDocumentsPathsAreIgnored();
    void deletedCommandFolderIsForgotten();
    void closedDocumentGetsNothing_data();
    void closedDocumentGetsNothing();
    void suspendedReadIsNoChange();

    void droppedScript_data();
    void droppedScript();

private:
    QString makeWorkingCopy(const QString &name = QStringLiteral("run.sh"));

    PlistDictionaryRef m_command;
    // What the stub opener was given, in order and with repeats.
    QStringList m_opened;
};

void TestExternalEditing::init()
{
    emptyWorkingFolder();
    m_command = makeCommand(QStringLiteral("Run"));
    m_opened.clear();
    // Records the path and reports success, so no editor starts. The opener belongs to the class,
    // not to one instance, and holds on to this test object.
    ExternalEditing::setFileOpener([this](const QString &path) {
        m_opened.append(path);
        return Result<void>();
    });
}

void TestExternalEditing::cleanup()
{
    // The opener would outlive this object and be called by the test classes that run next, so it
    // is taken out again.
    ExternalEditing::setFileOpener({});
    emptyWorkingFolder();
}

// Writes the script into the command's folder with mode 0755. It does not start watching; that is
// left to the test.
QString TestExternalEditing::makeWorkingCopy(const QString &name)
{
    const QString path = folderOf(m_command) + QLatin1Char('/') + name;
    writeFile(path, "#!/bin/sh\necho one\n");
    makeExecutable(path);
    return path;
}

void TestExternalEditing::editorSaves_data()
{
    QTest::addColumn<Save>("how");
    QTest::newRow("in place") << Save::InPlace;
    QTest::newRow("new file, then rename over") << Save::NewFileThenRename;
    QTest::newRow("delete, then create") << Save::DeleteThenCreate;
    QTest::newRow("move aside as backup, then create") << Save::BackupThenCreate;
    QTest::newRow("permissions only") << Save::Chmod;
}

void TestExternalEditing::editorSaves()
{
    QFETCH(Save, how);
    Host host;
    const QString path = makeWorkingCopy();
    QVERIFY(host.editing->editFileAtPath(path));
    QCOMPARE(m_opened, QStringList { path });
    QVERIFY(fullyWatched(host, path));
    QCOMPARE(host.edits, 0);

    QVERIFY(save(how, path, "#!/bin/sh\necho two\n"));
    QTRY_VERIFY(host.edits > 0);
    // Still watched, on the file that is there now: the next save marks again.
    QTRY_VERIFY(fullyWatched(host, path));
    // Outlasts a recheck that the save may have started, so a watch lost at that point would show.
    QTest::qWait(ExternalEditing::kRecreateCheckMilliseconds + 100);
    QVERIFY(fullyWatched(host, path));
    // One save may bring several reports, so the count is compared with its value just before the
    // write, not with a fixed number.
    const int before = host.edits;
    QVERIFY(writeFile(path, "#!/bin/sh\necho three\n"));
    QTRY_VERIFY(host.edits > before);
    QCOMPARE(contents(path), QByteArray("#!/bin/sh\necho three\n"));
}

void TestExternalEditing::everySaveOfASessionMarks()
{
    Host host;
    const QString path = makeWorkingCopy();
    host.editing->startWatchingPath(path);
    int count = 0;
    // Mixes the ways in one session, as each starts from what the last one left: a new file, a
    // gap, a backup. The contents carry the save's number; the fourth save is the chmod, so they
    // go from "echo 3" to "echo 5".
    for (Save how : { Save::NewFileThenRename, Save::InPlace, Save::DeleteThenCreate, Save::Chmod,
             Save::BackupThenCreate, Save::NewFileThenRename }) {
        const int before = host.edits;
        QVERIFY(save(how, path, QByteArray("echo ") + QByteArray::number(++count) + "\n"));
        QTRY_VERIFY2(host.edits > before, qPrintable(QString("save %1").arg(count)));
        QTRY_VERIFY(fullyWatched(host, path));
        // Lets the recheck of this save finish, so that its report is not counted for the next
        // one.
        QTest::qWait(ExternalEditing::kRecreateCheckMilliseconds + 50);
    }
}

void TestExternalEditing::lateReturnAfterTheRecheck()
{
    Host host;
    const QString path = makeWorkingCopy();
    host.editing->startWatchingPath(path);
    QVERIFY(QFile::remove(path));
    // The deletion is noticed through the event loop. From then on the path is out of kqPaths and
    // awaited instead.
    QTRY_VERIFY(host.editing->isAwaitingPath(path));
    QVERIFY(!host.kqPaths.contains(path));
    // The recheck finds nothing; the folder's watch stays.
    QTest::qWait(ExternalEditing::kRecreateCheckMilliseconds * 2);
    QVERIFY(host.editing->isAwaitingPath(path));
    QCOMPARE(host.edits, 0);

    QVERIFY(writeFile(path, "echo late\n"));
    QTRY_VERIFY(host.edits > 0);
    QTRY_VERIFY(fullyWatched(host, path));
    // Lets the reports of the file's return run out before the count is taken; otherwise one of
    // them could pass for the next save.
    QTest::qWait(100);
    const int before = host.edits;
    QVERIFY(writeFile(path, "echo later\n"));
    QTRY_VERIFY(host.edits > before);
}

void TestExternalEditing::deletedAndNotBackIsNoEdit()
{
    Host host;
    const QString path = makeWorkingCopy();
    host.editing->startWatchingPath(path);
    QVERIFY(QFile::remove(path));
    QTest::qWait(ExternalEditing::kRecreateCheckMilliseconds * 2);
    QCOMPARE(host.edits, 0);
    QVERIFY(host.kqPaths.isEmpty());
    QVERIFY(host.editing->isAwaitingPath(path));
    // Other files coming and going in the folder are not its business.
    QVERIFY(writeFile(folderOf(m_command) + "/other.sh", "x"));
    // The new file changes the very folder through which the awaited path would be seen to return,
    // yet that path is still missing, so the count stays at 0.
    QTest::qWait(100);
    QCOMPARE(host.edits, 0);
}

void TestExternalEditing::missingFileIsAwaitedUntilCreated()
{
    Host host;
    // The command's folder exists and the file does not: opening succeeds, and the path waits for
    // its creation without marking anything.
    const QString path = folderOf(m_command) + "/not yet.sh";
    QVERIFY(host.editing->editFileAtPath(path));
    QVERIFY(host.editing->isAwaitingPath(path));
    QCOMPARE(host.edits, 0);
    QVERIFY(writeFile(path, "echo made by the editor\n"));
    QTRY_VERIFY(host.edits > 0);
    QVERIFY(fullyWatched(host, path));
}

void TestExternalEditing::unwatchableWorkingCopyMarksAtOnce()
{
    // Neither the file nor its folder can be watched: its changes would never come back,
    // so the document counts as changed and closing asks first.
    Host host;
    // The folder "gone" is never made, so there is nothing to wait on either.
    const QString path = folderOf(m_command) + "/gone/run.sh";
    QVERIFY(host.editing->editFileAtPath(path));
    QCOMPARE(host.edits, 1);
    // The path is held although nothing reports on it. Starting again must not mark a second time,
    // so the count stays at 1.
    QVERIFY(host.kqPaths.contains(path));
    host.editing->startWatchingPath(path);
    QCOMPARE(host.edits, 1);
}

void TestExternalEditing::openingTwiceWatchesOnce()
{
    Host host;
    const QString path = makeWorkingCopy();
    QVERIFY(host.editing->editFileAtPath(path));
    QVERIFY(host.editing->editFileAtPath(path));
    // The editor is started for each opening, while the path is held once.
    QCOMPARE(m_opened, QStringList({ path, path }));
    QCOMPARE(host.kqPaths, QSet<QString> { path });
    QCOMPARE(host.editing->watchedPaths(), QStringList { path });
    QVERIFY(writeFile(path, "echo once\n"));
    QTRY_VERIFY(host.edits > 0);
    // Starts are not counted: one stop ends a path opened twice, and the watch on its folder goes
    // with it.
    host.editing->stopWatchingPath(path);
    QVERIFY(!FileWatcher::sharedWatcher()->isWatching(path));
    QVERIFY(!FileWatcher::sharedWatcher()->isWatching(folderOf(m_command)));
}

void TestExternalEditing::otherDocumentsPathsAreIgnored()
{
    Host mine;
    Host other;
    const QString path = makeWorkingCopy();
    const PlistDictionaryRef otherCommand = makeCommand(QStringLiteral("Other"));
    const QString otherPath = folderOf(otherCommand) + "/other.sh";
    QVERIFY(writeFile(otherPath, "echo other\n"));
    // Both hosts rely on the same shared watcher, so what happens to one path must be sorted out
    // from what the other host waits for.
    mine.editing->startWatchingPath(path);
    other.editing->startWatchingPath(otherPath);
    QVERIFY(writeFile(path, "echo mine\n"));
    QVERIFY(QFile::remove(path));
    QVERIFY(writeFile(path, "echo mine again\n"));
    QTRY_VERIFY(mine.edits > 0);
    QTest::qWait(ExternalEditing::kRecreateCheckMilliseconds + 100);
    QCOMPARE(other.edits, 0);
    QVERIFY(fullyWatched(other, otherPath));
}

void TestExternalEditing::deletedCommandFolderIsForgotten()
{
    Host host;
    const QString script = makeWorkingCopy();
    const QString support = supportFolderOf(m_command) + "/data.txt";
    QVERIFY(writeFile(support, "data"));
    host.editing->startWatchingPath(script);
    // Lies one level deeper, in the support folder, so that forgetting the command's folder is
    // shown to reach into its subfolders.
    host.editing->startWatchingPath(support);
    QCOMPARE(host.kqPaths.size(), 2);

    // As deleting the command does: the folder goes, then its paths.
    QVERIFY(QDir(folderOf(m_command)).removeRecursively());
    host.editing->stopWatchingPathsInFolder(folderOf(m_command));
    QVERIFY(host.kqPaths.isEmpty());
    QVERIFY(host.editing->watchedPaths().isEmpty());
    // Reports and rechecks set off by the removal may still be on their way; they must neither
    // mark the document nor bring a path back.
    QTest::qWait(ExternalEditing::kRecreateCheckMilliseconds * 2);
    QCOMPARE(host.edits, 0);
    QVERIFY(host.kqPaths.isEmpty());
    for (const QString &path : { script, support, folderOf(m_command), supportFolderOf(m_command) })
        QVERIFY2(!FileWatcher::sharedWatcher()->isWatching(path), qPrintable(path));
}

void TestExternalEditing::closedDocumentGetsNothing_data()
{
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("closed") << false;
    QTest::newRow("closed and destroyed") << true;
}

void TestExternalEditing::closedDocumentGetsNothing()
{
    QFETCH(bool, destroyed);
    int edits = 0;
    auto document = std::make_unique<QObject>();
    QSet<QString> kqPaths;
    // Not a Host, because this test has to end the editing and its document at a moment of its own
    // choosing.
    auto editing
        = std::make_unique<ExternalEditing>(document.get(), &kqPaths, [&edits] { ++edits; });
    const QString path = makeWorkingCopy();
    const QString other = makeWorkingCopy(QStringLiteral("other.sh"));
    editing->startWatchingPath(path);
    editing->startWatchingPath(other);
    // One deleted, its recheck running, when the document goes.
    QVERIFY(QFile::remove(other));
    QTRY_VERIFY(editing->isAwaitingPath(other));

    // Closing alone must release the watches and empty the set; in the "closed" row the object
    // lives on.
    editing->close();
    if (destroyed) {
        // The document's end, in the order the document itself follows.
        editing.reset();
        document.reset();
    }
    QVERIFY(kqPaths.isEmpty());
    QVERIFY(!FileWatcher::sharedWatcher()->isWatching(path));
    QVERIFY(!FileWatcher::sharedWatcher()->isWatching(folderOf(m_command)));
    // Every kind of late event: a change to a watched file, the return of an awaited one, and a
    // deletion.
    QVERIFY(writeFile(path, "echo after close\n"));
    QVERIFY(writeFile(other, "echo back after close\n"));
    QVERIFY(QFile::remove(path));
    QTest::qWait(ExternalEditing::kRecreateCheckMilliseconds * 2);
    QCOMPARE(edits, 0);
    if (!destroyed) {
        // Once closed, the editing takes no new paths.
        editing->startWatchingPath(other);
        QVERIFY(editing->watchedPaths().isEmpty());
    }
}

void TestExternalEditing::suspendedReadIsNoChange()
{
    Host host;
    const QString path = makeWorkingCopy();
    host.editing->startWatchingPath(path);
    // suspend gives back the paths it let go of, and resume needs that list to take them up again.
    // What happens to the files in between goes unreported.
    const QStringList held = host.editing->suspend();
    QCOMPARE(held, QStringList { path });
    QVERIFY(host.kqPaths.isEmpty());
    // A revert puts the bundle's copy in its place.
    QVERIFY(QFile::remove(path));
    QVERIFY(writeFile(path, "echo from the bundle\n"));
    host.editing->resume(held);
    // Checked without polling: the watch is back, on the new file, when resume returns.
    QVERIFY(fullyWatched(host, path));
    QTest::qWait(ExternalEditing::kRecreateCheckMilliseconds + 100);
    QCOMPARE(host.edits, 0);
    QVERIFY(writeFile(path, "echo edited after the revert\n"));
    QTRY_VERIFY(host.edits > 0);
}

void TestExternalEditing::droppedScript_data()
{
    QTest::addColumn<QString>("current"); // the record's script; empty: none
    QTest::addColumn<bool>("currentThere"); // its file exists
    QTest::addColumn<QString>("dropped"); // the dropped item's name
    QTest::addColumn<bool>("droppedIsFolder");
    QTest::addColumn<bool>("taken");

    QTest::newRow("replaces the script") << "old.sh" << true << "new.py" << false << true;
    QTest::newRow("first script") << "" << false << "new.py" << false << true;
    // Refused, as a file of that name is already in the command's folder.
    QTest::newRow("the script's own name is taken")
        << "new.py" << true << "new.py" << false << false;
    // The record names the script but no such file exists, so there is nothing to overwrite.
    QTest::newRow("a missing script's own name") << "new.py" << false << "new.py" << false << true;
    // Refused although a plain file is dropped: the command's folder already has a folder of that
    // name.
    QTest::newRow("the support folder's name")
        << "old.sh" << true << "Support Files" << false << false;
    QTest::newRow("a folder") << "old.sh" << true << "tools" << true << false;
}

// The refused rows must leave the record, the folder's entries and the watch as they were. The
// taken rows must change the record, replace the file and end the watch.
void TestExternalEditing::droppedScript()
{
    QFETCH(QString, current);
    QFETCH(bool, currentThere);
    QFETCH(QString, dropped);
    QFETCH(bool, droppedIsFolder);
    QFETCH(bool, taken);
    Host host;
    const QString folder = folderOf(m_command);
    // With no current script this is just the folder with a slash. It is then not used, as each
    // refused row has a script and the other uses ask for a non-empty name.
    const QString oldPath = folder + QLatin1Char('/') + current;
    if (!current.isEmpty()) {
        m_command->set(TaviScriptPlugInKeyScript, current);
        if (currentThere)
            QVERIFY(writeFile(oldPath, "echo old\n"));
        // Where the script's file is missing this awaits it, so a copy arriving under the same
        // name could be mistaken for its return.
        host.editing->startWatchingPath(oldPath);
    }
    QTemporaryDir elsewhere;
    const QString source = elsewhere.filePath(dropped);
    if (droppedIsFolder)
        QVERIFY(QDir().mkpath(source));
    else
        QVERIFY(writeFile(source, "print('dropped')\n"));
    // Listed before the drop, so that a refusal that left a partial copy behind would show.
    const QStringList before = QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);

    const Result<QString> replaced
        = TWBReplaceScriptWithFile(m_command, source, host.editing.get());
    QCOMPARE(replaced.ok(), taken);
    const QString why = replaced.error().localizedRecoverySuggestion();
    if (!taken) {
        QVERIFY(!why.isEmpty());
        QVERIFY(!why.contains("Msg"));
        QCOMPARE(m_command->string(TaviScriptPlugInKeyScript), current);
        QCOMPARE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
        if (currentThere)
            QCOMPARE(contents(oldPath), QByteArray("echo old\n"));
        QVERIFY(host.editing->isWatchingPath(oldPath));
        return;
    }
    const QString newPath = folder + QLatin1Char('/') + dropped;
    QCOMPARE(m_command->string(TaviScriptPlugInKeyScript), dropped);
    QCOMPARE(contents(newPath), QByteArray("print('dropped')\n"));
    // The copy gets its own mode, and the source stays where it was: a drop copies and does not
    // move.
    QCOMPARE(permissions(newPath), 0755);
    QCOMPARE(contents(source), QByteArray("print('dropped')\n"));
    if (!current.isEmpty() && current != dropped)
        QVERIFY(!QFileInfo::exists(oldPath));
    // Not watched until it is opened; the copy does not count as the old script's return.
    QVERIFY(host.editing->watchedPaths().isEmpty());
    QTest::qWait(ExternalEditing::kRecreateCheckMilliseconds + 100);
    QCOMPARE(host.edits, 0);
}

int runExternalEditingTests(int argc, char **argv)
{
    TestExternalEditing tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_externalediting.moc"

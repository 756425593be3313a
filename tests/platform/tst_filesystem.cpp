/*
 * Runs the FileSystem functions on real files and checks both the returned Result and what is then
 * on disk. Each test, and each row of a data-driven one, starts in a fresh temporary folder that
 * init puts in m_dir, so fixed names such as "source" and "target" can recur. The refusal tests
 * fill the target name through makeTaken, call the operation, and expect EEXIST with the old entry
 * still in place. Contents and modes are read back with contents and modeOf, not taken from the
 * Result.
 */
#include "FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <sys/stat.h>

// The shared file operations: none of them replaces, follows or leaves behind what it must
// not.
class TestFileSystem : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row.
    void init();
    void existsSeesDanglingLinks();
    void joinedInsideNoFolderIsEmpty();
    void renameRefusesTakenName_data();
    void renameRefusesTakenName();
    void renameMovesToFreeName();
    void removeTreeKeepsLinkTargets();
    void removeTreeOpensReadOnlyFolders();
    void removeTreeOfNothingSucceeds();
    void copyIntoNewFile();
    void copyIntoNewFileRefusesTakenName_data();
    void copyIntoNewFileRefusesTakenName();
    void copyOfMissingSourceLeavesNothing();
    void createNewFileWritesContentsAndMode();
    void makeFolderRefusesTakenName();

private:
    // Joins the name to the temporary folder's path and neither creates nor checks anything, so it
    // also serves for names that must stay absent.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Something at `target`: a file holding "old", an empty folder, or a link to "nowhere".
    void makeTaken(const QString &kind, const QString &target);

    // Replaced by init. Destroying the previous QTemporaryDir deletes its folder with whatever the
    // last test left there.
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

// A failed check in here marks the test as failed but returns only from this helper, not from the
// calling test.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(data), data.size());
}

// The marker keeps a file that cannot be opened apart from an empty one, which gives an empty
// array.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Masks off the file type and keeps the permission, set-id and sticky bits: 0100755 for a regular
// file becomes 0755. An entry without a status gives 0.
mode_t modeOf(const QString &path)
{
    const std::optional<struct stat> status = FileSystem::linkStatus(path);
    return status ? status->st_mode & 07777 : 0;
}

} // namespace

// Any kind other than "file" or "folder" makes the link. Its target, path("nowhere"), is not
// created, so a test can look there afterwards to see whether something was written through the
// link.
void TestFileSystem::makeTaken(const QString &kind, const QString &target)
{
    if (kind == "file")
        writeFile(target, "old");
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(target));
    else
        QVERIFY(QFile::link(path("nowhere"), target));
}

void TestFileSystem::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestFileSystem::existsSeesDanglingLinks()
{
    QVERIFY(QFile::link(path("nowhere"), path("dangling")));
    // QFile::exists follows links and would say false here. The name is taken all the same, which
    // is what callers need to know before creating something there.
    QVERIFY(FileSystem::exists(path("dangling")));
    QVERIFY(!FileSystem::exists(path("nowhere")));
    QVERIFY(FileSystem::linkStatus(path("dangling")).has_value());
    QVERIFY(S_ISLNK(FileSystem::linkStatus(path("dangling"))->st_mode));
}

void TestFileSystem::joinedInsideNoFolderIsEmpty()
{
    QCOMPARE(FileSystem::joined("/work", "name"), QString("/work/name"));
    // An empty folder must not turn into "/name" or a bare "name", which would point into the root
    // or the current folder.
    QCOMPARE(FileSystem::joined(QString(), "name"), QString());
}

void TestFileSystem::renameRefusesTakenName_data()
{
    // The value goes to makeTaken and also picks the final check, so it has to match the strings
    // compared there; the row titles are free text.
    QTest::addColumn<QString>("taken");
    QTest::newRow("file") << "file";
    QTest::newRow("empty folder") << "folder";
    QTest::newRow("dangling link") << "link";
}

void TestFileSystem::renameRefusesTakenName()
{
    QFETCH(QString, taken);
    writeFile(path("source"), "new");
    const QString target = path("target");
    makeTaken(taken, target);

    const Result<void> renamed = FileSystem::renameNoReplace(path("source"), target);
    QVERIFY(!renamed);
    // A plain rename() would silently replace the file and the link, and would report EISDIR for
    // the folder. All three rows must give EEXIST instead.
    QCOMPARE(renamed.error().code(), EEXIST);
    QCOMPARE(renamed.error().domain(), FileSystem::ErrorDomain);
    QVERIFY2(renamed.error().localizedDescription().contains(target),
        qPrintable(renamed.error().localizedDescription()));
    // A refusal has to leave both sides as they were: the source still under its old name, the
    // target still the same kind of entry.
    QCOMPARE(contents(path("source")), QByteArray("new"));
    if (taken == "file")
        QCOMPARE(contents(target), QByteArray("old"));
    if (taken == "folder")
        QVERIFY(QFileInfo(target).isDir());
    if (taken == "link")
        QVERIFY(QFileInfo(target).isSymLink());
    QVERIFY(!FileSystem::exists(path("nowhere")));
}

void TestFileSystem::renameMovesToFreeName()
{
    // The inner folder shows that a whole tree moves along with its top folder.
    QVERIFY(QDir().mkpath(path("folder/inner")));
    QVERIFY(FileSystem::renameNoReplace(path("folder"), path("moved")).ok());
    QVERIFY(QFileInfo(path("moved/inner")).isDir());
    QVERIFY(!FileSystem::exists(path("folder")));
}

void TestFileSystem::removeTreeKeepsLinkTargets()
{
    QVERIFY(QDir().mkpath(path("outside")));
    writeFile(path("outside/keep"), "kept");
    QVERIFY(QDir().mkpath(path("tree/sub")));
    writeFile(path("tree/sub/file"), "x");
    // One link to a folder and one to a file, at different depths. A removal that walked through
    // folder-link would delete outside/keep.
    QVERIFY(QFile::link(path("outside"), path("tree/folder-link")));
    QVERIFY(QFile::link(path("outside/keep"), path("tree/sub/file-link")));

    QVERIFY(FileSystem::removeTree(path("tree")).ok());
    QVERIFY(!FileSystem::exists(path("tree")));
    QCOMPARE(contents(path("outside/keep")), QByteArray("kept"));

    // A link given as the tree goes as a link.
    QVERIFY(QFile::link(path("outside"), path("top-link")));
    // Here the path itself is the link, so following it at the very first step would empty the
    // outside folder.
    QVERIFY(FileSystem::removeTree(path("top-link")).ok());
    QVERIFY(!FileSystem::exists(path("top-link")));
    QCOMPARE(contents(path("outside/keep")), QByteArray("kept"));
}

void TestFileSystem::removeTreeOpensReadOnlyFolders()
{
    QVERIFY(QDir().mkpath(path("tree/locked/deeper")));
    writeFile(path("tree/locked/deeper/file"), "x");
    // With 0500 the owner can list and enter the folder but not unlink entries in it, so
    // removeTree has to restore write permission at both levels before it can delete the file.
    QCOMPARE(::chmod(QFile::encodeName(path("tree/locked/deeper")).constData(), 0500), 0);
    QCOMPARE(::chmod(QFile::encodeName(path("tree/locked")).constData(), 0500), 0);
    QVERIFY(FileSystem::removeTree(path("tree")).ok());
    QVERIFY(!FileSystem::exists(path("tree")));
}

void TestFileSystem::removeTreeOfNothingSucceeds()
{
    // A path that is already absent counts as removed, so callers need no check of their own
    // beforehand.
    QVERIFY(FileSystem::removeTree(path("never-there")).ok());
}

void TestFileSystem::copyIntoNewFile()
{
    // 300 * 1024 + 3 = 307203 bytes. A copy in smaller blocks needs several passes, and the odd
    // tail "end" shows that a last, partly filled block is not lost.
    const QByteArray data = QByteArray(300 * 1024, 'a') + "end";
    writeFile(path("source"), data);
    QVERIFY(FileSystem::copyIntoNewFile(path("source"), path("copy"), 0755).ok());
    QCOMPARE(contents(path("copy")), data);
    // QFile creates the source without execute bits, so 0755 can only come from the argument.
    QCOMPARE(modeOf(path("copy")), mode_t(0755));
}

void TestFileSystem::copyIntoNewFileRefusesTakenName_data()
{
    // Sharing the rows holds the copy to the same three kinds of taken name as the rename.
    renameRefusesTakenName_data();
}

void TestFileSystem::copyIntoNewFileRefusesTakenName()
{
    QFETCH(QString, taken);
    writeFile(path("source"), "new");
    const QString target = path("target");
    makeTaken(taken, target);

    const Result<void> copied = FileSystem::copyIntoNewFile(path("source"), target, 0755);
    QVERIFY(!copied);
    QCOMPARE(copied.error().code(), EEXIST);
    if (taken == "file")
        QCOMPARE(contents(target), QByteArray("old"));
    // Nothing was written through the planted link.
    QVERIFY(!FileSystem::exists(path("nowhere")));
}

void TestFileSystem::copyOfMissingSourceLeavesNothing()
{
    // The copy must not leave an empty target behind when the source cannot be opened, and the
    // message has to name the source, the path at fault.
    const Result<void> copied = FileSystem::copyIntoNewFile(path("missing"), path("copy"), 0644);
    QVERIFY(!copied);
    QCOMPARE(copied.error().code(), ENOENT);
    QVERIFY(copied.error().localizedDescription().contains(path("missing")));
    QVERIFY(!FileSystem::exists(path("copy")));
}

void TestFileSystem::createNewFileWritesContentsAndMode()
{
    // Under this mask a plain open with 0755 would give 0755 & ~0077 = 0700, so the exact mode
    // must be set regardless of the mask. The mask belongs to the whole process and is put back
    // before the checks, because a failing check returns at once.
    const mode_t mask = ::umask(0077);
    const Result<void> created = FileSystem::createNewFile(path("script"), 0755, "#!/bin/sh\n");
    ::umask(mask);
    QVERIFY(created.ok());
    QCOMPARE(contents(path("script")), QByteArray("#!/bin/sh\n"));
    QCOMPARE(modeOf(path("script")), mode_t(0755));

    // Different contents are passed the second time so that an overwrite would show.
    const Result<void> again = FileSystem::createNewFile(path("script"), 0755, "other");
    QVERIFY(!again);
    QCOMPARE(again.error().code(), EEXIST);
    QCOMPARE(contents(path("script")), QByteArray("#!/bin/sh\n"));
}

void TestFileSystem::makeFolderRefusesTakenName()
{
    // The same narrow mask as for files: the folder must still come out as 0755, not 0700.
    const mode_t mask = ::umask(0077);
    const Result<void> made = FileSystem::makeFolder(path("folder"), 0755);
    ::umask(mask);
    QVERIFY(made.ok());
    QCOMPARE(modeOf(path("folder")), mode_t(0755));
    writeFile(path("folder/file"), "x");

    // Asking for 0700 on the existing 0755 folder would reveal a call that refuses but changes the
    // mode first.
    const Result<void> again = FileSystem::makeFolder(path("folder"), 0700);
    QCOMPARE(again.error().code(), EEXIST);
    QCOMPARE(modeOf(path("folder")), mode_t(0755));
    QCOMPARE(contents(path("folder/file")), QByteArray("x"));
}

// Supplies a main with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"

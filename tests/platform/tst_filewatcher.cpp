/*
 * Makes real changes to files and folders and checks which signals FileWatcher emits for them. A
 * test attaches a QSignalSpy, adds a watch, changes the file and then lets the QTRY macros run the
 * event loop until the signal arrives. The watcher is one shared object that outlives the tests,
 * so cleanup has to take the watches off again before the temporary folder goes.
 */
#include "FileWatcher.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

class TestFileWatcher : public QObject
{
    Q_OBJECT

private slots:
    // init and cleanup run around every test function, and cleanup also runs after a failed one.
    void init();
    void cleanup();
    void writeInPlaceIsReported();
    void permissionChangeIsReported();
    void replacingRenameReportsDeletion();
    void deleteIsReportedOnceAndWatchEnds();
    void folderReportsCreatedEntries();
    void unwatchedPathsAreSilent();
    void missingFileCannotBeWatched();
    void changesArriveOnTheMainThread();

private:
    static void write(const QString &path, const QByteArray &bytes);
    // Owned by this class: made in init and deleted in cleanup.
    QTemporaryDir *m_dir = nullptr;
    QString m_file;
};

// Rewrites the file in place, so it stays the same file on disk and a watch on it stays valid. The
// data is flushed and closed when f goes out of scope.
void TestFileWatcher::write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void TestFileWatcher::init()
{
    m_dir = new QTemporaryDir;
    m_file = m_dir->filePath("script");
    write(m_file, "echo one\n");
}

void TestFileWatcher::cleanup()
{
    // Both watches go before the folder does, or deleting it would itself count as a change to
    // watched paths. Both calls are made after every test, so they must accept paths that are not
    // being watched.
    FileWatcher::sharedWatcher()->removePath(m_file);
    FileWatcher::sharedWatcher()->removeFolder(m_dir->path());
    delete m_dir;
}

void TestFileWatcher::writeInPlaceIsReported()
{
    auto *watcher = FileWatcher::sharedWatcher();
    QSignalSpy written(watcher, &FileWatcher::fileWritten);
    QVERIFY(watcher->addPath(m_file));
    write(m_file, "echo two\n");
    // Asks for at least one signal, not an exact number. The macro keeps processing events until
    // then or until it times out.
    QTRY_VERIFY(!written.isEmpty());
    // The first argument of the first signal: the path exactly as it was given to addPath.
    QCOMPARE(written.first().first().toString(), m_file);
    // The watch outlives the write.
    written.clear();
    // The spy was emptied above, so the next wait needs a newly delivered signal.
    write(m_file, "echo three\n");
    QTRY_VERIFY(!written.isEmpty());
}

void TestFileWatcher::permissionChangeIsReported()
{
    auto *watcher = FileWatcher::sharedWatcher();
    QSignalSpy attributes(watcher, &FileWatcher::attributesChanged);
    QVERIFY(watcher->addPath(m_file));
    // Only the mode changes, by gaining the execute bit; the contents stay as they are.
    QVERIFY(QFile::setPermissions(m_file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QTRY_VERIFY(!attributes.isEmpty());
    QCOMPARE(attributes.first().first().toString(), m_file);
}

void TestFileWatcher::replacingRenameReportsDeletion()
{
    auto *watcher = FileWatcher::sharedWatcher();
    QSignalSpy deleted(watcher, &FileWatcher::fileDeleted);
    QVERIFY(watcher->addPath(m_file));
    // Lies in the same folder so that the rename stays within one file system, where it replaces
    // the target in one step.
    const QString temporary = m_dir->filePath(".script.swp");
    write(temporary, "echo replaced\n");
    QVERIFY(::rename(QFile::encodeName(temporary), QFile::encodeName(m_file)) == 0);
    QTRY_VERIFY(!deleted.isEmpty());
    QCOMPARE(deleted.first().first().toString(), m_file);
    // The old file is gone, so is its watch: the new file has to be watched again.
    QTRY_VERIFY(!watcher->isWatching(m_file));
    // Waiting for the old watch to end first makes this a new watch on the new file, not a repeat
    // of the old one.
    QVERIFY(watcher->addPath(m_file));
}

void TestFileWatcher::deleteIsReportedOnceAndWatchEnds()
{
    auto *watcher = FileWatcher::sharedWatcher();
    QSignalSpy deleted(watcher, &FileWatcher::fileDeleted);
    QSignalSpy attributes(watcher, &FileWatcher::attributesChanged);
    QVERIFY(watcher->addPath(m_file));
    QVERIFY(QFile::remove(m_file));
    QTRY_COMPARE(deleted.size(), 1);
    QTRY_VERIFY(!watcher->isWatching(m_file));
    // A new file under the old name is not the one that was watched, so it must cause no further
    // signal.
    write(m_file, "new\n");
    // An absence cannot be waited for, so the event loop runs for a fixed time to let a stray
    // signal arrive.
    QTest::qWait(100);
    QCOMPARE(deleted.size(), 1);
}

void TestFileWatcher::folderReportsCreatedEntries()
{
    auto *watcher = FileWatcher::sharedWatcher();
    QSignalSpy created(watcher, &FileWatcher::entryCreated);
    QVERIFY(watcher->addFolder(m_dir->path()));
    write(m_dir->filePath("new file"), "x");
    QTRY_VERIFY(!created.isEmpty());
    // The signal carries the full path of the entry, not its bare name.
    QCOMPARE(created.first().first().toString(), m_dir->filePath("new file"));
}

void TestFileWatcher::unwatchedPathsAreSilent()
{
    auto *watcher = FileWatcher::sharedWatcher();
    QSignalSpy written(watcher, &FileWatcher::fileWritten);
    QVERIFY(watcher->addPath(m_file));
    watcher->removePath(m_file);
    QVERIFY(!watcher->isWatching(m_file));
    // The write comes after the watch is gone; the spy was attached earlier, so a late signal
    // would be caught.
    write(m_file, "quiet\n");
    QTest::qWait(100);
    QVERIFY(written.isEmpty());
}

void TestFileWatcher::missingFileCannotBeWatched()
{
    // A file that does not exist makes addPath return false, so callers have to check the result.
    QVERIFY(!FileWatcher::sharedWatcher()->addPath(m_dir->filePath("nothing here")));
}

void TestFileWatcher::changesArriveOnTheMainThread()
{
    // A direct connection runs where the watcher emits: that must be the receiver's thread,
    // not one of the watcher's own.
    auto *watcher = FileWatcher::sharedWatcher();
    QThread *emittedOn = nullptr;
    // With the default connection type Qt would queue a signal from another thread over to this
    // one, and the check below would pass wherever it was emitted.
    const QMetaObject::Connection connection = connect(
        watcher, &FileWatcher::fileWritten, this,
        [&](const QString &) { emittedOn = QThread::currentThread(); }, Qt::DirectConnection);
    QVERIFY(watcher->addPath(m_file));
    write(m_file, "echo two\n");
    QTRY_VERIFY(emittedOn != nullptr);
    // The lambda holds a reference to a local variable and the watcher lives on, so the connection
    // must end before this function does.
    disconnect(connection);
    QCOMPARE(emittedOn, QThread::currentThread());
    QCOMPARE(watcher->thread(), QThread::currentThread());
}

QTEST_GUILESS_MAIN(TestFileWatcher)
#include "tst_filewatcher.moc"

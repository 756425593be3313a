#include "SafeSave.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using SafeSave::Step;

using Faults = QHash<Step, int>;

namespace {

Result<void> written(bool ok)
{
    return ok ? Result<void>() : Result<void>(Error());
}

bool writeText(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A bundle: a folder holding one file.
bool writeBundle(const QString &path, const QByteArray &bytes)
{
    return QDir().mkpath(path) && writeText(path + "/content", bytes);
}

// What the folder holds besides the destination: staging folders left behind.
QStringList leftovers(const QString &folder, const QString &name)
{
    QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    entries.removeAll(name);
    return entries;
}

// Fails the given steps with the given errno values.
void failSteps(Faults faults)
{
    SafeSave::setFaultHook([faults](Step step) { return faults.value(step, 0); });
}

} // namespace

class TestSafeSave : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { SafeSave::setFaultHook({}); }

    void writesWhereNothingWas();
    void replacesFileAndBundle_data();
    void replacesFileAndBundle();
    void writerSeesFreshPathWithDestinationName();
    void failedWriterLeavesOldUntouched_data();
    void failedWriterLeavesOldUntouched();
    void failedStepLeavesOldUntouched_data();
    void failedStepLeavesOldUntouched();
    void refusedExchangeFallsBackToTwoRenames();
    void interruptedFallbackIsRecovered();
    void unremovedOldVersionIsClearedLater();
    void runningSaveIsLeftAlone();
    void previousVersionTakenAlongIsRemovedLater();
    void keepsPermissionsOfOldVersion();
    void savingThroughLinkKeepsLink();
    void invalidDestinationIsRefused_data();
    void invalidDestinationIsRefused();
};

void TestSafeSave::previousVersionTakenAlongIsRemovedLater()
{
    QTemporaryDir dir;
    const QString destination = dir.filePath("Later.bundle");
    QVERIFY(writeBundle(destination, "old"));
    SafeSave::Leftover leftover;
    QVERIFY(SafeSave::writeSafely(
        destination, [](const QString &path) { return written(writeBundle(path, "new")); },
        &leftover));
    QCOMPARE(readText(destination + "/content"), QByteArray("new"));
    // The old version waits beside it, locked: neither recovery nor the next save takes it.
    QCOMPARE(leftovers(dir.path(), "Later.bundle").size(), 1);
    QVERIFY(!SafeSave::recoverInterruptedSave(destination));
    QCOMPARE(leftovers(dir.path(), "Later.bundle").size(), 1);
    QCOMPARE(readText(destination + "/content"), QByteArray("new"));
    leftover.remove();
    QCOMPARE(leftovers(dir.path(), "Later.bundle"), QStringList());
}

void TestSafeSave::writesWhereNothingWas()
{
    QTemporaryDir dir;
    const QString dest = dir.filePath("new.txt");
    QVERIFY(SafeSave::writeSafely(
        dest, [](const QString &path) { return written(writeText(path, "hello")); }));
    QCOMPARE(readText(dest), QByteArray("hello"));
    QVERIFY(leftovers(dir.path(), "new.txt").isEmpty());
}

void TestSafeSave::replacesFileAndBundle_data()
{
    QTest::addColumn<bool>("oldIsBundle");
    QTest::addColumn<bool>("newIsBundle");
    QTest::newRow("file over file") << false << false;
    QTest::newRow("bundle over bundle") << true << true;
    QTest::newRow("bundle over file") << false << true;
    QTest::newRow("file over bundle") << true << false;
}

void TestSafeSave::replacesFileAndBundle()
{
    QFETCH(bool, oldIsBundle);
    QFETCH(bool, newIsBundle);
    QTemporaryDir dir;
    const QString dest = dir.filePath("doc.x");
    QVERIFY(oldIsBundle ? writeBundle(dest, "old") : writeText(dest, "old"));
    if (oldIsBundle)
        QVERIFY(writeText(dest + "/stale-extra", "x"));

    QVERIFY(SafeSave::writeSafely(dest, [newIsBundle](const QString &path) {
        return written(newIsBundle ? writeBundle(path, "new") : writeText(path, "new"));
    }));
    QCOMPARE(readText(newIsBundle ? dest + "/content" : dest), QByteArray("new"));
    QVERIFY(!QFile::exists(dest + "/stale-extra"));
    QCOMPARE(leftovers(dir.path(), "doc.x"), QStringList());
}

void TestSafeSave::writerSeesFreshPathWithDestinationName()
{
    QTemporaryDir dir;
    const QString dest = dir.filePath("Report.taviplugin");
    QVERIFY(writeBundle(dest, "old"));
    QString seen;
    bool existedBefore = true;
    QVERIFY(SafeSave::writeSafely(dest, [&](const QString &path) {
        seen = path;
        existedBefore = QFileInfo::exists(path);
        return written(writeBundle(path, "new"));
    }));
    QVERIFY(!existedBefore);
    QVERIFY(seen != dest);
    QCOMPARE(QFileInfo(seen).fileName(), QString("Report.taviplugin"));
    // Beside the destination, so the final rename stays on one file system.
    QVERIFY(seen.startsWith(dir.path() + "/"));
}

void TestSafeSave::failedWriterLeavesOldUntouched_data()
{
    QTest::addColumn<bool>("bundle");
    QTest::addColumn<bool>("hadOld");
    QTest::newRow("file") << false << true;
    QTest::newRow("bundle") << true << true;
    QTest::newRow("first save") << true << false;
}

void TestSafeSave::failedWriterLeavesOldUntouched()
{
    QFETCH(bool, bundle);
    QFETCH(bool, hadOld);
    QTemporaryDir dir;
    const QString dest = dir.filePath("doc.x");
    const QString content = bundle ? dest + "/content" : dest;
    if (hadOld)
        QVERIFY(bundle ? writeBundle(dest, "old") : writeText(dest, "old"));

    const Result<void> ok = SafeSave::writeSafely(dest, [bundle](const QString &path) {
        // Half a bundle, then the disk gives up.
        bundle ? writeBundle(path, "ne") : writeText(path, "ne");
        return Result<void>(Error("TestDomain", 7, "Writer failed", "Disk full"));
    });
    QVERIFY(!ok);
    const Error error = ok.error();
    QCOMPARE(error.domain(), QString("TestDomain")); // the writer's own error comes through
    QCOMPARE(error.localizedRecoverySuggestion(), QString("Disk full"));
    QCOMPARE(readText(content), hadOld ? QByteArray("old") : QByteArray("<missing>"));
    QCOMPARE(leftovers(dir.path(), "doc.x"), QStringList());
}

void TestSafeSave::failedStepLeavesOldUntouched_data()
{
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<bool>("hadOld");
    QTest::newRow("staging folder") << Faults { { Step::MakeStagingFolder, EACCES } } << true;
    QTest::newRow("staging folder, first save")
        << Faults { { Step::MakeStagingFolder, EROFS } } << false;
    QTest::newRow("exchange") << Faults { { Step::Exchange, EIO } } << true;
    QTest::newRow("old aside") << Faults { { Step::Exchange, EINVAL },
        { Step::MoveOldAside, EACCES } }
                               << true;
    QTest::newRow("new into place")
        << Faults { { Step::Exchange, ENOSYS }, { Step::MoveNewIntoPlace, EIO } } << true;
    QTest::newRow("new into place, first save")
        << Faults { { Step::MoveNewIntoPlace, ENOSPC } } << false;
}

void TestSafeSave::failedStepLeavesOldUntouched()
{
    QFETCH(Faults, faults);
    QFETCH(bool, hadOld);
    QTemporaryDir dir;
    const QString dest = dir.filePath("doc.bundle");
    if (hadOld)
        QVERIFY(writeBundle(dest, "old"));
    failSteps(faults);

    const Result<void> saved = SafeSave::writeSafely(
        dest, [](const QString &path) { return written(writeBundle(path, "new")); });
    QVERIFY(!saved);
    const Error error = saved.error();
    QVERIFY(!error.isNull());
    QVERIFY(error.localizedDescription().contains("doc.bundle"));
    QVERIFY(!error.localizedRecoverySuggestion().isEmpty());
    QCOMPARE(readText(dest + "/content"), hadOld ? QByteArray("old") : QByteArray("<missing>"));
    QCOMPARE(leftovers(dir.path(), "doc.bundle"), QStringList());
}

void TestSafeSave::refusedExchangeFallsBackToTwoRenames()
{
    QTemporaryDir dir;
    const QString dest = dir.filePath("doc.bundle");
    QVERIFY(writeBundle(dest, "old"));
    failSteps({ { Step::Exchange, EINVAL } });
    QVERIFY(SafeSave::writeSafely(
        dest, [](const QString &path) { return written(writeBundle(path, "new")); }));
    QCOMPARE(readText(dest + "/content"), QByteArray("new"));
    QCOMPARE(leftovers(dir.path(), "doc.bundle"), QStringList());
}

void TestSafeSave::interruptedFallbackIsRecovered()
{
    QTemporaryDir dir;
    const QString dest = dir.filePath("doc.bundle");
    QVERIFY(writeBundle(dest, "old"));
    // The new version cannot be moved in and the old one cannot go back: the old one is
    // then only in the staging folder, and the error says so.
    failSteps(
        { { Step::Exchange, EINVAL }, { Step::MoveNewIntoPlace, EIO }, { Step::RestoreOld, EIO } });
    const Result<void> saved = SafeSave::writeSafely(
        dest, [](const QString &path) { return written(writeBundle(path, "new")); });
    QVERIFY(!saved);
    const Error error = saved.error();
    QVERIFY(!QFileInfo::exists(dest));
    QVERIFY(error.localizedRecoverySuggestion().contains("put back"));
    SafeSave::setFaultHook({});

    QVERIFY(SafeSave::recoverInterruptedSave(dest));
    QCOMPARE(readText(dest + "/content"), QByteArray("old"));
    QCOMPARE(leftovers(dir.path(), "doc.bundle"), QStringList());
    QVERIFY(!SafeSave::recoverInterruptedSave(dest)); // nothing left to do
}

void TestSafeSave::unremovedOldVersionIsClearedLater()
{
    QTemporaryDir dir;
    const QString dest = dir.filePath("doc.bundle");
    QVERIFY(writeBundle(dest, "old"));
    failSteps({ { Step::RemoveOld, EBUSY } });
    QVERIFY(SafeSave::writeSafely(
        dest, [](const QString &path) { return written(writeBundle(path, "new")); }));
    QCOMPARE(readText(dest + "/content"), QByteArray("new"));
    QCOMPARE(leftovers(dir.path(), "doc.bundle").size(), 1);
    SafeSave::setFaultHook({});

    // The next save clears it first.
    QVERIFY(SafeSave::writeSafely(
        dest, [](const QString &path) { return written(writeBundle(path, "newer")); }));
    QCOMPARE(readText(dest + "/content"), QByteArray("newer"));
    QCOMPARE(leftovers(dir.path(), "doc.bundle"), QStringList());
}

void TestSafeSave::runningSaveIsLeftAlone()
{
    QTemporaryDir dir;
    const QString dest = dir.filePath("doc.bundle");
    QVERIFY(writeBundle(dest, "old"));
    // Another save of the same destination, still writing: recovery must not touch it.
    QVERIFY(SafeSave::writeSafely(dest, [&](const QString &path) {
        writeBundle(path, "new");
        SafeSave::recoverInterruptedSave(dest);
        return written(QFileInfo::exists(path + "/content"));
    }));
    QCOMPARE(readText(dest + "/content"), QByteArray("new"));
}

void TestSafeSave::keepsPermissionsOfOldVersion()
{
    QTemporaryDir dir;
    const QString dest = dir.filePath("private.txt");
    QVERIFY(writeText(dest, "old"));
    QVERIFY(::chmod(QFile::encodeName(dest).constData(), 0600) == 0);
    QVERIFY(SafeSave::writeSafely(
        dest, [](const QString &path) { return written(writeText(path, "new")); }));
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(dest).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
}

void TestSafeSave::savingThroughLinkKeepsLink()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("real.txt");
    const QString link = dir.filePath("link.txt");
    QVERIFY(writeText(target, "old"));
    QVERIFY(QFile::link(target, link));
    QVERIFY(SafeSave::writeSafely(
        link, [](const QString &path) { return written(writeText(path, "new")); }));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readText(target), QByteArray("new"));
}

void TestSafeSave::invalidDestinationIsRefused_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("dot") << ".";
    QTest::newRow("missing folder") << "no/such/folder/doc.txt";
}

void TestSafeSave::invalidDestinationIsRefused()
{
    QFETCH(QString, relative);
    QTemporaryDir dir;
    bool writerRan = false;
    const Result<void> saved
        = SafeSave::writeSafely(dir.path() + "/" + relative, [&](const QString &) {
              writerRan = true;
              return Result<void>();
          });
    QVERIFY(!saved);
    QVERIFY(!writerRan);
    QVERIFY(!saved.error().isNull());
    QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

QTEST_GUILESS_MAIN(TestSafeSave)
#include "tst_safesave.moc"

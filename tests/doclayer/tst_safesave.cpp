/*
 * Runs SafeSave's saving and recovery against real files in temporary folders. A test writes an
 * old version, saves a new one through a writer callback, then checks the returned result, what
 * stands at the destination and what is left beside it. Failures come either from the writer
 * itself or from a process-wide fault hook that makes chosen steps report an errno, and cleanup()
 * takes the hook out again. Tests of writeReusing also pass a Leftover from one save to the next
 * and note which earlier tree the writer was offered.
 */
#include "SafeSave.h"

#include "FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using SafeSave::Step;

using Faults = QHash<Step, int>;

namespace {

// A false becomes a default-constructed Error, which is enough where a test needs just success or
// failure. Tests that compare error text have their writer build an Error with its own words.
Result<void> written(bool ok)
{
    return ok ? Result<void>() : Result<void>(Error());
}

// The parent folder must exist already. WriteOnly truncates a file that is there, and comparing
// the byte count turns a short write into false.
bool writeText(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The marker keeps a file that can't be opened apart from an empty one, so a test can compare
// against "<missing>" to show that nothing is there. A link in the path is followed.
QByteArray readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A bundle: a folder holding one file.
bool writeBundle(const QString &path, const QByteArray &bytes)
{
    // mkpath also succeeds on a folder that exists, so writing over a bundle replaces its content
    // file and keeps its other files.
    return QDir().mkpath(path) && writeText(path + "/content", bytes);
}

// What the folder holds besides the destination: staging folders left behind.
QStringList leftovers(const QString &folder, const QString &name)
{
    // Hidden is needed because staging folders have names starting with a dot; without it they
    // would not be listed and the checks for an empty list would pass wrongly. The list comes back
    // in QDir's default order, by name.
    QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    entries.removeAll(name);
    return entries;
}

// Fails the given steps with the given errno values.
void failSteps(Faults faults)
{
    // A step missing from the map yields 0, which lets it run normally. The lambda holds its own
    // copy of the map, so callers can pass a temporary, and the faults stay in force until another
    // hook is set.
    SafeSave::setFaultHook([faults](Step step) { return faults.value(step, 0); });
}

} // namespace

// QTest calls the private slots as tests in the order declared, except cleanup() and those ending
// in _data, which fill the rows for the test of the same name. Every test makes its own temporary
// folder, so none depends on what another left on disk.
class TestSafeSave : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this after a test function even when a QVERIFY returned early, so faults set by a
    // failing test don't reach the next one.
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
    void keptStagingIsTheNextSavesStaging();
    void keptStagingsAreNotShared();
    void keptStagingNoLongerOursIsLeftAlone_data();
    void keptStagingNoLongerOursIsLeftAlone();
    void keptStagingOfADeadProcessIsCleared_data();
    void keptStagingOfADeadProcessIsCleared();
    void failedSaveKeepsNoStaging();
    void unwritableFolderFailsAsBefore();
    void saveElsewhereDropsTheKeptStaging();
    void keepsPermissionsOfOldVersion();
    void savingThroughLinkKeepsLink();
    void invalidDestinationIsRefused_data();
    void invalidDestinationIsRefused();
};

// Passing a Leftover to writeSafely hands the replaced version to the caller instead of having it
// removed during the save. It stays beside the destination until remove() is called.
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
    // False means nothing was put back; the count after it shows that the waiting folder was not
    // cleared either.
    QVERIFY(!SafeSave::recoverInterruptedSave(destination));
    QCOMPARE(leftovers(dir.path(), "Later.bundle").size(), 1);
    QCOMPARE(readText(destination + "/content"), QByteArray("new"));
    leftover.remove();
    QCOMPARE(leftovers(dir.path(), "Later.bundle"), QStringList());
}

namespace {

// A writer for writeReusing that notes the tree it was given to build from.
SafeSave::ReusingWriteFunction bundleNoting(const QByteArray &bytes, QString *reusable)
{
    // The bytes are copied into the lambda, but the string is reached through a pointer and must
    // outlive the save. The writer builds the whole bundle at path and just records the tree it
    // was given, so the tests can tell what was offered.
    return [bytes, reusable](const QString &path, const QString &given) {
        *reusable = given;
        return written(writeBundle(path, bytes));
    };
}

// A bundle written as v0, then saved as v1 with its staging folder kept: where each
// save that builds on a kept folder starts.
struct SavedOnce
{
    // A QVERIFY in here would leave the constructor and let the test carry on, so the outcome goes
    // into saved for the test to check first. If v0 can't be written, the save is not tried and
    // saved is false.
    explicit SavedOnce(const char *name) : dest(dir.filePath(name))
    {
        saved = writeBundle(dest, "v0")
            && SafeSave::writeReusing(dest, bundleNoting("v1", &reusable), kept).ok();
    }
    // The order of the members matters: dest is built from dir, and since destruction runs in
    // reverse, kept is destroyed while the temporary folder still exists.
    QTemporaryDir dir;
    const QString dest;
    SafeSave::Leftover kept;
    QString reusable; // what the last save was given to build from
    bool saved = false;
};

} // namespace

// Follows one staging folder through several saves. After the set-up the destination holds v1 and
// the staging folder holds v0, the version that v1 replaced.
void TestSafeSave::keptStagingIsTheNextSavesStaging()
{
    SavedOnce at("Again.bundle");
    QVERIFY(at.saved);
    // The first save had no kept folder to build on, so the writer was given an empty path even
    // though v0 stood at the destination.
    QVERIFY(at.reusable.isEmpty());
    const QString staging = at.kept.path();
    QCOMPARE(
        leftovers(at.dir.path(), "Again.bundle"), QStringList { QFileInfo(staging).fileName() });
    // Kept for reuse, not as a version recovery would put back.
    QVERIFY(!QFile::exists(staging + "/complete"));
    QVERIFY(!SafeSave::recoverInterruptedSave(at.dest));

    // Each save builds on the version the one before replaced, in the same folder.
    for (const QByteArray &next : { QByteArray("v2"), QByteArray("v3") }) {
        // The tree offered lags two versions behind the one being written. Saving v2 offers v0 and
        // leaves v1 in staging; saving v3 then offers v1 and leaves v2.
        const QByteArray replacedBefore = next == "v2" ? "v0" : "v1";
        QVERIFY(SafeSave::writeReusing(at.dest, bundleNoting(next, &at.reusable), at.kept));
        QCOMPARE(readText(at.dest + "/content"), next);
        QVERIFY(at.reusable.startsWith(staging + "/"));
        QCOMPARE(QFileInfo(at.reusable).fileName(), QString("Again.bundle"));
        // The same path as before the save shows that the folder was used again and not replaced
        // by a new one of the same kind.
        QCOMPARE(at.kept.path(), staging);
        QCOMPARE(leftovers(at.dir.path(), "Again.bundle").size(), 1);
        // What the writer left of it goes with a trim; the version just replaced stays.
        QCOMPARE(readText(at.reusable + "/content"), replacedBefore);
        // The writer did not consume the offered tree, so it is still there to be read above.
        // trim() drops it but keeps the staging folder, and the next round needs the version
        // inside that.
        at.kept.trim();
        QVERIFY(!QFileInfo::exists(at.reusable));
        QVERIFY(QFileInfo(staging).isDir());
    }
    at.kept.remove();
    QCOMPARE(leftovers(at.dir.path(), "Again.bundle"), QStringList());
    QCOMPARE(readText(at.dest + "/content"), QByteArray("v3"));
}

// Each Leftover stands for one saver. The bundle goes through v1 to v4 with the two taking turns,
// and the content offered shows whose folder was used.
void TestSafeSave::keptStagingsAreNotShared()
{
    // Two documents (or processes) saving one bundle: each builds on its own folder only.
    QTemporaryDir dir;
    const QString dest = dir.filePath("Shared.bundle");
    QVERIFY(writeBundle(dest, "v0"));
    SafeSave::Leftover first, second;
    QString reusable;
    QVERIFY(SafeSave::writeReusing(dest, bundleNoting("v1", &reusable), first));
    QVERIFY(SafeSave::writeReusing(dest, bundleNoting("v2", &reusable), second));
    // The second saver has no folder of its own yet, so it is offered nothing, although the first
    // saver's folder lies right beside the destination.
    QVERIFY(reusable.isEmpty());
    QVERIFY(first.path() != second.path());
    QVERIFY(!SafeSave::recoverInterruptedSave(dest));
    QCOMPARE(leftovers(dir.path(), "Shared.bundle").size(), 2);

    // At this point the first folder holds v0 and the second v1. Saving v3 through the first
    // offers v0, not the newer v1, and saving v4 through the second offers v1.
    QVERIFY(SafeSave::writeReusing(dest, bundleNoting("v3", &reusable), first));
    QVERIFY(reusable.startsWith(first.path() + "/"));
    QCOMPARE(readText(reusable + "/content"), QByteArray("v0"));
    QVERIFY(SafeSave::writeReusing(dest, bundleNoting("v4", &reusable), second));
    QVERIFY(reusable.startsWith(second.path() + "/"));
    QCOMPARE(readText(reusable + "/content"), QByteArray("v1"));
    QCOMPARE(readText(dest + "/content"), QByteArray("v4"));
    first.remove();
    second.remove();
    QCOMPARE(leftovers(dir.path(), "Shared.bundle"), QStringList());
}

void TestSafeSave::keptStagingNoLongerOursIsLeftAlone_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("another folder in its place") << "replaced";
    QTest::newRow("a link in its place") << "link";
    QTest::newRow("opened to others") << "opened";
}

// Tampers with the kept folder between two saves. The next save must still succeed, but with a
// fresh staging folder and nothing offered for reuse, and must leave the tampered one as it
// stands.
void TestSafeSave::keptStagingNoLongerOursIsLeftAlone()
{
    QFETCH(QString, change);
    SavedOnce at("Planted.bundle");
    QVERIFY(at.saved);
    const QString staging = at.kept.path();
    const QString moved = at.dir.filePath("moved");
    // The folder keeps its place and content here; the wider mode alone has to be enough for it to
    // be passed over.
    if (change == "opened") {
        QVERIFY(::chmod(QFile::encodeName(staging).constData(), 0755) == 0);
    } else {
        QVERIFY(QFile::rename(staging, moved));
        if (change == "link") {
            QVERIFY(QFile::link(moved, staging));
        } else {
            // Someone's folder under the same name.
            QVERIFY(QDir().mkpath(staging + "/new/Planted.bundle"));
            QVERIFY(writeText(staging + "/new/Planted.bundle/content", "theirs"));
        }
    }
    QVERIFY(SafeSave::writeReusing(at.dest, bundleNoting("v2", &at.reusable), at.kept));
    QVERIFY(at.reusable.isEmpty());
    QCOMPARE(readText(at.dest + "/content"), QByteArray("v2"));
    // The save went through and kept a folder, but a different one from the folder that was
    // tampered with.
    QVERIFY(at.kept.path() != staging);
    // What stands at the old place, and what a link there leads to, are as they were.
    QCOMPARE(readText(staging + "/new/Planted.bundle/content"),
        QByteArray(change == "replaced" ? "theirs" : "v0"));
    // kept now refers to the new staging folder, so removing it must not reach the old place; the
    // same content is read once more to show that.
    at.kept.remove();
    QCOMPARE(readText(staging + "/new/Planted.bundle/content"),
        QByteArray(change == "replaced" ? "theirs" : "v0"));
}

void TestSafeSave::keptStagingOfADeadProcessIsCleared_data()
{
    QTest::addColumn<bool>("bundleRemoved"); // by the user, after that process saved it
    QTest::newRow("bundle in place") << false;
    QTest::newRow("bundle removed since") << true;
}

// A child process performs the save, so that the staging folder's owner is really gone when the
// parent looks at it.
void TestSafeSave::keptStagingOfADeadProcessIsCleared()
{
    QFETCH(bool, bundleRemoved);
    QTemporaryDir dir;
    const QString dest = dir.filePath("Dead.bundle");
    QVERIFY(writeBundle(dest, "v0"));
    // A process that saved, kept its staging folder and died without removing it.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The child must end with _exit, which runs no destructors. Otherwise its copy of dir would
    // delete the temporary folder that the parent still works in. It reports through the exit
    // status, as a QVERIFY here would return into the test runner.
    if (child == 0) {
        SafeSave::Leftover kept;
        QString reusable;
        const bool saved = SafeSave::writeReusing(dest, bundleNoting("v1", &reusable), kept).ok();
        ::_exit(saved && !kept.path().isEmpty() ? 0 : 1);
    }
    int status = 0;
    // Waiting makes sure the child has ended before recovery is tried. WIFEXITED rejects a child
    // killed by a signal, and status 0 means that it saved and had a staging folder to leave
    // behind.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QCOMPARE(leftovers(dir.path(), "Dead.bundle").size(), 1);
    if (bundleRemoved)
        QVERIFY(QDir(dest).removeRecursively());

    // The next open or save clears it, and never takes the version it holds for the bundle.
    QVERIFY(!SafeSave::recoverInterruptedSave(dest));
    // Recovery answered false and yet the folder is gone: the answer tells whether a version was
    // put back, not whether something was cleared.
    QCOMPARE(leftovers(dir.path(), "Dead.bundle"), QStringList());
    // With the bundle removed, the staging folder held v0 and the destination was empty. Putting
    // v0 back would bring back a bundle the user had deleted, so the destination must stay absent.
    QCOMPARE(QFileInfo::exists(dest), !bundleRemoved);
    if (!bundleRemoved)
        QCOMPARE(readText(dest + "/content"), QByteArray("v1"));
}

// Fails the writer in a save that was building on a kept folder. The destination keeps v1, and the
// kept folder is given up along with the half-written version.
void TestSafeSave::failedSaveKeepsNoStaging()
{
    SavedOnce at("Fails.bundle");
    QVERIFY(at.saved);
    const Result<void> failed = SafeSave::writeReusing(
        at.dest,
        [&](const QString &path, const QString &given) {
            at.reusable = given;
            writeBundle(path, "half");
            return Result<void>(Error(QStringLiteral("Test"), ENOSPC, QStringLiteral("no room")));
        },
        at.kept);
    QVERIFY(!failed);
    QCOMPARE(failed.error().localizedDescription(), QString("no room"));
    // Shows that the kept folder really was in use when the writer failed; otherwise the checks
    // below would say nothing about giving it up.
    QVERIFY(!at.reusable.isEmpty());
    QCOMPARE(readText(at.dest + "/content"), QByteArray("v1"));
    QVERIFY(at.kept.path().isEmpty());
    QCOMPARE(leftovers(at.dir.path(), "Fails.bundle"), QStringList());
    // The next save starts afresh.
    QVERIFY(SafeSave::writeReusing(at.dest, bundleNoting("v2", &at.reusable), at.kept));
    QVERIFY(at.reusable.isEmpty());
    QCOMPARE(readText(at.dest + "/content"), QByteArray("v2"));
}

// Makes the same save twice under the same fault, once with writeSafely and once with a kept
// folder, and compares the two errors word for word.
void TestSafeSave::unwritableFolderFailsAsBefore()
{
    // A folder where no staging folder can be made any more (read-only now, or full) fails
    // the save with the message it always gave, though a at.kept one is there to build on.
    SavedOnce at("Locked.bundle");
    QVERIFY(at.saved);
    failSteps({ { Step::MakeStagingFolder, EROFS } });
    const Result<void> fresh = SafeSave::writeSafely(
        at.dest, [](const QString &path) { return written(writeBundle(path, "v2")); });
    bool wrote = false;
    const Result<void> reusing = SafeSave::writeReusing(
        at.dest,
        [&](const QString &path, const QString &) {
            wrote = true;
            return written(writeBundle(path, "v2"));
        },
        at.kept);
    QVERIFY(!fresh);
    QVERIFY(!reusing);
    // The save has to be refused before the writer is called, even though the kept folder could
    // have held the new version.
    QVERIFY(!wrote);
    QCOMPARE(reusing.error().localizedDescription(), fresh.error().localizedDescription());
    QCOMPARE(
        reusing.error().localizedRecoverySuggestion(), fresh.error().localizedRecoverySuggestion());
    QVERIFY(reusing.error().localizedRecoverySuggestion().contains(at.dir.path()));
    QCOMPARE(readText(at.dest + "/content"), QByteArray("v1"));
    // Once the folder takes a staging folder again, the at.kept one serves.
    SafeSave::setFaultHook({});
    QVERIFY(SafeSave::writeReusing(at.dest, bundleNoting("v2", &at.reusable), at.kept));
    // A non-empty path means that the refused save left the kept folder usable, unlike a save
    // whose writer fails.
    QVERIFY(!at.reusable.isEmpty());
    QCOMPARE(readText(at.dest + "/content"), QByteArray("v2"));
}

// Uses one Leftover for three destinations in turn. A staging folder belongs to the destination it
// was made for, so changing the destination must drop the old folder and offer the writer nothing.
void TestSafeSave::saveElsewhereDropsTheKeptStaging()
{
    QTemporaryDir dir;
    const QString first = dir.filePath("First.bundle");
    const QString second = dir.filePath("Second.bundle");
    QVERIFY(writeBundle(first, "a0"));
    QVERIFY(writeBundle(second, "b0"));
    SafeSave::Leftover kept;
    QString reusable;
    QVERIFY(SafeSave::writeReusing(first, bundleNoting("a1", &reusable), kept));
    QVERIFY(SafeSave::writeReusing(second, bundleNoting("b1", &reusable), kept));
    QVERIFY(reusable.isEmpty());
    // The staging name is built from the destination's name, which shows that kept has moved on to
    // the second bundle.
    QVERIFY(QFileInfo(kept.path()).fileName().startsWith(".Second.bundle.saving-"));
    // Removal may still be under way when the save returns, so the folder is listed after waiting
    // for it.
    FileSystem::waitForRemovals();
    QCOMPARE(
        QDir(dir.path()).entryList({ ".First*" }, QDir::AllEntries | QDir::Hidden), QStringList());
    // The same where nothing was yet: a Save As to a new place.
    const QString third = dir.filePath("Third.bundle");
    QVERIFY(SafeSave::writeReusing(third, bundleNoting("c1", &reusable), kept));
    // Nothing was replaced at the third place, so there is no earlier version to keep and the path
    // is empty.
    QVERIFY(kept.path().isEmpty());
    FileSystem::waitForRemovals();
    // The expected names are in alphabetical order because the listing is sorted by name. No
    // staging folder of any of the three bundles may show up among them.
    QCOMPARE(
        leftovers(dir.path(), "Third.bundle"), (QStringList { "First.bundle", "Second.bundle" }));
    QCOMPARE(readText(first + "/content"), QByteArray("a1"));
    QCOMPARE(readText(second + "/content"), QByteArray("b1"));
    QCOMPARE(readText(third + "/content"), QByteArray("c1"));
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

// Covers file and bundle in each combination, since the old and the new version need not be of the
// same kind.
void TestSafeSave::replacesFileAndBundle()
{
    QFETCH(bool, oldIsBundle);
    QFETCH(bool, newIsBundle);
    QTemporaryDir dir;
    const QString dest = dir.filePath("doc.x");
    QVERIFY(oldIsBundle ? writeBundle(dest, "old") : writeText(dest, "old"));
    // This extra file exists just in the old bundle. If the save merged into the old folder
    // instead of replacing it whole, it would survive and fail the check further down.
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
    // Starts as true so that the check below also fails if the writer is not called at all.
    bool existedBefore = true;
    QVERIFY(SafeSave::writeSafely(dest, [&](const QString &path) {
        seen = path;
        existedBefore = QFileInfo::exists(path);
        return written(writeBundle(path, "new"));
    }));
    QVERIFY(!existedBefore);
    QVERIFY(seen != dest);
    // The name matches the destination's while the path differs, so a writer that looks at the
    // file name or its suffix sees the same one as in a plain save.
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

// The writer leaves partial output, "ne" out of "new", and then reports an error. The destination
// must be as before, which on a first save means absent.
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
    // The errno chosen for Exchange decides the path taken. EIO fails the save at once, while
    // EINVAL and ENOSYS lead on to the two renames, so the rows that fail a rename need one of
    // those as well.
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<bool>("hadOld");
    QTest::newRow("staging folder") << Faults { { Step::MakeStagingFolder, EACCES } } << true;
    QTest::newRow("staging folder, first save")
        << Faults { { Step::MakeStagingFolder, EROFS } } << false;
    QTest::newRow("exchange") << Faults { { Step::Exchange, EIO } } << true;
    QTest::newRow("old aside") << Faults { { Step::Exchange, EINVAL },
        { Step::MoveOldAside, EACCES } }
                               << true;
    // Here the old version has already been moved aside when the second rename fails. The test
    // expects it back at the destination, so this row also goes through putting it back.
    QTest::newRow("new into place")
        << Faults { { Step::Exchange, ENOSYS }, { Step::MoveNewIntoPlace, EIO } } << true;
    // With nothing at the destination there is nothing to exchange, so failing the move into place
    // is enough.
    QTest::newRow("new into place, first save")
        << Faults { { Step::MoveNewIntoPlace, ENOSPC } } << false;
}

void TestSafeSave::failedStepLeavesOldUntouched()
{
    // The alias is needed here: the comma in QHash<Step, int> would split the macro's arguments.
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

// EINVAL stands for a file system that can't swap two names in one step. With no other fault set,
// the two renames must give the same end result as an exchange.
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

// Three faults together leave the destination empty: the exchange is refused, the old version is
// moved aside, the new one can't go in and the old one can't return. Recovery must then bring
// "old" back, not the finished "new".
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

// Failing to remove the old version must not fail the save, since the new one is already in place.
// The price is one folder left beside it.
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
        // The writer calls recovery on its own destination midway. Its answer is ignored; what
        // counts is that the half-done save still exists, since the writer reports failure if it
        // is gone.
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
    // The writer creates a new file, which gets its mode from the process umask. Finding 0600
    // therefore shows that the mode was carried over from the old file; the mask drops the file
    // type bits.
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
    // Renaming the new file over the link would have left a plain file here and "old" in the
    // target. Both checks are needed to show that the link was followed.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readText(target), QByteArray("new"));
}

void TestSafeSave::invalidDestinationIsRefused_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("dot") << ".";
    QTest::newRow("missing folder") << "no/such/folder/doc.txt";
}

// The writer would report success if it ran, so the failure has to come from the destination being
// refused beforehand.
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
    // Nothing may have been created on the way, neither a staging folder nor the missing parent
    // folders.
    QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// The guiless main sets up a QCoreApplication, so the tests run without a display. The moc include
// after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSafeSave)
#include "tst_safesave.moc"

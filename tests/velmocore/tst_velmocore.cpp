/*
 * Exercises the core helpers through Qt Test: the per-process working folder and its sweep, the
 * private support folder, lightness, template images and delete keys. The binary has three roles:
 * with no special argument it runs the tests, and with --hold-working-folder or --sweep it is the
 * second process that the folder tests start from its own path. initTestCase points the XDG
 * variables into one temporary directory, so the folder tests share a root and see what earlier
 * ones left there. The layouts test replaces that environment for each row, and a scope guard puts
 * it back for the tests that follow.
 */
#include "VelmoCore.h"
#include "WorkingFolderHolder.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Qt Test runs the private slots in the order they are declared here, and a slot ending in _data
// fills the table for the slot it is named after, which then runs once per row.
class TestVelmoCore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void uuidsAreUniqueComponents();
    void workingFolderIsPrivateAndStable();
    void sweepKeepsLiveInstancesAndRemovesStaleOnes();
    void sweepTakesOnlyInstanceNames_data();
    void sweepTakesOnlyInstanceNames();
    void emptyingRemovesEverythingButTheLock();
    void applicationSupportSubFolderIsCreatedPrivate();
    void workingFolderOnlyWherePrivate_data();
    void workingFolderOnlyWherePrivate();
    void lightnessAdjusts();
    void templateImageFillsOnlyTheShape();
    void deleteKeys_data();
    void deleteKeys();

private:
    // Belongs to the test object, so the directory stays until the last slot has run and is then
    // deleted with whatever the tests left in it.
    QTemporaryDir m_runtime;
};

void TestVelmoCore::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    // Has to come before the first call that makes a folder, because the folder chosen then is
    // handed out again by later calls.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_runtime.filePath("data")));
}

void TestVelmoCore::uuidsAreUniqueComponents()
{
    const QString a = VLUUID::UUID().stringValue();
    const QString b = VLUUID::UUID().stringValue();
    QVERIFY(a != b);
    // Anchored at both ends, so a value has upper-case hex digits in groups of 8, 4, 4, 4 and 12
    // and no braces, slashes or dots.
    QVERIFY(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$").match(a).hasMatch());
}

void TestVelmoCore::workingFolderIsPrivateAndStable()
{
    const QString folder = vl_chewableItemsFolderCreate();
    // A second call must hand back the same folder instead of making another. Other tests count on
    // this when they call the function just to learn the path.
    QCOMPARE(vl_chewableItemsFolderCreate(), folder);
    QVERIFY(folder.startsWith(m_runtime.path()));
    QFileInfo info(folder);
    QVERIFY(info.isDir());
    // The mask keeps only the bits that must be off, and comparing with an empty set demands that
    // all three are. The exact mode, 0700, is checked in workingFolderOnlyWherePrivate.
    QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
        QFile::Permissions());
}

// A second instance is a child process that makes its working folder, puts a file in it
// and waits until its standard input closes.
void TestVelmoCore::sweepKeepsLiveInstancesAndRemovesStaleOnes()
{
    QProcess other;
    // Starts this same binary; main looks for the argument before Qt Test gets to parse it.
    other.start(QCoreApplication::applicationFilePath(), { "--hold-working-folder" });
    // The first line the child writes is the path of its folder. Waiting for it also keeps the
    // sweep from running before the child has its folder in place.
    QVERIFY(other.waitForReadyRead(10000));
    const QString otherFolder = QString::fromUtf8(other.readLine()).trimmed();
    QVERIFY(QFileInfo::exists(otherFolder + "/open-document/script"));

    // A folder left by a crashed instance: nobody holds its lock.
    const QString stale = vl_chewableItemsRoot() + "/999999-deadbeef";
    // The subfolder makes the stale folder non-empty, so a sweep that could only remove empty
    // folders would fail here.
    QVERIFY(QDir().mkpath(stale + "/leftover"));
    // Not an instance's: the root may be the cache folder, where other caches live.
    const QString otherCache = vl_chewableItemsRoot() + "/installed-shortcuts";
    QVERIFY(QDir().mkpath(otherCache + "/kept"));

    vl_sweepStaleChewableFolders();
    QVERIFY(!QFileInfo::exists(stale));
    QVERIFY(QFileInfo::exists(otherCache + "/kept"));
    QVERIFY(QFileInfo::exists(otherFolder + "/open-document/script"));
    QVERIFY(QFileInfo::exists(vl_chewableItemsFolderCreate()));

    // Closing the child's standard input tells it to leave. The wait has to end before the second
    // sweep, as the folder counts as live while the child is running.
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(10000));
    // Once it has gone, its folder is stale too (it left without removing it).
    vl_sweepStaleChewableFolders();
    QVERIFY(!QFileInfo::exists(otherFolder));
}

void TestVelmoCore::sweepTakesOnlyInstanceNames_data()
{
    // A name is swept only if it is ASCII digits, one dash and exactly eight lower-case hex
    // digits. Each refused row breaks one part of that rule.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("swept");
    QTest::newRow("an instance's") << "12-0123abcd" << true;
    QTest::newRow("long process id") << "4194304-ffffffff" << true;
    QTest::newRow("upper-case hex") << "12-0123ABCD" << false;
    QTest::newRow("seven hex digits") << "12-0123abc" << false;
    QTest::newRow("nine hex digits") << "12-0123abcde" << false;
    QTest::newRow("no process id") << "-0123abcd" << false;
    QTest::newRow("letter in the process id") << "1a-0123abcd" << false;
    QTest::newRow("not hex") << "12-0123abcg" << false;
    QTest::newRow("underscore") << "12_0123abcd" << false;
    QTest::newRow("two dashes") << "12-34-0123abcd" << false;
    // In a regular expression $ also matches just before a final line break, so a pattern that
    // relies on $ alone would accept this name.
    QTest::newRow("line break after it") << "12-0123abcd\n" << false;
    // QChar::isDigit is true for these characters, so a test built on it would take them for a
    // process id.
    QTest::newRow("Arabic-Indic digits") << "١٢-0123abcd" << false;
}

void TestVelmoCore::sweepTakesOnlyInstanceNames()
{
    QFETCH(QString, name);
    QFETCH(bool, swept);
    const QString folder = vl_chewableItemsRoot() + QLatin1Char('/') + name;
    QVERIFY(QDir().mkpath(folder + "/leftover"));
    // A failed check returns from the function at once, and a refused name is left in place by the
    // sweep. The guard clears the folder in both cases, so that no row leaves anything in the
    // shared root.
    const auto cleanup = qScopeGuard([&folder] { QDir(folder).removeRecursively(); });
    vl_sweepStaleChewableFolders();
    // Looks at the subfolder rather than the folder, so a refused name must keep its contents too.
    // For "12-0123abcd" swept is true and the path must be gone.
    QCOMPARE(QFileInfo::exists(folder + "/leftover"), !swept);
    QVERIFY(QFileInfo::exists(vl_chewableItemsFolderCreate()));
}

void TestVelmoCore::emptyingRemovesEverythingButTheLock()
{
    const QString folder = vl_chewableItemsFolderCreate();
    // One nested folder and one loose file, so that emptying has to deal with both kinds of entry.
    QVERIFY(QDir().mkpath(folder + "/A/Support Files"));
    QFile f(folder + "/loose");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    vl_emptyChewableItemsFolder();
    // QDir::Hidden is not asked for, so a dot file kept in the folder does not make this
    // comparison fail.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // Still ours: a sweep by another instance would leave it alone.
    QProcess other;
    // The child inherits XDG_RUNTIME_DIR and so sweeps the same root. The folder outlasts it only
    // if emptying left the lock held.
    other.start(QCoreApplication::applicationFilePath(), { "--sweep" });
    QVERIFY(other.waitForFinished(10000));
    QVERIFY(QFileInfo(folder).isDir());
}

void TestVelmoCore::applicationSupportSubFolderIsCreatedPrivate()
{
    // initTestCase names the data directory without creating it, and the path has two levels, so
    // missing parents have to be made as well.
    const QString path = vl_applicationSupportSubFolder("Tavi/Plug-ins", 0700);
    QVERIFY(path.endsWith("/Tavi/Plug-ins"));
    QFileInfo info(path);
    QVERIFY(info.isDir());
    QCOMPARE(info.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

void TestVelmoCore::workingFolderOnlyWherePrivate_data()
{
    // How the runtime dir, the temp dir and the cache dir are laid out; where the working
    // folder's root then goes ("runtime", "tmp", "cache", or "" for nowhere); what the
    // refusal says when nothing is left.
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("said");
    QTest::newRow("private runtime dir") << "runtime"
                                         << "runtime"
                                         << "";
    // The link leads to a folder that is private and our own, so being a link is the only ground
    // for passing it over.
    QTest::newRow("runtime dir is a link") << "runtime-link"
                                           << "tmp"
                                           << "";
    QTest::newRow("link planted as the per-user folder in temp") << "planted-link"
                                                                 << "cache"
                                                                 << "";
    // Without the sticky bit any user may rename or replace entries in a directory open to all,
    // whatever the mode of the entry itself.
    QTest::newRow("temp open to all, not sticky") << "open-temp"
                                                  << "cache"
                                                  << "";
    QTest::newRow("per-user folder open to all") << "open-own"
                                                 << "cache"
                                                 << "";
    // The mode is the right 0700 here; only the owner differs.
    QTest::newRow("per-user folder of another user") << "foreign-own"
                                                     << "cache"
                                                     << "";
    // The sticky bit does not bind the owner of the directory, who can still rename or delete what
    // others put in it.
    QTest::newRow("sticky temp of another user") << "foreign-temp"
                                                 << "cache"
                                                 << "";
    QTest::newRow("nothing private left") << "nothing"
                                          << ""
                                          << "not sticky";
}

void TestVelmoCore::workingFolderOnlyWherePrivate()
{
    QFETCH(QString, layout);
    QFETCH(QString, chosen);
    QFETCH(QString, said);
    QTemporaryDir place;
    QVERIFY(place.isValid());
    const QString runtime = place.filePath("runtime");
    const QString tmp = place.filePath("tmp");
    const QString cache = place.filePath("cache");
    const QString victim = place.filePath("victim");
    // For user id 1000 this is tmp/tavi-workbench-1000. It must match the name the library forms,
    // or the planted folders would not be in its way.
    const QString own = tmp + QStringLiteral("/tavi-workbench-%1").arg(::getuid());
    const QByteArray savedTmp = qgetenv("TMPDIR");
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    // Set up before the first change, so that a failed check, which returns early, still restores
    // everything. Forgetting the folder makes the next caller choose again under m_runtime. The
    // guard is declared after place and so runs before that directory is deleted.
    const auto restore = qScopeGuard([&] {
        VLTesting::setOwnerOverride({});
        VLTesting::forgetChewableItemsFolder();
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        qputenv("TMPDIR", savedTmp);
        qputenv("XDG_CACHE_HOME", savedCache);
    });
    // The umask cuts the mode given to mkdir: with 022, a folder asked for as 0777 would come out
    // as 0755. The chmod sets the exact mode, sticky bit included.
    const auto makeFolder = [](const QString &path, mode_t mode) {
        return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0
            && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    };
    QVERIFY(makeFolder(victim, 0700));
    QVERIFY(makeFolder(tmp, layout == "open-temp" || layout == "nothing" ? 0777 : 01777));
    if (layout == "nothing")
        QVERIFY(QFile::link(victim, cache));
    else
        QVERIFY(makeFolder(cache, 0700));
    if (layout == "runtime")
        QVERIFY(makeFolder(runtime, 0700));
    else if (layout == "runtime-link")
        QVERIFY(QFile::link(victim, runtime));
    else if (layout == "planted-link")
        QVERIFY(QFile::link(victim, own));
    else if (layout == "open-own")
        QVERIFY(makeFolder(own, 0777));
    else if (layout == "foreign-own")
        QVERIFY(makeFolder(own, 0700));
    if (layout == "foreign-own" || layout == "foreign-temp") {
        // Another user's, as the checks see it.
        const QString foreign = layout == "foreign-own" ? own : tmp;
        // An ordinary user cannot give a folder away, so the owner is pretended for this one path
        // and nullopt leaves the others alone. The lambda copies the path because it is called
        // after this block has ended.
        VLTesting::setOwnerOverride([foreign](const QString &path) -> std::optional<unsigned> {
            if (path == foreign)
                return 4242;
            return std::nullopt;
        });
    }
    if (layout == "runtime" || layout == "runtime-link")
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    else
        qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    // Comes after the environment is complete; otherwise the next call would return the folder
    // remembered from an earlier test or row.
    VLTesting::forgetChewableItemsFolder();

    const QString folder = vl_chewableItemsFolderCreate();
    const QString problem = vl_chewableItemsFolderProblem();
    // Nothing is ever made through a link, and a folder passed over is left as it was.
    QCOMPARE(QDir(victim).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    if (layout == "open-own" || layout == "foreign-own")
        QCOMPARE(QDir(own).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    if (chosen.isEmpty()) {
        QCOMPARE(folder, QString());
        QCOMPARE(vl_chewableItemsRoot(), QString());
        // The refusal has to name both places that were tried, each with its own reason: temp is
        // not sticky and the cache is a link.
        QVERIFY2(problem.contains(tmp) && problem.contains(said) && problem.contains(cache)
                && problem.contains("symbolic link"),
            qPrintable(problem));
        vl_emptyChewableItemsFolder(); // and housekeeping does nothing anywhere
        vl_sweepStaleChewableFolders();
        return;
    }
    QCOMPARE(problem, QString());
    const QString expectedRoot = chosen == "runtime" ? runtime + "/tavi-workbench"
        : chosen == "tmp"                            ? own
                                                     : cache + "/tavi-workbench";
    QCOMPARE(vl_chewableItemsRoot(), expectedRoot);
    QVERIFY(folder.startsWith(expectedRoot + '/'));
    for (const QString &path : { expectedRoot, folder }) {
        struct stat status;
        // lstat does not follow links, so a link in place of either folder fails the directory
        // check. The mask 07777 takes in the setuid, setgid and sticky bits, which must be off
        // too.
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0);
        QVERIFY(S_ISDIR(status.st_mode));
        QCOMPARE(status.st_mode & 07777, mode_t(0700));
        QCOMPARE(status.st_uid, ::getuid());
    }
}

void TestVelmoCore::lightnessAdjusts()
{
    const QColor grey = vl_calibratedRGBColorWithValues(0.5, 0.5, 0.5, 1.0);
    QVERIFY(vl_colorByAdjustingLightnessByPercentage(grey, 0.1).lightnessF() > grey.lightnessF());
    QVERIFY(vl_colorByAdjustingLightnessByPercentage(grey, -0.1).lightnessF() < grey.lightnessF());
    // White is already at the top of the range, so the result has to be clamped. QColor's
    // comparison includes the colour model, so it must also come back as RGB.
    QCOMPARE(vl_colorByAdjustingLightnessByPercentage(Qt::white, 0.1), QColor(Qt::white));
}

void TestVelmoCore::templateImageFillsOnlyTheShape()
{
    QImage mask(10, 10, QImage::Format_ARGB32);
    // Only column 2 becomes opaque. The shape is in the alpha channel, and the black of the mask
    // must give way to the gradient.
    mask.fill(Qt::transparent);
    for (int y = 0; y < 10; ++y)
        mask.setPixelColor(2, y, QColor(0, 0, 0, 255));
    const QImage image = vl_templateImageWithGradient(
        mask, vl_gradientWithStartingColor(QColor(255, 0, 0), QColor(0, 0, 255)));
    QCOMPARE(image.size(), mask.size());
    QCOMPARE(image.pixelColor(5, 5).alpha(), 0);
    // The gradient runs from red at the top to blue at the bottom. The limit is 200 and not 255
    // because a pixel's centre lies short of the end: 5% down in the first of ten rows leaves red
    // near 242.
    QVERIFY(image.pixelColor(2, 0).red() > 200);
    QVERIFY(image.pixelColor(2, 9).blue() > 200);

    // A 2x image keeps its whole shape and its pixel ratio.
    QImage doubled = mask.scaled(20, 20);
    // Doubling moves column 2 to columns 4 and 5, while the ratio keeps the logical size at 10 by
    // 10. A fill that mixed up the two units could miss row 19, so that row is the one checked.
    doubled.setDevicePixelRatio(2.0);
    const QImage hi = vl_templateImageWithGradient(
        doubled, vl_gradientWithStartingColor(QColor(255, 0, 0), QColor(0, 0, 255)));
    QCOMPARE(hi.size(), QSize(20, 20));
    QCOMPARE(hi.devicePixelRatio(), 2.0);
    QVERIFY(hi.pixelColor(4, 19).alpha() > 200);
    QCOMPARE(hi.pixelColor(15, 15).alpha(), 0);
}

void TestVelmoCore::deleteKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("isDelete");
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << true;
    QTest::newRow("delete") << int(Qt::Key_Delete) << true;
    QTest::newRow("return") << int(Qt::Key_Return) << false;
    QTest::newRow("d") << int(Qt::Key_D) << false;
}

void TestVelmoCore::deleteKeys()
{
    QFETCH(int, key);
    QFETCH(bool, isDelete);
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCOMPARE(vl_isDeleteOrForwardDelete(&event), isDelete);
}

int main(int argc, char **argv)
{
    // Both child roles are settled before a QGuiApplication exists and before Qt Test would meet
    // an argument it does not know.
    if (TestSupport::isWorkingFolderHolder(argc, argv))
        return TestSupport::holdWorkingFolder(argc, argv);
    if (argc == 2 && QByteArray(argv[1]) == "--sweep") {
        QCoreApplication app(argc, argv);
        vl_sweepStaleChewableFolders();
        // Removes the child's own folder, so that the helper leaves none of its own in the root
        // under test.
        vl_removeChewableItemsFolder();
        return 0;
    }
    QGuiApplication app(argc, argv);
    TestVelmoCore test;
    // qExec returns the number of failed tests, so the exit status is 0 only if all of them
    // passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_velmocore.moc"

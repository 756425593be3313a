/*
 * Moves files, folders and links to the Trash with Workspace::moveToTrash and checks the outcome
 * on disk. initTestCase points XDG_DATA_HOME at a private folder before the first move, init makes
 * the working folder, and cleanup wipes the Trash and the sources after every row. Tests unpack
 * the returned result with succeededWith into a path and an error text, then compare the entry
 * under files with its .trashinfo partner under info. Sources lie either beside the Trash, where a
 * rename is enough, or on another device, where the data must be copied and the original removed.
 */
#include "ResultCheck.h"
#include "Workspace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Moving to the user's own Trash. The data home and the files to trash lie in one private
// folder; a tmpfs (/dev/shm) stands in for a working folder on another file system.
class TestTrash : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests, while init and cleanup run around every test function and data
    // row.
    void initTestCase();
    void init();
    void cleanup();
    void sameFileSystemRenames_data();
    void sameFileSystemRenames();
    void otherFileSystemCopiesThenRemoves_data();
    void otherFileSystemCopiesThenRemoves();
    void symbolicLinkGoesAsALink_data();
    void symbolicLinkGoesAsALink();
    void takenNamesGetANumber();
    void orphanEntryIsNotReplaced();
    void longNameIsShortenedToFit();
    void infoFileRecordsPathAndDate_data();
    void infoFileRecordsPathAndDate();
    void refusedWithoutTouchingAnything_data();
    void refusedWithoutTouchingAnything();
    void failureLeavesTheOriginal_data();
    void failureLeavesTheOriginal();

private:
    // Follows from the XDG_DATA_HOME value set in initTestCase; the two must change together.
    QString trash() const { return m_home->path() + QStringLiteral("/data/Trash"); }
    QString work() const { return m_home->path() + QStringLiteral("/work"); }
    // A folder for sources on the other file system, or empty when there is none.
    QString otherFileSystem();
    // Empty when the other file system is asked for but not available; callers then skip the row.
    QString sourceFolder(bool otherFileSystem);
    QStringList trashEntries(const QString &sub) const;
    // Keys and values of one info file, still percent-encoded. The header line is handed out only
    // when asked for.
    QMap<QString, QString> infoOf(const QString &trashName, QString *header = nullptr) const;
    QString originalPathOf(const QString &trashName) const;

    // Lives for the whole run, whereas m_other is made on first need and dropped in cleanup.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_other;
};

namespace {

// The mode is set after the file is written and closed, so it is exact whatever the umask is, and
// even 0 works for a file that nobody may read.
void writeFile(const QString &path, const QByteArray &data, mode_t mode = 0644)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(data);
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Describes the entry itself, so a link is not mistaken for what it points to.
bool lstatOf(const QString &path, struct stat *status)
{
    return ::lstat(QFile::encodeName(path).constData(), status) == 0;
}

// Sets access and modification time alike, to a whole second, so that a later comparison of tv_sec
// is exact. A link would get the time itself, not its target.
void setTime(const QString &path, time_t seconds)
{
    const struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
    QCOMPARE(
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The effective user is what decides whether file permissions apply.
bool isRoot()
{
    return ::geteuid() == 0;
}

} // namespace

void TestTrash::initTestCase()
{
    // Never the user's own Trash, also when run by hand.
    const QString base = qEnvironmentVariable("XDG_DATA_HOME", QDir::tempPath());
    // The base may come from the environment and not exist yet, and QTemporaryDir does not create
    // missing parents.
    QVERIFY(QDir().mkpath(base));
    m_home = std::make_unique<QTemporaryDir>(base + QStringLiteral("/trash-XXXXXX"));
    QVERIFY(m_home->isValid());
    // Must be set before any test calls moveToTrash. The old value has been read into base by then
    // and is not needed again.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->path() + QStringLiteral("/data")));
}

void TestTrash::init()
{
    // Needed before each row, because cleanup removes the folder with its contents.
    QVERIFY(QDir().mkpath(work()));
}

void TestTrash::cleanup()
{
    // Read-only folders left by a failure test must not stop the clean-up.
    for (const QString &sub : { QStringLiteral("/files"), QStringLiteral("/info") })
        QFile::setPermissions(
            trash() + sub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Takes effect in the row where the Trash is a plain file. On a folder it fails without harm
    // and the next line does the work.
    QFile::remove(trash());
    QDir(trash()).removeRecursively();
    QDir(work()).removeRecursively();
    if (m_other)
        QDir(m_other->path()).removeRecursively();
    // The next test that needs the other file system makes a new folder there.
    m_other.reset();
}

QString TestTrash::otherFileSystem()
{
    // Made once per row and reused by later calls in the same row.
    if (!m_other) {
        if (!QFileInfo(QStringLiteral("/dev/shm")).isDir())
            return QString();
        m_other = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/twb-trash-XXXXXX"));
        if (!m_other->isValid())
            return QString();
    }
    struct stat here;
    struct stat there;
    const QString dataHome = m_home->path() + QStringLiteral("/data");
    // The data home has to exist before its device number can be read, and the first move may not
    // have created it yet.
    QDir().mkpath(dataHome);
    // Equal device numbers mean a plain rename would do and the copying would go untested, so this
    // case counts as having no other file system.
    if (!lstatOf(dataHome, &here) || !lstatOf(m_other->path(), &there)
        || here.st_dev == there.st_dev)
        return QString();
    return m_other->path();
}

QString TestTrash::sourceFolder(bool other)
{
    return other ? otherFileSystem() : work();
}

QStringList TestTrash::trashEntries(const QString &sub) const
{
    // Hidden and System entries are listed too, so that temporary leftovers and dangling links
    // cannot go unnoticed. Sorting by name gives the fixed order that the comparisons rely on.
    return QDir(trash() + QLatin1Char('/') + sub)
        .entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Reads the lines after the header as key and value. When the info file is missing, contents
// returns its one-line marker and the map stays empty.
QMap<QString, QString> TestTrash::infoOf(const QString &trashName, QString *header) const
{
    QMap<QString, QString> values;
    const QByteArray text = contents(trash() + "/info/" + trashName + ".trashinfo");
    const QList<QByteArray> lines = text.split('\n');
    if (header)
        *header = QString::fromUtf8(lines.value(0));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Splits at the first equals sign: "Path=/a" gives 4, so the key is the 4 bytes before it
        // and the value starts at 5. Lines without one give -1 and are dropped, among them the
        // empty piece after the final newline.
        const qsizetype equals = lines[i].indexOf('=');
        if (equals > 0)
            values.insert(QString::fromUtf8(lines[i].left(equals)),
                QString::fromUtf8(lines[i].mid(equals + 1)));
    }
    return values;
}

// Undoes the percent-encoding to raw bytes first and then decodes those as a file name, so %C3%A9
// becomes one character and not two. A missing entry gives an empty path.
QString TestTrash::originalPathOf(const QString &trashName) const
{
    return QFile::decodeName(
        QByteArray::fromPercentEncoding(infoOf(trashName).value("Path").toLatin1()));
}

void TestTrash::sameFileSystemRenames_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("file") << false;
    QTest::newRow("folder") << true;
}

void TestTrash::sameFileSystemRenames()
{
    QFETCH(bool, folder);
    const QString source = work() + "/item";
    if (folder) {
        QVERIFY(QDir().mkpath(source + "/inner"));
        writeFile(source + "/inner/data.txt", "inside");
    } else {
        writeFile(source, "alone");
    }
    // Noted before the move, as the path is gone afterwards; the inode number later tells a rename
    // from a copy.
    struct stat before;
    QVERIFY(lstatOf(source, &before));

    QString trashed;
    QString error;
    QVERIFY2(succeededWith(Workspace::moveToTrash(source), trashed, error), qPrintable(error));
    QCOMPARE(trashed, trash() + "/files/item");
    QVERIFY(!QFileInfo::exists(source));
    struct stat after;
    QVERIFY(lstatOf(trashed, &after));
    // Renamed, not copied: the same file.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(contents(folder ? trashed + "/inner/data.txt" : trashed),
        QByteArray(folder ? "inside" : "alone"));
    // The info file must hold the place the item came from, which is what a later restore depends
    // on.
    QCOMPARE(originalPathOf("item"), source);
    // Made owner-only where missing.
    for (const QString &sub : { trash(), trash() + "/files", trash() + "/info" }) {
        // The bits must be exactly 0700 on all three folders, which cleanup had removed, so the
        // move itself created them.
        struct stat status;
        QVERIFY(lstatOf(sub, &status));
        QCOMPARE(status.st_mode & 07777, mode_t(0700));
    }
}

void TestTrash::otherFileSystemCopiesThenRemoves_data()
{
    // File and folder again, because the copy handles a single file and a tree differently from a
    // rename.
    sameFileSystemRenames_data();
}

void TestTrash::otherFileSystemCopiesThenRemoves()
{
    QFETCH(bool, folder);
    const QString other = otherFileSystem();
    if (other.isEmpty())
        QSKIP("no tmpfs on another device than the data home");
    const QString source = other + "/item";
    // Far enough back that a copy stamped with the current time cannot match by chance.
    const time_t past = 1000000000;
    if (folder) {
        QVERIFY(QDir().mkpath(source + "/inner"));
        // An unusual mode, so that a default such as 0644 or 0755 on the copy would be noticed.
        writeFile(source + "/inner/tool.sh", "#!/bin/sh\n", 0751);
        setTime(source + "/inner/tool.sh", past);
        QVERIFY(QFile::link("inner/tool.sh", source + "/link"));
        QCOMPARE(::chmod(QFile::encodeName(source + "/inner").constData(), 0750), 0);
        // Times are set from the inside out and after all entries exist, because adding an entry
        // updates the time of its folder. The copy faces the same order: a folder's time has to be
        // set after it is filled. The values differ by one second so that a mix-up between levels
        // shows.
        setTime(source + "/inner", past + 1);
        setTime(source, past + 2);
    } else {
        writeFile(source, "across", 0640);
        setTime(source, past);
    }

    QString trashed;
    QString error;
    QVERIFY2(succeededWith(Workspace::moveToTrash(source), trashed, error), qPrintable(error));
    QCOMPARE(trashed, trash() + "/files/item");
    QVERIFY(!QFileInfo::exists(source));
    QCOMPARE(originalPathOf("item"), source);
    struct stat status;
    if (folder) {
        QCOMPARE(contents(trashed + "/inner/tool.sh"), QByteArray("#!/bin/sh\n"));
        QVERIFY(lstatOf(trashed + "/inner/tool.sh", &status));
        QCOMPARE(status.st_mode & 07777, mode_t(0751));
        QCOMPARE(status.st_mtim.tv_sec, past);
        QVERIFY(lstatOf(trashed + "/inner", &status));
        QCOMPARE(status.st_mode & 07777, mode_t(0750));
        QCOMPARE(status.st_mtim.tv_sec, past + 1);
        QVERIFY(lstatOf(trashed, &status));
        QCOMPARE(status.st_mtim.tv_sec, past + 2);
        // The link was made with the relative target "inner/tool.sh". symLinkTarget resolves it
        // from the link's own folder, so it must now lead to the trashed copy, not back to the old
        // place.
        QCOMPARE(QFileInfo(trashed + "/link").symLinkTarget(),
            QFileInfo(trashed + "/inner/tool.sh").absoluteFilePath());
    } else {
        QCOMPARE(contents(trashed), QByteArray("across"));
        QVERIFY(lstatOf(trashed, &status));
        // The mode of a single file has to survive the copy as well: 0640 is neither widened nor
        // narrowed.
        QCOMPARE(status.st_mode & 07777, mode_t(0640));
        QCOMPARE(status.st_mtim.tv_sec, past);
    }
}

void TestTrash::symbolicLinkGoesAsALink_data()
{
    // The four rows cover both kinds of target on both file systems, as renaming a link and
    // recreating it are separate cases.
    QTest::addColumn<bool>("toFolder");
    QTest::addColumn<bool>("otherFileSystem");
    QTest::newRow("to a file") << false << false;
    QTest::newRow("to a folder") << true << false;
    QTest::newRow("to a file, other file system") << false << true;
    QTest::newRow("to a folder, other file system") << true << true;
}

void TestTrash::symbolicLinkGoesAsALink()
{
    QFETCH(bool, toFolder);
    QFETCH(bool, otherFileSystem);
    const QString folder = sourceFolder(otherFileSystem);
    if (folder.isEmpty())
        QSKIP("no tmpfs on another device than the data home");
    const QString target = folder + "/target";
    if (toFolder) {
        QVERIFY(QDir().mkpath(target));
        writeFile(target + "/kept.txt", "kept");
    } else {
        writeFile(target, "kept");
    }
    const QString link = folder + "/link";
    // The target is an absolute path, so the link still points to the same place after it has
    // moved.
    QVERIFY(QFile::link(target, link));

    QString trashed;
    QString error;
    QVERIFY2(succeededWith(Workspace::moveToTrash(link), trashed, error), qPrintable(error));
    QCOMPARE(trashed, trash() + "/files/link");
    // Asks for the link itself, since an existence check would follow it.
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo(trashed).isSymLink());
    QCOMPARE(QFileInfo(trashed).symLinkTarget(), target);
    // Neither the move nor the removal of the original may reach through the link.
    QCOMPARE(contents(toFolder ? target + "/kept.txt" : target), QByteArray("kept"));
    // Exactly one entry, so the target was not taken along.
    QCOMPARE(trashEntries("files"), QStringList { "link" });
    QCOMPARE(originalPathOf("link"), link);
}

void TestTrash::takenNamesGetANumber()
{
    // Three folders hold a file of the same name with different contents, "0" to "2", so that each
    // trashed copy can be traced to its source.
    QStringList originals;
    for (int i = 0; i < 3; ++i) {
        const QString folder = work() + "/f" + QString::number(i);
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder + "/same.txt", QByteArray::number(i));
        originals.append(folder + "/same.txt");
    }
    // The number goes after the whole name, extension included, and starts at 2 for the second
    // file.
    const QStringList expected { "same.txt", "same.txt.2", "same.txt.3" };
    for (int i = 0; i < 3; ++i) {
        QString trashed;
        QVERIFY(succeededWith(Workspace::moveToTrash(originals[i]), trashed));
        QCOMPARE(trashed, trash() + "/files/" + expected[i]);
    }
    // Checked only after all three moves, so that a later one replacing an earlier entry or its
    // info file would show.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(contents(trash() + "/files/" + expected[i]), QByteArray::number(i));
        QCOMPARE(originalPathOf(expected[i]), originals[i]);
    }
    // The listing is sorted by name, and "2" and "3" come before the "t" of ".trashinfo", so the
    // unnumbered entry is last.
    QCOMPARE(trashEntries("info"),
        (QStringList { "same.txt.2.trashinfo", "same.txt.3.trashinfo", "same.txt.trashinfo" }));
}

void TestTrash::orphanEntryIsNotReplaced()
{
    // An entry whose info file was lost, and an info file whose entry was: both keep names.
    QVERIFY(QDir().mkpath(trash() + "/files"));
    QVERIFY(QDir().mkpath(trash() + "/info"));
    // "note" is taken only under files and "note.2" only under info. A name has to be free in both
    // places, so the first one that fits is "note.3".
    writeFile(trash() + "/files/note", "older");
    writeFile(trash() + "/info/note.2.trashinfo", "[Trash Info]\n");
    writeFile(work() + "/note", "newer");

    QString trashed;
    QVERIFY(succeededWith(Workspace::moveToTrash(work() + "/note"), trashed));
    QCOMPARE(trashed, trash() + "/files/note.3");
    QCOMPARE(contents(trash() + "/files/note"), QByteArray("older"));
    QCOMPARE(contents(trashed), QByteArray("newer"));
    // The older entry must not be given an info file either, since its real origin is unknown.
    QCOMPARE(trashEntries("info"), (QStringList { "note.2.trashinfo", "note.3.trashinfo" }));
    QCOMPARE(trashEntries("files"), (QStringList { "note", "note.3" }));
}

void TestTrash::longNameIsShortenedToFit()
{
    // 2 + 124 * 2 = 250 bytes: a valid name whose info file's name would not be.
    const QString name = QStringLiteral("ab") + QString(124, QChar(0x00e9));
    // The suffix ".trashinfo" adds 10 bytes: 250 + 10 = 260, over the limit of 255 for one name.
    // At most 121 of the two-byte characters can stay: 2 + 242 + 10 = 254.
    QCOMPARE(QFile::encodeName(name).size(), 250);
    // The second round meets the shortened name already taken, so room is needed for ".2" too. At
    // most 120 characters are then left: 2 + 240 + 2 + 10 = 254.
    for (int i = 0; i < 2; ++i) {
        const QString folder = work() + "/f" + QString::number(i);
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder + "/" + name, "long");
        QString trashed;
        QString error;
        QVERIFY2(succeededWith(Workspace::moveToTrash(folder + "/" + name), trashed, error),
            qPrintable(error));
        const QString trashName = QFileInfo(trashed).fileName();
        // Without its number the trashed name must be a plain beginning of the original, so it was
        // cut only at the end.
        QVERIFY(name.startsWith(trashName.chopped(i == 0 ? 0 : 2)));
        // Ending in a whole character shows that the cut did not fall between the two bytes of
        // one.
        QVERIFY(trashName.endsWith(i == 0 ? QStringLiteral("\u00e9") : QStringLiteral(".2")));
        QVERIFY(QFile::encodeName(trashName + ".trashinfo").size() <= 255);
        QCOMPARE(contents(trashed), QByteArray("long"));
        // Only the name in the Trash is shortened; the info file still records the full one.
        QCOMPARE(originalPathOf(trashName), folder + "/" + name);
    }
}

void TestTrash::infoFileRecordsPathAndDate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<bool>("relative");
    QTest::newRow("plain") << "plain.txt"
                           << "plain.txt" << false;
    QTest::newRow("spaces") << "with two spaces"
                            << "with%20two%20spaces" << false;
    // Encoding works on the UTF-8 bytes: the accented letter is C3 A9, the space 20 and the last
    // character before the dot E6 97 A5.
    QTest::newRow("non-ASCII") << "caf\u00e9 \u65e5.txt"
                               << "caf%C3%A9%20%E6%97%A5.txt" << false;
    // The percent sign itself must become %25, or decoding would misread what follows it.
    QTest::newRow("percent and hash") << "100%#1"
                                      << "100%25%231" << false;
    QTest::newRow("relative") << "rel.txt"
                              << "rel.txt" << true;
}

void TestTrash::infoFileRecordsPathAndDate()
{
    QFETCH(QString, name);
    QFETCH(QString, encoded);
    QFETCH(bool, relative);
    const QString folder = work() + "/a folder";
    QVERIFY(QDir().mkpath(folder));
    const QString source = folder + "/" + name;
    writeFile(source, "x");

    // The current folder belongs to the whole process. It is put back before the result is
    // checked, because a failing check returns at once and would leave later tests in a removed
    // folder.
    const QString previous = QDir::currentPath();
    if (relative)
        QVERIFY(QDir::setCurrent(folder));
    // The info file keeps whole seconds only. A move at 5.7 s is recorded as 5 s, which lies
    // before a start taken at 5.6 s; going back one second, to 4.6 s, allows for that.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    QString trashed;
    QString error;
    const bool moved
        = succeededWith(Workspace::moveToTrash(relative ? name : source), trashed, error);
    const QDateTime after = QDateTime::currentDateTime();
    QDir::setCurrent(previous);
    QVERIFY2(moved, qPrintable(error));

    QString header;
    const QMap<QString, QString> info = infoOf(name, &header);
    QCOMPARE(header, QStringLiteral("[Trash Info]"));
    // QMap keeps its keys sorted, so this checks that exactly these two are present, not their
    // order in the file.
    QCOMPARE(info.keys(), (QStringList { "DeletionDate", "Path" }));
    const QString path = info.value("Path");
    // The path has to start at the root, also in the relative row, and hold only characters that
    // need no encoding, apart from the percent signs of the encoding itself.
    QVERIFY2(QRegularExpression("^/[A-Za-z0-9/._~%-]+$").match(path).hasMatch(), qPrintable(path));
    // Only the end is compared, because the front part contains the random name of the temporary
    // folder.
    QVERIFY2(path.endsWith("/a%20folder/" + encoded), qPrintable(path));
    // Compared with the absolute source in all rows, so the relative name must have been resolved
    // against the folder that was current during the move.
    QCOMPARE(QByteArray::fromPercentEncoding(path.toLatin1()), QFile::encodeName(source));

    const QString date = info.value("DeletionDate");
    const QRegularExpression dateForm("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$");
    QVERIFY2(dateForm.match(date).hasMatch(), qPrintable(date));
    // The text has no time zone and is read as local time, so the recorded date must be local too
    // in order to fall between the two clock readings.
    const QDateTime deleted = QDateTime::fromString(date, "yyyy-MM-dd'T'HH:mm:ss");
    QVERIFY(deleted.isValid());
    QVERIFY2(deleted >= before && deleted <= after, qPrintable(date));
}

void TestTrash::refusedWithoutTouchingAnything_data()
{
    // The value picks the branch in the test, so it must match the strings compared there.
    QTest::addColumn<QString>("what");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("empty path") << "empty";
    QTest::newRow("dot dot") << "dotdot";
    QTest::newRow("Trash is a file") << "trash is a file";
    QTest::newRow("folder holding the Trash") << "holds the trash";
}

void TestTrash::refusedWithoutTouchingAnything()
{
    QFETCH(QString, what);
    const QString source = work() + "/kept.txt";
    writeFile(source, "kept");
    // Stays this way only in the row where the Trash is a file: there the source is fine and the
    // refusal has to come from the Trash.
    QString path = source;
    if (what == "missing")
        path = work() + "/missing.txt";
    else if (what == "empty")
        path = QString();
    else if (what == "dotdot")
        path = work() + "/sub/..";
    else if (what == "holds the trash")
        path = m_home->path();
    // The parent has to be created first. The plain file then takes the name where the Trash
    // folder would be made.
    if (what == "trash is a file") {
        QVERIFY(QDir().mkpath(QFileInfo(trash()).path()));
        writeFile(trash(), "not a folder");
    }

    // A preset value shows that a failed move does not write to the output path, not even an empty
    // string.
    QString trashed = "untouched";
    QString error;
    QVERIFY(!succeededWith(Workspace::moveToTrash(path), trashed, error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(trashed, QStringLiteral("untouched"));
    QCOMPARE(contents(source), QByteArray("kept"));
    // In the row that passes the home folder, a move would put the Trash inside itself; the
    // working folder must still be there afterwards.
    QVERIFY(QFileInfo::exists(m_home->path() + "/work"));
    // In the other rows the lists are empty also when the Trash folders were not created at all.
    if (what == "trash is a file")
        QCOMPARE(contents(trash()), QByteArray("not a folder"));
    else
        QVERIFY(trashEntries("files").isEmpty() && trashEntries("info").isEmpty());
}

void TestTrash::failureLeavesTheOriginal_data()
{
    // Names the Trash subfolder to lock, or is empty when the failure is to come from the source
    // instead.
    QTest::addColumn<QString>("readOnly");
    QTest::addColumn<bool>("otherFileSystem");
    QTest::addColumn<bool>("unreadableInside");
    QTest::newRow("files not writable") << "files" << false << false;
    QTest::newRow("info not writable") << "info" << false << false;
    QTest::newRow("files not writable, other file system") << "files" << true << false;
    QTest::newRow("copy fails half way") << QString() << true << true;
}

void TestTrash::failureLeavesTheOriginal()
{
    QFETCH(QString, readOnly);
    QFETCH(bool, otherFileSystem);
    QFETCH(bool, unreadableInside);
    // Root may write to read-only folders and read files of mode 0, so the moves would succeed.
    if (isRoot())
        QSKIP("permissions do not hold back root");
    const QString folder = sourceFolder(otherFileSystem);
    if (folder.isEmpty())
        QSKIP("no tmpfs on another device than the data home");
    const QString source = folder + "/item";
    QVERIFY(QDir().mkpath(source));
    writeFile(source + "/a.txt", "first");
    // With mode 0 the second file cannot be opened for copying, so the move fails inside the
    // folder, where a.txt may already have been copied.
    if (unreadableInside)
        writeFile(source + "/b.txt", "second", 0);
    // Both folders are made beforehand, since the move would otherwise create them itself,
    // writable.
    QVERIFY(QDir().mkpath(trash() + "/files"));
    QVERIFY(QDir().mkpath(trash() + "/info"));
    // Read and execute remain, so the folder can still be entered and listed for the checks below,
    // but nothing can be created in it.
    if (!readOnly.isEmpty())
        QVERIFY(
            QFile::setPermissions(trash() + "/" + readOnly, QFile::ReadOwner | QFile::ExeOwner));

    QString trashed;
    QString error;
    QVERIFY(!succeededWith(Workspace::moveToTrash(source), trashed, error));
    QVERIFY(!error.isEmpty());
    QVERIFY(trashed.isEmpty());
    // The original may be removed only once everything else has succeeded, so the readable file
    // must still hold its data.
    QCOMPARE(contents(source + "/a.txt"), QByteArray("first"));
    if (unreadableInside)
        QVERIFY(QFileInfo::exists(source + "/b.txt"));
    // Whichever step fails, the earlier ones have to be undone: no partial copy under files and no
    // info file without an entry.
    QCOMPARE(trashEntries("files"), QStringList());
    QCOMPARE(trashEntries("info"), QStringList());
}

QTEST_GUILESS_MAIN(TestTrash)
#include "tst_trash.moc"

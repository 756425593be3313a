/*
 * Checks how names are chosen for new and copied items, how a free file name is found in a folder,
 * and which script names are refused. Qt Test runs a test function once per row of its "_data"
 * twin, and QFETCH reads the columns by name and type, so both sides must agree on them. The item
 * cases work on plist records in memory, while the path and script cases build a fresh temporary
 * folder for each row, so that files left by one row cannot change the result of the next.
 */
#include "EditorTestSupport.h"
#include "EditorTests.h"
#include "TWBCommandFiles.h"
#include "TWBUniqueNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace EditorTestSupport;

// Names for new and copied items, free file names, and which script names are refused.
class TestUniqueNames : public QObject
{
    Q_OBJECT

private slots:
    void uniqueNameForItem_data();
    void uniqueNameForItem();
    void uniqueNameAtPath_data();
    void uniqueNameAtPath();
    void scriptNameProblem_data();
    void scriptNameProblem();
};

void TestUniqueNames::uniqueNameForItem_data()
{
    QTest::addColumn<QStringList>("siblings");
    QTest::addColumn<QString>("copied"); // empty: a new item
    QTest::addColumn<QString>("expected");

    QTest::newRow("first new") << QStringList() << QString() << "Untitled";
    QTest::newRow("third new") << QStringList { "Untitled", "Untitled 2" } << QString()
                               << "Untitled 3";
    // The order matters here: one walk meets "Untitled 2" before it meets "Untitled". Moving on to
    // "Untitled 2" at that point and stopping at the end of the list would give a name that is
    // taken, so the new candidate has to be compared with the whole list again.
    QTest::newRow("gap is not filled by walking once")
        << QStringList { "Untitled 2", "Untitled" } << QString() << "Untitled 3";
    QTest::newRow("names compare case-sensitively")
        << QStringList { "untitled" } << QString() << "Untitled";
    QTest::newRow("copy") << QStringList { "Report" } << "Report"
                          << "Report copy";
    // A name that already ends in "copy" gets a number, not a second "copy", and the numbering
    // starts at 2.
    QTest::newRow("copy of a copy") << QStringList { "Report copy" } << "Report copy"
                                    << "Report copy 2";
    QTest::newRow("numbered copy")
        << QStringList { "Report copy", "Report copy 2" } << "Report copy 2"
        << "Report copy 3";
    // Without a word before "copy 2" there is nothing it could be a copy of, so it counts as an
    // ordinary name and gets "copy" added.
    QTest::newRow("two parts are no numbered copy") << QStringList() << "copy 2"
                                                    << "copy 2 copy";
    // Read as a number and written back, "07" would become "7", so this ending is not taken for a
    // copy's number.
    QTest::newRow("07 is not written 7") << QStringList() << "Report copy 07"
                                         << "Report copy 07 copy";
    QTest::newRow("number of another word") << QStringList() << "Report page 2"
                                            << "Report page 2 copy";
}

void TestUniqueNames::uniqueNameForItem()
{
    QFETCH(QStringList, siblings);
    QFETCH(QString, copied);
    QFETCH(QString, expected);
    PlistArrayRef list = PlistArray::create();
    for (const QString &name : siblings)
        list->append(command(name));
    // A null record stands for a new item, a record for the item being copied.
    const PlistDictionaryRef record = copied.isEmpty() ? nullptr : command(copied);
    QCOMPARE(TWBUniqueNameForItem(record, list), expected);
}

void TestUniqueNames::uniqueNameAtPath_data()
{
    QTest::addColumn<QStringList>("existing"); // a trailing "/" makes a folder, "@" a dead link
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isDirectory");
    QTest::addColumn<QString>("expected");

    QTest::newRow("free") << QStringList() << "Untitled" << false << "Untitled";
    QTest::newRow("taken") << QStringList { "Untitled" } << "Untitled" << false << "Untitled 2";
    // The number goes before the extension, and both taken names are stepped over: "notes.txt",
    // "notes 2.txt", then "notes 3.txt".
    QTest::newRow("extension kept")
        << QStringList { "notes.txt", "notes 2.txt" } << "notes.txt" << false << "notes 3.txt";
    QTest::newRow("a folder is taken too")
        << QStringList { "data/" } << "data" << false << "data 2";
    // With isDirectory true the ".d" is part of the name, so the result is "lib.d 2" and not "lib
    // 2.d".
    QTest::newRow("directory names are whole")
        << QStringList { "lib.d/" } << "lib.d" << true << "lib.d 2";
    // An existence test that follows links reports a dead link as missing, yet its name is in use
    // in the folder.
    QTest::newRow("dangling link is taken")
        << QStringList { "@Untitled" } << "Untitled" << false << "Untitled 2";
    QTest::newRow("dot file has no extension")
        << QStringList { ".profile" } << ".profile" << false << ".profile 2";
}

void TestUniqueNames::uniqueNameAtPath()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, name);
    QFETCH(bool, isDirectory);
    QFETCH(QString, expected);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const QString &entry : existing) {
        if (entry.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir(folder.path()).mkdir(entry.chopped(1)));
        } else if (entry.startsWith(QLatin1Char('@'))) {
            // The link's target is given first and its own name second. No row creates "nowhere",
            // so the link stays dead.
            QVERIFY(QFile::link(folder.filePath("nowhere"), folder.filePath(entry.mid(1))));
        } else {
            QFile file(folder.filePath(entry));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
    // The leading "::" picks the free function; without it the name would mean this test method,
    // which hides it.
    QCOMPARE(::uniqueNameAtPath(name, folder.path(), isDirectory), expected);
}

void TestUniqueNames::scriptNameProblem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("refused");

    QTest::newRow("plain") << "new.sh" << QString() << false;
    QTest::newRow("a file already there") << "run.sh" << QString() << true;
    QTest::newRow("empty") << "" << QString() << true;
    QTest::newRow("separator") << "bin/run.sh" << QString() << true;
    QTest::newRow("leading separator") << "/etc/passwd" << QString() << true;
    QTest::newRow("dot") << "." << QString() << true;
    QTest::newRow("dot dot") << ".." << QString() << true;
    // The file being renamed is "run.sh", but "other.sh" belongs to something else, so a current
    // name excuses just itself.
    QTest::newRow("another file") << "other.sh"
                                  << "run.sh" << true;
    QTest::newRow("the support folder") << "Support Files" << QString() << true;
    QTest::newRow("its own name") << "run.sh"
                                  << "run.sh" << false;
    QTest::newRow("dots inside are fine") << "..run.sh" << QString() << false;
}

void TestUniqueNames::scriptNameProblem()
{
    QFETCH(QString, name);
    QFETCH(QString, current);
    QFETCH(bool, refused);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // This folder and the two files exist for each row, so a row is refused because of its name
    // and its current name alone.
    QVERIFY(QDir(folder.path()).mkdir("Support Files"));
    for (const char *file : { "run.sh", "other.sh" }) {
        QFile f(folder.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString problem = TWBScriptNameProblem(name, folder.path(), current);
    // The function answers with a message for a refused name and with an empty string for an
    // accepted one.
    QCOMPARE(!problem.isEmpty(), refused);
    // The messages are the string table's, not bare keys.
    QVERIFY(!problem.contains("Msg"));
}

int runUniqueNameTests(int argc, char **argv)
{
    TestUniqueNames test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_names.moc"

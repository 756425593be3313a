#include "BinaryPlist.h"
#include "FuzzTargets.h"

#include "Plist.h"
#include "VelmoCore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Hostile input must give a clear error, never a crash, a hang or a write outside the
// places a read or a save may write to.
class TestHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fuzzFindingsReplay_data();
    void fuzzFindingsReplay();
    void plistNesting_data();
    void plistNesting();
    void binaryTable_data();
    void binaryTable();

private:
    QTemporaryDir m_temp;
};

namespace {

const QByteArray kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
const QByteArray kXmlTail = "</plist>\n";

QByteArray xmlNested(const QByteArray &open, const QByteArray &close, int depth)
{
    return kXmlHead + open.repeated(depth) + close.repeated(depth) + kXmlTail;
}

// A chain of `length` arrays whose last holds nothing: its first index is the chain's top.
int addChain(BinaryPlist &plist, int length)
{
    const int first = plist.addEmptyArray();
    for (int i = 1; i < length; ++i)
        plist.addEmptyArray();
    for (int i = 0; i < length - 1; ++i)
        plist.setArray(first + i, {first + i + 1});
    return first;
}

} // namespace

void TestHostile::initTestCase()
{
    QVERIFY(m_temp.isValid());
    QVERIFY(FuzzTargets::setUp(m_temp.filePath("fuzz")));
}

void TestHostile::fuzzFindingsReplay_data()
{
    // Every input a fuzz target once crashed on, under the target's name.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("path");
    const QDir fixtures(QStringLiteral(TWB_RELIABILITY_FIXTURES "/fuzz"));
    for (const QString &target : fixtures.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir folder(fixtures.filePath(target));
        for (const QString &name : folder.entryList(QDir::Files))
            QTest::newRow(qPrintable(target + QLatin1Char('/') + name))
                << target << folder.filePath(name);
    }
}

void TestHostile::fuzzFindingsReplay()
{
    QFETCH(QString, target);
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    if (target == QLatin1String("plist"))
        FuzzTargets::plistReader(data);
    else if (target == QLatin1String("bundle"))
        FuzzTargets::bundleReader(data);
    else if (target == QLatin1String("textmate"))
        FuzzTargets::textMateCommand(data);
    else
        QFAIL("no such fuzz target");
    // Whatever the input made of the working folder went with the document.
    // (Hidden entries are the instance's own lock.)
    QCOMPARE(QDir(vl_chewableItemsFolderCreate())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

void TestHostile::plistNesting_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("error"); // empty: reads

    QTest::newRow("binary 512 deep") << BinaryPlist::nestedArrays(512) << QString();
    QTest::newRow("binary 513 deep") << BinaryPlist::nestedArrays(513) << "nested too deeply";
    // Deep enough to overflow the parser's stack if it ever saw it.
    QTest::newRow("binary 200000 deep")
        << BinaryPlist::nestedArrays(200000) << "nested too deeply";
    {
        // One chain of 300 reached from the top and again from 250 levels down: the
        // second path is 551 deep though each object is measured once.
        BinaryPlist plist;
        const int top = plist.addEmptyArray();
        const int shared = addChain(plist, 300);
        const int spine = addChain(plist, 250);
        plist.setArray(top, {shared, spine});
        plist.setArray(spine + 249, {shared});
        QTest::newRow("binary shared chain reached deep") << plist.data(top)
                                                          << "nested too deeply";
    }
    {
        // A lattice: each array holds the next one twice. The parser gives every reference
        // a node of its own: 400 levels would be 2^400 nodes. Ten levels are fine.
        const auto lattice = [](int levels) {
            BinaryPlist plist;
            const int first = addChain(plist, levels);
            for (int i = 0; i < levels - 1; ++i)
                plist.setArray(first + i, {first + i + 1, first + i + 1});
            return plist.data(first);
        };
        QTest::newRow("binary lattice of 400") << lattice(400) << "repeats its contents";
        QTest::newRow("binary lattice of 10") << lattice(10) << QString();
    }
    {
        // Writers share equal strings: one key in every one of 5,000 records.
        BinaryPlist plist;
        const int top = plist.addEmptyArray();
        const int key = plist.addString("name");
        QList<int> records;
        for (int i = 0; i < 5000; ++i)
            records.append(plist.addDictionary({key}, {key}));
        plist.setArray(top, records);
        QTest::newRow("binary shared key") << plist.data(top) << QString();
    }

    QTest::newRow("xml 513 deep") << xmlNested("<array>", "</array>", 513)
                                  << "nested too deeply";
    // Closing tags inside comments and the "<?>" instruction are no levels to the parser;
    // the depth count must not take them as such.
    QTest::newRow("xml closings hidden in comments")
        << xmlNested("<array><!-- </array></array> -->", "</array>", 200000)
        << "nested too deeply";
    QTest::newRow("xml nesting hidden after <?>")
        << kXmlHead + "<array><?>" + QByteArray("<array>").repeated(200000) + "?>" +
               QByteArray("</array>").repeated(200000) + "</array>" + kXmlTail
        << "nested too deeply";
    // And what only looks like nesting is no nesting.
    QTest::newRow("xml tags in a comment")
        << kXmlHead + "<array><!--" + QByteArray("<array>").repeated(1000) + "--></array>" +
               kXmlTail
        << QString();
    QTest::newRow("xml tags in CDATA")
        << kXmlHead + "<string><![CDATA[" + QByteArray("<dict>").repeated(1000) +
               "]]></string>" + kXmlTail
        << QString();
}

void TestHostile::plistNesting()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, error);
    QString reason;
    const std::optional<PlistValue> value = Plist::readData(data, &reason);
    if (error.isEmpty()) {
        QVERIFY2(value, qPrintable(reason));
    } else {
        QVERIFY(!value);
        QVERIFY2(reason.contains(error), qPrintable(reason));
    }
}

void TestHostile::binaryTable_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("items"); // of the top array or dictionary; -1: refused

    {
        BinaryPlist plist;
        plist.addArray({1});
        plist.addArray({0});
        QTest::newRow("arrays holding each other") << plist.data() << -1;
    }
    {
        BinaryPlist plist;
        const int key = plist.addString("self");
        plist.addDictionary({key}, {1});
        QTest::newRow("dictionary holding itself") << plist.data(1) << -1;
    }
    {
        BinaryPlist plist;
        plist.addArray({7});
        QTest::newRow("reference past the table") << plist.data() << -1;
    }
    {
        BinaryPlist plist;
        plist.addEmptyArray();
        QTest::newRow("top object past the table") << plist.data(3) << -1;
    }
    {
        BinaryPlist plist;
        plist.addEmptyArray();
        QByteArray data = plist.data();
        data.chop(8);
        data += QByteArray::fromHex("7fffffffffffff00"); // the table's offset: far away
        QTest::newRow("table offset out of the file") << data << -1;
    }
    {
        // libplist asserts on a key holding a NUL; a value may hold one.
        BinaryPlist plist;
        const int key = plist.addString(QByteArray("a\0b", 3));
        const int value = plist.addString("x");
        const int top = plist.addDictionary({key}, {value});
        QTest::newRow("key holding a NUL") << plist.data(top) << -1;
        BinaryPlist valued;
        const int plain = valued.addString("a");
        const int held = valued.addString(QByteArray("a\0b", 3));
        QTest::newRow("value holding a NUL")
            << valued.data(valued.addDictionary({plain}, {held})) << 1;
    }
    {
        BinaryPlist plist;
        QList<int> items;
        for (int i = 0; i < 20; ++i)
            items.append(i + 1);
        plist.addArray(items);
        for (int i = 0; i < 20; ++i)
            plist.addInteger(quint32(i));
        QTest::newRow("long count after the marker") << plist.data() << 20;
    }
    {
        BinaryPlist plist;
        const int a = plist.addString("a"), b = plist.addString("b");
        const int one = plist.addInteger(1), empty = plist.addEmptyArray();
        const int top = plist.addDictionary({a, b}, {one, empty});
        QTest::newRow("dictionary") << plist.data(top) << 2;
    }
}

void TestHostile::binaryTable()
{
    QFETCH(QByteArray, data);
    QFETCH(int, items);
    QString reason;
    const std::optional<PlistValue> value = Plist::readData(data, &reason);
    if (items < 0) {
        QVERIFY(!value);
        QVERIFY2(reason.contains("not a valid property list"), qPrintable(reason));
        return;
    }
    QVERIFY2(value, qPrintable(reason));
    QCOMPARE(value->isArray() ? value->toArray()->size() : value->toDictionary()->size(),
             qsizetype(items));
}

QTEST_GUILESS_MAIN(TestHostile)
#include "tst_hostile.moc"

#include "Plist.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <sys/stat.h>

class TestPlist : public QObject
{
    Q_OBJECT

private slots:
    void sharedRecordsKeepIdentity();
    void deepCopyBreaksSharing();
    void controlCharactersRoundTrip();
    void xmlLayoutIsSortedAndTabbed();
    void scalarsRoundTrip_data();
    void scalarsRoundTrip();
    void binaryIsRead();
    void badFilesGiveErrorsNamingTheFile_data();
    void badFilesGiveErrorsNamingTheFile();
    void deepNestingIsRefused();
    void fifoIsRefusedWithoutBlocking();
};

void TestPlist::sharedRecordsKeepIdentity()
{
    auto record = PlistDictionary::create();
    record->set("name", "Build");
    auto list = PlistArray::create({ record });
    auto other = PlistArray::create({ record });

    other->at(0).toDictionary()->set("name", "Run");
    QCOMPARE(list->at(0).toDictionary()->string("name"), QString("Run"));
    QVERIFY(list->at(0).isSameReference(other->at(0)));
    QCOMPARE(list->indexOfReference(record), 0);

    auto lookalike = record->shallowCopy();
    QVERIFY(PlistValue(lookalike) == PlistValue(record));
    QVERIFY(!PlistValue(lookalike).isSameReference(PlistValue(record)));
    QCOMPARE(list->indexOfReference(lookalike), -1);
}

void TestPlist::deepCopyBreaksSharing()
{
    auto child = PlistDictionary::create({ { "name", "a" } });
    auto root = PlistDictionary::create({ { "children", PlistArray::create({ child }) } });
    PlistValue copy = PlistValue(root).deepCopy();
    QVERIFY(copy == PlistValue(root));
    child->set("name", "b");
    QCOMPARE(copy.toDictionary()->value("children").toArray()->at(0).toDictionary()->string("name"),
        QString("a"));
}

void TestPlist::controlCharactersRoundTrip()
{
    const QString path = QStringLiteral(TWB_FIXTURES_DIR "/plist/control.tmCommand");
    QFile original(path);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();

    QString error;
    auto value = Plist::readFile(path, &error);
    QVERIFY2(value, qPrintable(error));
    const QString command = value->toDictionary()->string("command");
    QVERIFY(command.contains(QChar(0x1b)));
    QVERIFY(command.contains(QChar('\r')));
    QVERIFY(command.contains(QStringLiteral("&lt;")));

    // The fixture is in the platform's own layout, so writing it back gives its bytes.
    QCOMPARE(Plist::toXml(*value), bytes);
    auto again = Plist::readData(Plist::toXml(*value));
    QVERIFY(again && *again == *value);
}

void TestPlist::xmlLayoutIsSortedAndTabbed()
{
    auto d = PlistDictionary::create();
    d->set("zeta", 1);
    d->set("alpha", PlistArray::create({ "x" }));
    const QByteArray xml = Plist::toXml(d);
    QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist"));
    QVERIFY(xml.indexOf("<key>alpha</key>") < xml.indexOf("<key>zeta</key>"));
    QVERIFY(xml.contains("\n\t<key>alpha</key>\n\t<array>\n\t\t<string>x</string>"));
}

void TestPlist::scalarsRoundTrip_data()
{
    QTest::addColumn<PlistValue>("value");
    QTest::newRow("string") << PlistValue("héllo <&> \t");
    QTest::newRow("empty string") << PlistValue("");
    QTest::newRow("negative integer") << PlistValue(qint64(-42));
    QTest::newRow("large integer") << PlistValue(qint64(1) << 40);
    QTest::newRow("real") << PlistValue(0.387);
    QTest::newRow("true") << PlistValue(true);
    QTest::newRow("false") << PlistValue(false);
    QTest::newRow("data") << PlistValue(QByteArray("\x00\x01\xff", 3));
    QTest::newRow("date") << PlistValue(
        QDateTime(QDate(2026, 12, 22), QTime(10, 30), QTimeZone::utc()));
    QTest::newRow("empty array") << PlistValue(PlistArray::create());
    QTest::newRow("empty dict") << PlistValue(PlistDictionary::create());
}

void TestPlist::scalarsRoundTrip()
{
    QFETCH(PlistValue, value);
    auto wrapped = PlistDictionary::create({ { "v", value } });
    auto back = Plist::readData(Plist::toXml(wrapped));
    QVERIFY(back);
    QVERIFY(back->toDictionary()->value("v") == value);
}

void TestPlist::binaryIsRead()
{
    // A binary list: { "a" = 1 }.
    const QByteArray bin = QByteArray::fromHex(
        "62706c6973743030d1010251611001080b0d0000000000000101000000000000000300000000000000"
        "00000000000000000f");
    QString error;
    auto value = Plist::readData(bin, &error);
    QVERIFY2(value, qPrintable(error));
    QCOMPARE(value->toDictionary()->value("a").toInteger(), 1);
}

void TestPlist::badFilesGiveErrorsNamingTheFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("malformed xml") << "malformed.plist";
    QTest::newRow("truncated binary") << "truncated-binary.plist";
    QTest::newRow("missing") << "no-such-file.plist";
}

void TestPlist::badFilesGiveErrorsNamingTheFile()
{
    QFETCH(QString, name);
    const QString path = QStringLiteral(TWB_FIXTURES_DIR "/plist/") + name;
    QString error;
    QVERIFY(!Plist::readFile(path, &error));
    QVERIFY2(error.contains(name), qPrintable(error));
    QVERIFY(!Plist::readDictionaryFile(path));
}

void TestPlist::deepNestingIsRefused()
{
    const int depth = 200000;
    const QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">"
        + QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth)
        + "</plist>";
    QString error;
    QVERIFY(!Plist::readData(xml, &error));
    QVERIFY(error.contains("nested"));
    // Ordinary nesting with empty containers is fine.
    const QByteArray fine = "<plist><array>" + QByteArray("<array/>").repeated(1000)
        + "<dict><key>a</key><array><dict/></array></dict></array></plist>";
    QVERIFY(Plist::readData(fine));
}

void TestPlist::fifoIsRefusedWithoutBlocking()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Info.plist");
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    QString error;
    QVERIFY(!Plist::readFile(path, &error));
    QVERIFY(error.contains("Info.plist"));
}

QTEST_GUILESS_MAIN(TestPlist)
#include "tst_plist.moc"

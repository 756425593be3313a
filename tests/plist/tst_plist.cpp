/*
 * Checks the property list values and their reading and writing in XML and binary form. The first
 * tests work on values in memory: identity, copying, key order and shared characters. The others
 * mostly pass bytes or a file through Plist's readers, and often back through its writer, then
 * compare values, exact bytes or the wording of an error. Small builders make the input, wrapping
 * an odd value as an unknown key of a command so that a refusal can be checked for the place it
 * names. Tests that write files use a temporary folder of their own, so they don't depend on
 * order.
 */
#include "BinaryPlist.h"
#include "BundleFixtures.h"
#include "Plist.h"
#include "ResultCheck.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <cstring>

#include <sys/stat.h>

// A slot ending in _data supplies the rows for the slot of the same name, which Qt Test runs once
// per row.
class TestPlist : public QObject
{
    Q_OBJECT

private slots:
    void sharedRecordsKeepIdentity();
    void deepCopyBreaksSharing();
    void dictionaryKeepsEachKeyOnceInOrder();
    void valuesShareTheirCharacters();
    void repeatedStringsAreReadOnce();
    void controlCharactersRoundTrip();
    void xmlLayoutIsSortedAndTabbed();
    void scalarsRoundTrip_data();
    void scalarsRoundTrip();
    void binaryIsRead();
    void spareEntriesTakeANewKeyInPlace_data();
    void spareEntriesTakeANewKeyInPlace();
    void badFilesGiveErrorsNamingTheFile_data();
    void badFilesGiveErrorsNamingTheFile();
    void deepNestingIsRefused();
    void fifoIsRefusedWithoutBlocking();
    void exactValues_data();
    void exactValues();
    void unwritableValuesLeaveTheFile_data();
    void unwritableValuesLeaveTheFile();
    void carriageReturnIsWrittenAsReference();
    void encodings_data();
    void encodings();
    void oversizedListsAreRefusedUnread();
};

namespace {

// Ends just inside the opened plist element, so whoever appends to it must also supply the closing
// tag.
const QByteArray kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC "
                            "\"-//Apple//DTD PLIST 1.0//EN\" "
                            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                            "<plist version=\"1.0\">\n";

// { "commands": [ { "extra": <element> } ] } in XML, as an unknown key of a command.
QByteArray xmlCommandWith(const QByteArray &element)
{
    // The element ends up at commands[0].extra, the path that exactValues() expects in a refusal,
    // and at a depth of three tabs, where the writer would put it.
    return kXmlHead
        + "<dict>\n\t<key>commands</key>\n\t<array>\n\t\t<dict>\n\t\t\t<key>extra</key>\n"
        + "\t\t\t" + element + "\n\t\t</dict>\n\t</array>\n</dict>\n</plist>\n";
}

// The same in binary, the value given as its encoded object.
QByteArray binaryCommandWith(const QByteArray &object)
{
    // Children are added before their containers, because a container is given the indices of what
    // it holds. The outermost dictionary comes last and is passed to data() as the root.
    BinaryPlist plist;
    const int value = plist.addObject(object);
    const int extra = plist.addString("extra");
    const int record = plist.addDictionary({ extra }, { value });
    const int commands = plist.addString("commands");
    const int list = plist.addArray({ record });
    return plist.data(plist.addDictionary({ commands }, { list }));
}

// The high four bits carry the type and the low four the info, so marker(5, 1, "x") gives the byte
// 0x51 followed by "x". An `info` above 15 would spill into the type.
QByteArray marker(int type, int info, const QByteArray &rest = {})
{
    return QByteArray(1, char((type << 4) | info)) + rest;
}

QByteArray bigEndianDouble(double value)
{
    // The bits are copied with memcpy, as reading a double through an integer pointer is undefined
    // behaviour.
    quint64 bits = 0;
    std::memcpy(&bits, &value, 8);
    QByteArray bytes(8, '\0');
    // Filled from the last byte back, taking the lowest eight bits each time, so the result
    // doesn't depend on the machine's byte order: 0.5 gives 3F E0 and six zero bytes.
    for (int i = 7; i >= 0; --i, bits >>= 8)
        bytes[i] = char(bits & 0xFF);
    return bytes;
}

} // namespace

void TestPlist::sharedRecordsKeepIdentity()
{
    auto record = PlistDictionary::create();
    record->set("name", "Build");
    auto list = PlistArray::create({ record });
    auto other = PlistArray::create({ record });

    // Both arrays hold the same dictionary, not copies, so a change made through one shows in the
    // other.
    other->at(0).toDictionary()->set("name", "Run");
    QCOMPARE(list->at(0).toDictionary()->string("name"), QString("Run"));
    QVERIFY(list->at(0).isSameReference(other->at(0)));
    QCOMPARE(list->indexOfReference(record), 0);

    // A copy with the same content is equal but isn't the same reference, and indexOfReference()
    // goes by identity, hence -1.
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
    // Changed after the copy was taken: had the copy still shared the nested dictionary, it would
    // now say "b".
    child->set("name", "b");
    QCOMPARE(copy.toDictionary()->value("children").toArray()->at(0).toDictionary()->string("name"),
        QString("a"));
}

void TestPlist::dictionaryKeepsEachKeyOnceInOrder()
{
    // Of a key given twice, the later is kept, as a reader keeps the last of a file's.
    auto record = PlistDictionary::create({ { "b", 1 }, { "a", 2 }, { "b", 3 } });
    QCOMPARE(record->keys(), QStringList({ "a", "b" }));
    QCOMPARE(record->value("b"), PlistValue(3));
    record->set("ab", "x");
    // An empty key is allowed and sorts before all others. Setting "a" again below replaces its
    // value without adding a second entry.
    record->set("", "empty");
    record->set("a", 4);
    QCOMPARE(record->keys(), QStringList({ "", "a", "ab", "b" }));
    QCOMPARE(record->value("a"), PlistValue(4));
    record->remove("ab");
    // Removing a key that isn't there changes nothing.
    record->remove("missing");
    QCOMPARE(record->keys(), QStringList({ "", "a", "b" }));
    QVERIFY(!record->contains("ab"));
    QVERIFY(record->value("ab").isAbsent());
    QStringList walked;
    for (auto it = record->entries().begin(); it != record->entries().end(); ++it)
        walked += it.key() + '=' + QString::number(it.value().toInteger());
    // The value under the empty key is the string "empty", which toInteger() gives as 0.
    QCOMPARE(walked, QStringList({ "=0", "a=4", "b=3" }));
    // The dictionary on the right is built in another order; equality depends on keys and values
    // alone.
    QVERIFY(PlistValue(record)
        == PlistValue(PlistDictionary::create({ { "a", 4 }, { "b", 3 }, { "", "empty" } })));
    QVERIFY(PlistValue(record) != PlistValue(PlistDictionary::create({ { "a", 4 }, { "b", 3 } })));
}

void TestPlist::valuesShareTheirCharacters()
{
    QString text = QStringLiteral("a name long enough to be worth sharing");
    // A QStringLiteral refers to static data. Detaching gives the text a buffer of its own, so the
    // equal addresses below show that an allocated buffer is shared.
    text.detach();
    const PlistValue value(text);
    const PlistValue copy = value;
    QCOMPARE(copy.toString(), text);
    QCOMPARE(copy.toString().constData(), text.constData());
    QCOMPARE(copy.stringView().data(), value.stringView().data());
    // The caller's string is its own to change; the value keeps what it was given.
    text[0] = QLatin1Char('A');
    QCOMPARE(value.toString(), QStringLiteral("a name long enough to be worth sharing"));
    // Empty and null stay what they were; data likewise.
    QVERIFY(PlistValue(QString()).toString().isNull());
    QVERIFY(!PlistValue(QStringLiteral("")).toString().isNull());
    QVERIFY(PlistValue(QStringLiteral("")).toString().isEmpty());
    // The length is given because the first byte is NUL, where a plain C string would end.
    const QByteArray bytes("\x00\x01\xff", 3);
    QCOMPARE(PlistValue(bytes).toData(), bytes);
    QCOMPARE(PlistValue(bytes).toData().constData(), bytes.constData());
    QVERIFY(PlistValue(QByteArray()).toData().isNull());
}

// A short string that comes again is the same value; one written with references is read
// on its own, and never stands for the text of another.
void TestPlist::repeatedStringsAreReadOnce()
{
    // The references stand for A and C, so the first two strings read "Ab" and "Cb" although the
    // text after the reference is the same "b". The last two are written plainly and alike.
    const QByteArray file = kXmlHead
        + "<array><string>&#65;b</string><string>&#67;b</string><string>Ab</string>"
          "<string>Ab</string></array></plist>\n";
    QString error;
    const auto value = kept(Plist::readData(file), error);
    QVERIFY2(value, qPrintable(error));
    const PlistArrayRef list = value->toArray();
    QVERIFY(list);
    QStringList read;
    for (const PlistValue &item : *list)
        read.append(item.toString());
    QCOMPARE(read, QStringList({ "Ab", "Cb", "Ab", "Ab" }));
    // The same address, not just equal text: the second plain "Ab" reuses the characters of the
    // first.
    QCOMPARE(list->at(3).stringView().data(), list->at(2).stringView().data());
}

void TestPlist::controlCharactersRoundTrip()
{
    const QString path = QStringLiteral(TWB_FIXTURES_DIR "/plist/control.tmCommand");
    QFile original(path);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();

    QString error;
    auto value = kept(Plist::readFile(path), error);
    QVERIFY2(value, qPrintable(error));
    const QString command = value->toDictionary()->string("command");
    QVERIFY(command.contains(QChar(0x1b)));
    QVERIFY(command.contains(QChar('\r')));
    // The command itself contains the four characters "&lt;", so the ampersand has to survive
    // being unescaped on reading and escaped again on writing.
    QVERIFY(command.contains(QStringLiteral("&lt;")));

    // The fixture is in the platform's own layout, so writing it back gives its bytes, but
    // for its raw carriage returns, which are written as references.
    QCOMPARE(Plist::toXml(*value).valueOr(QByteArray()), QByteArray(bytes).replace("\r", "&#13;"));
    auto again = Plist::readData(Plist::toXml(*value).valueOr(QByteArray()));
    // `again` is tested first, since a failed result has no value to dereference.
    QVERIFY(again && *again == *value);
}

void TestPlist::xmlLayoutIsSortedAndTabbed()
{
    auto d = PlistDictionary::create();
    // Set in reverse order, so that finding alpha first shows the writer sorts and doesn't keep
    // the order of insertion.
    d->set("zeta", 1);
    d->set("alpha", PlistArray::create({ "x" }));
    const QByteArray xml = Plist::toXml(d).valueOr(QByteArray());
    QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist"));
    QVERIFY(xml.indexOf("<key>alpha</key>") < xml.indexOf("<key>zeta</key>"));
    // Each level adds one tab: the array stands at one, its string at two.
    QVERIFY(xml.contains("\n\t<key>alpha</key>\n\t<array>\n\t\t<string>x</string>"));
}

void TestPlist::scalarsRoundTrip_data()
{
    QTest::addColumn<PlistValue>("value");
    QTest::newRow("string") << PlistValue("héllo <&> \t");
    QTest::newRow("empty string") << PlistValue("");
    QTest::newRow("negative integer") << PlistValue(qint64(-42));
    // 2^40 doesn't fit in 32 bits, so it would be cut if it passed through an int anywhere.
    QTest::newRow("large integer") << PlistValue(qint64(1) << 40);
    QTest::newRow("real") << PlistValue(0.387);
    QTest::newRow("true") << PlistValue(true);
    QTest::newRow("false") << PlistValue(false);
    QTest::newRow("data") << PlistValue(QByteArray("\x00\x01\xff", 3));
    // In UTC and whole seconds, as the written form has no room for another zone or a fraction.
    QTest::newRow("date") << PlistValue(
        QDateTime(QDate(2026, 12, 22), QTime(10, 30), QTimeZone::utc()));
    QTest::newRow("empty array") << PlistValue(PlistArray::create());
    QTest::newRow("empty dict") << PlistValue(PlistDictionary::create());
}

void TestPlist::scalarsRoundTrip()
{
    QFETCH(PlistValue, value);
    // Wrapped in a dictionary, so that each scalar is read back as a member's value and not as the
    // root.
    auto wrapped = PlistDictionary::create({ { "v", value } });
    auto back = Plist::readData(Plist::toXml(wrapped).valueOr(QByteArray()));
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
    // The same call reads XML and binary; the caller doesn't say which it is.
    auto value = kept(Plist::readData(bin), error);
    QVERIFY2(value, qPrintable(error));
    QCOMPARE(value->toDictionary()->value("a").toInteger(), 1);
}

void TestPlist::spareEntriesTakeANewKeyInPlace_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("xml") << xmlCommandWith("<string>x</string>");
    QTest::newRow("binary") << binaryCommandWith(marker(0x5, 1, "x"));
}

// A record read with room to spare takes a new key without its entries moving, and holds
// what a plain read holds.
void TestPlist::spareEntriesTakeANewKeyInPlace()
{
    QFETCH(QByteArray, data);
    QString error;
    const auto plain = kept(Plist::readData(data), error);
    QVERIFY2(plain, qPrintable(error));
    const auto roomy = kept(Plist::readData(data, { .spareEntries = 1 }), error);
    QVERIFY2(roomy, qPrintable(error));
    QCOMPARE(*roomy, *plain);

    const PlistDictionaryRef record
        = roomy->toDictionary()->value("commands").toArray()->at(0).toDictionary();
    // The address of the first entry. If the list had to grow, the entries would move to a new
    // buffer and the address would change.
    const PlistEntry *before = record->entries().list().constData();
    // "flag" sorts after "extra", so it goes into the spare place at the end and no entry has to
    // shift.
    record->set("flag", true);
    QCOMPARE(record->entries().list().constData(), before);
    QCOMPARE(record->keys(), (QStringList { "extra", "flag" }));
    QCOMPARE(record->value("extra").toString(), QStringLiteral("x"));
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
    QVERIFY(!kept(Plist::readFile(path), error));
    QVERIFY2(error.contains(name), qPrintable(error));
    // A failed read gives no dictionary either, so valueOr() falls back to the null reference.
    QVERIFY(!Plist::readDictionaryFile(path).valueOr(nullptr));
}

void TestPlist::deepNestingIsRefused()
{
    // Deep enough to exhaust the stack of a reader that recurses per level, so the refusal must
    // come before any such descent.
    const int depth = 200000;
    const QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">"
        + QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth)
        + "</plist>";
    QString error;
    QVERIFY(!kept(Plist::readData(xml), error));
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
    // Opening a FIFO for reading normally blocks until a writer appears. None ever does here, so a
    // reader that simply opened it would hang the test.
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    QString error;
    QVERIFY(!kept(Plist::readFile(path), error));
    QVERIFY(error.contains("Info.plist"));
}

void TestPlist::exactValues_data()
{
    // Values at the edges of the format, in an unknown key of a command: each is written back
    // as it was read (`written`), or the file is refused naming the key and the reason.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("refusal");

    // Within this function the name hides the helper kept() that the other tests use. An empty
    // refusal marks a row whose value must survive.
    const auto kept = [](const char *name, const QByteArray &file, const QByteArray &element) {
        QTest::newRow(name) << file << element << QString();
    };
    const auto refused = [](const char *name, const QByteArray &file, const char *why) {
        QTest::newRow(name) << file << QByteArray() << QString::fromLatin1(why);
    };
    const QByteArray date1900 = "<date>1900-01-01T00:00:00Z</date>";
    const QByteArray date2100 = "<date>2100-06-30T12:34:56Z</date>";
    kept("xml date before 1933", xmlCommandWith(date1900), date1900);
    kept("xml date after 2069", xmlCommandWith(date2100), date2100);
    kept("xml date in year 1", xmlCommandWith("<date>0001-01-01T00:00:00Z</date>"),
        "<date>0001-01-01T00:00:00Z</date>");
    // 1900-01-01 is 3,187,296,000 seconds before the reference date.
    kept("binary date before 1933", binaryCommandWith(marker(3, 3, bigEndianDouble(-3187296000.0))),
        date1900);
    // 2100-06-30 is 36,339 days after 2001-01-01, or 3,139,689,600 seconds; 12:34:56 adds 45,296.
    kept("binary date after 2069", binaryCommandWith(marker(3, 3, bigEndianDouble(3139734896.0))),
        date2100);
    // The XML form holds whole seconds only, so half a second is refused and not rounded away.
    refused("binary date with a fraction of a second",
        binaryCommandWith(marker(3, 3, bigEndianDouble(0.5))), "fractions of a second");
    // 10^12 seconds is over 31,000 years, well past the last year that four digits can hold.
    refused("binary date past year 9999", binaryCommandWith(marker(3, 3, bigEndianDouble(1e12))),
        "outside the years 1 to 9999");

    const QByteArray maximum = "<integer>18446744073709551615</integer>";
    // Above the signed 64-bit range: if it were kept as a qint64 alone, it would come back as -1.
    kept("xml integer 2^64-1", xmlCommandWith(maximum), maximum);
    kept("xml integer 2^63", xmlCommandWith("<integer>9223372036854775808</integer>"),
        "<integer>9223372036854775808</integer>");
    kept("xml integer -1", xmlCommandWith("<integer>-1</integer>"), "<integer>-1</integer>");
    // Info 4 means 2^4 = 16 bytes; the upper eight are zero, so the eight 0xFF bytes are a large
    // positive number. The next row has the same eight bytes as an 8-byte integer, which is signed
    // and so means -1.
    kept("binary integer 2^64-1",
        binaryCommandWith(marker(1, 4, QByteArray(8, '\0') + QByteArray(8, '\xff'))), maximum);
    kept("binary integer -1", binaryCommandWith(marker(1, 3, QByteArray(8, '\xff'))),
        "<integer>-1</integer>");
    // The ninth byte from the end is 1 and the eight after it are zero, which makes 2^64, one more
    // than the largest value that fits.
    refused("binary integer of 65 bits",
        binaryCommandWith(marker(1, 4, QByteArray(7, '\0') + "\x01" + QByteArray(8, '\0'))),
        "more than 64 bits");

    // A UID has no XML element of its own and is written as this dictionary. The inner tabs match
    // the depth at which xmlCommandWith() and the writer place it.
    const QByteArray uid
        = "<dict>\n\t\t\t\t<key>CF$UID</key>\n\t\t\t\t<integer>7</integer>\n\t\t\t</dict>";
    kept("binary UID", binaryCommandWith(marker(8, 0, "\x07")), uid);
    kept("xml UID", xmlCommandWith("<dict><key>CF$UID</key><integer>7</integer></dict>"), uid);

    // Minus zero compares equal to zero, so comparing values couldn't show a lost sign; the
    // written text can.
    kept("xml minus zero", xmlCommandWith("<real>-0.0</real>"), "<real>-0.0</real>");
    kept("binary minus zero", binaryCommandWith(marker(2, 3, bigEndianDouble(-0.0))),
        "<real>-0.0</real>");

    refused("binary string holding a NUL", binaryCommandWith(marker(5, 3, QByteArray("a\0b", 3))),
        "NUL");
    // Info counts UTF-16 units, not bytes: two units in four bytes, "a" and then NUL.
    refused("binary UTF-16 string holding a NUL",
        binaryCommandWith(marker(6, 2, QByteArray("\0a\0\0", 4))), "NUL");
    {
        // Built by hand, because binaryCommandWith() always uses the key "extra" and here the key
        // itself is at fault.
        BinaryPlist plist;
        const int key = plist.addString(QByteArray("a\0b", 3));
        const int value = plist.addString("x");
        const int record = plist.addDictionary({ key }, { value });
        const int commands = plist.addString("commands");
        const int list = plist.addArray({ record });
        QTest::newRow("binary key holding a NUL")
            << plist.data(plist.addDictionary({ commands }, { list })) << QByteArray()
            << QStringLiteral("a key of this dictionary holds a NUL");
    }
}

void TestPlist::exactValues()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, written);
    QFETCH(QString, refusal);

    QTemporaryDir dir;
    const QString path = dir.filePath("Info.plist");
    QVERIFY(BundleFixtures::writeFile(path, file));
    QString error;
    const Result<PlistValue> value = kept(Plist::readFile(path), error);
    if (!refusal.isEmpty()) {
        QVERIFY(!value);
        QVERIFY2(error.startsWith(path + ": "), qPrintable(error));
        QVERIFY2(error.contains(refusal), qPrintable(error));
        // When the key is what is refused, there is no commands[0].extra in the file to point at.
        if (!refusal.startsWith("a key"))
            QVERIFY2(error.contains("\"commands[0].extra\""), qPrintable(error));
        return;
    }
    QVERIFY2(value, qPrintable(error));
    // Saved and saved again: the same element, and the same value each time.
    QVERIFY(kept(Plist::writeFile(path, *value), error));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // The tabs and line ends are part of the search, so the element must stand at its proper depth
    // with nothing after it on its last line.
    QVERIFY2(bytes.contains("\t\t\t<key>extra</key>\n\t\t\t" + written + "\n"), bytes.constData());
    const Result<PlistValue> again = kept(Plist::readData(bytes), error);
    QVERIFY2(again, qPrintable(error));
    QVERIFY(*again == *value);
    // Writing what was just read gives the same bytes, so repeated saving doesn't make the file
    // drift.
    QCOMPARE(Plist::toXml(*again).valueOr(QByteArray()), bytes);
}

void TestPlist::unwritableValuesLeaveTheFile_data()
{
    QTest::addColumn<PlistValue>("value");
    QTest::addColumn<QString>("why");
    QTest::newRow("string holding a NUL") << PlistValue(QString(QChar(0))) << "NUL";
    QTest::newRow("key holding a NUL")
        << PlistValue(PlistDictionary::create({ { QString(QChar(0)), 1 } })) << "NUL";
    // 1500 milliseconds is one and a half seconds after the epoch, so the date isn't whole.
    QTest::newRow("date with milliseconds")
        << PlistValue(QDateTime::fromMSecsSinceEpoch(1500, QTimeZone::utc())) << "whole seconds";
    QTest::newRow("date in year 10000")
        << PlistValue(QDateTime(QDate(10000, 1, 1), QTime(0, 0), QTimeZone::utc()))
        << "years 1 to 9999";
}

void TestPlist::unwritableValuesLeaveTheFile()
{
    QFETCH(PlistValue, value);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString path = dir.filePath("Info.plist");
    // A good file is there first, so that the failed write has something it could damage.
    QVERIFY(Plist::writeFile(path, PlistDictionary::create({ { "kept", "yes" } })));
    QString error;
    // The bad value follows a writable one, so the failure comes after the writer has already met
    // good content.
    QVERIFY(!kept(Plist::writeFile(path, PlistArray::create({ "a", value })), error));
    QVERIFY2(error.startsWith(path + ": ") && error.contains(why), qPrintable(error));
    const auto before = Plist::readDictionaryFile(path).valueOr(nullptr);
    QVERIFY(before);
    QCOMPARE(before->string("kept"), QStringLiteral("yes"));
    // No half-written file is left next to the old one, at least none that an ordinary listing
    // shows.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { "Info.plist" });
}

void TestPlist::carriageReturnIsWrittenAsReference()
{
    // A raw CR reaches every conforming XML reader as a line feed; ESC and ETX, which XML
    // cannot hold at all, stay as the format always wrote them.
    const PlistValue shortcut = QStringLiteral("\u21e7\r\x1b\x03");
    const QByteArray xml
        = Plist::toXml(PlistDictionary::create({ { "k\r", shortcut } })).valueOr(QByteArray());
    QVERIFY2(xml.contains("<key>k&#13;</key>\n\t<string>\xe2\x87\xa7&#13;\x1b\x03</string>"),
        xml.constData());
    QVERIFY(!xml.contains('\r'));
    const auto back = Plist::readData(xml);
    QVERIFY(back);
    QCOMPARE(back->toDictionary()->value("k\r"), shortcut);
    // True because of ESC and ETX. Tab, line feed, carriage return and accented letters are all
    // allowed in XML, so the next check must be false.
    QVERIFY(Plist::holdsCharactersXmlCannotHold(*back));
    QVERIFY(!Plist::holdsCharactersXmlCannotHold(
        PlistArray::create({ QStringLiteral("tab\t line\n cr\r \u00e9") })));
}

void TestPlist::encodings_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("refusal"); // empty: reads as the UTF-8 list does

    // Non-ASCII characters stand in both the key and the string, so a wrong decoding shows in
    // either. The placeholder takes the encoding's name.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n<plist "
                                        "version=\"1.0\"><dict><key>n\u00e9</key><string>caf\u00e9 "
                                        "\u4e2d</string></dict></plist>\n");
    const auto utf16 = [](const QString &s, QStringConverter::Encoding e, bool bom) {
        QStringEncoder encoder(
            e, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        // encode() returns a lazy object that refers to the encoder and the string; making the
        // QByteArray here does the work while both still exist.
        return QByteArray(encoder.encode(s));
    };
    QTest::newRow("UTF-8") << text.arg("UTF-8").toUtf8() << QString();
    QTest::newRow("UTF-8 with a byte-order mark")
        << "\xEF\xBB\xBF" + text.arg("UTF-8").toUtf8() << QString();
    QTest::newRow("UTF-16LE with a byte-order mark")
        << utf16(text.arg("UTF-16"), QStringConverter::Utf16LE, true) << QString();
    QTest::newRow("UTF-16BE with a byte-order mark")
        << utf16(text.arg("UTF-16"), QStringConverter::Utf16BE, true) << QString();
    // With no mark, the reader has only the declaration and the pattern of the bytes to go by.
    QTest::newRow("UTF-16LE without a mark")
        << utf16(text.arg("UTF-16LE"), QStringConverter::Utf16LE, false) << QString();
    // One byte short, the data ends in half of the final line feed's two-byte unit.
    QTest::newRow("UTF-16 cut in a character")
        << utf16(text.arg("UTF-16"), QStringConverter::Utf16LE, true).chopped(1)
        << "not valid UTF-16";
    QTest::newRow("UTF-16 with a lone surrogate")
        << utf16(text.arg("UTF-16"), QStringConverter::Utf16LE, true)
               .replace(QByteArray("\xe9\0", 2), QByteArray("\0\xd8", 2))
        << "not valid UTF-16";
    // The first two bytes are also the UTF-16LE mark, so the reader must look at all four to tell
    // the two apart.
    QTest::newRow("UTF-32") << QByteArray("\xFF\xFE\0\0<\0\0\0", 8) << "UTF-32";
}

void TestPlist::encodings()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, refusal);
    QString error;
    const Result<PlistValue> value = kept(Plist::readData(file), error);
    if (!refusal.isEmpty()) {
        QVERIFY(!value);
        QVERIFY2(error.contains(refusal), qPrintable(error));
        return;
    }
    QVERIFY2(value, qPrintable(error));
    // If the key had been decoded wrongly it wouldn't be found, so this checks both it and its
    // string.
    QCOMPARE(value->toDictionary()->string(QStringLiteral("n\u00e9")),
        QStringLiteral("caf\u00e9 \u4e2d"));
}

void TestPlist::oversizedListsAreRefusedUnread()
{
    // An array of <true/> of the given size, which libplist would take some twenty times
    // its size to hold.
    const auto list = [](qsizetype size) {
        const QByteArray open = "<plist><array>", close = "</array></plist>";
        const qsizetype fill = size - open.size() - close.size();
        // "<true/>" has 7 bytes, so spaces make up the remainder to hit the size exactly: 100
        // bytes leave 70 after the tags, for ten elements; 101 leave 71, for ten and one space.
        return open + QByteArray("<true/>").repeated(fill / 7) + QByteArray(fill % 7, ' ') + close;
    };
    // One byte over the limit, the smallest size that must be refused.
    const QByteArray huge = list(Plist::kMaximumSize + 1);
    QTemporaryDir dir;
    const QString path = dir.filePath("Huge.plist");
    QVERIFY(BundleFixtures::writeFile(path, huge));
    QString error;
    QVERIFY(!kept(Plist::readFile(path), error));
    QVERIFY2(error.startsWith(path + ": ") && error.contains("too large"), qPrintable(error));
    // Data given directly is held to the same limit as a file, though its error has no path to
    // begin with.
    QVERIFY(!kept(Plist::readData(huge), error));
    QVERIFY2(error.contains("too large"), qPrintable(error));
    // At the limit it is read.
    QVERIFY2(kept(Plist::readData(list(Plist::kMaximumSize)), error), qPrintable(error));
}

// Runs with a core application and no GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestPlist)
#include "tst_plist.moc"

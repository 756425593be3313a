/*
 * Checks the conversions between menu tags and their stored strings, the test for a single path
 * component, the colour and hex conversions, and the error constructor. Qt Test runs the private
 * slots in the order declared; a slot ending in _data is not a test of its own but fills the table
 * for the slot it is named after, which then runs once per row. A column is found by name when the
 * test runs, so its name and type must agree with the matching QFETCH. The rows share no state,
 * and the last two tests need no table.
 */
#include "TWBColorAdditions.h"
#include "TWBError.h"
#include "TaviScriptPlugInKeys.h"

#include <QTest>

class TestControllers : public QObject
{
    Q_OBJECT

private slots:
    void inputTags_data();
    void inputTags();
    void outputTags_data();
    void outputTags();
    void processingTags_data();
    void processingTags();
    void tagsForStrings_data();
    void tagsForStrings();
    void singlePathComponent_data();
    void singlePathComponent();
    void colorToHex_data();
    void colorToHex();
    void hexToColor_data();
    void hexToColor();
    void everyByteSurvivesARoundTrip();
    void errorCarriesMessageAsSuggestion();
};

void TestControllers::inputTags_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("string");
    const char *names[] = { "selection", "line", "character", "word", "document", "scope" };
    // Tags start at 1 and the array at 0: tag 1 reads names[0], "selection", and tag 6 reads
    // names[5], "scope". A longer array needs a higher bound too.
    for (int tag = 1; tag <= 6; ++tag)
        QTest::addRow("%d", tag) << tag << QString(names[tag - 1]);
    // 7 is also the tag tagsForStrings() expects back for "none". The numbers outside the list
    // share that string, so 99 turned into a string and back ends as 7.
    QTest::newRow("7 is none") << 7 << "none";
    QTest::newRow("0") << 0 << "none";
    QTest::newRow("-1") << -1 << "none";
    QTest::newRow("99") << 99 << "none";
}

void TestControllers::inputTags()
{
    QFETCH(int, tag);
    QFETCH(QString, string);
    QCOMPARE(TWBStringForInputTag(tag), string);
}

void TestControllers::outputTags_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("string");
    QTest::newRow("1") << 1 << "discard";
    QTest::newRow("2") << 2 << "replaceSelectedText";
    QTest::newRow("3") << 3 << "afterSelectedText";
    // The tags have a gap here, between afterSelectedText at 3 and showAsHTML at 5, so the strings
    // cannot simply be packed into an array in order.
    QTest::newRow("4 has no item") << 4 << "discard";
    QTest::newRow("5") << 5 << "showAsHTML";
    QTest::newRow("6") << 6 << "showAsToolTip";
    QTest::newRow("7") << 7 << "newDocument";
    QTest::newRow("8") << 8 << "replaceDocument";
    QTest::newRow("0") << 0 << "discard";
    QTest::newRow("9") << 9 << "discard";
}

void TestControllers::outputTags()
{
    QFETCH(int, tag);
    QFETCH(QString, string);
    QCOMPARE(TWBStringForOutputTag(tag), string);
}

void TestControllers::processingTags_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("string");
    QTest::newRow("1") << 1 << "none";
    QTest::newRow("2") << 2 << "save";
    QTest::newRow("3") << 3 << "saveAll";
    QTest::newRow("0") << 0 << "none";
    QTest::newRow("4") << 4 << "none";
}

void TestControllers::processingTags()
{
    QFETCH(int, tag);
    QFETCH(QString, string);
    // One table serves both functions, so a value added to only one of them fails here.
    QCOMPARE(TWBStringForPreProcessTag(tag), string);
    QCOMPARE(TWBStringForPostProcessTag(tag), string);
}

void TestControllers::tagsForStrings_data()
{
    QTest::addColumn<QString>("string");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("processing");
    // Each string goes through all the converters, so a row also shows that a word of one list is
    // foreign to the others: "scope" is input 6 but falls back to 1 for output and processing. The
    // fallbacks are 7, 1 and 1, for a null string as well.
    QTest::newRow("absent") << QString() << 7 << 1 << 1;
    QTest::newRow("none") << "none" << 7 << 1 << 1;
    QTest::newRow("selection") << "selection" << 1 << 1 << 1;
    QTest::newRow("scope") << "scope" << 6 << 1 << 1;
    QTest::newRow("showAsHTML") << "showAsHTML" << 7 << 5 << 1;
    QTest::newRow("replaceDocument") << "replaceDocument" << 7 << 8 << 1;
    QTest::newRow("save") << "save" << 7 << 1 << 2;
    QTest::newRow("saveAll") << "saveAll" << 7 << 1 << 3;
    // Values the tables do not list show as the fallback item.
    QTest::newRow("unknown output") << "insertAsSnippet" << 7 << 1 << 1;
    QTest::newRow("case matters") << "Selection" << 7 << 1 << 1;
    QTest::newRow("case matters too") << "SAVE" << 7 << 1 << 1;
}

void TestControllers::tagsForStrings()
{
    QFETCH(QString, string);
    QFETCH(int, input);
    QFETCH(int, output);
    QFETCH(int, processing);
    QCOMPARE(TWBInputTagForString(string), input);
    QCOMPARE(TWBOutputTagForString(string), output);
    QCOMPARE(TWBPreProcessTagForString(string), processing);
    QCOMPARE(TWBPostProcessTagForString(string), processing);
}

void TestControllers::singlePathComponent_data()
{
    QTest::addColumn<QString>("string");
    QTest::addColumn<bool>("single");
    // A name passes if it stays an entry directly inside the folder it is joined to. An empty name
    // or "." would mean the folder itself, ".." its parent, and a slash some other place; a
    // leading dot alone does no harm.
    QTest::newRow("uuid") << "0C3AE1F1-3D0E-4E10-9C4B-8D6B1C0F2A11" << true;
    QTest::newRow("dotfile") << ".hidden" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("separator") << "a/b" << false;
    QTest::newRow("escape") << "../x" << false;
    QTest::newRow("absolute") << "/etc" << false;
}

void TestControllers::singlePathComponent()
{
    QFETCH(QString, string);
    QFETCH(bool, single);
    QCOMPARE(TWBIsSinglePathComponent(string), single);
}

void TestControllers::colorToHex_data()
{
    QTest::addColumn<TWBTint>("tint");
    QTest::addColumn<QString>("hex");
    // Together the rows pin down the scale. With truncation, 0.387 times 255 is 98.7 and would
    // give 62; 63 needs a factor of about 255.9. But 0.5 must stay at 127 and 1.0 at 255, so the
    // factor has to remain below 256.
    QTest::newRow("template grey") << TWBTint(kTWBTemplateColor) << "#636363";
    QTest::newRow("template grey as given") << TWBTint(0.387, 0.387, 0.387) << "#636363";
    QTest::newRow("white") << TWBTint(QColor::fromRgbF(1, 1, 1)) << "#ffffff";
    QTest::newRow("black") << TWBTint(QColor::fromRgbF(0, 0, 0)) << "#000000";
    // Truncation, not rounding: 0.5 is 127, not 128.
    QTest::newRow("red 1.0, green 0.5, blue 0.0") << TWBTint(1.0, 0.5, 0.0) << "#ff7f00";
    // Just under half as Qt's 16 bits hold it.
    QTest::newRow("truncates") << TWBTint(QColor::fromRgba64(65535, 32767, 0)) << "#ff7f00";
    QTest::newRow("alpha ignored") << TWBTint(QColor::fromRgbF(1, 0, 0, 0.2f)) << "#ff0000";
    QTest::newRow("no tint") << TWBTint() << QString();
}

void TestControllers::colorToHex()
{
    QFETCH(TWBTint, tint);
    QFETCH(QString, hex);
    // A tint without a colour yields no value, which becomes a null string here to match the "no
    // tint" row.
    QCOMPARE(hexadecimalValue(tint).value_or(QString()), hex);
}

void TestControllers::hexToColor_data()
{
    QTest::addColumn<QString>("string");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::newRow("#ff8000") << "#ff8000" << 255 << 128 << 0;
    QTest::newRow("no hash") << "ff8000" << 255 << 128 << 0;
    QTest::newRow("upper case") << "#FF8000" << 255 << 128 << 0;
    QTest::newRow("0x prefix") << "#0xff8000" << 255 << 128 << 0;
    QTest::newRow("leading space") << "#  ff8000" << 255 << 128 << 0;
    // The digits are read as one number, 0x000abc: red is 0x00, green 0x0a or 10, blue 0xbc or
    // 188.
    QTest::newRow("not shorthand") << "#abc" << 0 << 10 << 188;
    QTest::newRow("stops at non-digit") << "#12zz" << 0 << 0 << 0x12;
    QTest::newRow("empty") << "" << 0 << 0 << 0;
    QTest::newRow("hash only") << "#" << 0 << 0 << 0;
    QTest::newRow("no digits") << "#zz" << 0 << 0 << 0;
    // One hash is dropped; the second is not a digit, so reading stops before any value and the
    // colour is black.
    QTest::newRow("two hashes") << "##ff8000" << 0 << 0 << 0;
    // Nine digits exceed 32 bits. The value sticks at all ones instead of keeping its low digits,
    // which would have given 0x456789.
    QTest::newRow("overflow is all bits") << "#123456789" << 255 << 255 << 255;
}

void TestControllers::hexToColor()
{
    QFETCH(QString, string);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    const QColor c = colorFromHexadecimalValue(string);
    QCOMPARE(c.red(), red);
    QCOMPARE(c.green(), green);
    QCOMPARE(c.blue(), blue);
    QCOMPARE(c.alphaF(), 1.0f);
}

void TestControllers::everyByteSurvivesARoundTrip()
{
    // Each channel passes through all 256 values, blue too because 7 and 256 share no factor. For
    // v = 1 the string is #01fe07. A scale that truncated one step too low would show up here.
    for (int v = 0; v < 256; ++v) {
        const QString hex = QStringLiteral("#%1%2%3")
                                .arg(v, 2, 16, QLatin1Char('0'))
                                .arg(255 - v, 2, 16, QLatin1Char('0'))
                                .arg((v * 7) % 256, 2, 16, QLatin1Char('0'));
        QCOMPARE(hexadecimalValue(colorFromHexadecimalValue(hex)).value_or(QString()), hex);
    }
}

void TestControllers::errorCarriesMessageAsSuggestion()
{
    // The caller's message goes into the recovery suggestion, so an alert can show it below a
    // separate description.
    const Error e = TWBError("The disk is full.");
    QCOMPARE(e.domain(), QString("TWBErrorDomain"));
    QCOMPARE(e.code(), 1);
    QCOMPARE(e.localizedRecoverySuggestion(), QString("The disk is full."));
    QVERIFY(e.localizedDescription() != e.localizedRecoverySuggestion());
}

// Nothing here opens a window, so a core application is enough. The moc output is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestControllers)
#include "tst_controllers.moc"

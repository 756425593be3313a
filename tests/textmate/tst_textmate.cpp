/*
 * Checks the import of TextMate commands and bundles from the single record up to the finished
 * plug-in, and the tree copy it relies on. The tests go up in layers: record conversion, one
 * command put into the working folder, a whole bundle with its report, a document reading it, and
 * the twb tool run as a process. Command folders are named by uuid in one working folder, which
 * init() empties before a test, since a second import of the same uuid is refused. Fixtures are
 * read only; what a test makes goes into temporary folders.
 */
#include "BundleFixtures.h"
#include "FileCopy.h"
#include "Plist.h"
#include "PlugInDocumentModel.h"
#include "ResultCheck.h"
#include "TWBCommandTree.h"
#include "TWBDocumentTypes.h"
#include "TaviScriptPlugInKeys.h"
#include "TextMateBundle.h"
#include "TextMateCommand.h"
#include "TextMateImport.h"
#include "ToolRun.h"
#include "VelmoCore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Adjacent literals join at compile time, so the macro has to expand to a string literal.
const QString kFixtures = QStringLiteral(TWB_FIXTURES_DIR "/textmate");

// Pads the number to twelve decimal digits: 31 gives 00000000-0000-4000-8000-000000000031. The
// fixtures use the same form, so a listing filtered by "00000000" finds the folders made for them.
QString uuidNumber(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Asked for on each call and not stored, because initTestCase() has to point XDG_RUNTIME_DIR at
// the test's own folder before the first use.
QString workingFolder()
{
    return vl_chewableItemsFolderCreate();
}

// The folder a command's files are put in, named by its uuid; it holds "script" and "Support
// Files".
QString commandFolder(const QString &uuid)
{
    return workingFolder() + QLatin1Char('/') + uuid;
}

// A missing file reads as empty, so comparing with a non-empty expectation also proves that the
// file is there.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders first, so a test can lay out a tree by naming its files. A failing
// QVERIFY returns from this helper only: it marks the test as failed, but the caller's next lines
// still run.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

struct stat linkStatus(const QString &path)
{
    // Zeroed first, so that a path that does not exist gives a mode of 0, which is neither a link
    // nor any of the modes the tests expect.
    struct stat status = {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

mode_t modeOf(const QString &path)
{
    // Drops the type bits and keeps set-id and sticky with the access bits, so a folder and a file
    // of mode 0755 compare alike.
    return linkStatus(path).st_mode & 07777;
}

void setTimes(const QString &path, time_t seconds, long nanoseconds)
{
    // Access and modification time get the same value, and a link is stamped itself instead of its
    // target.
    const struct timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// The smallest record that converts: a name, a uuid and the text under "command". Tests add or
// remove keys to make the case they need.
PlistDictionaryRef command(const QString &uuid, const QString &text = QStringLiteral("echo\n"))
{
    PlistDictionaryRef record = PlistDictionary::create();
    record->set(TaviScriptPlugInKeyName, QStringLiteral("Command"));
    record->set(TaviScriptPlugInKeyUUID, uuid);
    record->set(QStringLiteral("command"), text);
    return record;
}

QStringList names(const PlistArrayRef &list)
{
    // One level only: a submenu gives its own name, not those of its children. treeText() is the
    // one that goes down.
    QStringList result;
    for (const PlistValue &item : *list)
        result.append(item.toDictionary()->string(TaviScriptPlugInKeyName));
    return result;
}

// "A, Menu/(B, C)": the tree's names as the menu shows them.
QString treeText(const PlistArrayRef &list)
{
    QStringList parts;
    for (const PlistValue &item : *list) {
        const PlistDictionaryRef record = item.toDictionary();
        // A submenu is known by its children key, and its part is the name followed by the same
        // text for its children, so the nesting can be compared as one string.
        QString part = record->string(TaviScriptPlugInKeyName);
        if (record->contains(TaviScriptPlugInKeyChildren))
            part += QStringLiteral("/(%1)").arg(
                treeText(record->value(TaviScriptPlugInKeyChildren).toArray()));
        parts.append(part);
    }
    return parts.join(QStringLiteral(", "));
}

// TextMate material read into a document as the workbench's doors read it.
Result<void> importInto(PlugInDocumentModel &document, const QString &path, const QString &type)
{
    // The document supplies the array and decides what becomes of it; the import only fills it.
    // The path is given twice, once for the document and once for the reader in the callback.
    return document.readCommandsFrom(path,
        [&](const PlistArrayRef &commands) { return TWBImportTextMate(path, type, commands); });
}

// The report bundle read as the workbench reads it while "Elsewhere" holds one of its
// commands.
TWBTextMateImportReport readReportBundle(
    const PlistArrayRef &commands, bool includeUnlisted = false, bool flattenNested = false)
{
    TWBTextMateImportOptions options;
    options.includeUnlisted = includeUnlisted;
    options.flattenNested = flattenNested;
    // A returned name means that a window of that name holds the uuid, and a null string means it
    // is free. Only command 106 of the fixture is held.
    options.windowHoldingUUID = [](const QString &uuid) {
        return uuid == uuidNumber(106) ? QStringLiteral("Elsewhere") : QString();
    };
    // The result is dropped on purpose: the callers examine the report, in which the fixture's
    // failures are expected.
    TWBTextMateImportReport report;
    (void)TWBReadTextMateBundle(kFixtures + "/Report.tmbundle", commands, options, &report);
    return report;
}

QStringList entriesOf(const QString &folder)
{
    // System is needed to list links with no target and pipes. Sorting by name is case-sensitive,
    // which puts "Support Files" before "script".
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// What an import copies of the sample bundle's Support folder: all but the link that
// leads out of it (to /etc/hostname).
QStringList sampleSupportCopied()
{
    // Taken from the fixture and not written out, so a file added to the sample's Support folder
    // needs no change here.
    QStringList entries = entriesOf(kFixtures + "/Sample.tmbundle/Support");
    entries.removeAll(QStringLiteral("outside-link"));
    return entries;
}

using TestSupport::ToolRun;

ToolRun runTwb(const QStringList &arguments, const QProcessEnvironment &environment = {})
{
#ifdef TWB_BINARY
    return TestSupport::runTool(QStringLiteral(TWB_BINARY), arguments, environment);
#else
    Q_UNUSED(arguments);
    Q_UNUSED(environment);
    // Without the built tool this is a run that never finished, with status -1; the tests that
    // need the tool skip themselves before they come here.
    return {};
#endif
}

} // namespace

// Lets a PlistValue travel through a test data column, as the table of unusable uuids needs.
Q_DECLARE_METATYPE(PlistValue)

class TestTextMate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void conversion_data();
    void conversion();
    void outputFromLocation_data();
    void outputFromLocation();
    void keyEquivalent_data();
    void keyEquivalent();

    void addMakesScriptAndEmptySupportFiles();
    void addCopiesSupportFolder();
    void addRefusesUnusableUUIDs_data();
    void addRefusesUnusableUUIDs();
    void addLeavesAnExistingFolderAlone();
    void addWithoutCommandTextCreatesNothing();
    void addRemovesWhatItMadeWhenTheSupportCopyFails();

    void bundleFollowsMainMenu();
    void bundleWithoutMainMenuImportsEverythingAtTopLevel();
    void bundleFailures_data();
    void bundleFailures();
    void bundleImportedTwiceFailsAndLeavesTheFirstAlone();
    void bundleSupportLinkCountsOnlyInsideTheBundle();
    void linksLeadingOutOfSupportAreLeftOutAndReported_data();
    void linksLeadingOutOfSupportAreLeftOutAndReported();
    void bundleInformation();

    void reportEntries_data();
    void reportEntries();
    void reportTotals();
    void reportOptions_data();
    void reportOptions();
    void otherCommandsAvoidsTheReceivingPlugInsNames();
    void reportOnSingleCommand();
    void commandWarnings_data();
    void commandWarnings();

    void singleCommandWithoutUUIDGetsAFreshOne();
    void singleCommandKeepsItsUUID();
    void singleCommandWithControlCharacters();
    void singleCommandFailures_data();
    void singleCommandFailures();

    void documentReadsTheTextMateTypes_data();
    void documentReadsTheTextMateTypes();
    void documentReadFailureNamesTheFile();

    void twbImportWritesThePlugIn();
    void twbImportMakesWhatTheWorkbenchSaves();
    void twbImportFlagsOverrideTheBundle();
    void twbImportMissingField_data();
    void twbImportMissingField();
    void twbImportReplacesOnlyWithForce();

    void copyKeepsModesTimesAndLinks();
    void copyRefusesSpecialFiles();
    void copyRefusesAnExistingDestination();
    void copyFailureRemovesThePartialCopy();
    void copyMovesLargeFilesAcrossFileSystems();

private:
    // Stands in for the session's runtime folder for the whole run, so the working folder lies in
    // it.
    QTemporaryDir m_runtime;
    // Shared by all tests and not emptied by init(), so each test has to use file names of its own
    // in it or remove what it made.
    QTemporaryDir m_scratch;
};

void TestTextMate::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    QVERIFY(m_scratch.isValid());
    // Has to come before the first call to workingFolder(). The check that follows proves the
    // variable was heeded, since init() goes on to empty that folder.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    QVERIFY(workingFolder().startsWith(m_runtime.path()));
}

void TestTextMate::init()
{
    // Runs before every test function and every data row. Most tests use the same few uuids, and a
    // folder left by an earlier row would make the next import fail.
    vl_emptyChewableItemsFolder();
}

// One TextMate key in, one record key checked. A null expectation means the key is absent.
void TestTextMate::conversion_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("resultKey");
    QTest::addColumn<QString>("expected");

    // The key goes in under one name and comes out as "preprocess" with another value:
    // saveModifiedFiles becomes saveAll, saveActiveFile becomes save.
    const QString before = QStringLiteral("beforeRunningCommand");
    QTest::newRow("save all") << before << "saveModifiedFiles"
                              << "preprocess"
                              << "saveAll";
    QTest::newRow("save active") << before << "saveActiveFile"
                                 << "preprocess"
                                 << "save";
    // The value that asks for nothing gives no key at all, not a key with an empty value.
    QTest::newRow("nop: no preprocess") << before << "nop"
                                        << "preprocess" << QString();
    // The same input as the row before last, now looking at the old key: it must not stay beside
    // the new one.
    QTest::newRow("before removed") << before << "saveActiveFile" << before << QString();
    QTest::newRow("fallback scope") << "fallbackInput"
                                    << "scope"
                                    << "fallbackInput"
                                    << "document";
    // Only the value "scope" is rewritten under this key; the next row shows that the same value
    // under "input" is not.
    QTest::newRow("fallback line stays") << "fallbackInput"
                                         << "line"
                                         << "fallbackInput"
                                         << "line";
    QTest::newRow("input scope stays") << "input"
                                       << "scope"
                                       << "input"
                                       << "scope";
    QTest::newRow("tool tip") << "output"
                              << "showAsToolTip"
                              << "output"
                              << "newDocument";
    // Both spellings of the tool tip value lead to the same result.
    QTest::newRow("tool tip, real spelling") << "output"
                                             << "showAsTooltip"
                                             << "output"
                                             << "newDocument";
    QTest::newRow("snippet") << "output"
                             << "insertAsSnippet"
                             << "output"
                             << "afterSelectedText";
    QTest::newRow("new document") << "output"
                                  << "openAsNewDocument"
                                  << "output"
                                  << "newDocument";
    QTest::newRow("replace document") << "output"
                                      << "replaceDocument"
                                      << "output"
                                      << "replaceSelectedText";
    QTest::newRow("html stays") << "output"
                                << "showAsHTML"
                                << "output"
                                << "showAsHTML";
    QTest::newRow("discard stays") << "output"
                                   << "discard"
                                   << "output"
                                   << "discard";
    // A value the conversion does not know passes through unchanged, and so does an unknown key in
    // the last row.
    QTest::newRow("unknown stays") << "output"
                                   << "showAsBalloon"
                                   << "output"
                                   << "showAsBalloon";
    QTest::newRow("tab trigger removed") << "tabTrigger"
                                         << "fi"
                                         << "tabTrigger" << QString();
    QTest::newRow("scope removed") << "scope"
                                   << "source.ruby"
                                   << "scope" << QString();
    QTest::newRow("unknown key kept") << "semanticClass"
                                      << "a.b"
                                      << "semanticClass"
                                      << "a.b";
}

void TestTextMate::conversion()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, resultKey);
    QFETCH(QString, expected);

    PlistDictionaryRef textMate = command(uuidNumber(1), QStringLiteral("echo"));
    // Set after the defaults, so a row may also replace one of them.
    textMate->set(key, value);
    const PlistDictionaryRef record = TWBCommandRecordFromTextMateCommand(textMate);
    QVERIFY(record);
    // Null and empty differ here: a null QString in the table asks for the key's absence.
    if (expected.isNull())
        QVERIFY(!record->contains(resultKey));
    else
        QCOMPARE(record->value(resultKey), PlistValue(expected));
    // The command's text does not stay in the record. It goes into a file, and the record names
    // that file under the script key instead.
    QVERIFY(!record->contains(QStringLiteral("command")));
    QCOMPARE(record->string(TaviScriptPlugInKeyScript), QStringLiteral("script"));
    QCOMPARE(record->string(TaviScriptPlugInKeyUUID), uuidNumber(1));
    QCOMPARE(record->string(TaviScriptPlugInKeyName), QStringLiteral("Command"));
    // The TextMate record itself is left as it was.
    QCOMPARE(textMate->value(key), PlistValue(value));
}

// Two steps are checked in a row: "derived" is the TextMate output value that a location and
// format stand for, "expected" is what the record holds once that value is converted too. A tool
// tip gives showAsTooltip first and newDocument in the end.
void TestTextMate::outputFromLocation_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("output"); // given "output"; null for none
    QTest::addColumn<QString>("derived");
    QTest::addColumn<QString>("expected"); // null: the record has no "output"

    QTest::newRow("new window html") << "newWindow"
                                     << "html" << QString() << "showAsHTML"
                                     << "showAsHTML";
    // The format decides for a new window: html keeps the HTML output, while text becomes a new
    // document.
    QTest::newRow("new window text") << "newWindow"
                                     << "text" << QString() << "openAsNewDocument"
                                     << "newDocument";
    QTest::newRow("tool tip") << "toolTip"
                              << "text" << QString() << "showAsTooltip"
                              << "newDocument";
    QTest::newRow("replace input") << "replaceInput"
                                   << "text" << QString() << "replaceSelectedText"
                                   << "replaceSelectedText";
    QTest::newRow("replace selection") << "replaceSelection"
                                       << "text" << QString() << "replaceSelectedText"
                                       << "replaceSelectedText";
    QTest::newRow("replace document") << "replaceDocument"
                                      << "text" << QString() << "replaceDocument"
                                      << "replaceSelectedText";
    QTest::newRow("after input") << "afterInput"
                                 << "text" << QString() << "afterSelectedText"
                                 << "afterSelectedText";
    // At the caret the format changes the derived value, insertAsSnippet or afterSelectedText, but
    // both end as text after the selection.
    QTest::newRow("caret snippet") << "atCaret"
                                   << "snippet" << QString() << "insertAsSnippet"
                                   << "afterSelectedText";
    QTest::newRow("caret text") << "atCaret"
                                << "text" << QString() << "afterSelectedText"
                                << "afterSelectedText";
    QTest::newRow("discard") << "discard"
                             << "text" << QString() << "discard"
                             << "discard";
    // A location that is not known derives nothing, and the record gets no output key instead of a
    // guessed one.
    QTest::newRow("unknown location") << "sideways"
                                      << "text" << QString() << QString() << QString();
    // An output given in the command takes precedence over the location. The location is still
    // derived as discard when asked for on its own, but the record keeps showAsHTML.
    QTest::newRow("output wins") << "discard"
                                 << "text"
                                 << "showAsHTML"
                                 << "discard"
                                 << "showAsHTML";
}

void TestTextMate::outputFromLocation()
{
    QFETCH(QString, location);
    QFETCH(QString, format);
    QFETCH(QString, output);
    QFETCH(QString, derived);
    QFETCH(QString, expected);

    QCOMPARE(
        TWBTextMateOutputForLocation(location, format), derived.isNull() ? QString() : derived);
    PlistDictionaryRef textMate = command(uuidNumber(1));
    textMate->set(QStringLiteral("outputLocation"), location);
    textMate->set(QStringLiteral("outputFormat"), format);
    // Null leaves the key out altogether, so that the location is the only source of the output.
    if (!output.isNull())
        textMate->set(TaviScriptPlugInKeyOutput, output);
    const PlistDictionaryRef record = TWBCommandRecordFromTextMateCommand(textMate);
    QVERIFY(record);
    if (expected.isNull())
        QVERIFY(!record->contains(TaviScriptPlugInKeyOutput));
    else
        QCOMPARE(record->string(TaviScriptPlugInKeyOutput), expected);
    // The location and format stay in the record as they came, even after an output was worked out
    // from them.
    QCOMPARE(record->string(QStringLiteral("outputLocation")), location);
    QCOMPARE(record->string(QStringLiteral("outputFormat")), format);
}

// The last character is the key, and what stands before it are marks, put in the order $ ~ ^ @
// with repeats dropped. A capital letter turns into its lower case plus the shift mark $, unless $
// was there already. So ^~C becomes $~^c: the two marks change places, the C adds $ and is
// lowered.
void TestTextMate::keyEquivalent_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected");

    QTest::newRow("shifted letter") << "@R"
                                    << "$@r";
    QTest::newRow("lower letter") << "@r"
                                  << "@r";
    QTest::newRow("digit") << "@1"
                           << "@1";
    // An exclamation mark has no lower case, so it gains no shift mark although it is typed with
    // shift on many keyboards.
    QTest::newRow("punctuation") << "@!"
                                 << "@!";
    QTest::newRow("empty") << ""
                           << "";
    // With $ given the capital stays a capital; only a missing shift mark makes the key change.
    QTest::newRow("has shift already") << "$@R"
                                       << "$@R";
    QTest::newRow("shift out of order") << "@$r"
                                        << "$@r";
    QTest::newRow("control option command") << "^~@p"
                                            << "~^@p";
    QTest::newRow("control option") << "^~c"
                                    << "~^c";
    QTest::newRow("shifted, out of order") << "^~C"
                                           << "$~^c";
    QTest::newRow("all four reversed") << "@^~$k"
                                       << "$~^@k";
    QTest::newRow("repeated mark") << "@@k"
                                   << "@k";
    // The second @ is the key and not a repeated mark, so nothing is dropped; compare the row
    // above, where k is the key.
    QTest::newRow("mark as key") << "@@"
                                 << "@@";
    // The last @ is the key; the marks @ and ^ before it are put in order, which gives ^@ and then
    // the key.
    QTest::newRow("mark as key, reordered") << "@^@"
                                            << "^@@";
    QTest::newRow("accented capital") << QString::fromUtf8("~É") << QString::fromUtf8("$~é");
    // A titlecase letter is neither plain upper nor lower case, yet it counts as shifted because
    // lowering changes it.
    QTest::newRow("titlecase") << QString::fromUtf8("@ǅ") << QString::fromUtf8("$@ǆ");
    QTest::newRow("escape key") << QStringLiteral("@^\x1b") << QStringLiteral("^@\x1b");
    QTest::newRow("lone key") << "x"
                              << "x";
}

void TestTextMate::keyEquivalent()
{
    QFETCH(QString, given);
    QFETCH(QString, expected);
    QCOMPARE(TWBEncodedKeyEquivalentFromTextMate(given), expected);

    // The same value once more through a whole record, to show that the conversion of a command
    // applies it.
    PlistDictionaryRef textMate = command(uuidNumber(1));
    textMate->set(TaviScriptPlugInKeyKeyEquivalent, given);
    QCOMPARE(
        TWBCommandRecordFromTextMateCommand(textMate)->string(TaviScriptPlugInKeyKeyEquivalent),
        expected);
}

void TestTextMate::addMakesScriptAndEmptySupportFiles()
{
    // Curly quotes, umlauts and a check mark take several bytes each in UTF-8, so a script written
    // in another encoding would not match.
    const QString text = QString::fromUtf8("#!/bin/sh\necho “grüß” ✓\n");
    const PlistArrayRef siblings = PlistArray::create();
    const Result<void> added = addTMCommand(command(uuidNumber(1), text), QString(), siblings);
    QVERIFY2(added, qPrintable(added.error().localizedRecoverySuggestion()));
    QCOMPARE(siblings->size(), 1);
    QCOMPARE(siblings->at(0).toDictionary()->string(TaviScriptPlugInKeyScript),
        QStringLiteral("script"));

    const QString folder = commandFolder(uuidNumber(1));
    QCOMPARE(contents(folder + "/script"), text.toUtf8());
    // The modes are compared exactly; the script has to be executable to be run at all.
    QCOMPARE(modeOf(folder), mode_t(0755));
    QCOMPARE(modeOf(folder + "/script"), mode_t(0755));
    QCOMPARE(modeOf(folder + "/Support Files"), mode_t(0755));
    QVERIFY(entriesOf(folder + "/Support Files").isEmpty());
    // Just these two entries, so no temporary file may stay behind in the folder.
    QCOMPARE(entriesOf(folder), QStringList({ "Support Files", "script" }));
}

// Here the support folder is copied whole, with the link that leads out of it too. Leaving such
// links out is done by the reading of a bundle, not by this function.
void TestTextMate::addCopiesSupportFolder()
{
    const QString support = kFixtures + "/Sample.tmbundle/Support";
    const PlistArrayRef siblings = PlistArray::create();
    QVERIFY(addTMCommand(command(uuidNumber(1)), support, siblings));

    const QString copy = commandFolder(uuidNumber(1)) + "/Support Files";
    QCOMPARE(entriesOf(copy), entriesOf(support));
    QCOMPARE(contents(copy + "/lib/helper.rb"), contents(support + "/lib/helper.rb"));
    QCOMPARE(modeOf(copy + "/bin/tool"), mode_t(0755));
    // Links stay links with their own text, whether they point inside or outside.
    QVERIFY(S_ISLNK(linkStatus(copy + "/helper-link.rb").st_mode));
    // symLinkTarget() resolves the link's relative text against the place where the link lies, so
    // the copied link has to end up at the copied helper and not at the fixture's.
    QCOMPARE(QFile::symLinkTarget(copy + "/helper-link.rb"), copy + "/lib/helper.rb");
    QVERIFY(S_ISLNK(linkStatus(copy + "/outside-link").st_mode));
    QCOMPARE(QFileInfo(copy + "/outside-link").symLinkTarget(), QStringLiteral("/etc/hostname"));
}

// The uuid becomes a folder name, so whatever is not a single usable path component has to be
// refused: dots, separators, an empty string, no value, and a value of another type.
void TestTextMate::addRefusesUnusableUUIDs_data()
{
    QTest::addColumn<PlistValue>("uuid");
    QTest::newRow("parent") << PlistValue("..");
    QTest::newRow("current") << PlistValue(".");
    QTest::newRow("climbs out") << PlistValue("../escaped");
    QTest::newRow("separator") << PlistValue("a/b");
    QTest::newRow("empty") << PlistValue("");
    QTest::newRow("absent") << PlistValue();
    QTest::newRow("not a string") << PlistValue(42);
}

void TestTextMate::addRefusesUnusableUUIDs()
{
    QFETCH(PlistValue, uuid);
    // The parent of the working folder is watched, because that is where "../escaped" would end
    // up.
    const QString root = QFileInfo(workingFolder()).absolutePath();
    const QStringList before = entriesOf(root);

    PlistDictionaryRef textMate = command(QString());
    // An absent value cannot be stored to mean absence, so the key is removed instead.
    if (uuid.isAbsent())
        textMate->remove(TaviScriptPlugInKeyUUID);
    else
        textMate->set(TaviScriptPlugInKeyUUID, uuid);
    const PlistArrayRef siblings = PlistArray::create();
    const Result<void> added
        = addTMCommand(textMate, kFixtures + "/Sample.tmbundle/Support", siblings);
    QVERIFY(!added);
    // A refusal must explain itself: the tests of failures throughout ask for a recovery text and
    // not only for a false result.
    QVERIFY(!added.error().localizedRecoverySuggestion().isEmpty());
    QVERIFY(siblings->isEmpty());
    QCOMPARE(entriesOf(root), before);
    // An empty uuid or "." would name the working folder itself, and the command's files would
    // then lie directly in it; this line and the next look for them there.
    QVERIFY(entriesOf(workingFolder()).filter(QStringLiteral("Support")).isEmpty());
    QVERIFY(!QFileInfo::exists(workingFolder() + "/script"));
}

void TestTextMate::addLeavesAnExistingFolderAlone()
{
    const QString folder = commandFolder(uuidNumber(1));
    // Stands for a command that is already open under this uuid.
    writeFile(folder + "/script", "mine");
    const PlistArrayRef siblings = PlistArray::create();
    QVERIFY(!addTMCommand(command(uuidNumber(1)), QString(), siblings));
    QVERIFY(siblings->isEmpty());
    QCOMPARE(contents(folder + "/script"), QByteArray("mine"));
    // Neither the file's text nor the list of entries may change, so no "Support Files" was added
    // before the refusal.
    QCOMPARE(entriesOf(folder), QStringList({ "script" }));
}

void TestTextMate::addWithoutCommandTextCreatesNothing()
{
    PlistDictionaryRef textMate = command(uuidNumber(1));
    textMate->remove(QStringLiteral("command"));
    const PlistArrayRef siblings = PlistArray::create();
    QVERIFY(!addTMCommand(textMate, QString(), siblings));
    // A value of the wrong type counts as no text: an array under "command" is refused like a
    // missing key.
    textMate->set(QStringLiteral("command"), PlistArray::create());
    QVERIFY(!addTMCommand(textMate, QString(), siblings));
    QVERIFY(siblings->isEmpty());
    // The text has to be checked before the folder is made, or removed with it; either way nothing
    // may remain under the uuid.
    QVERIFY(!QFileInfo::exists(commandFolder(uuidNumber(1))));
}

void TestTextMate::addRemovesWhatItMadeWhenTheSupportCopyFails()
{
    // A support tree too deep to copy makes the copy fail part-way.
    QString deep = m_scratch.filePath("deep-support");
    // Keeps the top of the tree while the other variable grows downwards.
    const QString support = deep;
    // Each round adds two characters and one level, so 140 levels stay well within a path's length
    // and it is the depth that stops the copy.
    for (int level = 0; level < 140; ++level)
        deep += QStringLiteral("/d");
    QVERIFY(QDir().mkpath(deep));

    const PlistArrayRef siblings = PlistArray::create();
    const Result<void> added = addTMCommand(command(uuidNumber(1)), support, siblings);
    QVERIFY(!added);
    QVERIFY(!added.error().localizedRecoverySuggestion().isEmpty());
    QVERIFY(siblings->isEmpty());
    // The folder is gone as a whole, with whatever had been put into it before the copy failed.
    QVERIFY(!QFileInfo::exists(commandFolder(uuidNumber(1))));
    QDir(support).removeRecursively();
}

void TestTextMate::bundleFollowsMainMenu()
{
    const PlistArrayRef commands = PlistArray::create();
    QList<QPair<int, int>> progress;
    TWBTextMateImportOptions options;
    // Called with the number of commands tried so far and the total, which the checks below
    // compare with what the menu lists.
    options.progress = [&](int tried, int total) { progress.append({ tried, total }); };
    const Result<void> read
        = TWBReadTextMateBundle(kFixtures + "/Sample.tmbundle", commands, options);
    QVERIFY2(read, qPrintable(read.error().localizedRecoverySuggestion()));

    // Separators, missing commands, the empty submenu, the nested submenu, the repeated
    // first command and the commands that do not convert are all left out.
    QCOMPARE(names(commands), QStringList({ "First", "Tools", "Second" }));
    const PlistDictionaryRef tools = commands->at(1).toDictionary();
    // A submenu's record holds its children and its name and nothing else; no uuid, so it has no
    // folder.
    QCOMPARE(tools->keys(), QStringList({ "children", "name" }));
    QCOMPARE(names(tools->value("children").toArray()), QStringList({ "Third", "Fourth" }));

    const PlistDictionaryRef first = commands->at(0).toDictionary();
    // The first command carries a case of most conversions at once, so a step left out by the
    // bundle's reader would show here although the record tests pass.
    QCOMPARE(first->string("uuid"), uuidNumber(1));
    QCOMPARE(first->string("output"), QStringLiteral("replaceSelectedText"));
    QCOMPARE(first->string("preprocess"), QStringLiteral("saveAll"));
    QCOMPARE(first->string("fallbackInput"), QStringLiteral("document"));
    QCOMPARE(first->string("keyEquivalent"), QStringLiteral("~^@p"));
    QCOMPARE(first->string("bundleUUID"), uuidNumber(900));
    QVERIFY(!first->contains("scope") && !first->contains("tabTrigger"));
    const PlistDictionaryRef second = commands->at(2).toDictionary();
    QCOMPARE(second->string("output"), QStringLiteral("showAsHTML"));
    QCOMPARE(second->string("keyEquivalent"), QStringLiteral("$@r"));
    QCOMPARE(second->string("input"), QStringLiteral("scope"));

    // Six distinct commands of the bundle are in the menu; each was tried once (the
    // repeated entry of the first is the same command, not another try).
    QCOMPARE(progress.size(), 6);
    // The last report reaches the total even though not all six convert: a failed command counts
    // as tried.
    QCOMPARE(progress.last(), qMakePair(6, 6));

    // Every imported command has a full copy of the support folder of its own, less the
    // link that leads out of it.
    for (int n : { 1, 2, 3, 4 }) {
        // A copy for each command means that one can be edited or removed without touching the
        // others.
        const QString folder = commandFolder(uuidNumber(n));
        QCOMPARE(entriesOf(folder + "/Support Files"), sampleSupportCopied());
        QCOMPARE(modeOf(folder + "/script"), mode_t(0755));
    }
    QCOMPARE(contents(commandFolder(uuidNumber(1)) + "/script"),
        QString::fromUtf8("#!/bin/sh\necho first — ü\n").toUtf8());
    // Only the four imported commands have folders; those left out or not converted have left
    // none.
    QCOMPARE(entriesOf(workingFolder()).filter(QStringLiteral("00000000")).size(), 4);
    // Nothing named for command 5 may appear beside the working folder, one level up.
    QVERIFY(!QFileInfo::exists(QFileInfo(workingFolder()).absolutePath() + "/" + uuidNumber(5)));
}

void TestTextMate::bundleWithoutMainMenuImportsEverythingAtTopLevel()
{
    const PlistArrayRef commands = PlistArray::create();
    QVERIFY(TWBReadTextMateBundle(kFixtures + "/NoMenu.tmbundle", commands));
    // With no menu to follow there are no submenus either, and both commands are taken at the top
    // level.
    QCOMPARE(names(commands), QStringList({ "Alpha", "Beta" }));
    QVERIFY(QFileInfo(commandFolder(uuidNumber(11)) + "/Support Files").isDir());
}

void TestTextMate::bundleFailures_data()
{
    QTest::addColumn<QString>("path");
    // Four ways to fail: no such path, a file in place of a folder, a bundle in which no command
    // converts, and a folder that has no commands folder in it.
    QTest::newRow("missing") << kFixtures + "/Absent.tmbundle";
    QTest::newRow("a file") << kFixtures + "/Modern.tmCommand";
    QTest::newRow("nothing converts") << kFixtures + "/Nothing.tmbundle";
    QTest::newRow("no commands folder") << kFixtures + "/Sample.tmbundle/Support";
}

void TestTextMate::bundleFailures()
{
    QFETCH(QString, path);
    const PlistArrayRef commands = PlistArray::create();
    const Result<void> read = TWBReadTextMateBundle(path, commands);
    QVERIFY(!read);
    QVERIFY(!read.error().localizedRecoverySuggestion().isEmpty());
    // A failed read leaves the caller's array empty and the working folder without command
    // folders, so nothing has to be cleaned up by the caller.
    QVERIFY(commands->isEmpty());
    QVERIFY(entriesOf(workingFolder()).filter(QStringLiteral("00000000")).isEmpty());
}

void TestTextMate::bundleImportedTwiceFailsAndLeavesTheFirstAlone()
{
    const PlistArrayRef first = PlistArray::create();
    QVERIFY(TWBReadTextMateBundle(kFixtures + "/Sample.tmbundle", first));
    const QString script = commandFolder(uuidNumber(1)) + "/script";
    // Kept from the first import, to show afterwards that the second one did not rewrite it.
    const QByteArray before = contents(script);

    const PlistArrayRef second = PlistArray::create();
    // The folders of the first import are still there, so no command of the second can be put in
    // place and the bundle as a whole fails.
    QVERIFY(!TWBReadTextMateBundle(kFixtures + "/Sample.tmbundle", second));
    QVERIFY(second->isEmpty());
    QCOMPARE(contents(script), before);
    QCOMPARE(entriesOf(commandFolder(uuidNumber(1)) + "/Support Files"), sampleSupportCopied());
}

void TestTextMate::bundleSupportLinkCountsOnlyInsideTheBundle()
{
    // A bundle of its own is built here, as the Support folder has to be a link whose target
    // changes between the two halves.
    QTemporaryDir place;
    const QString outside = place.filePath("outside");
    writeFile(outside + "/secret", "secret");
    const QString bundle = place.filePath("Linked.tmbundle");
    writeFile(bundle + "/inside/shared.sh", "shared");
    QVERIFY(QDir().mkpath(bundle + "/Commands"));
    // The copied command has the uuid of number 11, which is how its folder is found below.
    QVERIFY(QFile::copy(
        kFixtures + "/NoMenu.tmbundle/Commands/a.tmCommand", bundle + "/Commands/a.tmCommand"));

    // An absolute link to a folder beside the bundle. The import goes on without support files,
    // and the file "secret" must not reach the command's folder.
    QVERIFY(QFile::link(outside, bundle + "/Support"));
    PlistArrayRef commands = PlistArray::create();
    QVERIFY(TWBReadTextMateBundle(bundle, commands));
    const QString supportFiles = commandFolder(uuidNumber(11)) + "/Support Files";
    // isDir() follows links, so it alone would accept a link to a folder; the second test rules
    // that out.
    QVERIFY(QFileInfo(supportFiles).isDir() && !QFileInfo(supportFiles).isSymLink());
    QVERIFY(entriesOf(supportFiles).isEmpty());

    // The same command is imported again, and its folder from the first half would make that fail.
    vl_emptyChewableItemsFolder();
    QVERIFY(QFile::remove(bundle + "/Support"));
    // A relative link, resolved from the bundle's own folder, and so inside it. Its contents are
    // copied and the link itself is not.
    QVERIFY(QFile::link("inside", bundle + "/Support"));
    commands = PlistArray::create();
    QVERIFY(TWBReadTextMateBundle(bundle, commands));
    QVERIFY(!QFileInfo(supportFiles).isSymLink());
    QCOMPARE(contents(supportFiles + "/shared.sh"), QByteArray("shared"));
}

void TestTextMate::linksLeadingOutOfSupportAreLeftOutAndReported_data()
{
    // Each link "name -> target" is made inside the bundle; "Support" names the folder
    // itself, made a link instead of a folder.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("leftOut"); // the links the report names, in its order
    QTest::addColumn<QStringList>("copied"); // what each command's Support Files holds
    // The second link climbs only from Support to the bundle's info.plist, yet that is out
    // already, because Support alone is copied. The third points to a place inside Support but
    // goes through the second and so leaves too. The report names them by path in sorted order.
    QTest::newRow("absolute, climbing out, through a link")
        << QStringList { "Support/abs -> /etc/hostname", "Support/up -> ../info.plist",
               "Support/lib/via -> ../up", "Support/inside -> lib/a.sh" }
        << QStringList { "Support/abs", "Support/lib/via", "Support/up" }
        << QStringList { "inside", "lib" };
    // The link is the Support folder itself, so there is nothing to copy: one warning and an empty
    // folder.
    QTest::newRow("Support a link out of the bundle")
        << QStringList { "Support -> ../outside" } << QStringList { "Support" } << QStringList();
    // Support may be a link as long as it stays in the bundle; then the target's contents are
    // copied, with the link among them kept as a link.
    QTest::newRow("Support a link inside the bundle") << QStringList { "Support -> shared",
        "shared/x -> a.sh" } << QStringList() << QStringList { "a.sh", "x" };
}

// A link the plug-in could not carry is left out of the copies and named in the report, in
// both doors; links inside stay; the plug-in made of it opens.
void TestTextMate::linksLeadingOutOfSupportAreLeftOutAndReported()
{
    QFETCH(QStringList, links);
    QFETCH(QStringList, leftOut);
    QFETCH(QStringList, copied);
    QTemporaryDir place;
    writeFile(place.filePath("outside/secret"), "secret");
    const QString bundle = place.filePath("Links.tmbundle");
    // The name is the only key, which leaves author and description to be given as flags to the
    // tool further down.
    writeFile(bundle + "/info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>name</key><string>Links</string></dict></plist>\n");
    writeFile(bundle + "/Commands/a.tmCommand",
        contents(kFixtures + "/NoMenu.tmbundle/Commands/a.tmCommand"));
    // The first link of a row decides the layout: real files go into "shared" when Support is to
    // be a link, since a folder of that name would be in its way.
    const bool supportIsLink = links.constFirst().startsWith("Support ->");
    if (supportIsLink)
        writeFile(bundle + "/shared/a.sh", "shared");
    else
        writeFile(bundle + "/Support/lib/a.sh", "lib");
    for (const QString &link : links) {
        const QStringList parts = link.split(" -> ");
        // A link may be asked for in a folder that does not exist yet, so its parent is made
        // first.
        QVERIFY(QDir().mkpath(QFileInfo(bundle + '/' + parts.at(0)).absolutePath()));
        QVERIFY(QFile::link(parts.at(1), bundle + '/' + parts.at(0)));
    }

    // The workbench's door: into the working folder.
    TWBTextMateImportReport report;
    const PlistArrayRef commands = PlistArray::create();
    const Result<void> read = TWBImportTextMate(bundle, TWBTMBundleType, commands, {}, &report);
    QVERIFY2(read, qPrintable(read.error().localizedRecoverySuggestion()));
    QStringList named;
    for (const TWBTextMateWarning &warning : report.warnings) {
        if (warning.code() == u"link-left-out") {
            named.append(warning.detail);
            // The warning belongs to the bundle and not to one command, so both fields that would
            // name a command are empty.
            QVERIFY(warning.command.isEmpty() && warning.uuid.isEmpty()); // the bundle's own
            QVERIFY(report.details().contains("Warning: " + warning.message()));
            QVERIFY(warning.message().contains(QString::fromUtf8("“%1”").arg(warning.detail)));
        }
    }
    QCOMPARE(named, leftOut);
    // Each imported command has its own copy of the support files, so each one is examined.
    for (const QString &uuid : TWBCommandUUIDs(commands)) {
        const QString supportFiles = commandFolder(uuid) + "/Support Files";
        QCOMPARE(entriesOf(supportFiles), copied);
        if (copied.contains("inside"))
            QVERIFY(QFileInfo(supportFiles + "/inside").isSymLink());
        // Asks the tree itself as well, independent of the report: no link in the command's folder
        // may lead out of it.
        QVERIFY(FileCopy::linksLeavingTree(commandFolder(uuid)).isEmpty());
    }
    // Takes away the folders of the first door before the same bundle goes through the second.
    TWBDeleteCommandFiles(commands);

#ifdef TWB_BINARY
    // twb import's door: the same report, and a plug-in that opens.
    const QString out = place.filePath("Links.taviplugin");
    const ToolRun run = runTwb({ "import", bundle, "-o", out, "--author", "A", "--description", "D",
        "--bundle-id", "com.example.links", "--version", "1" });
    // Links left out are warnings and not failures, so the tool ends with 0, unlike the runs in
    // which a command does not convert.
    QVERIFY2(run.status == 0, qPrintable(run.err + run.out));
    for (const QString &link : leftOut)
        QVERIFY2(run.out.contains(QString::fromUtf8("Warning: the symbolic link “%1”").arg(link)),
            qPrintable(run.out));
    // Opening the written bundle is the real proof: an import that wrote something the workbench
    // refuses would be of no use.
    PlugInDocumentModel document;
    const Result<void> opened = document.readFromPath(out, TWBTaviPlugInType);
    QVERIFY2(opened, qPrintable(opened.error().localizedRecoverySuggestion()));
    QCOMPARE(names(document.commands()), QStringList({ "Alpha" }));
#endif
}

void TestTextMate::bundleInformation()
{
    const auto sample = TWBReadTextMateBundleInformation(kFixtures + "/Sample.tmbundle");
    QVERIFY(sample);
    QCOMPARE(sample->name, QStringLiteral("Sample"));
    QCOMPARE(sample->contactName, QStringLiteral("Jo Example"));
    QCOMPARE(sample->description, QStringLiteral("Commands for the import tests."));

    const auto noMenu = TWBReadTextMateBundleInformation(kFixtures + "/NoMenu.tmbundle");
    QVERIFY(noMenu);
    QCOMPARE(noMenu->name, QStringLiteral("No Menu"));
    // A field the bundle does not give is empty, and the information as a whole still counts as
    // read.
    QVERIFY(noMenu->contactName.isEmpty());

    // A file and a folder without bundle information both fail, instead of giving an empty record.
    QVERIFY(!TWBReadTextMateBundleInformation(kFixtures + "/Modern.tmCommand"));
    QVERIFY(!TWBReadTextMateBundleInformation(kFixtures + "/Sample.tmbundle/Commands"));
}

// Every reason a command is left out, every kind the format cannot carry and every
// warning, each from the fixture that holds it.
void TestTextMate::reportEntries_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("detail");

    // The detail names the submenus on the way down, from the outermost, joined by a small arrow.
    QTest::newRow("nested submenu") << "leftOut"
                                    << "Inner"
                                    << "nested-submenu" << QString::fromUtf8("Outer ▸ Middle");
    QTest::newRow("nested two deep")
        << "leftOut"
        << "Deepest"
        << "nested-submenu" << QString::fromUtf8("Outer ▸ Middle ▸ Bottom");
    QTest::newRow("not in the menu") << "leftOut"
                                     << "Unlisted"
                                     << "not-in-menu" << QString();
    // This row and the two after it are failures and not effects of the menu's rules; the test
    // tells the two groups apart by their codes.
    QTest::newRow("no command text") << "leftOut"
                                     << "Mac Only"
                                     << "no-command-text" << QString();
    QTest::newRow("open in another window") << "leftOut"
                                            << "Held"
                                            << "open-in-another-window"
                                            << "Elsewhere";
    QTest::newRow("uuid cannot name a folder") << "leftOut"
                                               << "Hostile"
                                               << "unusable-uuid" << QString();

    // These rows use the columns in another way: the subject is the kind's key in the report, and
    // the detail is the number of items, written as text.
    QTest::newRow("snippets") << "notCarried"
                              << "snippets" << QString() << "2";
    QTest::newRow("macros") << "notCarried"
                            << "macros" << QString() << "1";
    QTest::newRow("grammars") << "notCarried"
                              << "grammars" << QString() << "1";
    QTest::newRow("preferences") << "notCarried"
                                 << "preferences" << QString() << "1";
    QTest::newRow("drag commands") << "notCarried"
                                   << "dragCommands" << QString() << "1";
    QTest::newRow("templates") << "notCarried"
                               << "templates" << QString() << "1";

    // One command can give several warnings: Global appears here and in the next row, Risky in
    // four rows altogether.
    QTest::newRow("global support path") << "warnings"
                                         << "Global"
                                         << "global-support-path" << QString();
    QTest::newRow("no #! line") << "warnings"
                                << "Global"
                                << "no-interpreter-line" << QString();
    // For a script that starts through env, the detail names the program looked for; the next row
    // names a path because the script does.
    QTest::newRow("interpreter through env") << "warnings"
                                             << "Risky"
                                             << "missing-interpreter"
                                             << "twb-no-such-interpreter";
    QTest::newRow("interpreter by path") << "warnings"
                                         << "Snippety"
                                         << "missing-interpreter"
                                         << "/no/such/interpreter";
    QTest::newRow("tab trigger") << "warnings"
                                 << "Risky"
                                 << "tab-trigger-dropped"
                                 << "risk";
    QTest::newRow("scope selector") << "warnings"
                                    << "Risky"
                                    << "scope-dropped"
                                    << "source.ruby";
    QTest::newRow("tool tip") << "warnings"
                              << "Risky"
                              << "output-mapped" << QString::fromUtf8("tool tip → new document");
    QTest::newRow("snippet output")
        << "warnings"
        << "Snippety"
        << "output-mapped" << QString::fromUtf8("snippet → text after the selection");
}

void TestTextMate::reportEntries()
{
    QFETCH(QString, section);
    QFETCH(QString, subject);
    QFETCH(QString, code);
    QFETCH(QString, detail);
    const PlistArrayRef commands = PlistArray::create();
    const QJsonObject report = readReportBundle(commands).toJson();

    if (section == u"notCarried") {
        // The default of -1 separates a kind that is missing from the report from one counted as
        // 0.
        QCOMPARE(report.value(section).toObject().value(subject).toInt(-1), detail.toInt());
        return;
    }
    // The two lists name their fields differently: an entry left out has a name and a reason, a
    // warning has a command and a code.
    const QString nameKey
        = section == u"leftOut" ? QStringLiteral("name") : QStringLiteral("command");
    const QString codeKey
        = section == u"leftOut" ? QStringLiteral("reason") : QStringLiteral("code");
    QJsonArray matches;
    for (const QJsonValue &entry : report.value(section).toArray()) {
        if (entry.toObject().value(nameKey).toString() == subject
            && entry.toObject().value(codeKey).toString() == code)
            matches.append(entry);
    }
    // Exactly one: a reason reported twice for the same command fails as well as one not reported.
    QCOMPARE(matches.size(), 1);
    const QJsonObject entry = matches.at(0).toObject();
    QCOMPARE(entry.value("detail").toString(), detail);
    QVERIFY(!entry.value("message").toString().isEmpty());
    if (section == u"leftOut") {
        // What the menu's rules leave out is a choice and not a failure, so "failed" is false for
        // these two codes and true for the others in the table.
        const bool byRule = code == u"nested-submenu" || code == u"not-in-menu";
        QCOMPARE(entry.value("failed").toBool(), !byRule);
    }
    // A command that is not imported is not warned about.
    if (section == u"warnings")
        QVERIFY(treeText(commands).contains(subject));
}

void TestTextMate::reportTotals()
{
    const PlistArrayRef commands = PlistArray::create();
    const TWBTextMateImportReport report = readReportBundle(commands);
    // The command called "Other Commands" is there to occupy the name that an added submenu would
    // take.
    QCOMPARE(treeText(commands),
        QStringLiteral("Plain, Other Commands, Outer/(Global, Risky, Snippety)"));
    QCOMPARE(report.name, QStringLiteral("Report"));
    // Plain, Other Commands, Global, Risky and Snippety; the submenu Outer is not a command and is
    // not counted.
    QCOMPARE(report.imported, 5);
    // The repeated entry of Plain is neither a failure nor reported.
    QCOMPARE(report.tried(), 8);
    // Three commands that could not be converted are enough to make the report not ok, though five
    // were imported.
    QVERIFY(!report.ok());
    QVERIFY(!report.isQuiet());
    // Three left out by the rules and three failed. The number tried is 5 imported and 3 failed,
    // so those left out by the rules are not part of it.
    QCOMPARE(report.leftOut.size(), 6);
    for (const TWBTextMateLeftOut &entry : report.leftOut)
        QVERIFY(entry.name != u"Plain");
    // Plain and its namesake of the menu run as they did.
    for (const TWBTextMateWarning &warning : report.warnings)
        QVERIFY(warning.command != u"Plain" && warning.command != u"Other Commands");
    // Counts of one take the singular, "1 macro" beside "2 snippets", so the fixture holds both
    // cases.
    QCOMPARE(report.summary(),
        QStringLiteral("5 commands imported; 3 left out by the menu's rules; 3 could not be "
                       "converted; not carried: 2 snippets, 1 macro, 1 grammar, 1 preference "
                       "item, 1 drag command, 1 template; 8 warnings."));
    const QStringList details = report.details();
    // Six lines for the commands left out, one for all that is not carried, and eight for the
    // warnings make 15.
    QCOMPARE(details.size(), 6 + 1 + 8);
    QVERIFY(details.contains(QString::fromUtf8("Left out: Unlisted — not in the main menu")));
    QVERIFY(details.contains(QString::fromUtf8(
        "Not converted: Held — its uuid is already open in the window “Elsewhere”")));
    QVERIFY(report.text().startsWith(QStringLiteral("Report: 5 commands imported;")));
    // Nothing of what was left out is in the working folder.
    for (int n : { 103, 104, 105, 106, 107 })
        QVERIFY(!QFileInfo::exists(commandFolder(uuidNumber(n))));
}

// Names the receiving plug-in has at any depth are taken too, not only the import's own.
void TestTextMate::otherCommandsAvoidsTheReceivingPlugInsNames()
{
    TWBTextMateImportOptions options;
    options.includeUnlisted = true;
    // The name without a number is free at first, although the numbered ones are taken, so the
    // added submenu gets the plain name.
    options.namesTaken = { "Menu", "Other Commands 2", "Listed", "Other Commands 3" };
    const PlistArrayRef commands = PlistArray::create();
    QVERIFY(TWBReadTextMateBundle(kFixtures + "/ByRule.tmbundle", commands, options));
    QCOMPARE(names(commands), QStringList({ "Menu", "Other Commands" }));

    vl_emptyChewableItemsFolder();
    // Now the plain name is taken as well. 2 and 3 are in the list already, so counting upwards
    // ends at 4.
    options.namesTaken << "Other Commands";
    const PlistArrayRef again = PlistArray::create();
    QVERIFY(TWBReadTextMateBundle(kFixtures + "/ByRule.tmbundle", again, options));
    QCOMPARE(names(again), QStringList({ "Menu", "Other Commands 4" }));
}

void TestTextMate::reportOptions_data()
{
    QTest::addColumn<bool>("includeUnlisted");
    QTest::addColumn<bool>("flattenNested");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QStringList>("leftOut");
    // These three fail whatever the options say, so they are at the end of the expected list in
    // each row.
    const QStringList failures { "Mac Only", "Held", "Hostile" };
    QTest::newRow("the menu's rules")
        << false << false << "Plain, Other Commands, Outer/(Global, Risky, Snippety)"
        << QStringList { "Inner", "Deepest", "Unlisted" } + failures;
    // The unlisted command goes into a submenu added at the end. It is called "Other Commands 2"
    // because a command of the bundle has the plain name.
    QTest::newRow("unlisted too")
        << true << false
        << "Plain, Other Commands, Outer/(Global, Risky, Snippety), Other Commands 2/(Unlisted)"
        << QStringList { "Inner", "Deepest" } + failures;
    // Commands from deeper submenus move up into Outer at the place where their submenu stood,
    // between Global and Risky, and not to the end.
    QTest::newRow("nested flattened")
        << false << true << "Plain, Other Commands, Outer/(Global, Inner, Deepest, Risky, Snippety)"
        << QStringList { "Unlisted" } + failures;
    QTest::newRow("both") << true << true
                          << "Plain, Other Commands, Outer/(Global, Inner, Deepest, Risky, "
                             "Snippety), Other Commands 2/(Unlisted)"
                          << failures;
}

void TestTextMate::reportOptions()
{
    QFETCH(bool, includeUnlisted);
    QFETCH(bool, flattenNested);
    QFETCH(QString, tree);
    QFETCH(QStringList, leftOut);
    const PlistArrayRef commands = PlistArray::create();
    const TWBTextMateImportReport report
        = readReportBundle(commands, includeUnlisted, flattenNested);
    QCOMPARE(treeText(commands), tree);
    QStringList names;
    for (const TWBTextMateLeftOut &entry : report.leftOut)
        names.append(entry.name);
    // Compared as a list, so the order of the report counts too: first what the menu's rules leave
    // out, then the failures.
    QCOMPARE(names, leftOut);
}

void TestTextMate::reportOnSingleCommand()
{
    const QString clean = m_scratch.filePath("Clean.tmCommand");
    // The text starts with an interpreter line for a shell that exists, so there is no reason for
    // a warning.
    PlistDictionaryRef record = command(uuidNumber(40), QStringLiteral("#!/bin/sh\necho\n"));
    record->set(TaviScriptPlugInKeyName, QStringLiteral("Clean"));
    QVERIFY(Plist::writeFile(clean, record));
    TWBTextMateImportReport report;
    PlistArrayRef commands = PlistArray::create();
    QVERIFY(TWBReadTextMateCommand(clean, commands, {}, &report));
    QCOMPARE(report.name, QStringLiteral("Clean"));
    QCOMPARE(report.imported, 1);
    QVERIFY(report.ok());
    QVERIFY(report.isQuiet()); // nothing to say: the workbench shows no report

    commands = PlistArray::create();
    // The report of the first read is passed again. The count of 0 shows that a read starts it
    // afresh and does not add to it.
    QVERIFY(!TWBReadTextMateCommand(kFixtures + "/NoText.tmCommand", commands, {}, &report));
    QCOMPARE(report.imported, 0);
    QCOMPARE(report.leftOut.size(), 1);
    QCOMPARE(report.leftOut.first().code(), QStringLiteral("no-command-text"));
    QVERIFY(!report.ok());
}

void TestTextMate::commandWarnings_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("clean") << "#!/bin/sh\necho" << QString() << QString() << QStringList();
    // The name after env is looked up as a program; sh is found, and so there is no warning.
    QTest::newRow("env finds sh") << "#!/usr/bin/env sh\necho" << QString() << QString()
                                  << QStringList();
    // env takes settings such as LANG=C before the program, so the check has to go past them;
    // taking the first word would look for a program called LANG=C.
    QTest::newRow("env with a setting") << "#!/usr/bin/env LANG=C twb-none-here\nx" << QString()
                                        << QString() << QStringList { "missing-interpreter" };
    // The bundle's own support folder comes along with the command, so a script may refer to it;
    // the next row uses TextMate's shared one, which does not come along.
    QTest::newRow("bundle support is carried")
        << "#!/bin/sh\n. \"$TM_BUNDLE_SUPPORT/lib.sh\"" << QString() << QString() << QStringList();
    QTest::newRow("global support") << "#!/bin/sh\n. \"$TM_SUPPORT_PATH/lib.sh\"" << QString()
                                    << QString() << QStringList { "global-support-path" };
    QTest::newRow("no #! line") << "echo" << QString() << QString()
                                << QStringList { "no-interpreter-line" };
    // The line counts only as the very first bytes of the script; after an empty line it is as
    // good as absent.
    QTest::newRow("#! not first") << "\n#!/bin/sh" << QString() << QString()
                                  << QStringList { "no-interpreter-line" };
    // An empty trigger is no trigger, so nothing is lost when it is dropped.
    QTest::newRow("empty tab trigger") << "#!/bin/sh"
                                       << "tabTrigger" << QString() << QStringList();
    // The value is renamed but does the same, so there is nothing to warn about. Replacing the
    // document, in the next row, becomes replacing the selection, and that is a change.
    QTest::newRow("new document is the same") << "#!/bin/sh"
                                              << "output"
                                              << "openAsNewDocument" << QStringList();
    QTest::newRow("replace document") << "#!/bin/sh"
                                      << "output"
                                      << "replaceDocument" << QStringList { "output-mapped" };
    // The warning also has to appear when the output is worked out from a location and was not
    // given itself.
    QTest::newRow("tool tip location") << "#!/bin/sh"
                                       << "outputLocation"
                                       << "toolTip" << QStringList { "output-mapped" };
    QTest::newRow("html stays") << "#!/bin/sh"
                                << "output"
                                << "showAsHTML" << QStringList();
}

void TestTextMate::commandWarnings()
{
    QFETCH(QString, script);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QStringList, codes);
    const PlistDictionaryRef record = command(uuidNumber(41), script);
    if (!key.isEmpty())
        record->set(key, value);
    QStringList found;
    for (const TWBTextMateWarning &warning : TWBTextMateCommandWarnings(record))
        found.append(warning.code());
    // The whole list is compared, so a warning too many fails the row just as a missing one does.
    QCOMPARE(found, codes);
}

void TestTextMate::singleCommandWithoutUUIDGetsAFreshOne()
{
    const PlistArrayRef commands = PlistArray::create();
    const Result<void> read = TWBReadTextMateCommand(kFixtures + "/Modern.tmCommand", commands);
    QVERIFY2(read, qPrintable(read.error().localizedRecoverySuggestion()));
    QCOMPARE(commands->size(), 1);
    const PlistDictionaryRef record = commands->at(0).toDictionary();
    const QString uuid = record->string(TaviScriptPlugInKeyUUID);
    // The uuid is made up by the reader, so its value cannot be compared; what matters is that it
    // can name a folder.
    QVERIFY(TWBIsSinglePathComponent(uuid));
    // The location "atCaret" with the format "snippet" gives the output, and both stay in the
    // record beside it.
    QCOMPARE(record->string("output"), QStringLiteral("afterSelectedText"));
    QCOMPARE(record->string("outputLocation"), QStringLiteral("atCaret"));
    QCOMPARE(record->string("outputFormat"), QStringLiteral("snippet"));
    QCOMPARE(record->string("keyEquivalent"), QStringLiteral("$~^c"));
    QCOMPARE(record->string("inputFormat"), QStringLiteral("text"));
    // The text is written as it stands: a script without an interpreter line does not get one
    // added.
    QCOMPARE(contents(commandFolder(uuid) + "/script"), QByteArray("cat\n"));
    QVERIFY(entriesOf(commandFolder(uuid) + "/Support Files").isEmpty());

    // A second read of the same file gets another uuid, so both can be open.
    QVERIFY(TWBReadTextMateCommand(kFixtures + "/Modern.tmCommand", commands));
    // The second command is appended to the same array, behind the first one.
    QVERIFY(commands->at(1).toDictionary()->string(TaviScriptPlugInKeyUUID) != uuid);
}

void TestTextMate::singleCommandKeepsItsUUID()
{
    const PlistArrayRef commands = PlistArray::create();
    QVERIFY(TWBReadTextMateCommand(kFixtures + "/WithUUID.tmCommand", commands));
    const PlistDictionaryRef record = commands->at(0).toDictionary();
    // A uuid that the file does give is kept, in contrast to the test above; replacing it would
    // lose the command's identity.
    QCOMPARE(record->string(TaviScriptPlugInKeyUUID), uuidNumber(31));
    QCOMPARE(record->string("output"), QStringLiteral("newDocument"));
}

void TestTextMate::singleCommandWithControlCharacters()
{
    const PlistArrayRef commands = PlistArray::create();
    const Result<void> read = TWBReadTextMateCommand(kFixtures + "/Control.tmCommand", commands);
    QVERIFY2(read, qPrintable(read.error().localizedRecoverySuggestion()));
    const PlistDictionaryRef record = commands->at(0).toDictionary();
    // A bell character inside a name has to survive the reading of the file.
    QCOMPARE(record->string("name"), QStringLiteral("Bell\x07 and Escape"));
    QCOMPARE(record->string("keyEquivalent"), QStringLiteral("^@\x1b"));
    // Escape, bell and the carriage return before the line feed are all kept byte for byte. A
    // reader that tidied line ends or dropped control characters would change what the script
    // does.
    QCOMPARE(contents(commandFolder(uuidNumber(33)) + "/script"),
        QByteArray("printf \"\x1b[1mbold\x1b[0m\x07\"\r\necho done"));
}

void TestTextMate::singleCommandFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("malformed") << kFixtures + "/Malformed.tmCommand";
    QTest::newRow("no command text") << kFixtures + "/NoText.tmCommand";
    QTest::newRow("hostile uuid") << kFixtures + "/HostileUUID.tmCommand";
    QTest::newRow("missing") << kFixtures + "/Absent.tmCommand";
    QTest::newRow("a folder") << kFixtures + "/Sample.tmbundle";
    QTest::newRow("not a property list") << kFixtures + "/Sample.tmbundle/Commands/README.txt";
    // The pipe cannot be a fixture file, so the row holds only a marker, and the test makes the
    // pipe in the scratch folder when it sees it.
    QTest::newRow("a pipe") << QStringLiteral("fifo");
}

void TestTextMate::singleCommandFailures()
{
    QFETCH(QString, path);
    if (path == u"fifo") {
        path = m_scratch.filePath("pipe.tmCommand");
        // The scratch folder outlives the row, and mkfifo fails on a path that exists.
        if (!QFileInfo::exists(path))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    // The parent folder is watched again, for the uuid that tries to climb out of the working
    // folder.
    const QString root = QFileInfo(workingFolder()).absolutePath();
    const QStringList rootBefore = entriesOf(root);
    const PlistArrayRef commands = PlistArray::create();
    const Result<void> read = TWBReadTextMateCommand(path, commands);
    // For the pipe, coming back at all is part of the check: a plain blocking open for reading
    // would wait for a writer that never comes.
    QVERIFY(!read);
    QVERIFY(!read.error().localizedRecoverySuggestion().isEmpty());
    QVERIFY(commands->isEmpty());
    // A looser filter than elsewhere: any name with a 0 in it, which includes all the uuids of the
    // fixtures.
    QVERIFY(entriesOf(workingFolder()).filter(QStringLiteral("0")).isEmpty());
    QCOMPARE(entriesOf(root), rootBefore);
}

void TestTextMate::documentReadsTheTextMateTypes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("bundle") << "Sample.tmbundle" << TWBTMBundleType
                            << QStringList({ "First", "Tools", "Second" });
    QTest::newRow("command") << "WithUUID.tmCommand" << TWBTMCommandType
                             << QStringList({ "With UUID" });
    // The same file under another type: a general property list goes the same way as a command
    // file.
    QTest::newRow("property list")
        << "WithUUID.tmCommand" << TWBXMLPlistType << QStringList({ "With UUID" });
}

void TestTextMate::documentReadsTheTextMateTypes()
{
    QFETCH(QString, file);
    QFETCH(QString, type);
    QFETCH(QStringList, expected);
    PlugInDocumentModel document;
    Error error;
    QString detail;
    QVERIFY2(succeeded(importInto(document, kFixtures + "/" + file, type), error, detail),
        qPrintable(detail));
    QCOMPARE(names(document.commands()), expected);
    // Reading again (a revert) replaces the commands with the same ones.
    QVERIFY(importInto(document, kFixtures + "/" + file, type));
    // The second read succeeds although the first one's command folders were still there. Reading
    // a bundle twice without a document fails on just that, so it is the document that makes room
    // for the new files.
    QCOMPARE(names(document.commands()), expected);
}

void TestTextMate::documentReadFailureNamesTheFile()
{
    PlugInDocumentModel document;
    // Gives the document something to lose before the read that fails.
    QVERIFY(importInto(document, kFixtures + "/NoMenu.tmbundle", TWBTMBundleType));
    Error error;
    QString detail;
    QVERIFY(!succeeded(
        importInto(document, kFixtures + "/Nothing.tmbundle", TWBTMBundleType), error, detail));
    QCOMPARE(error.domain(), QStringLiteral("TWBErrorDomain"));
    // The message names the bundle without its extension, as a user would know it.
    QVERIFY2(error.localizedRecoverySuggestion().contains(QStringLiteral("“Nothing”")),
        qPrintable(error.localizedRecoverySuggestion()));
    QVERIFY(!detail.isEmpty());
    // The document keeps what it had.
    QCOMPARE(names(document.commands()), QStringList({ "Alpha", "Beta" }));
    // Not only the records but the files of the old commands too have to survive the failed read.
    QVERIFY(QFileInfo::exists(commandFolder(uuidNumber(11)) + "/script"));
}

void TestTextMate::twbImportWritesThePlugIn()
{
#ifndef TWB_BINARY
    QSKIP("the twb tool is not built");
#endif
    const QString out = m_scratch.filePath("Sample.taviplugin");
    // No author and no description are given, so both have to come from the bundle's own
    // information, as checked further down.
    const ToolRun run = runTwb({ "import", kFixtures + "/Sample.tmbundle", "-o", out, "--bundle-id",
        "com.example.sample", "--version", "1.2" });
    // Two of the bundle's commands do not convert: a problem found, the plug-in written.
    // The report says so, with every command left out on a line of its own.
    QVERIFY2(run.status == 1, qPrintable(run.err));
    // The summary goes to standard output and starts with the path of the plug-in that was
    // written.
    QVERIFY2(run.out.startsWith(out
                 + QStringLiteral(": 4 commands imported; 2 left out by the "
                                  "menu's rules; 2 could not be converted;")),
        qPrintable(run.out));
    // The line breaks at both ends are part of the text searched for, so these have to be whole
    // lines, indented by two spaces.
    for (const char *line :
        { "\n  Left out: Deep — inside a submenu of a submenu (Tools ▸ Nested)\n",
            "\n  Left out: Unlisted — not in the main menu\n",
            "\n  Not converted: No Text — no command text\n" })
        QVERIFY2(run.out.contains(QString::fromUtf8(line)), qPrintable(run.out));
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err)); // no progress line without a terminal

    // An unreadable file gives a null dictionary here, which the check that follows turns into a
    // failure before anything is looked up in it.
    const PlistDictionaryRef info
        = Plist::readDictionaryFile(out + "/Contents/Info.plist").valueOr(nullptr);
    QVERIFY(info);
    QCOMPARE(info->string(TaviPlugInAuthor), QStringLiteral("Jo Example"));
    QCOMPARE(info->string(TaviPlugInDescription), QStringLiteral("Commands for the import tests."));
    QCOMPARE(info->string(TaviBundleIdentifierKey), QStringLiteral("com.example.sample"));
    QCOMPARE(info->string(TaviBundleVersionKey), QStringLiteral("1.2"));
    const PlistArrayRef commands = info->value(TaviScriptPlugInKeyCommands).toArray();
    QVERIFY(commands);
    QCOMPARE(names(commands), QStringList({ "First", "Tools", "Second" }));
    QCOMPARE(commands->at(0).toDictionary()->string("keyEquivalent"), QStringLiteral("~^@p"));

    // In the plug-in the command folders lie under Resources by their uuid, with the same contents
    // they have in the working folder.
    const QString resources = out + "/Contents/Resources/";
    QCOMPARE(modeOf(resources + uuidNumber(1) + "/script"), mode_t(0755));
    QCOMPARE(entriesOf(resources + uuidNumber(3) + "/Support Files"), sampleSupportCopied());
    // The run leaves no working folder of its own behind.
    QVERIFY(!QFileInfo::exists(resources + uuidNumber(7)));
}

void TestTextMate::twbImportMakesWhatTheWorkbenchSaves()
{
#ifndef TWB_BINARY
    QSKIP("the twb tool is not built");
#endif
    const QString source = kFixtures + "/Sample.tmbundle";
    const QString saved = m_scratch.filePath("Saved.taviplugin");
    {
        PlugInDocumentModel document;
        QVERIFY(importInto(document, source, TWBTMBundleType));
        // The same values that the tool takes from the bundle and from its flags; any difference
        // would show in Info.plist.
        document.setAuthor(QStringLiteral("Jo Example"));
        document.setDescription(QStringLiteral("Commands for the import tests."));
        document.setBundleIdentifier(QStringLiteral("com.example.sample"));
        document.setVersion(QStringLiteral("1.2"));
        // The enclosing block ends the document's life here, before the tool starts.
        QVERIFY(document.saveToPath(saved));
    }

    // A file where the working folder would go: the tool writes straight into the new
    // bundle, so it needs none.
    QTemporaryDir runtime(m_scratch.filePath("runtime-XXXXXX"));
    // With a plain file of this name in place, a folder cannot be made there, so a tool that tried
    // would fail.
    const QString blocker = runtime.filePath("tavi-workbench");
    writeFile(blocker, "in the way\n");
    // A whole environment is passed on, because the one given to runTool() replaces the test's own
    // and does not add to it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    const QString out = m_scratch.filePath("Imported.taviplugin");
    const ToolRun run = runTwb(
        { "import", source, "-o", out, "--bundle-id", "com.example.sample", "--version", "1.2" },
        environment);
    QVERIFY2(run.status == 1, qPrintable(run.err)); // 4 of 7 convert
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    // The tool neither used nor removed the file in its way.
    QCOMPARE(contents(blocker), QByteArray("in the way\n"));

    // The same records and the same files as the workbench's import and save.
    QCOMPARE(PlistValue(Plist::readDictionaryFile(out + "/Contents/Info.plist").valueOr(nullptr)),
        PlistValue(Plist::readDictionaryFile(saved + "/Contents/Info.plist").valueOr(nullptr)));
    // Times are left out of the comparison because the two trees were written at different
    // moments; modes, contents and link texts all count.
    QCOMPARE(BundleFixtures::snapshot(out, BundleFixtures::SnapshotTimes::Left),
        BundleFixtures::snapshot(saved, BundleFixtures::SnapshotTimes::Left));
}

void TestTextMate::twbImportFlagsOverrideTheBundle()
{
#ifndef TWB_BINARY
    QSKIP("the twb tool is not built");
#endif
    const QString out = m_scratch.filePath("Flags.taviplugin");
    const ToolRun run
        = runTwb({ "import", kFixtures + "/NoMenu.tmbundle", "-o", out, "--author", "Ann",
            "--description", "Two commands", "--bundle-id", "com.example.two", "--version", "2" });
    // Both commands of this bundle convert, so the status is 0; it is 1 when a plug-in is written
    // but some commands failed.
    QVERIFY2(run.status == 0, qPrintable(run.err));
    const PlistDictionaryRef info
        = Plist::readDictionaryFile(out + "/Contents/Info.plist").valueOr(nullptr);
    QVERIFY(info);
    // The bundle has no contact name, so the author can only come from the flag.
    QCOMPARE(info->string(TaviPlugInAuthor), QStringLiteral("Ann"));
    QCOMPARE(info->string(TaviPlugInDescription), QStringLiteral("Two commands"));
    QCOMPARE(names(info->value(TaviScriptPlugInKeyCommands).toArray()),
        QStringList({ "Alpha", "Beta" }));
}

void TestTextMate::twbImportMissingField_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QString>("missing");
    const QStringList identity
        = { "--author", "A", "--description", "D", "--bundle-id", "a.b", "--version", "1" };
    // Removes the flag and the value after it: without("--version") leaves six of the eight
    // entries. The flag has to be in the list.
    auto without = [&identity](const QString &flag) {
        QStringList flags = identity;
        const qsizetype at = flags.indexOf(flag);
        flags.remove(at, 2);
        return flags;
    };
    QTest::newRow("bundle id") << "Sample.tmbundle" << without("--bundle-id") << "--bundle-id";
    QTest::newRow("version") << "Sample.tmbundle" << without("--version") << "--version";
    // The bundle has no contact name to fall back on.
    QTest::newRow("author, no contact") << "NoMenu.tmbundle" << without("--author") << "--author";
    // A single command brings no information of a bundle, so author and description both have to
    // be given.
    QTest::newRow("author, single command")
        << "Modern.tmCommand" << without("--author") << "--author";
    QTest::newRow("description, single command")
        << "Modern.tmCommand" << without("--description") << "--description";
}

void TestTextMate::twbImportMissingField()
{
#ifndef TWB_BINARY
    QSKIP("the twb tool is not built");
#endif
    QFETCH(QString, source);
    QFETCH(QStringList, flags);
    QFETCH(QString, missing);
    const QString out = m_scratch.filePath("Missing.taviplugin");
    const ToolRun run
        = runTwb(QStringList({ "import", kFixtures + "/" + source, "-o", out }) + flags);
    // Status 2 means that the tool refused before it did anything, as opposed to 1 for an import
    // with failures.
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(QStringLiteral("missing ") + missing), qPrintable(run.err));
    QVERIFY(!QFileInfo::exists(out));
}

void TestTextMate::twbImportReplacesOnlyWithForce()
{
#ifndef TWB_BINARY
    QSKIP("the twb tool is not built");
#endif
    const QString out = m_scratch.filePath("Existing.taviplugin");
    // A folder that is not even a plug-in: whatever is there counts as existing, and the marker
    // shows whether it was touched.
    writeFile(out + "/marker", "keep me");
    const QStringList identity = { "--bundle-id", "com.example.sample", "--version", "1" };

    ToolRun run
        = runTwb(QStringList({ "import", kFixtures + "/Sample.tmbundle", "-o", out }) + identity);
    // The refusal is about the call and not about the bundle, hence 2; the message has to name the
    // flag that would help.
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(QStringLiteral("--force")), qPrintable(run.err));
    QCOMPARE(contents(out + "/marker"), QByteArray("keep me"));

    // A forced import that fails leaves the old one as it was.
    run = runTwb(QStringList({ "import", kFixtures + "/Nothing.tmbundle", "-o", out, "--force",
                     "--author", "A", "--description", "D" })
        + identity);
    // Nothing in that bundle converts. Status 1 comes with a plug-in in the other tests, so here
    // the marker tells that none was put in place.
    QCOMPARE(run.status, 1);
    QVERIFY(run.err.contains(QStringLiteral("“Nothing”")));
    QCOMPARE(contents(out + "/marker"), QByteArray("keep me"));

    run = runTwb(
        QStringList({ "import", kFixtures + "/Sample.tmbundle", "-o", out, "--force" }) + identity);
    QVERIFY2(run.status == 1, qPrintable(run.err)); // 4 of 7 convert, as above
    // The old folder is replaced as a whole and not merged with the new one.
    QVERIFY(!QFileInfo::exists(out + "/marker"));
    QVERIFY(QFileInfo::exists(out + "/Contents/Info.plist"));
    // No half-written copy or backup with a similar name may be left beside the result.
    QCOMPARE(entriesOf(m_scratch.path()).filter(QStringLiteral("Existing")),
        QStringList({ "Existing.taviplugin" }));
}

void TestTextMate::copyKeepsModesTimesAndLinks()
{
    const QString source = m_scratch.filePath("modes");
    // One entry for each case: a plain file with its own mode, a read-only folder, set-id bits, a
    // relative link and a link to nothing.
    writeFile(source + "/plain", "plain");
    writeFile(source + "/locked/inner", "inner");
    writeFile(source + "/setid", "setid");
    QVERIFY(QFile::link("plain", source + "/link"));
    QVERIFY(QFile::link("/nonexistent/target", source + "/dangling"));
    ::chmod(QFile::encodeName(source + "/plain").constData(), 0640);
    ::chmod(QFile::encodeName(source + "/setid").constData(), 06755);
    // Times with odd nanoseconds show whether a copy keeps the full precision; times of whole
    // seconds would hide a loss.
    setTimes(source + "/plain", 1000000000, 123456789);
    setTimes(source + "/link", 1100000000, 5);
    setTimes(source + "/locked/inner", 1200000000, 0);
    // A folder's time changes whenever an entry is made in it. The copy can match this one only if
    // it sets the time after filling the folder, and the mode 0555 has to wait for the same
    // reason.
    setTimes(source + "/locked", 1300000000, 42);
    ::chmod(QFile::encodeName(source + "/locked").constData(), 0555);

    const QString copy = m_scratch.filePath("modes-copy");
    QString error;
    // The error's text is kept for the message; it has to be stored before qPrintable reads it,
    // and the macro evaluates its condition first.
    QVERIFY2(kept(FileCopy::copyTree(source, copy), error), qPrintable(error));
    ::chmod(QFile::encodeName(source + "/locked").constData(), 0755);

    QCOMPARE(entriesOf(copy), entriesOf(source));
    QCOMPARE(modeOf(copy + "/plain"), mode_t(0640));
    QCOMPARE(modeOf(copy + "/locked"), mode_t(0555));
    // The source has 06755. The copy keeps the access bits but not set-user and set-group.
    QCOMPARE(modeOf(copy + "/setid"), mode_t(0755));
    QCOMPARE(contents(copy + "/locked/inner"), QByteArray("inner"));
    // The link is compared through its own time, because linkStatus() does not follow it.
    for (const char *name : { "plain", "link", "locked", "locked/inner" }) {
        const struct stat original = linkStatus(source + "/" + name);
        const struct stat copied = linkStatus(copy + "/" + name);
        QCOMPARE(copied.st_mtim.tv_sec, original.st_mtim.tv_sec);
        QCOMPARE(copied.st_mtim.tv_nsec, original.st_mtim.tv_nsec);
    }
    // The link says only "plain", so in the copy it has to lead to the copy's file.
    QCOMPARE(QFileInfo(copy + "/link").symLinkTarget(), copy + "/plain");
    QVERIFY(S_ISLNK(linkStatus(copy + "/dangling").st_mode));
    ::chmod(QFile::encodeName(copy + "/locked").constData(), 0755);
}

// A copy that left a pipe out would pass for a whole one: it fails, naming it, and takes
// away what it had made.
void TestTextMate::copyRefusesSpecialFiles()
{
    const QString source = m_scratch.filePath("special");
    // An ordinary file beside the pipe, so that the copy has something to make before or after it
    // meets the pipe.
    writeFile(source + "/kept", "kept");
    QCOMPARE(::mkfifo(QFile::encodeName(source + "/pipe").constData(), 0600), 0);
    const QString copy = m_scratch.filePath("special-copy");
    QString error;
    QVERIFY(!kept(FileCopy::copyTree(source, copy), error));
    QVERIFY2(error.contains(source + "/pipe"), qPrintable(error));
    QVERIFY(!QFileInfo::exists(copy));
    // The pipe as the source itself, not inside a folder, has to be refused in the same way.
    QVERIFY(!kept(FileCopy::copyTree(source + "/pipe", copy), error));
    QVERIFY2(error.contains(source + "/pipe"), qPrintable(error));
}

void TestTextMate::copyRefusesAnExistingDestination()
{
    const QString source = m_scratch.filePath("exists-source");
    writeFile(source + "/new", "new");
    const QString destination = m_scratch.filePath("exists-destination");
    writeFile(destination + "/old", "old");
    QString error;
    // Even though the names inside differ and nothing would be overwritten, the copy does not
    // merge into a folder that is there.
    QVERIFY(!kept(FileCopy::copyTree(source, destination), error));
    QVERIFY(error.contains(destination));
    QCOMPARE(entriesOf(destination), QStringList({ "old" }));
    QCOMPARE(contents(destination + "/old"), QByteArray("old"));

    // A link in the destination's place is not followed either.
    const QString linked = m_scratch.filePath("exists-link");
    // The link leads nowhere, so a check that follows links would find the destination free and
    // the copy would then be made at "nowhere".
    QVERIFY(QFile::link(m_scratch.filePath("nowhere"), linked));
    QVERIFY(!FileCopy::copyTree(source, linked));
    QVERIFY(!QFileInfo::exists(m_scratch.filePath("nowhere")));
}

void TestTextMate::copyFailureRemovesThePartialCopy()
{
    QString deep = m_scratch.filePath("partial");
    const QString source = deep;
    // Gives the copy a file to make besides the folders, so that its clean-up has more than empty
    // folders to remove.
    writeFile(source + "/a-first-file", "data");
    for (int level = 0; level < 140; ++level)
        deep += QStringLiteral("/d");
    QVERIFY(QDir().mkpath(deep));
    const QString copy = m_scratch.filePath("partial-copy");
    QString error;
    QVERIFY(!kept(FileCopy::copyTree(source, copy), error));
    QVERIFY(!error.isEmpty());
    // The copy must be gone from its top down, not just the level where it stopped.
    QVERIFY(!QFileInfo::exists(copy));
    QDir(source).removeRecursively();
}

void TestTextMate::copyMovesLargeFilesAcrossFileSystems()
{
    // 3 MiB and 17 bytes, 3145745 in all: large enough for several rounds of a copying loop, with
    // an odd rest at the end that a loop counting whole blocks would lose.
    QByteArray data(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // The fixed seed gives the same bytes in each run, and their variety lets a block that is
    // missing or in the wrong place show up.
    QRandomGenerator generator(7);
    for (char &byte : data)
        byte = char(generator.bounded(256));

    // /dev/shm is another file system on most machines, which takes the fallback path.
    QStringList places = { m_scratch.path() };
    // Left out where it does not exist or cannot be written; the scratch folder is tried in any
    // case.
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        places.append(QStringLiteral("/dev/shm"));
    for (const QString &place : places) {
        QTemporaryDir sourceDir(place + "/twb-copy-XXXXXX");
        QVERIFY(sourceDir.isValid());
        writeFile(sourceDir.filePath("big"), data);
        writeFile(sourceDir.filePath("empty"), QByteArray());
        const QString copy = m_scratch.filePath("big-copy");
        // The source may be a single file and not only a folder.
        QVERIFY(FileCopy::copyTree(sourceDir.filePath("big"), copy));
        QCOMPARE(contents(copy), data);
        // An existing destination is refused, so the name has to be free again before the next
        // copy and the next place.
        QVERIFY(QFile::remove(copy));
        // An empty file gives nothing to transfer, yet the file itself has to be made.
        QVERIFY(FileCopy::copyTree(sourceDir.filePath("empty"), copy));
        QCOMPARE(QFileInfo(copy).size(), 0);
        QVERIFY(QFile::remove(copy));
    }
}

// Makes a QCoreApplication and no window system connection, so the tests run without a display.
QTEST_GUILESS_MAIN(TestTextMate)
#include "tst_textmate.moc"

/*
 * Runs the built command-line tool and compares its exit status, stdout and stderr with what show
 * and validate are expected to give. Shared fixture bundles are read where they lie; bundles that
 * need a particular defect are built under one temporary folder owned by the test object.
 * Table-driven tests get their rows from the slot of the same name ending in _data, which Qt Test
 * calls first. The expected status follows one scheme: 0 for success, 1 for a problem in a
 * plug-in, 2 for a usage or I/O error.
 */
#include "BundleFixtures.h"
#include "ToolRun.h"

#include "FileCopy.h"
#include "Plist.h"
#include "TaviScriptPlugInKeys.h"
#include "VelmoCore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

using namespace BundleFixtures;
using Run = TestSupport::ToolRun;

namespace {

TestSupport::ToolRun twb(const QStringList &arguments)
{
    // TWB_BINARY has to expand to a string literal, because QStringLiteral builds its data at
    // compile time.
    return TestSupport::runTool(QStringLiteral(TWB_BINARY), arguments);
}

// Every instance folder in the runtime dir: a run must leave none behind.
QStringList instanceFolders()
{
    // The default sort is by name, so two calls can be compared as plain lists. A root that does
    // not exist yet gives an empty list, and hidden folders are not listed.
    return QDir(vl_chewableItemsRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

class TestTwb : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test knows this name and calls it before the tests; when a check in it fails, none of
    // them runs.
    void initTestCase();
    void usage_data();
    void usage();
    void showText();
    void showJson();
    void reportsReadInPlace();
    void showRefused_data();
    void showRefused();
    void validate_data();
    void validate();
    void validateSeveralAsJson();
    void validateWarnsAboutCharactersXmlCannotHold();

private:
    // Deleted with its contents when the test object goes. Missing.taviplugin and
    // Nowhere.taviplugin must never be created in it, since tests rely on their absence.
    QTemporaryDir m_temp;
};

void TestTwb::initTestCase()
{
    // QTemporaryDir reports a failed creation only here; afterwards filePath() would return empty
    // strings and the tests would work on wrong paths.
    QVERIFY(m_temp.isValid());
    // A binary that was not built gives one clear failure here instead of one in each test.
    QVERIFY(QFileInfo(QStringLiteral(TWB_BINARY)).isExecutable());
}

void TestTwb::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected"); // in stdout for 0, stderr otherwise
    QTest::newRow("--help") << QStringList { "--help" } << 0 << "validate";
    QTest::newRow("show --help") << QStringList { "show", "--help" } << 0 << "--json";
    QTest::newRow("validate --help") << QStringList { "validate", "-h" } << 0 << "Exit status";
    QTest::newRow("nothing") << QStringList {} << 2 << "no command";
    QTest::newRow("unknown command") << QStringList { "frobnicate" } << 2 << "frobnicate";
    // The expected text is the option, so a complaint about the file x.taviplugin alone would not
    // pass.
    QTest::newRow("unknown option")
        << QStringList { "show", "--colour", "x.taviplugin" } << 2 << "--colour";
    QTest::newRow("show two") << QStringList { "show", "a", "b" } << 2 << "one plug-in";
    QTest::newRow("validate none") << QStringList { "validate", "--json" } << 2 << "at least one";
}

void TestTwb::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, expected);
    const Run run = twb(arguments);
    // Compared first, because the status decides which stream is searched next.
    QCOMPARE(run.status, status);
    // Only one stream counts: help printed to stderr or an error printed to stdout fails, and the
    // failure message shows both.
    QVERIFY2((status == 0 ? run.out : run.err).contains(expected), qPrintable(run.out + run.err));
}

void TestTwb::showText()
{
    // Taken before the run, so folders that were already there do not count as left behind.
    const QStringList before = instanceFolders();
    const Run run = twb({ "show", "--symbols", fixturePath("Sample.taviplugin") });
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QString());
    // The fragments fix the spacing too. Those with a line break also prove that a child follows
    // its submenu directly and that each level indents by two more spaces: Tools/ at 2, Count
    // Words at 4, Deep Command at 6.
    for (const char *expected : { "Author:             Ada Example",
             "Bundle identifier:  com.example.sample", "Icon mask:          mask.pdf, tint #ff7f00",
             "  Upper Case  [⌃⌘U]  input: selection (else document)  output: replaceSelectedText",
             "  Tools/\n    Count Words  input: document  output: showAsToolTip",
             "    Deeper/\n      Deep Command  input: none  output: discard  script: deep.sh" }) {
        QVERIFY2(run.out.contains(QString::fromUtf8(expected)), qPrintable(run.out));
    }
    // The working copies of the read went with the run.
    QCOMPARE(instanceFolders(), before);
}

void TestTwb::showJson()
{
    const Run run = twb({ "show", "--json", fixturePath("Sample.taviplugin") });
    QCOMPARE(run.status, 0);
    QJsonParseError parseError;
    const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8(), &parseError).object();
    // A failed parse gives an empty object, so without this check broken JSON would show up as a
    // missing author.
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    const QJsonObject identity = object.value("identity").toObject();
    QCOMPARE(identity.value("author").toString(), QStringLiteral("Ada Example"));
    QCOMPARE(identity.value("iconMaskTint").toString(), QStringLiteral("#ff7f00"));
    const QJsonArray commands = object.value("commands").toArray();
    // Counts the top-level entries only; what sits in a submenu is under that entry's "children".
    QCOMPARE(commands.size(), 3);
    const QJsonObject upper = commands.at(0).toObject();
    // One shortcut in two forms: the stored ^@u has a lower-case key after its modifiers, the
    // display form writes them as ⌃⌘ and the key as a capital.
    QCOMPARE(upper.value("keyEquivalent").toString(), QStringLiteral("^@u"));
    QCOMPARE(upper.value("keyEquivalentDisplay").toString(), QStringLiteral("⌃⌘U"));
    QCOMPARE(upper.value("input").toString(), QStringLiteral("selection"));
    QCOMPARE(upper.value("otherKeys").toArray(), QJsonArray { "customKey" });
    const QJsonArray tools = commands.at(1).toObject().value("children").toArray();
    QCOMPARE(tools.at(0).toObject().value("output").toString(), QStringLiteral("showAsToolTip"));
    // Absent keys read as the format's fallbacks.
    QCOMPARE(commands.at(2).toObject().value("output").toString(), QStringLiteral("discard"));

    const Run empty = twb({ "show", "--json", fixturePath("NoCommands.taviplugin") });
    QCOMPARE(empty.status, 0);
    const QJsonObject emptyObject = QJsonDocument::fromJson(empty.out.toUtf8()).object();
    // An absent key would give an undefined value, for which isNull() is false, so the key has to
    // be written with an explicit null.
    QVERIFY(emptyObject.value("identity").toObject().value("iconMaskFile").isNull());
    QCOMPARE(emptyObject.value("commands").toArray().size(), 0);
}

void TestTwb::reportsReadInPlace()
{
    // A file where the working folder would go: a read that copied command folders would
    // fail here, a report that only reads does not.
    QTemporaryDir runtime(m_temp.filePath("runtime-XXXXXX"));
    const QString blocker = runtime.filePath("tavi-workbench");
    QVERIFY(writeFile(blocker, "in the way\n"));
    // A copy of this process's environment with one variable changed, so the tool otherwise runs
    // as usual and the test's own environment stays untouched.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    const QString plugIn = fixturePath("Sample.taviplugin");
    // Taken before the first run and compared after the last, so it covers show, validate and
    // check together.
    const auto bundleBefore = snapshot(plugIn);

    const Run show
        = TestSupport::runTool(QStringLiteral(TWB_BINARY), { "show", plugIn }, environment);
    QCOMPARE(show.err, QString());
    QCOMPARE(show.status, 0);
    QVERIFY2(show.out.contains("Deep Command"), qPrintable(show.out));
    for (const char *command : { "validate", "check" }) {
        // Here check uses the default plug-ins folder of whoever runs the test, so its findings
        // may differ between machines. Status 0 and 1 both mean that the plug-in was read.
        const Run run = TestSupport::runTool(
            QStringLiteral(TWB_BINARY), { QString::fromLatin1(command), plugIn }, environment);
        // Its findings, if any, and no error.
        QVERIFY2(run.status == 0 || run.status == 1, qPrintable(run.out + run.err));
        QVERIFY2(run.out.startsWith(plugIn + ": "), qPrintable(run.out));
        QCOMPARE(run.err, QString());
    }
    QCOMPARE(readFile(blocker), QByteArray("in the way\n"));
    // Nothing was created beside the blocker either, as far as this filter shows: it leaves out
    // hidden entries.
    QCOMPARE(QDir(runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList { "tavi-workbench" });
    QCOMPARE(snapshot(plugIn), bundleBefore);
}

void TestTwb::showRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing") << m_temp.filePath("Missing.taviplugin") << 2 << "no such file";
    QTest::newRow("wrong class") << fixturePath("WrongClass.taviplugin") << 1
                                 << "is not a Tavi script plug-in";
    QTest::newRow("escaping uuid") << fixturePath("DotDotUUID.taviplugin") << 1 << "../../escaped";
}

void TestTwb::showRefused()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, expected);
    const Run run = twb({ "show", path });
    QCOMPARE(run.status, status);
    // A refused plug-in leaves stdout empty, so a caller that pipes the report never gets half of
    // one.
    QCOMPARE(run.out, QString());
    // The message repeats the path exactly as it was given on the command line.
    QVERIFY2(run.err.startsWith("twb show: " + path), qPrintable(run.err));
    QVERIFY2(run.err.contains(expected), qPrintable(run.err));
    QVERIFY(!QFileInfo::exists(fixturePath("escaped")));
}

void TestTwb::validate_data()
{
    QTest::addColumn<QString>("bundle");
    // In the order the tool reports them, repeats included. An empty list means a plug-in without
    // problems and exit status 0.
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("sound") << "Sound" << QStringList {};
    QTest::newRow("escaping uuid") << "DotDot" << QStringList { "unsafe-record" };
    QTest::newRow("script escapes") << "ScriptEscapes" << QStringList { "unsafe-record" };
    QTest::newRow("wrong class") << "WrongClass" << QStringList { "not-a-script-plugin" };
    QTest::newRow("no Info.plist") << "Bare" << QStringList { "not-a-bundle" };
    // Each missing identity entry is a problem of its own, so the same code is expected four
    // times; three or five would fail.
    QTest::newRow("identity missing") << "NoIdentity"
                                      << QStringList { "identity-missing", "identity-missing",
                                             "identity-missing", "identity-missing" };
    QTest::newRow("template identifier") << "TemplateId" << QStringList { "template-identifier" };
    QTest::newRow("folder and script missing")
        << "Missing" << QStringList { "command-folder-missing", "script-missing" };
    QTest::newRow("duplicate uuids") << "Twins" << QStringList { "duplicate-uuid" };
    QTest::newRow("icon named, absent") << "NoIcon" << QStringList { "icon-mask-missing" };
    // An empty icon mask name means no icon, not the Resources folder.
    QTest::newRow("icon mask name empty") << "EmptyIcon" << QStringList {};
    QTest::newRow("linked command folder")
        << "LinkedFolder" << QStringList { "unusable-command-folder" };
}

void TestTwb::validate()
{
    QFETCH(QString, bundle);
    QFETCH(QStringList, codes);
    // The slot runs once per row, and this folder goes at the end of each call, so no row sees the
    // bundle of another.
    QTemporaryDir folder(m_temp.filePath("validate-XXXXXX"));
    const QString path = folder.filePath(bundle + ".taviplugin");
    // The sound command: its uuid GOOD is also the name of its folder in Resources. Most rows keep
    // it and spoil one thing, so that one thing explains the codes.
    const PlistValue good = command("Good", "GOOD", "run.sh");
    if (bundle == "Sound") {
        QVERIFY(makeBundle(path, plugInInfo({ good }), { "GOOD" }));
    } else if (bundle == "DotDot") {
        QVERIFY(FileCopy::copyTree(fixturePath("DotDotUUID.taviplugin"), path));
        auto info = Plist::readDictionaryFile(path + "/Contents/Info.plist").valueOr(nullptr);
        // The identity comes from the test's own plug-in, so no identity problem joins the
        // expected code. The commands must stay the fixture's, because the hostile uuid is in
        // them.
        for (const QString &key : plugInInfo({})->keys()) {
            if (key != TaviScriptPlugInKeyCommands)
                info->set(key, plugInInfo({})->value(key));
        }
        QVERIFY(Plist::writeFile(path + "/Contents/Info.plist", info));
    } else if (bundle == "ScriptEscapes") {
        // Seen from Contents/Resources/GOOD, ../../x is Contents/x: still inside the bundle but
        // outside the command's own folder, which is enough to be refused.
        QVERIFY(makeBundle(path, plugInInfo({ command("Bad", "GOOD", "../../x") }), { "GOOD" }));
    } else if (bundle == "WrongClass") {
        auto info = plugInInfo({ good });
        info->set(TaviPrincipalClassKey, "Other");
        QVERIFY(makeBundle(path, info, { "GOOD" }));
    } else if (bundle == "Bare") {
        // Contents exists but has no Info.plist in it.
        QVERIFY(QDir().mkpath(path + "/Contents"));
    } else if (bundle == "NoIdentity") {
        // Starts from an empty dictionary, because plugInInfo() would supply the identity that has
        // to be missing.
        auto info = PlistDictionary::create();
        info->set(TaviScriptPlugInKeyCommands, PlistArray::create({ good }));
        info->set(TaviPlugInAuthor, "");
        QVERIFY(makeBundle(path, info, { "GOOD" }));
    } else if (bundle == "TemplateId") {
        auto info = plugInInfo({ good });
        info->set(TaviBundleIdentifierKey, TaviScriptPlugInTemplateIdentifier);
        QVERIFY(makeBundle(path, info, { "GOOD" }));
    } else if (bundle == "Missing") {
        // Gone has no folder at all, while Scriptless has its folder but no lost.sh in it. The
        // codes are expected in the order of these commands.
        QVERIFY(makeBundle(path,
            plugInInfo({ good, command("Gone", "GONE", "run.sh"),
                command("Scriptless", "NOSCRIPT", "lost.sh") }),
            { "GOOD", "NOSCRIPT" }));
    } else if (bundle == "Twins") {
        // The twin sits in a submenu, so uuids have to be compared across levels. The pair is
        // reported once, not once per command.
        QVERIFY(makeBundle(path,
            plugInInfo({ good, submenu("Sub", { command("Twin", "GOOD", "run.sh") }) }),
            { "GOOD" }));
    } else if (bundle == "NoIcon") {
        auto info = plugInInfo({ good });
        info->set(TaviPlugInIconMaskImageName, "mask.pdf");
        QVERIFY(makeBundle(path, info, { "GOOD" }));
    } else if (bundle == "EmptyIcon") {
        auto info = plugInInfo({ good });
        info->set(TaviPlugInIconMaskImageName, "");
        // A tint without a mask to colour is no problem either.
        info->set(TaviPlugInIconHighlightHexColor, "#ff7f00");
        QVERIFY(makeBundle(path, info, { "GOOD" }));
    } else if (bundle == "LinkedFolder") {
        // No folder is made for GOOD, because creating the link below fails when something already
        // has its name.
        QVERIFY(makeBundle(path, plugInInfo({ good })));
        QVERIFY(QDir().mkpath(folder.filePath("outside")));
        QVERIFY(QFile::link(folder.filePath("outside"), path + "/Contents/Resources/GOOD"));
    }

    const Run run = twb({ "validate", "--json", path });
    QCOMPARE(run.status, codes.isEmpty() ? 0 : 1);
    const QJsonArray results = QJsonDocument::fromJson(run.out.toUtf8()).array();
    // One path was given, so there is one result.
    QCOMPARE(results.size(), 1);
    const QJsonObject result = results.at(0).toObject();
    QCOMPARE(result.value("path").toString(), path);
    QCOMPARE(result.value("ok").toBool(), codes.isEmpty());
    QStringList found;
    for (const QJsonValue &problem : result.value("problems").toArray())
        found.append(problem.toObject().value("code").toString());
    // Compares whole lists, so an extra, missing or reordered problem fails.
    QCOMPARE(found, codes);

    const Run text = twb({ "validate", path });
    // The exit status must not depend on the output format.
    QCOMPARE(text.status, run.status);
    QVERIFY2(text.out.startsWith(path + ": "), qPrintable(text.out));
    if (codes.isEmpty())
        QCOMPARE(text.out, path + ": ok\n");
}

void TestTwb::validateWarnsAboutCharactersXmlCannotHold()
{
    // Shortcuts holding ESC and ETX, as some real bundles have them: stored as the format
    // always stored them, and only a warning.
    QTemporaryDir folder(m_temp.filePath("validate-XXXXXX"));
    const QString path = folder.filePath("Controls.taviplugin");
    const PlistDictionaryRef method = command("New Method", "GOOD", "run.sh");
    method->set(TaviScriptPlugInKeyKeyEquivalent, QStringLiteral("\x1b\x03"));
    // The second, ordinary command shows that the warning names the right one.
    QVERIFY(makeBundle(
        path, plugInInfo({ command("Plain", "PLAIN", "run.sh"), method }), { "GOOD", "PLAIN" }));
    QFile info(path + "/Contents/Info.plist");
    QVERIFY(info.open(QIODevice::ReadOnly));
    // The raw bytes have to be in the file: had the writer dropped or escaped them, the runs below
    // would test nothing. XML 1.0 allows neither character, not even as a reference.
    QVERIFY(info.readAll().contains("<string>\x1b\x03</string>"));

    const Run run = twb({ "validate", "--json", path });
    // A warning changes neither the exit status nor "ok".
    QCOMPARE(run.status, 0);
    const QJsonObject result = QJsonDocument::fromJson(run.out.toUtf8()).array().at(0).toObject();
    QCOMPARE(result.value("ok").toBool(), true);
    QCOMPARE(result.value("problems").toArray().size(), 0);
    const QJsonArray warnings = result.value("warnings").toArray();
    QCOMPARE(warnings.size(), 1);
    const QJsonObject warning = warnings.at(0).toObject();
    QCOMPARE(warning.value("code").toString(), QStringLiteral("characters-strict-xml-refuses"));
    QVERIFY(warning.value("message").toString().contains("command \"New Method\""));
    QCOMPARE(warning.value("file").toString(), path + "/Contents/Info.plist");

    const Run text = twb({ "validate", path });
    QCOMPARE(text.status, 0);
    QVERIFY2(text.out.startsWith(path
                 + ": warning: command \"New Method\" holds characters that "
                   "XML 1.0 cannot hold"),
        qPrintable(text.out));
}

void TestTwb::validateSeveralAsJson()
{
    const QString missing = m_temp.filePath("Nowhere.taviplugin");
    const Run run = twb({ "validate", "--json", fixturePath("NoCommands.taviplugin"), missing,
        fixturePath("WrongClass.taviplugin") });
    // A plug-in that is not there at all is an I/O error, which outranks problems.
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains("twb validate: " + missing + ": no such file"), qPrintable(run.err));
    const QJsonArray results = QJsonDocument::fromJson(run.out.toUtf8()).array();
    // The results keep the order of the arguments, and the missing plug-in still has its place,
    // with an "error" entry. Its message goes to stderr as well, so stdout stays valid JSON.
    QCOMPARE(results.size(), 3);
    QCOMPARE(results.at(0).toObject().value("ok").toBool(), true);
    QVERIFY(results.at(1).toObject().contains("error"));
    QCOMPARE(results.at(2).toObject().value("ok").toBool(), false);

    const Run problems = twb(
        { "validate", fixturePath("NoCommands.taviplugin"), fixturePath("WrongClass.taviplugin") });
    // Without the missing path, the same two plug-ins give the status for problems only.
    QCOMPARE(problems.status, 1);
}

// Creates a QCoreApplication, so the test needs no display. The moc include that follows is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestTwb)
#include "tst_twb.moc"

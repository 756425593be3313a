// The twb tool as scripts see it: the same exit statuses from every subcommand, help for
// each, JSON that is byte for byte stable with fixed field names, and bash completion.

#include "BundleFixtures.h"
#include "ToolRun.h"

#include "TaviScriptPlugInKeys.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace BundleFixtures;
using Run = TestSupport::ToolRun;

namespace {

// Passes the arguments on as they are. Rows written with "@", "#" or "%" placeholders must go
// through expand() first, or the tool is handed the literal text.
TestSupport::ToolRun twb(const QStringList &arguments)
{
    return TestSupport::runTool(QStringLiteral(TWB_BINARY), arguments);
}

// The directory and "/textmate/" are joined as adjacent string literals, so TWB_FIXTURES_DIR has
// to be defined as a quoted string.
QString textMateFixture(const QString &name)
{
    return QStringLiteral(TWB_FIXTURES_DIR "/textmate/") + name;
}

// The lines a document shows after "$ COMMAND" (a command continued with "\" is joined),
// up to the next prompt or the block's end.
QStringList documentedOutput(const QString &document, const QString &command)
{
    QFile file(QStringLiteral(TWB_SOURCE_DIR "/") + document);
    // Failure comes back as a line of output rather than an empty list, so the caller's comparison
    // fails and shows the cause instead of matching a run that printed nothing.
    if (!file.open(QIODevice::ReadOnly))
        return { QStringLiteral("cannot read ") + file.fileName() };
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The two inner loops advance the same index, so lines used up by a continued command or by
    // its output are not looked at again as prompts.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).startsWith(QLatin1String("$ ")))
            continue;
        QString written = lines.at(i).mid(2);
        // Each joint becomes exactly one space: "twb import a \" followed by "    -o b" reads as
        // "twb import a -o b". The command passed in must therefore be written with single spaces
        // there. The bound check covers a document whose last line ends in a backslash.
        while (written.endsWith(QLatin1Char('\\')) && i + 1 < lines.size())
            written = written.chopped(1).trimmed() + QLatin1Char(' ') + lines.at(++i).trimmed();
        // The whole line must match, including anything after the twb command such as "; echo".
        // The first match wins, so a command shown twice is compared with its first showing only.
        if (written != command)
            continue;
        QStringList output;
        // The index steps off the command line before the first test, and its bound is tested
        // before the line is read. Blank lines are kept, so an empty line before the closing fence
        // counts as documented output.
        while (++i < lines.size() && !lines.at(i).startsWith(QLatin1String("$ "))
            && !lines.at(i).startsWith(QLatin1String("```")))
            output.append(lines.at(i));
        return output;
    }
    return { QStringLiteral("no \"$ %1\" in %2").arg(command, document) };
}

// A value that is no object yields an empty list here, so a wrong type shows up as a failed
// comparison of keys.
QStringList keysOf(const QJsonValue &value)
{
    return value.toObject().keys(); // sorted
}

// These lists are compared whole and in order with keysOf(), so each must stay sorted. A field
// that is added, dropped or renamed in the JSON fails until its list here follows.
const QStringList kShowKeys = { "commands", "identity", "path" };
const QStringList kIdentityKeys
    = { "author", "bundleIdentifier", "description", "iconMaskFile", "iconMaskTint", "version" };
// A name that is the beginning of another sorts first, so "keyEquivalent" stands before
// "keyEquivalentConflict".
const QStringList kCommandKeys = { "fallbackInput", "input", "keyEquivalent",
    "keyEquivalentConflict", "keyEquivalentDisplay", "keyEquivalentText", "name", "otherKeys",
    "output", "postprocess", "preprocess", "script", "setInsertionPoint", "uuid" };
const QStringList kSubmenuKeys = { "children", "name" };
const QStringList kValidateKeys = { "error", "ok", "path", "problems", "warnings" };
const QStringList kProblemKeys = { "code", "file", "message", "refusesReading" };
const QStringList kCheckKeys = { "conflicts", "error", "ok", "path", "warnings" };
// "holder" is itself an object; its own fields are checked against kHolderKeys.
const QStringList kConflictKeys
    = { "alsoInPlugIn", "command", "description", "holder", "keyEquivalent", "keyEquivalentDisplay",
          "keyEquivalentText", "menuPath", "source", "suggestions", "uuid" };
const QStringList kHolderKeys
    = { "command", "desktopAction", "menuItem", "plugIn", "plugInName", "uuid" };
const QStringList kImportKeys = { "imported", "leftOut", "name", "notCarried", "ok", "output",
    "source", "tried", "warnings" };
const QStringList kLeftOutKeys = { "detail", "failed", "message", "name", "reason", "uuid" };
const QStringList kNotCarriedKeys
    = { "dragCommands", "grammars", "macros", "preferences", "snippets", "templates" };
const QStringList kWarningKeys = { "code", "command", "detail", "message", "uuid" };

// Every field name of show's command tree, at every depth; counts what it saw.
void checkCommandTree(const QJsonArray &commands, int *leaves, int *submenus)
{
    for (const QJsonValue &value : commands) {
        // The presence of "children" alone decides whether an entry is a submenu or a command; the
        // exact key lists then make sure that no entry mixes the two.
        if (value.toObject().contains("children")) {
            // On failure QCOMPARE returns from this call only. The test is marked as failed, but
            // the outer calls go on, and the counts may then be too low.
            QCOMPARE(keysOf(value), kSubmenuKeys);
            // Counted before descending, so a submenu inside a submenu adds two in all. The
            // pointers let every depth add to the same totals.
            ++*submenus;
            checkCommandTree(value.toObject().value("children").toArray(), leaves, submenus);
        } else {
            QCOMPARE(keysOf(value), kCommandKeys);
            // Matching key names say nothing about the values: null or a string under the same
            // name would still pass the comparison above.
            QVERIFY(value.toObject().value("keyEquivalentConflict").isBool());
            QVERIFY(value.toObject().value("otherKeys").isArray());
            ++*leaves;
        }
    }
}

} // namespace

// One temporary folder, filled by initTestCase(), serves all the tests and is not reset between
// rows. Rows therefore import to output names of their own, or pass --force, since an existing
// output is refused. The _data slots store arguments with placeholders, and the tests expand them
// just before a run. The example tests are the exception: they work in a fresh folder for each
// row.
class TestTwbCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exitStatus_data();
    void exitStatus();
    void importRefusesWhatIsNoTextMateSource_data();
    void importRefusesWhatIsNoTextMateSource();
    void helpForEveryCommand_data();
    void helpForEveryCommand();
    void jsonIsCanonical_data();
    void jsonIsCanonical();
    void jsonFieldNames();
    void completion_data();
    void completion();
    void documentedExamplesAreRealRuns_data();
    void documentedExamplesAreRealRuns();

private:
    QStringList expand(QStringList arguments) const;

    // Removes the folder and everything the runs wrote there when the test object is destroyed.
    QTemporaryDir m_temp;
    // Empty until initTestCase() has set it, so expand() must not be used earlier.
    QString m_root;
};

void TestTwbCli::initTestCase()
{
    QVERIFY(m_temp.isValid());
    // A failure in initTestCase() keeps the other tests from running, so a missing binary is
    // reported once here and not by every row.
    QVERIFY(QFileInfo(QStringLiteral(TWB_BINARY)).isExecutable());
    m_root = m_temp.path();
    // The check rows name this folder with --plugins-dir, so the only installed plug-in they are
    // meant to meet is the one made below.
    QVERIFY(QDir().mkpath(m_root + "/plugins"));
    QVERIFY(QDir().mkpath(m_root + "/out"));
    // Installed: "Lint" holds ⌃⌘L.
    QVERIFY(
        makePlugIn(m_root + "/plugins/Other.taviplugin", { shortcutCommand("Lint", "A1", "^@l") }));
    // Taken three ways: ⌘S by the host's menus, ⌃⌘L by "Lint", ⌃⌥⌘J by a sibling.
    QVERIFY(makePlugIn(m_root + "/Taken.taviplugin",
        { shortcutCommand("Save", "B1", "@s"),
            submenu("Tools",
                { shortcutCommand("Lint Too", "B2", "^@l"), shortcutCommand("Jump", "B3", "^~@j"),
                    shortcutCommand("Jump Too", "B4", "^~@j") }) }));
    // No other plug-in made here uses this shortcut, and "check free" expects status 0 for it.
    // Giving it to another command would break that row.
    QVERIFY(makePlugIn(m_root + "/Free.taviplugin", { shortcutCommand("Free", "C1", "^~$@9") }));
    QVERIFY(QDir().mkpath(m_root + "/Malformed.taviplugin/Contents/Resources"));
    // The elements are never closed, so the file is not well-formed XML. The bundle folder does
    // exist, which is why the rows using it expect status 1 and not the 2 of a missing path.
    QVERIFY(writeFile(m_root + "/Malformed.taviplugin/Contents/Info.plist", "<plist><dict>"));
    // The target is never created: the link itself exists but leads nowhere, and "show dangling
    // link" expects the status of a missing plug-in.
    QVERIFY(QFile::link(m_root + "/nowhere", m_root + "/Dangling.taviplugin"));
    // Serves as the parent of an output path. Nothing can be created below a regular file, and
    // unlike a folder without write permission this also holds when the tests run as root.
    QVERIFY(writeFile(m_root + "/file", "not a folder"));
    // Must stay empty: exitStatus() checks after each row that a refused import has put nothing
    // into it.
    QVERIFY(QDir().mkpath(m_root + "/Existing.taviplugin"));
    // Has the name of a TextMate bundle but no info.plist. Completion is expected to offer it,
    // while import is expected to refuse it.
    QVERIFY(QDir().mkpath(m_root + "/src/A.tmbundle"));
    // The content does not matter to completion, which is tested on the names: the first two are
    // to be offered, notes.txt is not.
    for (const char *name : { "B.tmCommand", "C.plist", "notes.txt" })
        QVERIFY(writeFile(m_root + "/src/" + name, "x"));
}

// "@" stands for the temporary folder, "#" for a fixture bundle, "%" for a TextMate fixture.
QStringList TestTwbCli::expand(QStringList arguments) const
{
    // Only the first character counts, so "-o" or "com.example.i" passes unchanged, while
    // "@/out/A.taviplugin" becomes the temporary folder's path followed by "/out/A.taviplugin".
    // The list was taken by value, so the caller's row keeps its placeholders.
    for (QString &argument : arguments) {
        if (argument.startsWith(QLatin1Char('@')))
            argument = m_root + argument.mid(1);
        else if (argument.startsWith(QLatin1Char('#')))
            argument = fixturePath(argument.mid(1));
        else if (argument.startsWith(QLatin1Char('%')))
            argument = textMateFixture(argument.mid(1));
    }
    return arguments;
}

void TestTwbCli::exitStatus_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // After "import", --version takes the new plug-in's version; given alone, as in the row below,
    // it is an option of the tool and ends with 0.
    const QStringList identity = { "--bundle-id", "com.example.i", "--version", "1" };
    const QStringList full = identity + QStringList { "--author", "A", "--description", "D" };

    // The rows fix three statuses: 0 for success, 1 when the input was there but had problems,
    // conflicts or commands that failed to convert, and 2 for wrong usage, a missing input or an
    // output that cannot be written.
    QTest::newRow("no command") << QStringList {} << 2;
    QTest::newRow("unknown command") << QStringList { "frobnicate" } << 2;
    QTest::newRow("--version") << QStringList { "--version" } << 0;
    QTest::newRow("help of a missing command") << QStringList { "help", "frobnicate" } << 2;
    QTest::newRow("help of two commands") << QStringList { "help", "show", "check" } << 2;

    QTest::newRow("show") << QStringList { "show", "#Sample.taviplugin" } << 0;
    QTest::newRow("show --json") << QStringList { "show", "--json", "#Sample.taviplugin" } << 0;
    QTest::newRow("show wrong class") << QStringList { "show", "#WrongClass.taviplugin" } << 1;
    QTest::newRow("show hostile uuid") << QStringList { "show", "#DotDotUUID.taviplugin" } << 1;
    QTest::newRow("show malformed Info.plist")
        << QStringList { "show", "@/Malformed.taviplugin" } << 1;
    QTest::newRow("show missing") << QStringList { "show", "@/Gone.taviplugin" } << 2;
    QTest::newRow("show dangling link") << QStringList { "show", "@/Dangling.taviplugin" } << 2;
    QTest::newRow("show nothing") << QStringList { "show", "--json" } << 2;
    QTest::newRow("show unknown option")
        << QStringList { "show", "--xml", "#Sample.taviplugin" } << 2;

    QTest::newRow("validate sound") << QStringList { "validate", "@/Free.taviplugin" } << 0;
    QTest::newRow("validate wrong class")
        << QStringList { "validate", "#WrongClass.taviplugin" } << 1;
    QTest::newRow("validate malformed")
        << QStringList { "validate", "--json", "@/Malformed.taviplugin" } << 1;
    QTest::newRow("validate missing") << QStringList { "validate", "@/Gone.taviplugin" } << 2;
    // WrongClass alone gives 1 and the missing path gives 2; together the higher status must win,
    // although the problem comes first on the command line.
    QTest::newRow("validate missing outranks problems")
        << QStringList { "validate", "#WrongClass.taviplugin", "@/Gone.taviplugin" } << 2;
    QTest::newRow("validate nothing") << QStringList { "validate" } << 2;

    QTest::newRow("check free") << QStringList { "check", "--plugins-dir", "@/plugins",
        "@/Free.taviplugin" } << 0;
    QTest::newRow("check taken") << QStringList { "check", "--plugins-dir", "@/plugins",
        "@/Taken.taviplugin" } << 1;
    QTest::newRow("check wrong class")
        << QStringList { "check", "--plugins-dir", "@/plugins", "#WrongClass.taviplugin" } << 1;
    QTest::newRow("check malformed")
        << QStringList { "check", "--plugins-dir", "@/plugins", "@/Malformed.taviplugin" } << 1;
    QTest::newRow("check missing")
        << QStringList { "check", "--plugins-dir", "@/plugins", "@/Gone.taviplugin" } << 2;
    QTest::newRow("check missing outranks conflicts") << QStringList { "check", "--plugins-dir",
        "@/plugins", "@/Taken.taviplugin", "@/Gone.taviplugin" }
                                                      << 2;
    // The same plug-in gives 0 when the folder exists. A missing folder must not pass for one
    // without conflicts.
    QTest::newRow("check plug-ins folder missing")
        << QStringList { "check", "--plugins-dir", "@/none", "@/Free.taviplugin" } << 2;

    QTest::newRow("import") << QStringList {
        "import", "%NoMenu.tmbundle", "-o", "@/out/A.taviplugin"
    } + full << 0;
    QTest::newRow("import --json")
        << QStringList { "import", "--json", "%NoMenu.tmbundle", "-o", "@/out/J.taviplugin" } + full
        << 0;
    // Leaving a command out by rule is no failure, so the status stays 0; the Sample row below has
    // commands that could not be converted and expects 1.
    QTest::newRow("import, commands left out by the menu's rules")
        << QStringList { "import", "%ByRule.tmbundle", "-o", "@/out/R.taviplugin" } + full << 0;
    QTest::newRow("import, unlisted and nested too") << QStringList { "import",
        "--include-unlisted", "--flatten-nested", "%ByRule.tmbundle", "-o", "@/out/U.taviplugin" }
            + full << 0;
    QTest::newRow("import, some commands not converted")
        << QStringList { "import", "%Sample.tmbundle", "-o", "@/out/B.taviplugin" } + identity << 1;
    QTest::newRow("import, nothing to convert")
        << QStringList { "import", "%Nothing.tmbundle", "-o", "@/out/C.taviplugin" } + full << 1;
    QTest::newRow("import missing source")
        << QStringList { "import", "%Gone.tmbundle", "-o", "@/out/D.taviplugin" } + full << 2;
    QTest::newRow("import without output")
        << QStringList { "import", "%NoMenu.tmbundle" } + full << 2;
    // The identity is spelled out because both shared lists contain --version.
    QTest::newRow("import without version") << QStringList { "import", "%NoMenu.tmbundle", "-o",
        "@/out/E.taviplugin", "--bundle-id", "a.b", "--author", "A", "--description", "D" }
                                            << 2;
    QTest::newRow("import existing without --force")
        << QStringList { "import", "%NoMenu.tmbundle", "-o", "@/Existing.taviplugin" } + full << 2;
    QTest::newRow("import, output cannot be written")
        << QStringList { "import", "%NoMenu.tmbundle", "-o", "@/file/F.taviplugin" } + full << 2;
    QTest::newRow("import unknown option")
        << QStringList { "import", "--fast", "%NoMenu.tmbundle", "-o", "@/out/G.taviplugin" } + full
        << 2;
    QTest::newRow("import a folder that is no bundle")
        << QStringList { "import", "@/src/A.tmbundle", "-o", "@/out/N.taviplugin" } + full << 1;
    // With all options this source gives 1, as in the row above. Without --version the usage error
    // decides, so the status is 2.
    QTest::newRow("import no bundle without version outranks it") << QStringList { "import",
        "@/src/A.tmbundle", "-o", "@/out/V.taviplugin", "--bundle-id", "a.b", "--author", "A",
        "--description", "D" } << 2;
}

void TestTwbCli::importRefusesWhatIsNoTextMateSource_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("cause");
    QTest::newRow("folder without info.plist") << "@/src/A.tmbundle"
                                               << "is not a TextMate bundle";
    QTest::newRow("file of another kind") << "@/src/notes.txt"
                                          << "(.tmCommand or .plist)";
}

// The same refusal as the workbench's import, naming the source; nothing is written.
void TestTwbCli::importRefusesWhatIsNoTextMateSource()
{
    QFETCH(QString, source);
    QFETCH(QString, cause);
    const QStringList arguments = expand({ "import", source, "-o", "@/out/X.taviplugin",
        "--bundle-id", "com.example.x", "--version", "1", "--author", "A", "--description", "D" });
    const Run run = twb(arguments);
    QCOMPARE(run.status, 1);
    // Entry 1 is the source after expansion, so the message has to name the full path that was
    // passed and not the placeholder.
    QVERIFY2(run.err.contains(arguments.at(1)) && run.err.contains(cause), qPrintable(run.err));
    // No other test writes this output name, so a leftover here can only come from this refusal.
    QVERIFY(!QFileInfo::exists(m_root + "/out/X.taviplugin"));
}

// Success is quiet on stderr; every failure says something there; usage errors leave
// stdout empty, so that a script parsing it never reads a help text as a result.
void TestTwbCli::exitStatus()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    const Run run = twb(expand(arguments));
    // QVERIFY2 is used instead of QCOMPARE so that a wrong status is reported together with what
    // the tool wrote to stderr.
    QVERIFY2(run.status == status,
        qPrintable(QStringLiteral("exit %1, stderr: %2").arg(run.status).arg(run.err)));
    if (status == 0)
        QCOMPARE(run.err, QString());
    if (status == 2) {
        QVERIFY(run.err.startsWith(QStringLiteral("twb")));
        // These two take several inputs and report on each, so a missing one may end the run with
        // 2 while stdout holds results for the others. value(0) gives an empty string for the row
        // without arguments, where at(0) would be out of range.
        const bool reportsEachInput
            = arguments.value(0) == "validate" || arguments.value(0) == "check";
        // With the subcommand as the only argument there is no input to report on, so "validate"
        // alone must leave stdout empty too.
        if (!reportsEachInput || arguments.size() < 2)
            QCOMPARE(run.outBytes, QByteArray());
    }
    // Both checks run after every row, not only after the two imports aimed at these paths.
    QVERIFY(!QFileInfo::exists(m_root + "/file/F.taviplugin"));
    QVERIFY(QDir(m_root + "/Existing.taviplugin").isEmpty());
}

void TestTwbCli::helpForEveryCommand_data()
{
    QTest::addColumn<QString>("command");
    for (const char *command : { "show", "validate", "check", "import" })
        QTest::newRow(command) << QString::fromLatin1(command);
}

void TestTwbCli::helpForEveryCommand()
{
    QFETCH(QString, command);
    const Run overview = twb({ "--help" });
    QCOMPARE(overview.status, 0);
    // The line break and two spaces tie the name to the start of a line in the command list, so a
    // mention in running text does not count.
    QVERIFY2(overview.outBytes.contains("\n  " + command.toUtf8() + " ["),
        overview.outBytes.constData());
    QCOMPARE(twb({ "help" }).outBytes, overview.outBytes);

    const Run help = twb({ "help", command });
    QCOMPARE(help.status, 0);
    QCOMPARE(help.err, QString());
    QVERIFY(help.outBytes.startsWith("Usage: twb " + command.toUtf8() + " "));
    // The first status is sought together with its heading, which pins the 0 line directly below
    // "Exit status:"; 1 and 2 only need to start a line of their own.
    for (const char *part : { "--json", "-h, --help", "Exit status:\n  0  ", "\n  1  ", "\n  2  " })
        QVERIFY2(help.outBytes.contains(part), help.outBytes.constData());
    // All three ways of asking must print the same bytes, so the checks on the help text above
    // hold for each of them.
    for (const char *flag : { "--help", "-h" }) {
        const Run same = twb({ command, QString::fromLatin1(flag) });
        QCOMPARE(same.status, 0);
        QCOMPARE(same.outBytes, help.outBytes);
    }
}

void TestTwbCli::jsonIsCanonical_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("show") << QStringList { "show", "--json", "#Sample.taviplugin" };
    // Mixes a readable plug-in, one with problems and a missing path, so the layout is also tested
    // for entries that carry an error.
    QTest::newRow("validate") << QStringList { "validate", "--json", "#Sample.taviplugin",
        "#WrongClass.taviplugin", "@/Gone.taviplugin" };
    QTest::newRow("check") << QStringList { "check", "--json", "--plugins-dir", "@/plugins",
        "@/Taken.taviplugin", "#WrongClass.taviplugin", "@/Gone.taviplugin" };
    // The test runs each row twice with the same output path; without --force the second import
    // would be refused and print no JSON.
    QTest::newRow("import") << QStringList { "import", "--json", "--force", "%Sample.tmbundle",
        "-o", "@/out/Canonical.taviplugin", "--bundle-id", "a.b", "--version", "1" };
}

// Keys sorted at every level and one layout: the output is what Qt writes for the parsed
// document, and two runs give the same bytes.
void TestTwbCli::jsonIsCanonical()
{
    QFETCH(QStringList, arguments);
    const Run first = twb(expand(arguments));
    const Run second = twb(expand(arguments));
    // Any of the three statuses will do, as the rows include missing and faulty inputs on purpose;
    // what matters is that JSON is printed all the same.
    QVERIFY2(first.status >= 0 && first.status <= 2, qPrintable(first.err));
    QVERIFY(!first.outBytes.isEmpty());
    QCOMPARE(second.outBytes, first.outBytes);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(first.outBytes, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Qt keeps object keys sorted and writes one fixed indentation with a closing line break.
    // Equal bytes therefore prove order, spacing and the final newline at once.
    QCOMPARE(document.toJson(QJsonDocument::Indented), first.outBytes);
}

void TestTwbCli::jsonFieldNames()
{
    // show: every command and submenu, at every depth, has the same fields.
    const Run show = twb({ "show", "--json", fixturePath("Sample.taviplugin") });
    QCOMPARE(show.status, 0);
    const QJsonObject plugIn = QJsonDocument::fromJson(show.outBytes).object();
    QCOMPARE(keysOf(plugIn), kShowKeys);
    QCOMPARE(keysOf(plugIn.value("identity")), kIdentityKeys);
    int leaves = 0;
    int submenus = 0;
    checkCommandTree(plugIn.value("commands").toArray(), &leaves, &submenus);
    // Lower bounds let the fixture grow, yet keep the walk from passing on an empty or flat tree.
    QVERIFY(leaves >= 3 && submenus >= 2); // the fixture has a submenu in a submenu

    // validate: a sound plug-in, one with problems, one missing.
    const Run validate = twb({ "validate", "--json", m_root + "/Free.taviplugin",
        fixturePath("WrongClass.taviplugin"), m_root + "/Gone.taviplugin" });
    const QJsonArray validated = QJsonDocument::fromJson(validate.outBytes).array();
    // Results are expected in the order of the arguments, which the indexes below rely on: 0 is
    // sound, 1 has problems, 2 is missing.
    QCOMPARE(validated.size(), 3);
    for (const QJsonValue &result : validated)
        QCOMPARE(keysOf(result), kValidateKeys);
    // An absent key would read as undefined, for which isNull() is false, so the field must be
    // there and hold null.
    QVERIFY(validated.at(0).toObject().value("error").isNull());
    QCOMPARE(validated.at(0).toObject().value("ok"), QJsonValue(true));
    QCOMPARE(validated.at(1).toObject().value("ok"), QJsonValue(false));
    QVERIFY(!validated.at(1).toObject().value("problems").toArray().isEmpty());
    for (const QJsonValue &problem : validated.at(1).toObject().value("problems").toArray())
        QCOMPARE(keysOf(problem), kProblemKeys);
    QVERIFY(validated.at(2).toObject().value("error").isString());
    // A missing plug-in is described by "error" alone; its list of problems is present but empty.
    QCOMPARE(validated.at(2).toObject().value("problems").toArray(), QJsonArray());

    // check: one holder of each kind, a plug-in that cannot be opened, one missing.
    const Run check = twb(
        { "check", "--json", "--plugins-dir", m_root + "/plugins", m_root + "/Taken.taviplugin",
            fixturePath("WrongClass.taviplugin"), m_root + "/Gone.taviplugin" });
    // Conflicts alone would give 1; the missing plug-in raises the status to 2, and the results of
    // the others are still printed.
    QCOMPARE(check.status, 2);
    const QJsonArray checked = QJsonDocument::fromJson(check.outBytes).array();
    QCOMPARE(checked.size(), 3);
    for (const QJsonValue &result : checked)
        QCOMPARE(keysOf(result), kCheckKeys);
    QStringList sources;
    for (const QJsonValue &conflict : checked.at(0).toObject().value("conflicts").toArray()) {
        QCOMPARE(keysOf(conflict), kConflictKeys);
        QCOMPARE(keysOf(conflict.toObject().value("holder")), kHolderKeys);
        sources.append(conflict.toObject().value("source").toString());
    }
    // Sorted because the order of the conflicts is not under test. Taken.taviplugin has four
    // shortcuts and each gives one entry: Save meets the host's menu, Lint Too the installed
    // plug-in, and Jump and Jump Too each other, which makes "sameDocument" appear twice.
    sources.sort();
    QCOMPARE(
        sources, QStringList({ "hostMenu", "installedPlugIn", "sameDocument", "sameDocument" }));
    for (int i : { 1, 2 }) {
        QVERIFY(checked.at(i).toObject().value("error").isString());
        QCOMPARE(checked.at(i).toObject().value("ok"), QJsonValue(false));
    }

    // import: the counts say what was left out.
    const Run import = twb({ "import", "--json", textMateFixture("Sample.tmbundle"), "-o",
        m_root + "/out/Fields.taviplugin", "--bundle-id", "a.b", "--version", "1" });
    QCOMPARE(import.status, 1);
    const QJsonObject imported = QJsonDocument::fromJson(import.outBytes).object();
    QCOMPARE(keysOf(imported), kImportKeys);
    // Six commands were tried and four imported, so two failed. The list of those left out has
    // four entries, because the nested and the unlisted command are named there without counting
    // as tried.
    QCOMPARE(imported.value("imported"), QJsonValue(4));
    // The repeated menu entry is no failure; what was left out by rule is no failure either.
    QCOMPARE(imported.value("tried"), QJsonValue(6));
    QCOMPARE(imported.value("ok"), QJsonValue(false));
    QCOMPARE(imported.value("name"), QJsonValue("Sample"));
    QCOMPARE(keysOf(imported.value("notCarried")), kNotCarriedKeys);
    QStringList reasons;
    for (const QJsonValue &entry : imported.value("leftOut").toArray()) {
        QCOMPARE(keysOf(entry), kLeftOutKeys);
        QVERIFY(entry.toObject().value("failed").isBool());
        reasons.append(entry.toObject().value("reason").toString());
    }
    // Not sorted, unlike the conflict sources: the order of the entries is part of what is checked
    // here.
    QCOMPARE(reasons,
        QStringList({ "nested-submenu", "not-in-menu", "unusable-uuid", "no-command-text" }));
    QVERIFY(!imported.value("warnings").toArray().isEmpty());
    for (const QJsonValue &entry : imported.value("warnings").toArray())
        QCOMPARE(keysOf(entry), kWarningKeys);
}

void TestTwbCli::completion_data()
{
    // The first word is the command itself, as in bash's COMP_WORDS. An empty last word stands for
    // a cursor after a space, where everything that fits is offered.
    QTest::addColumn<QStringList>("words"); // the last one is being completed
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("commands") << QStringList { "twb", "" }
                              << QStringList { "check", "help", "import", "show", "validate" };
    QTest::newRow("a command") << QStringList { "twb", "va" } << QStringList { "validate" };
    QTest::newRow("tool options") << QStringList { "twb", "--v" } << QStringList { "--version" };
    QTest::newRow("show options") << QStringList { "twb", "show", "--" }
                                  << QStringList { "--help", "--json", "--symbols" };
    QTest::newRow("check options")
        << QStringList { "twb", "check", "--p" } << QStringList { "--plugins-dir" };
    QTest::newRow("check's shortcut options") << QStringList { "twb", "check",
        "--s" } << QStringList { "--strict", "--suggest", "--symbols" };
    QTest::newRow("import options")
        << QStringList { "twb", "import", "--f" } << QStringList { "--flatten-nested", "--force" };
    // Nothing may be offered, not even file names, since the value cannot be guessed.
    QTest::newRow("import identity is free text")
        << QStringList { "twb", "import", "x.tmbundle", "--bundle-id", "" } << QStringList {};
    QTest::newRow("help topics") << QStringList { "twb", "help", "i" } << QStringList { "import" };
    // Placeholders stand in both columns; the test expands the words and the expected completions
    // alike.
    QTest::newRow("plug-ins folder")
        << QStringList { "twb", "check", "--plugins-dir", "@/plu" } << QStringList { "@/plugins" };
    QTest::newRow("plug-ins") << QStringList { "twb", "show", "@/Fr" }
                              << QStringList { "@/Free.taviplugin" };
    // Folders (bundles) and command files, not other files.
    QTest::newRow("import sources") << QStringList { "twb", "import",
        "@/src/" } << QStringList { "@/src/A.tmbundle", "@/src/B.tmCommand", "@/src/C.plist" };
}

void TestTwbCli::completion()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, expected);
    QProcess bash;
    // Bash binds the first string after the script to $0 and the completion file to $1. After the
    // shift only the words remain, and the last one is completed: for "twb", "show", "--" the
    // count is 3 and COMP_CWORD is 2. Calling _twb directly needs no interactive shell.
    bash.start(QStringLiteral("bash"),
        QStringList { "-c",
            "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
            "_twb; printf '%s\\n' \"${COMPREPLY[@]}\"",
            "bash", QStringLiteral(TWB_COMPLETION) }
            + expand(words));
    // Also false if bash could not be started, so a machine without it fails here.
    QVERIFY(bash.waitForFinished(30000));
    QCOMPARE(bash.exitCode(), 0);
    // With no completions printf still prints one blank line. Skipping empty parts turns it into
    // the empty list that the free text row expects.
    QStringList completions
        = QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The order in which bash gets the completions is not tested, so the expected lists in the
    // rows must be written sorted.
    completions.sort();
    QCOMPARE(completions, expand(expected));
}

void TestTwbCli::documentedExamplesAreRealRuns_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("command"); // as the document writes it
    QTest::addColumn<QStringList>("arguments"); // the twb run behind it
    QTest::addColumn<QStringList>("before"); // twb runs that make what it reads

    // One list serves three purposes: the arguments to run, the command text sought in the
    // document, and the preparation for the rows that read the plug-in it makes. Editing it means
    // editing the document as well.
    const QStringList hello = { "import", "docs/examples/Hello.tmbundle", "-o", "Hello.taviplugin",
        "--bundle-id", "com.example.hello", "--version", "1.0" };
    QTest::newRow("README: import") << "README.md"
                                    << "twb " + hello.join(' ') << hello << QStringList();
    QTest::newRow("README: show") << "README.md"
                                  << "twb show Hello.taviplugin"
                                  << QStringList { "show", "Hello.taviplugin" } << hello;
    // No shell runs this text. The arguments hold only the twb part, and the test adds the line
    // that echo would have printed.
    QTest::newRow("README: check")
        << "README.md"
        << "twb check --suggest Hello.taviplugin; echo \"exit $?\""
        << QStringList { "check", "--suggest", "Hello.taviplugin" } << hello;

    const QStringList markdown = { "import", "Markdown.tmbundle", "-o", "Markdown.taviplugin",
        "--bundle-id", "com.example.markdown", "--version", "1.0" };
    QTest::newRow("twb.md: import") << "docs/twb.md"
                                    << "twb " + markdown.join(' ') << markdown << QStringList();
    QTest::newRow("twb.md: show") << "docs/twb.md"
                                  << "twb show Markdown.taviplugin"
                                  << QStringList { "show", "Markdown.taviplugin" } << markdown;
    QTest::newRow("twb.md: check") << "docs/twb.md"
                                   << "twb check Markdown.taviplugin"
                                   << QStringList { "check", "Markdown.taviplugin" } << markdown;
}

// The examples of the README and the twb reference are what twb prints for the bundles
// in docs/examples, so they cannot drift from the program.
void TestTwbCli::documentedExamplesAreRealRuns()
{
    QFETCH(QString, document);
    QFETCH(QString, command);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, before);

    // New for each row, so the imports never meet an output left by an earlier row and need no
    // --force.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString examples = QStringLiteral(TWB_SOURCE_DIR "/docs/examples");
    // Only "docs" is made here. If docs/examples existed already, cp would put its copy inside it
    // and the README's paths would not lead to the bundles.
    QVERIFY(QDir().mkpath(work.filePath("docs")));
    // The README runs from the source tree's top, the reference beside the bundle.
    QCOMPARE(QProcess::execute("cp", { "-a", examples, work.filePath("docs/examples") }), 0);
    QCOMPARE(QProcess::execute("cp", { "-a", examples + "/Markdown.tmbundle", work.path() }), 0);
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    // The current folder belongs to the whole process and the checks below return early on
    // failure, so a guard restores it. Being declared after the temporary folder, it runs first
    // and the process has left that folder when it is removed.
    const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });

    // An import that ends with 1 may still have written the plug-in the example reads; 2 means
    // that it could not do its work.
    if (!before.isEmpty())
        QVERIFY(twb(before).status <= 1);
    const Run run = twb(arguments);
    // The status is not checked, because an example may end with something other than 0; where the
    // document shows it, the "exit" line is compared.
    QVERIFY2(run.finished, qPrintable(run.err));
    QStringList printed = run.out.split(QLatin1Char('\n'));
    // Output ending in a line break splits into one empty entry too many: "a\nb\n" gives "a", "b"
    // and "". Only that one is dropped, so further blank lines must match the document.
    if (printed.constLast().isEmpty())
        printed.removeLast();
    if (command.endsWith(QLatin1String("; echo \"exit $?\"")))
        printed.append(QStringLiteral("exit %1").arg(run.status));
    // Runs after the change of folder, which is fine because documentedOutput() builds its path
    // from TWB_SOURCE_DIR. The comparison is exact, so spacing inside a line counts too.
    QCOMPARE(printed.join(QLatin1Char('\n')), documentedOutput(document, command).join('\n'));
}

// Creates a QCoreApplication only, so the tests need no display. The moc file has to be included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTwbCli)
#include "tst_twb_cli.moc"

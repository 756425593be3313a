/*
 * Runs the tool's check command on plug-ins built for each case and compares whom it names as the
 * holder of a shortcut: the host's menu, an installed plug-in, another command of the same
 * plug-in, or the desktop. initTestCase() sets up one installed plug-in, Other, which most tests
 * pass with --plugins-dir. The plug-ins to be checked lie outside that folder, since anything
 * inside it counts as installed. Conflicts give exit status 1, while desktop shortcuts only warn
 * unless --strict is given. The last test also covers show, checking that neither command prints
 * raw control characters.
 */
#include "BundleFixtures.h"
#include "ToolRun.h"

#include "FileCopy.h"
#include "TaviScriptPlugInKeys.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace BundleFixtures;
using Run = TestSupport::ToolRun;

namespace {

// The built tool with its data folder at `dataHome`, so the default plug-ins folder is
// $dataHome/Tavi/Plug-ins, and, when given, its config folder (where the desktop's
// kglobalshortcutsrc is looked for) at `configHome`.
TestSupport::ToolRun twb(
    const QStringList &arguments, const QString &dataHome, const QString &configHome = {})
{
    // Starts from the caller's environment, so only the folders named here differ from an ordinary
    // run.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    // When no folder is given, the variable keeps whatever value the caller's environment has, if
    // any.
    if (!configHome.isEmpty())
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    return TestSupport::runTool(QStringLiteral(TWB_BINARY), arguments, environment);
}

// True when the text holds a control or private-use character other than a line feed. A tab or
// carriage return counts as well, so the tool may not print those either.
bool hasUnreadableCharacter(const QString &text)
{
    // Goes through whole code points, because a private-use character above U+FFFF would otherwise
    // be seen as two surrogates, which are in a different category.
    for (const char32_t code : text.toUcs4()) {
        if (code == '\n')
            continue;
        const QChar::Category category = QChar::category(code);
        if (category == QChar::Other_Control || category == QChar::Other_PrivateUse)
            return true;
    }
    return false;
}

// Gives an empty array both for broken JSON and for a document that is not an array. Reading at(0)
// of that is harmless in Qt and yields an undefined value, so a bad output ends in a failed
// comparison and not in a crash.
QJsonArray parseJson(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError ? document.array() : QJsonArray();
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they all write to the same temporary
// folder. Each bundle therefore needs a name of its own, and errors() can use bundles that json()
// has left behind.
class TestTwbCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void holders_data();
    void holders();
    void submenuCommandNamedByItsPlace();
    void json();
    void ownInstalledCopySkipped();
    void defaultPlugInsFolder();
    void errors_data();
    void errors();
    void desktopShortcutsAreWarnings();
    void suggestions();
    void outputHasNoRawCharacters_data();
    void outputHasNoRawCharacters();

private:
    // The path of m_temp, and what a leading "@" in the arguments of errors_data() is replaced
    // with.
    QString m_root;
    QString m_plugIns; // the folder given with --plugins-dir
    QString m_dataHome; // XDG_DATA_HOME of the runs
    // Owns everything the tests build; it is removed when the test object is destroyed, so bundles
    // last from one test to the next.
    QTemporaryDir m_temp;
};

void TestTwbCheck::initTestCase()
{
    QVERIFY(m_temp.isValid());
    QVERIFY(QFileInfo(QStringLiteral(TWB_BINARY)).isExecutable());
    m_root = m_temp.path();
    m_plugIns = m_root + QStringLiteral("/plugins");
    m_dataHome = m_root + QStringLiteral("/data");
    QVERIFY(QDir().mkpath(m_plugIns));
    // No test puts a plug-in in here. The one that needs a filled default folder uses a data
    // folder of its own.
    QVERIFY(QDir().mkpath(m_dataHome));
    // Installed: "Lint" holds ⌃⌘L, and "Save All" holds ⌘S, which the host holds first.
    QVERIFY(makePlugIn(m_plugIns + QStringLiteral("/Other.taviplugin"),
        { shortcutCommand("Lint", "A1", "^@l"), shortcutCommand("Save All", "A2", "@s") }));
}

void TestTwbCheck::holders_data()
{
    // In the stored form, modifiers come before the key: $ is ⇧, ^ is ⌃, ~ is ⌥ and @ is ⌘, so
    // ^~@j is shown as ⌃⌥⌘J.
    QTest::addColumn<QString>("shortcut");
    // Given to the second command, "Other Run"; empty means that it has no shortcut.
    QTest::addColumn<QString>("siblingShortcut");
    QTest::addColumn<int>("conflicts"); // 0: exit status 0, else 1
    QTest::addColumn<QStringList>("expected"); // in stdout, each

    // The host is asked first, though the installed "Save All" holds ⌘S too.
    QTest::newRow("host menu item")
        << "@s"
        << "" << 1 << QStringList { "Run [⌘S]", "Tavi's menu item “File ▸ Save”" };
    QTest::newRow("host shifted") << "$@s"
                                  << "" << 1 << QStringList { "[⇧⌘S]", "Tavi's menu item" };
    QTest::newRow("installed plug-in and command")
        << "^@l"
        << "" << 1
        << QStringList { "Run [⌃⌘L]", "command “Lint” of the installed plug-in “Other”" };
    // Nobody outside the plug-in holds ⌃⌥⌘J, so each command is reported with the other as its
    // holder, which makes two conflicts from one shared shortcut.
    QTest::newRow("sibling, both named")
        << "^~@j"
        << "^~@j" << 2
        << QStringList { "Run [⌃⌥⌘J]: ⌃⌥⌘J is also the shortcut of the command “Other Run”",
               "Other Run [⌃⌥⌘J]: ⌃⌥⌘J is also the shortcut of the command “Run”" };
    // The outside holder comes first and the sibling is added in a second sentence. It is still
    // one line per command, not one per holder, so two are expected and not four.
    QTest::newRow("host menu item and sibling: both named")
        << "@s"
        << "@s" << 2
        << QStringList { "Run [⌘S]: ⌘S is taken by Tavi's menu item “File ▸ Save”. The command "
                         "“Other Run” in this plug-in has it too.",
               "Other Run [⌘S]: ⌘S is taken by Tavi's menu item “File ▸ Save”. The command "
               "“Run” in this plug-in has it too." };
    // Only the line of "Run" is spelled out here; the expected count of 2 covers the one of "Other
    // Run".
    QTest::newRow("installed plug-in and sibling: both named")
        << "^@l"
        << "^@l" << 2
        << QStringList { "Run [⌃⌘L]: ⌃⌘L is taken by the command “Lint” of the installed "
                         "plug-in “Other”. The command “Other Run” in this plug-in has it too." };
    // The two shortcuts differ in ⌥ alone, so this also shows that modifiers are part of the
    // comparison.
    QTest::newRow("free") << "^@9"
                          << "^~@9" << 0 << QStringList { ": no conflicts" };
    // Both commands have an empty shortcut, and two empty ones must not count as the same.
    QTest::newRow("no shortcut") << ""
                                 << "" << 0 << QStringList { ": no conflicts" };
}

void TestTwbCheck::holders()
{
    QFETCH(QString, shortcut);
    QFETCH(QString, siblingShortcut);
    QFETCH(int, conflicts);
    QFETCH(QStringList, expected);

    // Each row gets its own bundle, named after the row. A slash in a row name would act as a
    // folder separator here. The bundle must not go into m_plugIns, where it would be a holder for
    // the rows after it.
    const QString path = m_root + QStringLiteral("/%1.taviplugin").arg(QTest::currentDataTag());
    QVERIFY(makePlugIn(path,
        { shortcutCommand("Run", "B1", shortcut),
            shortcutCommand("Other Run", "B2", siblingShortcut) }));
    const Run run = twb({ "check", "--symbols", "--plugins-dir", m_plugIns, path }, m_dataHome);
    // Two conflicts still give status 1: it is a flag, not a count.
    QCOMPARE(run.status, conflicts == 0 ? 0 : 1);
    QCOMPARE(run.err, QString());
    for (const QString &text : expected)
        QVERIFY2(run.out.contains(path + QStringLiteral(": ")) && run.out.contains(text),
            qPrintable(run.out));
    // One line per conflict and nothing else.
    QCOMPARE(run.out.count(QLatin1Char('\n')), qsizetype(qMax(conflicts, 1)));
    QVERIFY(!run.out.contains("Save All")); // the installed holder of ⌘S is never reached
}

void TestTwbCheck::submenuCommandNamedByItsPlace()
{
    const QString path = m_root + QStringLiteral("/Nested.taviplugin");
    QVERIFY(makePlugIn(path,
        { submenu("Tools", { shortcutCommand("Format", "C1", "^@l") }),
            shortcutCommand("Plain", "C2", "^@9") }));
    // The option and its folder joined by an equals sign; the other tests pass them as two
    // arguments.
    const Run run = twb({ "check", "--symbols", "--plugins-dir=" + m_plugIns, path }, m_dataHome);
    QCOMPARE(run.status, 1);
    // A command in a submenu is named with the path to it, so commands of the same name in
    // different submenus can be told apart.
    QVERIFY2(run.out.contains("Tools ▸ Format [⌃⌘L]: "), qPrintable(run.out));
    QVERIFY(!run.out.contains("Plain"));
    QVERIFY(!run.out.contains("Tools [")); // the submenu itself is never flagged
}

void TestTwbCheck::json()
{
    const QString clashing = m_root + QStringLiteral("/Json.taviplugin");
    // One case per kind of holder: D1 meets the host, D2 the installed "Lint", and D3 and D4 meet
    // each other. The conflicts are expected in this order.
    QVERIFY(makePlugIn(clashing,
        { shortcutCommand("Find It", "D1", "@f"), shortcutCommand("Lint Too", "D2", "^@l"),
            shortcutCommand("Twin", "D3", "^~@k"), shortcutCommand("Twin 2", "D4", "^~@k") }));
    const QString clean = m_root + QStringLiteral("/Clean.taviplugin");
    QVERIFY(makePlugIn(clean, { shortcutCommand("Quiet", "E1", "^@9") }));

    const Run run
        = twb({ "check", "--json", "--symbols", "--plugins-dir", m_plugIns, clashing, clean },
            m_dataHome);
    // One plug-in with conflicts decides the status of the whole run; the clean one after it does
    // not reset it.
    QCOMPARE(run.status, 1);
    const QJsonArray results = parseJson(run.out);
    QCOMPARE(results.size(), 2);

    const QJsonObject first = results.at(0).toObject();
    QCOMPARE(first.value("path").toString(), clashing);
    // The fallback is the opposite of the expected value, so a missing "ok" fails instead of
    // passing unnoticed.
    QCOMPARE(first.value("ok").toBool(true), false);
    const QJsonArray conflicts = first.value("conflicts").toArray();
    QCOMPARE(conflicts.size(), 4);

    const QJsonObject host = conflicts.at(0).toObject();
    QCOMPARE(host.value("command").toString(), QStringLiteral("Find It"));
    QCOMPARE(host.value("uuid").toString(), QStringLiteral("D1"));
    QCOMPARE(host.value("keyEquivalent").toString(), QStringLiteral("@f"));
    QCOMPARE(host.value("keyEquivalentDisplay").toString(), QStringLiteral("⌘F"));
    QCOMPARE(host.value("source").toString(), QStringLiteral("hostMenu"));
    QVERIFY(host.value("holder").toObject().value("menuItem").toString().contains("Find"));
    QVERIFY(host.value("description").toString().contains("⌘F"));

    const QJsonObject installed = conflicts.at(1).toObject();
    QCOMPARE(installed.value("source").toString(), QStringLiteral("installedPlugIn"));
    const QJsonObject holder = installed.value("holder").toObject();
    QCOMPARE(holder.value("plugInName").toString(), QStringLiteral("Other"));
    // Both sides are resolved, so it does not matter whether the tool spells the path through a
    // link, as a temporary folder may have one.
    QCOMPARE(QFileInfo(holder.value("plugIn").toString()).canonicalFilePath(),
        QFileInfo(m_plugIns + "/Other.taviplugin").canonicalFilePath());
    QCOMPARE(holder.value("command").toString(), QStringLiteral("Lint"));
    QCOMPARE(holder.value("uuid").toString(), QStringLiteral("A1"));

    // Entries 2 and 3 belong to D3 and D4, so the holder of the first is D4 and that of the second
    // D3.
    for (int i : { 2, 3 }) {
        const QJsonObject sibling = conflicts.at(i).toObject();
        QCOMPARE(sibling.value("source").toString(), QStringLiteral("sameDocument"));
        QCOMPARE(sibling.value("holder").toObject().value("uuid").toString(),
            QString::fromLatin1(i == 2 ? "D4" : "D3"));
        // The holder is the sibling already.
        QVERIFY(sibling.value("alsoInPlugIn").isNull());
    }
    // No sibling wants ⌘F here. An undefined value is not null, so the key has to be present even
    // when there is nobody to name.
    QVERIFY(host.value("alsoInPlugIn").isNull());

    // Tavi holds it and so does a sibling: the sibling is named too.
    const QString shared = m_root + QStringLiteral("/Shared.taviplugin");
    // Placed outside the plug-ins folder like the others, so F1 and F2 meet as siblings and not as
    // installed commands.
    QVERIFY(makePlugIn(shared,
        { shortcutCommand("Find It", "F1", "@f"), shortcutCommand("Find Again", "F2", "@f") }));
    const Run sharedRun
        = twb({ "check", "--json", "--plugins-dir", m_plugIns, shared }, m_dataHome);
    QCOMPARE(sharedRun.status, 1);
    const QJsonArray sharedConflicts
        = parseJson(sharedRun.out).at(0).toObject().value("conflicts").toArray();
    QCOMPARE(sharedConflicts.size(), 2);
    const QJsonObject findIt = sharedConflicts.at(0).toObject();
    QCOMPARE(findIt.value("source").toString(), QStringLiteral("hostMenu"));
    // Compares the whole object, so it may hold nothing but these two keys. The outer parentheses
    // keep the macro from splitting its argument at the commas inside the braces.
    QCOMPARE(findIt.value("alsoInPlugIn").toObject(),
        (QJsonObject { { "command", "Find Again" }, { "uuid", "F2" } }));
    // The relation holds in both directions: the second command names the first.
    QCOMPARE(sharedConflicts.at(1).toObject().value("alsoInPlugIn").toObject().value("uuid"),
        QJsonValue("F1"));

    // Back to the first run: the result of the clean plug-in, second as it was on the command
    // line.
    const QJsonObject second = results.at(1).toObject();
    QCOMPARE(second.value("ok").toBool(false), true);
    QCOMPARE(second.value("conflicts").toArray().size(), 0);
}

void TestTwbCheck::ownInstalledCopySkipped()
{
    // A plug-in checked where it is installed is not its own holder; a copy of it checked
    // from elsewhere is held by the installed one.
    const QString folder = m_root + QStringLiteral("/own");
    QVERIFY(QDir().mkpath(folder));
    const QString installed = folder + QStringLiteral("/Mine.taviplugin");
    // ⌃⌘L is also what "Lint" in m_plugIns holds, so this test needs a folder where Mine is the
    // only plug-in.
    QVERIFY(makePlugIn(installed, { shortcutCommand("Mine", "F1", "^@l") }));

    Run run = twb({ "check", "--plugins-dir", folder, installed }, m_dataHome);
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains("no conflicts"), qPrintable(run.out));

    // The same bundle by a path that spells it differently is still itself.
    run = twb(
        { "check", "--plugins-dir", folder, folder + "/./../own//Mine.taviplugin/" }, m_dataHome);
    // The path holds ./, ../, a double slash and a trailing one. Compared as plain text it would
    // differ from the installed path, and the plug-in would be reported as its own holder.
    QCOMPARE(run.status, 0);

    // Same file name and same contents as the installed bundle, so neither may be what makes the
    // two count as one.
    const QString copy = m_root + QStringLiteral("/elsewhere/Mine.taviplugin");
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/elsewhere")));
    QVERIFY(FileCopy::copyTree(installed, copy));
    run = twb({ "check", "--plugins-dir", folder, copy }, m_dataHome);
    QCOMPARE(run.status, 1);
    QVERIFY2(
        run.out.contains("command “Mine” of the installed plug-in “Mine”"), qPrintable(run.out));
}

void TestTwbCheck::defaultPlugInsFolder()
{
    // Without --plugins-dir the host's folder under the data folder is the installed list.
    const QString dataHome = m_root + QStringLiteral("/data-default");
    const QString folder = dataHome + QStringLiteral("/Tavi/Plug-ins");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(makePlugIn(
        folder + QStringLiteral("/Held.taviplugin"), { shortcutCommand("Holder", "G1", "^~@x") }));
    const QString path = m_root + QStringLiteral("/Default.taviplugin");
    QVERIFY(makePlugIn(path, { shortcutCommand("Wants X", "G2", "^~@x") }));

    Run run = twb({ "check", path }, dataHome);
    QCOMPARE(run.status, 1);
    QVERIFY2(
        run.out.contains("command “Holder” of the installed plug-in “Held”"), qPrintable(run.out));
    // The default folder is not consulted when another is given.
    run = twb({ "check", "--plugins-dir", m_plugIns, path }, dataHome);
    // The data folder still contains Held with ⌃⌥⌘X, but Other holds only ⌃⌘L and ⌘S. Status 0
    // thus shows that the given folder replaces the default one and is not added to it.
    QCOMPARE(run.status, 0);
}

// Clean.taviplugin and Json.taviplugin are bundles that json() leaves in the temporary folder, and
// json() runs earlier because it is declared earlier. When errors() is run alone they do not
// exist, and the last row then has two missing plug-ins instead of one with conflicts and one
// missing.
void TestTwbCheck::errors_data()
{
    // A leading "#" stands for the shared fixtures folder. Both marks are replaced in errors().
    QTest::addColumn<QStringList>("arguments"); // "@" stands for the temporary folder
    QTest::addColumn<QString>("expected"); // in stderr
    QTest::addColumn<int>("status");

    QTest::newRow("no plug-in") << QStringList { "check" } << "at least one" << 2;
    QTest::newRow("unknown option") << QStringList { "check", "--fast", "@/x" } << "--fast" << 2;
    // The option comes last, so there is no argument left to be its folder.
    QTest::newRow("plugins-dir without folder")
        << QStringList { "check", "@/Clean.taviplugin", "--plugins-dir" } << "needs a folder" << 2;
    // An empty folder name gets the same refusal as a missing one. Passed on to QDir, it would
    // mean the current directory.
    QTest::newRow("plugins-dir empty")
        << QStringList { "check", "--plugins-dir=", "@/Clean.taviplugin" } << "needs a folder" << 2;
    QTest::newRow("plugins-dir missing")
        << QStringList { "check", "--plugins-dir", "@/nowhere", "@/Clean.taviplugin" }
        << "nowhere: no such folder" << 2;
    // The path leads to a file, so it is not enough for the tool that something exists there.
    QTest::newRow("plugins-dir is a file") << QStringList { "check", "--plugins-dir",
        "@/Clean.taviplugin/Contents/Info.plist", "@/Clean.taviplugin" }
                                           << "no such folder" << 2;
    QTest::newRow("missing plug-in")
        << QStringList { "check", "--plugins-dir", "@/plugins", "@/Gone.taviplugin" }
        << "Gone.taviplugin: no such file or folder" << 2;
    // Read, and not a plug-in that can be opened: a problem found, as validate and show say.
    QTest::newRow("not a script plug-in")
        << QStringList { "check", "--plugins-dir", "@/plugins", "#WrongClass.taviplugin" }
        << "WrongClass.taviplugin: " << 1;
    QTest::newRow("hostile uuid") << QStringList { "check", "--plugins-dir", "@/plugins",
        "#DotDotUUID.taviplugin" }
                                  << "DotDotUUID.taviplugin: " << 1;
    // A read failure outranks the conflicts found in the other plug-ins.
    QTest::newRow("conflicts and a missing plug-in") << QStringList {
        "check", "--plugins-dir", "@/plugins", "@/Json.taviplugin", "@/Gone.taviplugin"
    } << "Gone.taviplugin: no such file or folder" << 2;
}

void TestTwbCheck::errors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QFETCH(int, status);
    // Changes the local copy that QFETCH made, not the table. Only the first character is
    // replaced: "@/Gone.taviplugin" becomes the temporary folder's path followed by
    // "/Gone.taviplugin".
    for (QString &argument : arguments) {
        if (argument.startsWith(QLatin1Char('@')))
            argument = m_root + argument.mid(1);
        else if (argument.startsWith(QLatin1Char('#')))
            argument = fixturePath(argument.mid(1));
    }
    const Run run = twb(arguments, m_dataHome);
    QCOMPARE(run.status, status);
    // Looks for a fragment, since stderr may hold the full path before it or more than one
    // message.
    QVERIFY2(run.err.contains(expected), qPrintable(run.err));
}

void TestTwbCheck::desktopShortcutsAreWarnings()
{
    // KDE takes Super+W and Ctrl+Alt+T; the plug-in's commands conflict with nobody else.
    const QString config = m_root + QStringLiteral("/desktop-config");
    QVERIFY(QDir().mkpath(config));
    // Copied under the name the tool looks for in its config folder. QFile::copy does not
    // overwrite, so the target must not exist yet.
    QVERIFY(QFile::copy(QStringLiteral(TWB_FIXTURES_DIR "/desktop/kglobalshortcutsrc"),
        config + QStringLiteral("/kglobalshortcutsrc")));
    const QString path = m_root + QStringLiteral("/Desktop.taviplugin");
    // Without --symbols, shortcuts are printed with PC key names: ⌘ becomes Ctrl, ⌥ becomes Alt
    // and ⌃ becomes Super. The stored ~@t is therefore Ctrl+Alt+T, which the desktop has, and ^@9
    // is Super+Ctrl+9.
    QVERIFY(makePlugIn(
        path, { shortcutCommand("Terminal", "H1", "~@t"), shortcutCommand("Quiet", "H2", "^@9") }));

    Run run = twb({ "check", "--plugins-dir", m_plugIns, path }, m_dataHome, config);
    // A shortcut taken by the desktop is printed but does not fail the run.
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains(path
                 + ": Terminal [Ctrl+Alt+T]: warning: Ctrl+Alt+T is taken by "
                   "the desktop: Konsole."),
        qPrintable(run.out));
    QVERIFY(!run.out.contains("Quiet"));

    run = twb({ "check", "--strict", "--plugins-dir", m_plugIns, path }, m_dataHome, config);
    // The same plug-in and the same warning; --strict alone turns the status into 1.
    QCOMPARE(run.status, 1);

    run = twb({ "check", "--json", "--plugins-dir", m_plugIns, path }, m_dataHome, config);
    QCOMPARE(run.status, 0);
    const QJsonObject result = parseJson(run.out).at(0).toObject();
    // In JSON the desktop's shortcut appears under "warnings" only, so "ok" stays true and
    // "conflicts" empty.
    QCOMPARE(result.value("ok").toBool(false), true);
    QCOMPARE(result.value("conflicts").toArray().size(), 0);
    const QJsonArray warnings = result.value("warnings").toArray();
    QCOMPARE(warnings.size(), 1);
    const QJsonObject warning = warnings.at(0).toObject();
    QCOMPARE(warning.value("source").toString(), QStringLiteral("desktop"));
    QCOMPARE(warning.value("uuid").toString(), QStringLiteral("H1"));
    QCOMPARE(warning.value("holder").toObject().value("desktopAction").toString(),
        QStringLiteral("Konsole"));
    QCOMPARE(warning.value("keyEquivalentText").toString(), QStringLiteral("Ctrl+Alt+T"));
    // A warning comes with free alternatives too, not only a conflict.
    QVERIFY(!warning.value("suggestions").toArray().isEmpty());

    // The stored flag is left alone: the format's meaning of it does not include the desktop.
    run = twb({ "show", "--json", path }, m_dataHome, config);
    const QJsonDocument shown = QJsonDocument::fromJson(run.out.toUtf8());
    const QJsonObject terminal = shown.object().value("commands").toArray().at(0).toObject();
    // The fallback is true, so the key has to be present and false.
    QCOMPARE(terminal.value("keyEquivalentConflict").toBool(true), false);
}

void TestTwbCheck::suggestions()
{
    // ⌘S is the host's; the installed "Save All" holds it too. The nearest free ones are
    // named in text with --suggest and always in JSON.
    const QString path = m_root + QStringLiteral("/Suggest.taviplugin");
    // "Sibling" occupies ⌃⌘S, a close neighbour of ⌘S, so the suggestions also have to avoid what
    // the plug-in itself uses.
    QVERIFY(makePlugIn(
        path, { shortcutCommand("Keep", "J1", "@s"), shortcutCommand("Sibling", "J2", "^@s") }));
    Run run = twb({ "check", "--plugins-dir", m_plugIns, path }, m_dataHome);
    QCOMPARE(run.status, 1);
    QVERIFY(!run.out.contains("free nearby"));

    run = twb({ "check", "--suggest", "--plugins-dir", m_plugIns, path }, m_dataHome);
    QCOMPARE(run.status, 1);
    const QString line = run.out.section('\n', 1, 1);
    QVERIFY2(line.startsWith(path + ": Keep [Ctrl+S]: free nearby: "), qPrintable(run.out));
    // Takes what follows the label and cuts it at the commas, so "A, B, C" gives three names.
    const QStringList named = line.section(QStringLiteral("free nearby: "), 1).split(", ");
    QCOMPARE(named.size(), 3);
    QVERIFY(!named.contains(QStringLiteral("Super+Ctrl+S"))); // the sibling's
    QVERIFY(!named.contains(QStringLiteral("Ctrl+Alt+S"))); // the host's Save All
    QVERIFY(!named.contains(QStringLiteral("Ctrl+Shift+S"))); // the host's Save As

    run = twb({ "check", "--json", "--plugins-dir", m_plugIns, path }, m_dataHome);
    const QJsonArray conflicts = parseJson(run.out).at(0).toObject().value("conflicts").toArray();
    const QJsonArray free = conflicts.at(0).toObject().value("suggestions").toArray();
    QCOMPARE(free.size(), 3);
    // Text and JSON must offer the same shortcuts in the same order.
    for (qsizetype i = 0; i < free.size(); ++i)
        QCOMPARE(free.at(i).toObject().value("keyEquivalentText").toString(), named.at(i));

    // Each suggestion, given to the command, is reported by nobody.
    const QString fixed = m_root + QStringLiteral("/Suggested.taviplugin");
    // Takes the sibling along, so the suggestions are tried beside the same ⌃⌘S they had to avoid.
    QList<PlistValue> commands { shortcutCommand("Sibling", "K0", "^@s") };
    // Puts all the suggestions in one plug-in, as K1 to K3. They must therefore differ from one
    // another, or they would be reported as siblings that share a shortcut.
    for (qsizetype i = 0; i < free.size(); ++i)
        commands.append(
            shortcutCommand(QStringLiteral("Free %1").arg(i), QStringLiteral("K%1").arg(i + 1),
                free.at(i).toObject().value("keyEquivalent").toString()));
    QVERIFY(makePlugIn(fixed, commands));
    // With --strict a desktop shortcut would count as well, so status 0 means neither a conflict
    // nor a warning.
    run = twb({ "check", "--strict", "--plugins-dir", m_plugIns, fixed }, m_dataHome);
    QVERIFY2(run.status == 0, qPrintable(run.out));
}

void TestTwbCheck::outputHasNoRawCharacters_data()
{
    // A row that ends in --plugins-dir gets its folder in the test, because m_plugIns must follow
    // the option directly and come before the plug-in.
    QTest::addColumn<QStringList>("arguments"); // before the plug-in's path
    QTest::newRow("show") << QStringList { "show" };
    QTest::newRow("show --symbols") << QStringList { "show", "--symbols" };
    QTest::newRow("show --json") << QStringList { "show", "--json" };
    QTest::newRow("check --suggest") << QStringList { "check", "--suggest", "--plugins-dir" };
    QTest::newRow("check --symbols --suggest")
        << QStringList { "check", "--symbols", "--suggest", "--plugins-dir" };
    QTest::newRow("check --json") << QStringList { "check", "--json", "--plugins-dir" };
}

void TestTwbCheck::outputHasNoRawCharacters()
{
    QFETCH(QStringList, arguments);
    // Every special key the stored form can hold, each twice so every one is a conflict too,
    // and a name that carries a terminal escape.
    const QString path = m_root + QStringLiteral("/Special.taviplugin");
    // The first row builds the bundle and the later ones reuse it, so each output mode is tried on
    // the same file.
    if (!QFileInfo::exists(path)) {
        QStringList keys { QString(QChar(0x1B)), QStringLiteral("\r"), QStringLiteral("\n"),
            QString(QChar(0x03)), QStringLiteral("\t"), QString(QChar(0x19)), QString(QChar(0x7F)),
            QString(QChar(0x01)), QString(QChar(0xF7FF)) };
        // The end is included: 0xF700 to 0xF746 are 71 keys, which with the 9 above makes 80.
        for (char16_t code = 0xF700; code <= 0xF746; ++code)
            keys.append(QString(QChar(code)));
        QList<PlistValue> commands;
        int n = 0;
        for (const QString &key : keys) {
            // "$" comes twice, so each key makes a pair of siblings with the same shortcut, and
            // "@" tries it with a second modifier. 80 keys with 3 commands each give 240, numbered
            // by n.
            for (const QString &prefix :
                { QStringLiteral("$"), QStringLiteral("$"), QStringLiteral("@") }) {
                ++n;
                commands.append(shortcutCommand(
                    QStringLiteral("Key %1").arg(n), QStringLiteral("S%1").arg(n), prefix + key));
            }
        }
        // The name contains escape sequences that a terminal would carry out instead of showing
        // them, so names need the same care as shortcuts.
        commands.append(shortcutCommand(
            QStringLiteral("Name \x1b[2J\x1b]0;owned\x07"), QStringLiteral("N1"), "@n"));
        QVERIFY(makePlugIn(path, commands));
    }
    if (arguments.last() == QLatin1String("--plugins-dir"))
        arguments.append(m_plugIns);
    const Run run = twb(arguments << path, m_dataHome);
    // The conflicts built in above make 1 a proper result for check. Status 2 would mean that the
    // tool refused the arguments or could not read the bundle, and the output would prove nothing.
    QVERIFY(run.status == 0 || run.status == 1);
    // An empty output would pass the character checks below without testing anything.
    QVERIFY(!run.out.isEmpty());
    QVERIFY2(!hasUnreadableCharacter(run.out), qPrintable(run.out));
    // Messages on stderr can carry names and shortcuts too, so they are held to the same rule.
    QVERIFY2(!hasUnreadableCharacter(run.err), qPrintable(run.err));
    if (arguments.contains(QStringLiteral("--json"))) {
        // The values are the stored ones, escaped where they are unprintable.
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // The doubled backslash makes this a search for the six characters of the escape, not for
        // the character it stands for.
        QVERIFY(run.out.contains(QStringLiteral("\\uf706")));
        // With its quotes this is a complete JSON string: the modifier $ as it is stored, followed
        // by the escape key in escaped form.
        QVERIFY(run.out.toUtf8().contains(QByteArray("\"$\\u001b\"")));
    } else {
        // Text output has to show special keys by a readable name instead of an escaped code.
        QVERIFY(run.out.contains(QStringLiteral("F3")));
    }
}

QTEST_GUILESS_MAIN(TestTwbCheck)
#include "tst_twb_check.moc"

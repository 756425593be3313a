/*
 * Starts ExternalEditing's real launch path against a shell-script stub and checks the arguments
 * the stub was given. One-time setup writes the stub and registers it as a desktop entry; each
 * test then reaches it through the editor setting or through the associations in mimeapps.list, or
 * makes sure that it cannot be reached. Launching is asynchronous, so results travel through
 * files: the stub leaves a record that the tests poll, and a working copy that gets run leaves a
 * marker. XDG_DATA_HOME and XDG_CONFIG_HOME must be set beforehand, since the desktop entry and
 * associations are written under them.
 */
#include "ExternalEditing.h"
#include "ExternalTestSupport.h"
#include "ExternalTests.h"
#include "ResultCheck.h"
#include "Settings.h"
#include "Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace ExternalTestSupport;

// Opening working copies in the user's application for real: a stub editor records the
// arguments it is started with, and every script made here leaves a mark when it runs,
// which it must never do.
class TestLaunch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void externalEditorGetsThePathAsOneArgument_data();
    void externalEditorGetsThePathAsOneArgument();
    void defaultApplicationForTheScriptsType();
    void plainTextApplicationWhenTheTypeHasNone();
    void noApplicationIsAnErrorAndRunsNothing();

private:
    QString makeScript(const QString &name);
    void associate(const QStringList &types);
    QString recorded() const;

    QTemporaryDir m_dir;
    QString m_stub;
    QString m_record;
    QString m_marker;
    QObject m_document;
    // Handed by address to the ExternalEditing each test makes, so it has to outlive those local
    // objects.
    QSet<QString> m_kqPaths;
    int m_edits = 0;
};

void TestLaunch::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_record = m_dir.filePath("arguments");
    m_marker = m_dir.filePath("a script ran");
    // A name with a space, so the editor's own path must be quoted in the setting too.
    m_stub = m_dir.filePath("stub editor");
    const QByteArray record = QFile::encodeName(m_record);
    // The stub writes one argument per line, so a path split at its spaces would show up as extra
    // lines. It fills a .tmp file and renames it, which keeps a polling test from reading a
    // half-written record.
    QVERIFY(writeFile(m_stub,
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + ".tmp'\nmv '"
            + record + ".tmp' '" + record + "'\n"));
    QVERIFY(makeExecutable(m_stub));

    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
    QVERIFY(QDir().mkpath(applications));
    // Exec needs the quotes because the stub's path contains a space; %f stands for a single file.
    // MimeType names text/plain alone, so the script type reaches the stub by way of
    // mimeapps.list.
    QVERIFY(writeFile(applications + "/twb-external-stub.desktop",
        "[Desktop Entry]\nType=Application\nName=Stub Editor\nExec=\"" + QFile::encodeName(m_stub)
            + "\" %f\nMimeType=text/plain;\n"));
}

void TestLaunch::init()
{
    // An empty opener replaces a substitute set earlier, such as the one the support-files tests
    // install, so files are really launched.
    ExternalEditing::setFileOpener({});
    // A record left by the previous test could satisfy the next one before its own editor has
    // started.
    QFile::remove(m_record);
    QFile::remove(m_marker);
    Settings::remove(Workspace::ExternalEditorSettingKey);
    // Tests rewrite this file, so both types are associated again each time.
    associate({ "text/plain", "application/x-shellscript" });
    emptyWorkingFolder();
}

void TestLaunch::cleanup()
{
    Settings::remove(Workspace::ExternalEditorSettingKey);
    emptyWorkingFolder();
}

// Replaces the whole list, so a type left out loses its default: associate({ "text/plain" }) drops
// the entry for application/x-shellscript.
void TestLaunch::associate(const QStringList &types)
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QByteArray list = "[Default Applications]\n";
    for (const QString &type : types)
        list += type.toUtf8() + "=twb-external-stub.desktop\n";
    QVERIFY(writeFile(config + "/mimeapps.list", list));
}

QString TestLaunch::recorded() const
{
    return QString::fromUtf8(contents(m_record));
}

// A working copy as the workbench makes them: executable, in a command's folder.
QString TestLaunch::makeScript(const QString &name)
{
    const QString folder = folderOf(makeCommand(QStringLiteral("Command")));
    const QString path = folder + QLatin1Char('/') + name;
    writeFile(path, "#!/bin/sh\ntouch '" + QFile::encodeName(m_marker) + "'\n");
    makeExecutable(path);
    return path;
}

void TestLaunch::externalEditorGetsThePathAsOneArgument_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "run.sh";
    QTest::newRow("spaces") << "my script.sh";
    QTest::newRow("quotes") << "say \"hi\" it's.sh";
    // Were a shell to read this name, the substitution would create a file called x, which the
    // test looks for.
    QTest::newRow("shell syntax") << "a;b $(touch x) `y` | z > w &.sh";
    QTest::newRow("leading dash") << "-rf";
}

void TestLaunch::externalEditorGetsThePathAsOneArgument()
{
    QFETCH(QString, name);
    // The quotes cover the program alone, leaving --wait as an argument of its own. For "my
    // script.sh" the record is then two lines: --wait, then the full path with its space intact.
    Settings::setValue(
        Workspace::ExternalEditorSettingKey, QStringLiteral("\"%1\" --wait").arg(m_stub));
    ExternalEditing editing(&m_document, &m_kqPaths, [this] { ++m_edits; });
    const QString path = makeScript(name);
    QString error;
    QVERIFY2(kept(editing.editFileAtPath(path), error), qPrintable(error));
    QTRY_COMPARE(recorded(), QString("--wait\n" + path + "\n"));
    QVERIFY(editing.isWatchingPath(path));
    // The record shows that the editor started, not that the script stayed idle; the pause gives a
    // wrongly started script time to leave its marker.
    QTest::qWait(200);
    QVERIFY(!QFileInfo::exists(m_marker));
    QVERIFY(!QFileInfo::exists(QDir::current().filePath("x")));
}

void TestLaunch::defaultApplicationForTheScriptsType()
{
    ExternalEditing editing(&m_document, &m_kqPaths, [this] { ++m_edits; });
    const QString path = makeScript("build.sh");
    // Waits until the lookup gives the stub, because a launch made against older associations
    // could miss it.
    QTRY_COMPARE(Workspace::preferredApplicationForFile(path).name, QString("Stub Editor"));
    QString error;
    QVERIFY2(kept(editing.editFileAtPath(path), error), qPrintable(error));
    QTRY_COMPARE(recorded(), path + "\n");
    QTest::qWait(200);
    QVERIFY(!QFileInfo::exists(m_marker));
}

void TestLaunch::plainTextApplicationWhenTheTypeHasNone()
{
    // With text/plain as the sole default, the lookup has to fall back from the script's own type
    // to find the stub.
    associate({ "text/plain" });
    ExternalEditing editing(&m_document, &m_kqPaths, [this] { ++m_edits; });
    const QString path = makeScript("script");
    QTRY_COMPARE(Workspace::preferredApplicationForFile(path).name, QString("Stub Editor"));
    QString error;
    QVERIFY2(kept(editing.editFileAtPath(path), error), qPrintable(error));
    QTRY_COMPARE(recorded(), path + "\n");
    QTest::qWait(200);
    QVERIFY(!QFileInfo::exists(m_marker));
}

void TestLaunch::noApplicationIsAnErrorAndRunsNothing()
{
    // Leaving out the defaults would not be enough: the desktop entry's own MimeType line still
    // offers the stub for text/plain. Removed Associations cancels that offer as well.
    QVERIFY(writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + "/mimeapps.list",
        "[Removed Associations]\ntext/plain=twb-external-stub.desktop\n"
        "application/x-shellscript=twb-external-stub.desktop\n"));
    ExternalEditing editing(&m_document, &m_kqPaths, [this] { ++m_edits; });
    const QString path = makeScript("lonely.sh");
    // The desktop notices the changed associations on its own time.
    QTRY_VERIFY(!Workspace::preferredApplicationForFile(path).isValid());
    QString error;
    QVERIFY(!kept(editing.editFileAtPath(path), error));
    QVERIFY(!error.isEmpty());
    // Still watched: an application the user starts by hand edits it in place.
    QVERIFY(editing.isWatchingPath(path));
    // Allows time for a late launch, so that a missing record and marker mean nothing was started.
    QTest::qWait(300);
    QVERIFY(!QFileInfo::exists(m_record));
    QVERIFY(!QFileInfo::exists(m_marker));
}

int runLaunchTests(int argc, char **argv)
{
    TestLaunch tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_launch.moc"

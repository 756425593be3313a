// GIO's headers must come before Qt's: they use "signals" as an identifier.
#include <gio/gio.h>

#include "ModulesFolder.h"
#include "ResultCheck.h"
#include "Settings.h"
#include "Workspace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// Opening files is driven through a stub "editor" that records the arguments it gets; the
// desktop's associations are set up in the test's private XDG folders.
class TestWorkspace : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, and init() again before each test function
    // and each row of a data-driven one.
    void initTestCase();
    void init();
    void externalEditorGetsThePathAsOneArgument();
    void defaultApplicationOpensScriptWithoutRunningIt();
    void scriptWithoutOwnApplicationOpensAsPlainText();
    void applicationThatCannotStartFallsBack_data();
    void applicationThatCannotStartFallsBack();
    void withoutTheDesktopModuleOpeningSaysWhy();

private:
    // Empty until the stub has run, which is what lets a QTRY_COMPARE on it poll for the launch.
    QString recordedArguments() const;
    QString makeScript(const QString &name);
    bool associate(const QStringList &types);

    QTemporaryDir m_dir;
    // The name holds a space, so a command line that isn't quoted and split properly can't start
    // it.
    QString m_stub;
    QString m_record;
    // Made only when a script from makeScript() is executed, so its absence shows that the script
    // was opened and not run.
    QString m_marker;
};

void TestWorkspace::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_record = m_dir.filePath("record");
    m_marker = m_dir.filePath("script-ran");
    // It needs nothing from PATH (/bin/mv): a test below empties PATH while it launches.
    m_stub = m_dir.filePath("stub editor");
    QFile stub(m_stub);
    QVERIFY(stub.open(QIODevice::WriteOnly));
    // The arguments go to a ".tmp" file that is then renamed, so a test polling for the record
    // finds either nothing or the whole list. One argument is written per line, which shows where
    // each one began and ended.
    stub.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
        + QFile::encodeName(m_record) + ".tmp\"\n/bin/mv \"" + QFile::encodeName(m_record)
        + ".tmp\" \"" + QFile::encodeName(m_record) + "\"\n");
    // The stub must be closed before it is launched: its text may still be buffered, and Linux
    // refuses to execute a file that is open for writing.
    stub.close();
    QFile::setPermissions(m_stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // XDG_DATA_HOME must already be set; without it this would be "/applications" at the root of
    // the file system.
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
    QVERIFY(QDir().mkpath(applications));
    QFile desktop(applications + "/twb-stub-editor.desktop");
    QVERIFY(desktop.open(QIODevice::WriteOnly));
    // The path in Exec is quoted because of its space, and %f stands for a single file. The entry
    // reaches the disk when `desktop` goes out of scope.
    desktop.write("[Desktop Entry]\nType=Application\nName=Stub Editor\nExec=\""
        + QFile::encodeName(m_stub) + "\" %f\nMimeType=text/plain;\n");
}

// Each test starts from the same state. A record left behind could satisfy the next test's wait
// before its own launch, and a leftover editor setting would bear on tests that mean to use the
// desktop's default.
void TestWorkspace::init()
{
    QFile::remove(m_record);
    Settings::remove(Workspace::ExternalEditorSettingKey);
    QVERIFY(associate({ "text/plain", "application/x-shellscript" }));
}

namespace {

// The desktop's default application for a type, as GIO gives it.
QString defaultFor(const QString &type)
{
    GAppInfo *info = g_app_info_get_default_for_type(type.toUtf8().constData(), FALSE);
    // The id belongs to `info`, so it is copied into a QString before the reference is released.
    // With no default for the type the result is a null string.
    const QString id = info ? QString::fromUtf8(g_app_info_get_id(info)) : QString();
    if (info)
        g_object_unref(info);
    return id;
}

// Writes the desktop's default applications. GIO keeps associations and desktop entries in
// memory and learns of changes from a file monitor, some time after they are written:
// true once it gives every default written, so that no case is handed the one before.
bool setDefaults(const QList<std::pair<QString, QString>> &defaults)
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QDir().mkpath(config);
    QFile list(config + "/mimeapps.list");
    // The list is replaced as a whole, so a type not in `defaults` loses the default an earlier
    // call gave it.
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    list.write("[Default Applications]\n");
    for (const auto &[type, id] : defaults)
        list.write(type.toUtf8() + '=' + id.toUtf8() + '\n');
    // Closing flushes the list; otherwise the wait below could poll for text that is still in the
    // buffer.
    list.close();
    // qWaitFor keeps the event loop running while it polls and gives false when its timeout
    // passes, so callers have to check the result.
    return QTest::qWaitFor([&] {
        return std::all_of(defaults.begin(), defaults.end(),
            [](const auto &entry) { return defaultFor(entry.first) == entry.second; });
    });
}

} // namespace

// Types left out end up with no default, since setDefaults() rewrites the list: passing only
// "text/plain" takes the stub away from shell scripts.
bool TestWorkspace::associate(const QStringList &types)
{
    QList<std::pair<QString, QString>> defaults;
    for (const QString &type : types)
        defaults.append({ type, QStringLiteral("twb-stub-editor.desktop") });
    return setDefaults(defaults);
}

QString TestWorkspace::recordedArguments() const
{
    QFile f(m_record);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString TestWorkspace::makeScript(const QString &name)
{
    const QString path = m_dir.filePath(name);
    QFile script(path);
    script.open(QIODevice::WriteOnly | QIODevice::Truncate);
    script.write("#!/bin/sh\ntouch \"" + QFile::encodeName(m_marker) + "\"\n");
    script.close();
    // Executable for everyone, so that a launch that ran the script instead of opening it would
    // succeed and leave the marker.
    QFile::setPermissions(path,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther);
    return path;
}

void TestWorkspace::externalEditorGetsThePathAsOneArgument()
{
    // The setting reads "<folder>/stub editor" --wait, with the quotes kept: the quoted part has
    // to come out as one program name and --wait as its first argument.
    Settings::setValue(
        Workspace::ExternalEditorSettingKey, QStringLiteral("\"%1\" --wait").arg(m_stub));
    // Quotes, an apostrophe, spaces and a semicolon would each be split or interpreted by a shell.
    // The record must have just two lines, --wait and the untouched path.
    const QString path = makeScript("my \"quoted\" script's name; rm -rf x");
    QCOMPARE(Workspace::preferredApplicationForFile(path).isExternalEditorSetting, true);
    QString error;
    QVERIFY2(kept(Workspace::openFile(path), error), qPrintable(error));
    QTRY_COMPARE(recordedArguments(), QString("--wait\n" + path + "\n"));
    QVERIFY(!QFile::exists(m_marker));
}

void TestWorkspace::defaultApplicationOpensScriptWithoutRunningIt()
{
    const QString path = makeScript("build.sh");
    QCOMPARE(Workspace::preferredApplicationForFile(path).name, QString("Stub Editor"));
    QString error;
    QVERIFY2(kept(Workspace::openFile(path), error), qPrintable(error));
    QTRY_COMPARE(recordedArguments(), path + "\n");
    // An absence can't be waited for, so a script started by mistake gets a moment to leave its
    // marker before the check.
    QTest::qWait(200);
    QVERIFY(!QFile::exists(m_marker));
}

void TestWorkspace::scriptWithoutOwnApplicationOpensAsPlainText()
{
    // Replaces what init() set up: the script type now has no default of its own, and only plain
    // text leads to the stub.
    QVERIFY(associate({ "text/plain" }));
    const QString path = makeScript("script");
    QString error;
    QVERIFY2(kept(Workspace::openFile(path), error), qPrintable(error));
    QTRY_COMPARE(recordedArguments(), path + "\n");
    QTest::qWait(200);
    QVERIFY(!QFile::exists(m_marker));
}

void TestWorkspace::applicationThatCannotStartFallsBack_data()
{
    // The desktop's choice for scripts and for plain text; whether the file opens; what
    // the failure names.
    QTest::addColumn<QString>("forScripts");
    QTest::addColumn<QString>("forText");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QStringList>("said");
    // The choice for scripts can't start but the one for plain text can, so the file still opens.
    QTest::newRow("it needs a terminal that is not there") << "twb-terminal"
                                                           << "twb-plain" << true << QStringList();
    // Both choices need a terminal, so the error has to name the file, both applications, the
    // terminal and the Preferences.
    QTest::newRow("nothing starts") << "twb-terminal"
                                    << "twb-terminal-text" << false
                                    << QStringList { "edit me.sh", "Terminal Editor",
                                           "Terminal Text Editor", "terminal", "Preferences" };
}

void TestWorkspace::applicationThatCannotStartFallsBack()
{
    QFETCH(QString, forScripts);
    QFETCH(QString, forText);
    QFETCH(bool, opens);
    QFETCH(QStringList, said);
    // A stub that needs nothing from PATH, and editors that need a terminal.
    const QString plain = m_dir.filePath("plain stub");
    QFile stub(plain);
    QVERIFY(stub.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Here printf repeats its format for each argument, giving the same one-per-line record as the
    // other stub.
    stub.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + QFile::encodeName(m_record) + "\"\n");
    stub.close();
    QVERIFY(QFile::setPermissions(plain, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
    // True only if the entry was opened and written. It is flushed when `desktop` is destroyed on
    // return, before setDefaults() refers to it.
    const auto entry = [&](const QString &id, const QByteArray &body) {
        QFile desktop(applications + '/' + id + ".desktop");
        return desktop.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && desktop.write("[Desktop Entry]\nType=Application\n" + body) > 0;
    };
    QVERIFY(entry("twb-plain",
        "Name=Plain Stub\nExec=\"" + QFile::encodeName(plain) + "\" %f\nMimeType=text/plain;\n"));
    QVERIFY(entry("twb-terminal-text",
        "Name=Terminal Text Editor\nTerminal=true\nExec=\"" + QFile::encodeName(plain)
            + "\" %f\nMimeType=text/plain;\n"));
    QVERIFY(entry("twb-terminal",
        "Name=Terminal Editor\nTerminal=true\nExec=\"" + QFile::encodeName(plain)
            + "\" %f\nMimeType=text/plain;application/x-shellscript;\n"));
    QVERIFY(setDefaults({ { "application/x-shellscript", forScripts + ".desktop" },
        { "text/plain", forText + ".desktop" } }));
    const QString path = makeScript("edit me.sh");

    // No terminal to be found, whatever the machine has.
    const QByteArray searchPath = qgetenv("PATH");
    // The folder is never created, so a search through PATH finds no program at all.
    qputenv("PATH", QFile::encodeName(m_dir.filePath("no-programs")));
    QString error;
    const bool opened = kept(Workspace::openFile(path), error).ok();
    // PATH is put back before the first check, because a failing QCOMPARE returns from the
    // function and would leave later tests without it.
    qputenv("PATH", searchPath);
    QCOMPARE(opened, opens);
    if (opens) {
        QTRY_COMPARE(recordedArguments(), path + "\n");
        return;
    }
    for (const QString &part : said)
        QVERIFY2(error.contains(part), qPrintable(error));
}

void TestWorkspace::withoutTheDesktopModuleOpeningSaysWhy()
{
    // The desktop's applications come through a module; without it, opening a file or
    // showing a folder fails with an error naming the module and the cause, and nothing
    // is started.
    const QString path = makeScript("build.sh");
    const QString modules = m_dir.filePath("no-modules");
    QVERIFY(QDir().mkpath(modules));
    // A named object, since it has to last until the end of the test; a temporary would be gone
    // after this statement.
    const TestSupport::ModulesFolder withoutDesktop(modules);
    QVERIFY(!Workspace::preferredApplicationForFile(path).isValid());
    Workspace::setFileManagerHook({});
    // Both calls are made before the loop body runs, and each result must fail for the same
    // reason, with the modules folder in its message.
    for (const Result<void> &opened :
        { Workspace::openFile(path), Workspace::showInFileManager(m_dir.path()) }) {
        QVERIFY(!opened);
        const QString said = opened.error().localizedDescription();
        QVERIFY2(said.contains(QStringLiteral("\"desktop\"")) && said.contains("does not exist")
                && said.contains(modules),
            qPrintable(said));
    }
    // The error also carries the path as a field of its own, apart from its text.
    QCOMPARE(Workspace::openFile(path).error().filePath(), path);
    QVERIFY(!QFile::exists(m_marker));
}

QTEST_GUILESS_MAIN(TestWorkspace)
#include "tst_workspace.moc"

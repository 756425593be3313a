#include "Settings.h"
#include "TestEnvironment.h"
#include "Workspace.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// What every test process stands on: its own home and desktop folders, made before main(),
// so that nothing depends on the machine's applications or the user's settings, and a
// test run by hand leaves the user's files alone.
class TestEnvironment : public QObject
{
    Q_OBJECT

private slots:
    void foldersLieInThePrivateRoot_data();
    void foldersLieInThePrivateRoot();
    void machinesApplicationsAreNotSeen();
    void runByHandLeavesTheUsersHomeAlone();
};

void TestEnvironment::foldersLieInThePrivateRoot_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("home") << QDir::homePath();
    QTest::newRow("temporary folder") << QDir::tempPath();
    QTest::newRow("settings file") << Settings::filePath();
    for (const char *name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
             "XDG_CACHE_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS" })
        QTest::newRow(name) << qEnvironmentVariable(name);
    QTest::newRow("applications")
        << QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation).join(':');
}

void TestEnvironment::foldersLieInThePrivateRoot()
{
    QFETCH(QString, path);
    const QString root = TestSupport::testRoot();
    QVERIFY(!root.isEmpty());
    QVERIFY(!path.isEmpty());
    for (const QString &part : path.split(QLatin1Char(':')))
        QVERIFY2(part == root || part.startsWith(root + QLatin1Char('/')), qPrintable(part));
}

void TestEnvironment::machinesApplicationsAreNotSeen()
{
    // Whatever editors the machine has, a test sees none it did not set up itself.
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.txt");
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(Workspace::preferredApplicationForFile(text).name, QString());
}

void TestEnvironment::runByHandLeavesTheUsersHomeAlone()
{
    // A test binary started from a shell that has only HOME: this one, writing a setting.
    QTemporaryDir home;
    QProcessEnvironment bare;
    bare.insert("PATH", qEnvironmentVariable("PATH"));
    bare.insert("HOME", home.path());
    QProcess child;
    child.setProcessEnvironment(bare);
    child.start(QCoreApplication::applicationFilePath(), { "--write-a-setting" });
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    const QString written = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    QVERIFY(!written.isEmpty());
    QVERIFY2(!written.startsWith(home.path()), qPrintable(written));
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());
    QVERIFY(!QFileInfo::exists(written)); // the child's root went when it ended
}

int main(int argc, char **argv)
{
    if (argc == 2 && QByteArray(argv[1]) == "--write-a-setting") {
        QCoreApplication app(argc, argv);
        Settings::setValue(QStringLiteral("WrittenByATest"), true);
        Settings::sync();
        std::printf("%s\n", qPrintable(Settings::filePath()));
        return QFileInfo::exists(Settings::filePath()) ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    TestEnvironment test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_environment.moc"

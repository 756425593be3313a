/*
 * Checks that saving a plug-in document broadcasts the saved bundle's path over D-Bus, and that a
 * save which fails broadcasts nothing. Setup starts a private dbus-daemon and points the process's
 * session bus at it, then opens a second connection whose signals land in a listener object. The
 * tests share that listener, so each one clears its list, saves through a document model, waits
 * for the expected number of signals and compares the whole list. Setup has to finish before a
 * document is saved, because the session bus address is read only once.
 */
#include "BundleFixtures.h"

#include "DistributedNotificationCenter.h"
#include "PlugInBundleWriter.h"
#include "PlugInDocumentModel.h"
#include "TWBDocumentTypes.h"
#include "TWBTemplateBundle.h"
#include "TaviScriptPlugInKeys.h"
#include "TextMateImport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

// Listens on a connection of its own, as the host would from its own process.
class Listener : public QObject
{
    Q_OBJECT

public:
    // One entry per signal in order of arrival, repeats included, so saving twice to the same path
    // shows up as two equal entries.
    QStringList objects;

public slots:
    void didChange(const QString &object) { objects.append(object); }
};

class TestNotification : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void savesPostTheSavedBundlesPath();
    void importedDocumentPostsItsNewBundle();
    void failedWritePostsNothing();

private:
    bool waitForObjects(int count);

    QTemporaryDir m_temp;
    QProcess m_bus;
    Listener m_listener;
    QString m_address;
};

void TestNotification::initTestCase()
{
    QVERIFY(m_temp.isValid());
    BundleFixtures::fixturePath({});
    TWBSetTemplateBundlePath(BundleFixtures::templatePath());
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        QSKIP("dbus-daemon is not installed");
    m_bus.start(daemon, { "--session", "--nofork", "--nopidfile", "--print-address" });
    QVERIFY(m_bus.waitForStarted());
    // The address may arrive in pieces, so this reads until a full line is buffered; ten seconds
    // without output fails the setup.
    while (!m_bus.canReadLine())
        QVERIFY(m_bus.waitForReadyRead(10000));
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
    // Before anything asks for the session bus: the connection is made once per process.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    QVERIFY(QDBusConnection::sessionBus().isConnected());

    QDBusConnection listener = QDBusConnection::connectToBus(m_address, "listener");
    QVERIFY(listener.isConnected());
    // The empty service name accepts the signal from whichever sender emits it. The slot's QString
    // parameter has to match the signal's argument for delivery to happen.
    QVERIFY(listener.connect(QString(), DistributedNotificationCenter::ObjectPath,
        DistributedNotificationCenter::Interface, TaviScriptPlugInDidChangeNotification,
        &m_listener, SLOT(didChange(QString))));
}

void TestNotification::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus("listener");
    // The daemon may never have started, as when setup skips because it is not installed.
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }
}

bool TestNotification::waitForObjects(int count)
{
    // Runs the event loop so queued signals can reach the listener, returning once count have
    // arrived or false after five seconds. The count is a total since the last clear, not the
    // number of new signals.
    return QTest::qWaitFor([&] { return m_listener.objects.size() >= count; }, 5000);
}

void TestNotification::savesPostTheSavedBundlesPath()
{
    m_listener.objects.clear();
    PlugInDocumentModel document;
    BundleFixtures::fillIdentity(document);

    const QString first = m_temp.filePath("First.taviplugin");
    const QString second = m_temp.filePath("Second.taviplugin");
    QVERIFY(document.saveToPath(first)); // untitled: the new bundle's path all the same
    QVERIFY(document.saveToPath(first)); // Save: its own path
    QVERIFY(document.saveToPath(second)); // Save As: the new path, not the previous one
    QVERIFY(waitForObjects(3));
    QCOMPARE(m_listener.objects, (QStringList { first, first, second }));

    // A save refused for missing identity writes nothing and tells nobody: the next
    // notification is the next save's.
    document.setVersion(QString());
    QVERIFY(!document.saveToPath(first));
    document.setVersion(QStringLiteral("2.0"));
    QVERIFY(document.saveToPath(first));
    // The list was not cleared after the first three saves, so one more makes four.
    QVERIFY(waitForObjects(4));
    QCOMPARE(m_listener.objects, (QStringList { first, first, second, first }));
}

void TestNotification::importedDocumentPostsItsNewBundle()
{
    m_listener.objects.clear();
    PlugInDocumentModel document;
    const QString source = QStringLiteral(TWB_FIXTURES_DIR "/textmate/Modern.tmCommand");
    QVERIFY(document.readCommandsFrom(source, [&](const PlistArrayRef &commands) {
        return TWBImportTextMate(source, TWBTMCommandType, commands);
    }));
    // Identity has to be in place before saveToPath, which refuses a document that lacks it.
    BundleFixtures::fillIdentity(document);
    const QString bundle = m_temp.filePath("Imported.taviplugin");
    QVERIFY(document.saveToPath(bundle));
    QVERIFY(waitForObjects(1));
    QCOMPARE(m_listener.objects, QStringList { bundle });
}

void TestNotification::failedWritePostsNothing()
{
    m_listener.objects.clear();
    PlugInDocumentModel document;
    BundleFixtures::fillIdentity(document);
    const QString known = m_temp.filePath("Known.taviplugin");
    document.setFilePath(known);
    // Makes the writer's steps report a full disk without needing one.
    PlugInBundleWriter::setFaultHook([](PlugInBundleWriter::Step) { return ENOSPC; });
    const bool saved = document.writeToPath(known).ok();
    // The hook is cleared before the result is checked, because a failing QVERIFY returns at once
    // and would leave it active for later writes.
    PlugInBundleWriter::setFaultHook({});
    QVERIFY(!saved);
    // Only the save that worked is heard of.
    const QString other = m_temp.filePath("Other.taviplugin");
    QVERIFY(document.writeToPath(other));
    QVERIFY(waitForObjects(1));
    QCOMPARE(m_listener.objects, QStringList { other });
}

QTEST_GUILESS_MAIN(TestNotification)
#include "tst_notification.moc"

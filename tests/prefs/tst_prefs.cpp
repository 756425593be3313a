/*
 * Tests the preferences window, the stored update behaviour and the update checker against each
 * other, with settings kept in a temporary directory and feeds served from local files or a
 * loopback server. Before each test the settings keys used here are cleared and the defaults
 * registered again, so a test starts as a fresh user and stores the state it needs. A typical
 * checker test writes a payload and a feed naming it, points the feed setting at that feed, makes
 * a checker, attaches signal spies and then starts a check. Results arrive through signals, so the
 * test waits on a spy and afterwards inspects the settings or the download folder. The window
 * tests drive real widgets, found by object name, and compare what they show with what is stored.
 */
#include "ModulesFolder.h"
#include "ResultCheck.h"
#include "Settings.h"
#include "ShortcutNotation.h"
#include "TWPreferencesController.h"
#include "UpdateChecker.h"
#include "UpdateController.h"
#include "Workspace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

#include <sys/stat.h>

namespace {

// The names come from the application's own constants, so tests and application cannot drift apart
// over which key holds what.
const QString kChecks = QString::fromLatin1(TWBAutomaticallyCheckForUpdatesKey);
const QString kInstall = QString::fromLatin1(TWBAutomaticallyInstallUpdatesKey);
const QString kFeed = QString::fromLatin1(TWBUpdateFeedURLKey);

// Gives the checksum as 64 lower-case hex digits, the form a feed carries. A parsed UpdateInfo
// holds the 32 raw bytes instead, so the two must not be compared directly.
QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// WriteOnly empties a file that already exists, so writing again replaces the content. A failed
// open and a short write both give false. The file is closed on return, so a checker may open it
// straight away.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A missing file and an empty one both give an empty array. Comparing the result with non-empty
// content therefore also proves that the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void clickRadio(QRadioButton *radio)
{
    // On the indicator, where a user aims, not the middle of a stretched row.
    QStyleOptionButton option;
    // The option takes over the widget's rectangle and state. From these the style works out where
    // the indicator lies, in the widget's own coordinates, which are the ones mouseClick expects.
    option.initFrom(radio);
    const QRect indicator
        = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
    QTest::mouseClick(radio, Qt::LeftButton, {}, indicator.center());
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the test of the same name, which then runs once for each row. init and cleanup
// surround each row as well, so rows share no files, stored settings or checker.
class TestPreferences : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void freshUserReadsBehaviourOneAndNothingIsWritten();
    void storedChoiceWinsOverDefaults();
    void setAndRead_data();
    void setAndRead();
    void checksOffReadsThreeWhateverInstallSays();
    void outOfRangeValueIsIgnored_data();
    void outOfRangeValueIsIgnored();
    void handEditedBooleansReadStrictly_data();
    void handEditedBooleansReadStrictly();

    void windowIsMadeOnceFromItsLayout();
    void windowShowsTheStoredChoice();
    void clickingAChoiceWritesTheSettings_data();
    void clickingAChoiceWritesTheSettings();
    void feedFieldWritesAndClearsTheSetting();
    void externalEditorFieldIsTheSetting();
    void shortcutNotationIsTheSetting();
    void whatWasTypedIsKeptWhenTheWindowGoes_data();
    void whatWasTypedIsKeptWhenTheWindowGoes();
    void checkNowWithoutFeedSaysSo();
    void checkNowOffersTheDownloadAndKeepsTheVerifiedFile();

    void compareVersions_data();
    void compareVersions();
    void checkAgainstLocalFeed_data();
    void checkAgainstLocalFeed();
    void noFeedMeansNoCheck();
    void automaticChecksOffMeansNoStartupCheck();
    void automaticInstallDownloadsAndVerifies();
    void askBeforeInstallDoesNotDownload();
    void badChecksumRemovesTheFileAndKeepsOthers();
    void existingFileIsNeverReplaced();
    void hostileFileNamesStayInTheDownloadFolder_data();
    void hostileFileNamesStayInTheDownloadFolder();
    void missingDownloadIsAnError();
    void unusableFeedsAreErrors_data();
    void unusableFeedsAreErrors();
    void remoteFeedMayNotNameLocalOrPlainFiles_data();
    void remoteFeedMayNotNameLocalOrPlainFiles();
    void unsupportedFeedAddressesAreRefused_data();
    void unsupportedFeedAddressesAreRefused();
    void localFeedThatIsNotAFileIsNeverRead_data();
    void localFeedThatIsNotAFileIsNeverRead();
    void stalledFeedEndsAtTheDeadline();
    void checkerGoesWhileAFeedStalls();
    void withoutTheNetworkModuleFetchesFailClearly();

private:
    // Writes a payload and a feed announcing it; the feed's setting is set to it.
    QString writeFeed(const QString &version, const QByteArray &payload,
        const QString &payloadName = QStringLiteral("tavi-workbench-2.0.tar.gz"),
        const QByteArray &checksum = {});
    // The checker stays owned by m_checker. The returned pointer is good until makeChecker is
    // called again, m_checker is reset or cleanup runs.
    UpdateChecker *makeChecker();
    // The server listens on the loopback, and the feed setting names it.
    bool listenAsFeed(QTcpServer &server);

    // Lives as long as the test object and holds the settings file, so the path given to QSettings
    // in initTestCase stays valid through the whole run.
    QTemporaryDir m_config;
    // Replaced before each test: the feed, the payloads and the download folder all live below it.
    std::unique_ptr<QTemporaryDir> m_files;
    // Just a path. init does not create the folder, so several tests take its absence as proof
    // that nothing was downloaded.
    QString m_downloads;
    // Must go before m_files, because a checker in the middle of its work may still be using files
    // there; cleanup keeps that order.
    std::unique_ptr<UpdateChecker> m_checker;
};

// Runs once, before the other slots. A failure here makes Qt Test leave out the tests altogether,
// which matters because init removes settings.
void TestPreferences::initTestCase()
{
    QVERIFY(m_config.isValid());
    // Before the settings are first touched, so the user's own file is never read.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
    // Proves that the redirection took effect. If the path lay elsewhere, init would delete keys
    // from the real settings of whoever runs the tests.
    QVERIFY2(Settings::filePath().startsWith(m_config.path()), qPrintable(Settings::filePath()));
}

// Brings back the state of a user who has never stored a choice.
void TestPreferences::init()
{
    for (const QString &key : { kChecks, kInstall, kFeed, Workspace::ExternalEditorSettingKey,
             TWBShortcutNotationSettingsKey })
        Settings::remove(key);
    // Pushes the removals to disk, since some tests read the settings file itself.
    Settings::sync();
    // Has to follow the removals: registering defaults also reads the stored shortcut notation
    // back into memory, so a notation left by an earlier test would otherwise survive its key.
    TWPreferencesController::registerDefaults();
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_files->isValid());
    m_downloads = m_files->filePath(QStringLiteral("downloads"));
}

// Qt Test calls this even when a test stopped early at a failed check, so tests need no clean-up
// of the checker or the files on their way out.
void TestPreferences::cleanup()
{
    m_checker.reset();
    m_files.reset();
}

// Returns the path of the payload, which a test can then alter or remove. An empty checksum means
// the true one is computed; anything else goes into the feed as given, which is how a mismatch is
// staged.
QString TestPreferences::writeFeed(const QString &version, const QByteArray &payload,
    const QString &payloadName, const QByteArray &checksum)
{
    // The payload gets a folder of its own, so a download that lands in the download folder under
    // the same name is plainly a different file.
    const QString payloadPath = m_files->filePath(QStringLiteral("server/") + payloadName);
    QDir().mkpath(QFileInfo(payloadPath).absolutePath());
    writeFile(payloadPath, payload);
    // The three values go in through one arg call, which replaces the markers in a single pass.
    // Chained calls would scan text already inserted, and an encoded space in the address, "%20",
    // would look like another marker.
    const QString feed
        = QStringLiteral("{\n  \"version\": \"%1\",\n  \"url\": \"%2\",\n  \"sha256\": \"%3\",\n"
                         "  \"notes\": \"Faster saves.\"\n}\n")
              .arg(version, QUrl::fromLocalFile(payloadPath).toString(QUrl::FullyEncoded),
                  QString::fromLatin1(checksum.isEmpty() ? sha256Hex(payload) : checksum));
    const QString feedPath = m_files->filePath(QStringLiteral("feed.json"));
    writeFile(feedPath, feed.toUtf8());
    // The checker gets its feed from the settings and not from a parameter, so this line is what
    // connects the files written above to the next check.
    Settings::setValue(kFeed, QUrl::fromLocalFile(feedPath).toString());
    return payloadPath;
}

// Listens on a free port picked by the system, so runs side by side do not collide. On failure the
// feed setting is left untouched.
bool TestPreferences::listenAsFeed(QTcpServer &server)
{
    if (!server.listen(QHostAddress::LocalHost))
        return false;
    // The address has to be https, since plain http is refused before any connection is made. The
    // server speaks no TLS, so a fetch can connect but gets no answer, which is all the tests
    // using it need.
    Settings::setValue(
        kFeed, QStringLiteral("https://127.0.0.1:%1/feed.json").arg(server.serverPort()));
    return true;
}

// The version is pinned to 1.0.0 so that feed versions have a known order against it: 2.0 is
// newer, 1.0 is equal and 0.9.12 is older. The download folder is set as well, to keep files
// inside m_files.
UpdateChecker *TestPreferences::makeChecker()
{
    m_checker = std::make_unique<UpdateChecker>();
    m_checker->setCurrentVersion(QStringLiteral("1.0.0"));
    m_checker->setDownloadFolder(m_downloads);
    return m_checker.get();
}

// --- the update behaviour ------------------------------------------------------------

void TestPreferences::handEditedBooleansReadStrictly_data()
{
    // What a user might type into the settings file; the registered default is true.
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("read");
    // The words for false must beat the registered default of true, so reading false here shows
    // that the text itself was understood.
    QTest::newRow("false") << QByteArray("false") << false;
    QTest::newRow("no") << QByteArray("no") << false;
    QTest::newRow("off") << QByteArray("off") << false;
    QTest::newRow("0") << QByteArray("0") << false;
    // Capitals make no difference to the reading.
    QTest::newRow("NO in capitals") << QByteArray("NO") << false;
    QTest::newRow("true") << QByteArray("true") << true;
    QTest::newRow("yes") << QByteArray("yes") << true;
    QTest::newRow("on") << QByteArray("on") << true;
    QTest::newRow("1") << QByteArray("1") << true;
    // Not a boolean: as if absent, so the default.
    QTest::newRow("nope") << QByteArray("nope") << true;
    // A number other than 0 or 1 is not taken as true by being non-zero; it counts as no value at
    // all.
    QTest::newRow("2") << QByteArray("2") << true;
    QTest::newRow("empty") << QByteArray("") << true;
}

void TestPreferences::handEditedBooleansReadStrictly()
{
    QFETCH(QByteArray, written);
    QFETCH(bool, read);
    // A hand-edited file reads back as text, which is how it is stored here.
    Settings::setValue(kInstall, QString::fromUtf8(written));
    // With checks on, the behaviour depends on the install setting alone: true gives 1 and false
    // gives 2.
    Settings::setValue(kChecks, QStringLiteral("true"));
    Settings::sync();
    // Checks the premise of the test: the stored value must be text and not a bool, or the reading
    // code would not meet what a hand-edited file gives it.
    QCOMPARE(QSettings(Settings::filePath(), QSettings::IniFormat).value(kInstall).typeId(),
        QMetaType::QString);
    QCOMPARE(Settings::boolValue(kInstall), read);
    QCOMPARE(UpdateChecker::automaticInstallEnabled(), read);
    // For example, "off" reads as false and gives behaviour 2, while "nope" falls back to the
    // default of true and gives 1.
    QCOMPARE(TWPreferencesController::updateBehavior(), read ? 1 : 2);
}

// Behaviour 1 has to come from the registered defaults alone. Reading it must not store it, or a
// default would become indistinguishable from a choice the user made.
void TestPreferences::freshUserReadsBehaviourOneAndNothingIsWritten()
{
    QCOMPARE(TWPreferencesController::updateBehavior(), 1);
    QVERIFY(UpdateChecker::automaticChecksEnabled());
    QVERIFY(UpdateChecker::automaticInstallEnabled());
    // Flushes anything a read might have stored by mistake, so that the look at the file below
    // would find it.
    Settings::sync();
    QVERIFY(!Settings::contains(kChecks));
    QVERIFY(!Settings::contains(kInstall));
    // Holds both when the file has no such key and when there is no file yet, as readFile gives an
    // empty array for a missing one.
    QVERIFY(!readFile(Settings::filePath()).contains(kChecks.toUtf8()));
}

void TestPreferences::storedChoiceWinsOverDefaults()
{
    // Choice 2 differs from the default of 1, so falling back to the default would show. The
    // second registration stands for the next start of the program.
    QVERIFY(TWPreferencesController::setUpdateBehavior(2));
    TWPreferencesController::registerDefaults();
    QCOMPARE(TWPreferencesController::updateBehavior(), 2);
}

void TestPreferences::setAndRead_data()
{
    QTest::addColumn<int>("behavior");
    QTest::addColumn<bool>("checks");
    QTest::addColumn<bool>("install");
    // The three behaviours map onto two booleans: 1 is checks and install, 2 is checks without
    // install, 3 is neither.
    QTest::newRow("1 install without asking") << 1 << true << true;
    QTest::newRow("2 ask before installing") << 2 << true << false;
    QTest::newRow("3 no automatic checks") << 3 << false << false;
}

void TestPreferences::setAndRead()
{
    QFETCH(int, behavior);
    QFETCH(bool, checks);
    QFETCH(bool, install);
    // Start from the opposite stored state so both settings must really be written.
    Settings::setValue(kChecks, !checks);
    Settings::setValue(kInstall, !install);

    // For behaviour 2, checks start as false and install as true, and both have to flip. A setter
    // that wrote just one of them would fail here.
    QVERIFY(TWPreferencesController::setUpdateBehavior(behavior));
    QCOMPARE(TWPreferencesController::updateBehavior(), behavior);
    QVERIFY(Settings::contains(kChecks));
    QVERIFY(Settings::contains(kInstall));
    QCOMPARE(Settings::boolValue(kChecks), checks);
    QCOMPARE(Settings::boolValue(kInstall), install);
    // A separate QSettings looks at the file without going through Settings, so registered
    // defaults cannot stand in for a value that was not stored.
    QSettings onDisk(Settings::filePath(), QSettings::IniFormat);
    QCOMPARE(onDisk.value(kChecks).toBool(), checks);
    QCOMPARE(onDisk.value(kInstall).toBool(), install);
}

// This pair, checks off and install on, is one that setUpdateBehavior does not produce, since 3
// stores false for both. Reading must let the checks setting decide first, giving 3 and not 1.
void TestPreferences::checksOffReadsThreeWhateverInstallSays()
{
    // As another program might leave them.
    Settings::setValue(kChecks, false);
    Settings::setValue(kInstall, true);
    QCOMPARE(TWPreferencesController::updateBehavior(), 3);
}

void TestPreferences::outOfRangeValueIsIgnored_data()
{
    QTest::addColumn<int>("behavior");
    QTest::addColumn<int>("stored"); // 0: nothing stored
    QTest::newRow("0 over 2") << 0 << 2;
    QTest::newRow("4 over 3") << 4 << 3;
    QTest::newRow("-1 over 2") << -1 << 2;
    QTest::newRow("INT_MAX over 3") << INT_MAX << 3;
    // With 0 as the stored column the test skips the first setting, so the refusal meets a user
    // who has no stored keys.
    QTest::newRow("INT_MIN on a fresh user") << INT_MIN << 0;
}

void TestPreferences::outOfRangeValueIsIgnored()
{
    QFETCH(int, behavior);
    QFETCH(int, stored);
    if (stored)
        QVERIFY(TWPreferencesController::setUpdateBehavior(stored));

    // Has to come before the call that warns. It also makes the warning compulsory, as Qt Test
    // fails a test whose expected message does not arrive.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unknown update behaviour"));
    QVERIFY(!TWPreferencesController::setUpdateBehavior(behavior));
    // For "4 over 3" the answer stays 3. On a fresh user it is the default, 1.
    QCOMPARE(TWPreferencesController::updateBehavior(), stored ? stored : 1);
    // A refused value must not create the keys either: they exist afterwards only if the earlier,
    // valid choice stored them.
    QCOMPARE(Settings::contains(kChecks), stored != 0);
    QCOMPARE(Settings::contains(kInstall), stored != 0);
}

// --- the window ------------------------------------------------------------------------

void TestPreferences::windowIsMadeOnceFromItsLayout()
{
    TWPreferencesController controller;
    // The window can be asked for before it is shown; this pointer is compared later to prove that
    // showing it does not build another.
    QWidget *window = controller.window();
    QCOMPARE(window->objectName(), QStringLiteral("Preferences"));
    QVERIFY(window->isWindow());
    const auto *image = window->findChild<QLabel *>(QStringLiteral("imageLabel"));
    QVERIFY(image);
    QVERIFY2(!image->pixmap().isNull(), "the prefs-plugins-plugins image did not load");
    // Pins the arrangement of the layout: the image begins within the left quarter of the window.
    QVERIFY(image->geometry().left() < window->width() / 4);

    controller.showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    controller.showWindow();
    QCOMPARE(controller.window(), window);
    // Counts the visible top-level windows carrying this name. Comparing pointers alone would miss
    // a second window that was shown but is not the one returned by window().
    int shown = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        shown += top->isVisible() && top->objectName() == QLatin1String("Preferences");
    QCOMPARE(shown, 1);
}

void TestPreferences::windowShowsTheStoredChoice()
{
    TWPreferencesController controller;
    controller.showWindow();
    auto *manual = controller.window()->findChild<QRadioButton *>("manualCheckRadio");
    auto *install = controller.window()->findChild<QRadioButton *>("automaticInstallRadio");
    // Nothing is stored yet, so the default behaviour 1 selects the automatic choice.
    QVERIFY(install->isChecked());

    // Changed while the window is closed: it shows the new state when opened again.
    controller.window()->close();
    // Written past the controller, so the window has to read the settings again on showing. The
    // install setting still reads true by default, yet checks being off is enough to select the
    // manual choice.
    Settings::setValue(kChecks, false);
    controller.showWindow();
    QVERIFY(manual->isChecked());
}

void TestPreferences::clickingAChoiceWritesTheSettings_data()
{
    QTest::addColumn<QString>("radio");
    QTest::addColumn<int>("startFrom");
    QTest::addColumn<bool>("checks");
    QTest::addColumn<bool>("install");
    // Each row starts from a behaviour other than the one it clicks, so the click has something to
    // change.
    QTest::newRow("ask") << "askBeforeInstallRadio" << 1 << true << false;
    QTest::newRow("manual") << "manualCheckRadio" << 2 << false << false;
    QTest::newRow("install") << "automaticInstallRadio" << 3 << true << true;
}

void TestPreferences::clickingAChoiceWritesTheSettings()
{
    QFETCH(QString, radio);
    QFETCH(int, startFrom);
    QFETCH(bool, checks);
    QFETCH(bool, install);
    // Stored before the window is shown, because that is when the radio buttons take their state
    // from the settings.
    QVERIFY(TWPreferencesController::setUpdateBehavior(startFrom));

    TWPreferencesController controller;
    controller.showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(controller.window()));
    auto *button = controller.window()->findChild<QRadioButton *>(radio);
    QVERIFY(button);
    // Guards the premise: clicking a radio button that is already checked changes nothing, and the
    // test would then prove nothing.
    QVERIFY(!button->isChecked());
    clickRadio(button);

    QVERIFY(button->isChecked());
    QCOMPARE(Settings::boolValue(kChecks), checks);
    QCOMPARE(Settings::boolValue(kInstall), install);
    // Looks at the file's own store as well, so a value that merely equals a registered default
    // does not pass for a written one.
    QCOMPARE(QSettings(Settings::filePath(), QSettings::IniFormat).value(kChecks).toBool(), checks);
}

void TestPreferences::feedFieldWritesAndClearsTheSetting()
{
    TWPreferencesController controller;
    controller.showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(controller.window()));
    auto *field = controller.window()->findChild<QLineEdit *>("feedURLField");
    QVERIFY(field);
    QVERIFY(field->text().isEmpty());

    field->setFocus();
    // The spaces around the address imitate a careless paste; they must be gone from the stored
    // value.
    QTest::keyClicks(field, QStringLiteral("  https://example.org/feed.json "));
    // Return is what commits the field here. Typing alone is not relied on to store anything.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(Settings::stringValue(kFeed), QStringLiteral("https://example.org/feed.json"));
    QCOMPARE(UpdateChecker::feedURL(), QUrl(QStringLiteral("https://example.org/feed.json")));

    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClick(field, Qt::Key_Return);
    // An emptied field removes the key instead of storing an empty string, so the settings go back
    // to the state of a user who never entered a feed.
    QVERIFY(!Settings::contains(kFeed));
    QVERIFY(UpdateChecker::feedURL().isEmpty());
}

void TestPreferences::whatWasTypedIsKeptWhenTheWindowGoes_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Escape closes it") << true;
    // The application quits while the field still has the focus and the new text.
    QTest::newRow("the application quits") << false;
}

void TestPreferences::whatWasTypedIsKeptWhenTheWindowGoes()
{
    QFETCH(bool, byEscape);
    const QString &key = Workspace::ExternalEditorSettingKey;
    {
        // The controller lives only inside this block. Its destruction at the closing brace stands
        // for the application quitting, and the last comparison of the test runs after it.
        TWPreferencesController controller;
        controller.showWindow();
        // Waits for the window to be active, not just exposed, since keyboard focus needs an
        // active window and this test depends on who has it.
        QVERIFY(QTest::qWaitForWindowActive(controller.window()));
        auto *field = controller.window()->findChild<QLineEdit *>("externalEditorField");
        QVERIFY(field);
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("kate -n"));
        if (byEscape) {
            // No Return is pressed: closing by Escape has to store the pending text by itself.
            QTest::keyClick(field, Qt::Key_Escape);
            QTRY_VERIFY(!controller.window()->isVisible());
            QCOMPARE(Settings::stringValue(key), QStringLiteral("kate -n"));
        } else {
            // Confirms that the field has not lost the focus, since losing it could have stored
            // the text early. What is stored afterwards must then come from the controller going
            // away.
            QCOMPARE(QApplication::focusWidget(), field);
        }
    }
    // Checked for both rows: the text must be stored, and the destruction of the window must not
    // undo or alter it.
    QCOMPARE(Settings::stringValue(key), QStringLiteral("kate -n"));
}

void TestPreferences::shortcutNotationIsTheSetting()
{
    // The desktop's notation unless the user chose the symbols; nothing written until then.
    QCOMPARE(TWBShortcutNotation(), ShortcutNotation::Desktop);
    QVERIFY(!Settings::contains(TWBShortcutNotationSettingsKey));
    TWPreferencesController controller;
    controller.showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(controller.window()));
    auto *popUp = controller.window()->findChild<QComboBox *>("shortcutNotationPopUp");
    QVERIFY(popUp);
    // The entries are samples of the notations themselves, so the visible text tells which one is
    // selected.
    QCOMPARE(popUp->currentText(), QStringLiteral("Ctrl+Shift+S"));

    // Chosen from the keyboard, as a user picks from the list.
    popUp->setFocus();
    // One step down goes from the desktop's notation to the symbols, and the change takes effect
    // at once, without a Return.
    QTest::keyClick(popUp, Qt::Key_Down);
    QCOMPARE(popUp->currentText(), QStringLiteral("⇧⌘S"));
    QCOMPARE(TWBShortcutNotation(), ShortcutNotation::Symbols);
    QCOMPARE(Settings::stringValue(TWBShortcutNotationSettingsKey), QStringLiteral("symbols"));
    // The same choice governs how shortcuts are rendered elsewhere: the key description "$@s" now
    // comes out as symbols.
    QCOMPARE(TWBShortcutText(QStringLiteral("$@s")), QStringLiteral("⇧⌘S"));

    // The next start reads it back; an unknown value reads as the desktop's notation.
    TWBSetShortcutNotation(ShortcutNotation::Desktop);
    TWPreferencesController::registerDefaults();
    QCOMPARE(TWBShortcutNotation(), ShortcutNotation::Symbols);
    Settings::setValue(TWBShortcutNotationSettingsKey, QStringLiteral("hieroglyphs"));
    TWPreferencesController::registerDefaults();
    QCOMPARE(TWBShortcutNotation(), ShortcutNotation::Desktop);
}

void TestPreferences::externalEditorFieldIsTheSetting()
{
    const QString &key = Workspace::ExternalEditorSettingKey;
    // Stored before the window exists, so the field must be filled from the setting when it is
    // shown.
    Settings::setValue(key, QStringLiteral("kate -n"));
    TWPreferencesController controller;
    controller.showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(controller.window()));
    auto *field = controller.window()->findChild<QLineEdit *>("externalEditorField");
    QVERIFY(field);
    QCOMPARE(field->text(), QStringLiteral("kate -n"));

    field->setFocus();
    field->selectAll();
    // The outer spaces are trimmed, while the quotes stay because they hold together a program
    // path that contains a space.
    QTest::keyClicks(field, QStringLiteral(" \"/opt/my editor/bin/ed\" --wait "));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(Settings::stringValue(key), QStringLiteral("\"/opt/my editor/bin/ed\" --wait"));
    // Shows that the setting reaches the code that opens files: the whole command, arguments
    // included, becomes the identifier of the application. The script need not exist for this
    // question.
    QCOMPARE(Workspace::preferredApplicationForFile(m_files->filePath("script.sh")).identifier,
        QStringLiteral("\"/opt/my editor/bin/ed\" --wait"));

    // Emptied, files go to the desktop's application for their type again.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClick(field, Qt::Key_Return);
    // The key is removed, not set to an empty command, so its absence is what marks that no editor
    // was chosen.
    QVERIFY(!Settings::contains(key));
}

void TestPreferences::checkNowWithoutFeedSaysSo()
{
    // Declared before the controller that receives its address, so it is destroyed after it and
    // the pointer never outlives its target.
    UpdateController updates;
    TWPreferencesController controller(&updates);
    controller.showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(controller.window()));
    auto *checkNow = controller.window()->findChild<QPushButton *>("checkNowButton");
    QVERIFY(checkNow->isEnabled());
    QTest::mouseClick(checkNow, Qt::LeftButton);

    // The alert comes up without blocking, so the test polls for it and can go on to press its
    // button from the same thread.
    QTRY_VERIFY(updates.currentMessageBox() && updates.currentMessageBox()->isVisible());
    QMessageBox *box = updates.currentMessageBox();
    // The alert belongs to the Preferences window, where the user pressed the button.
    QCOMPARE(box->parentWidget(), controller.window());
    QVERIFY2(box->informativeText().contains("No update feed"), qPrintable(box->informativeText()));
    // The user is in Preferences already: the alert names the field, not the window.
    QVERIFY2(!box->informativeText().contains("Preferences"), qPrintable(box->informativeText()));
    box->button(QMessageBox::Ok)->click();
    auto *feed = controller.window()->findChild<QLineEdit *>("feedURLField");
    // Once dismissed, the alert leads the user to the field that needs filling in. The move is
    // polled for, as focus can change after the click returns.
    QTRY_COMPARE(QApplication::focusWidget(), feed);

    // A controller built without an update controller has nothing to run a check with, so it
    // disables the button.
    TWPreferencesController withoutUpdates;
    QVERIFY(!withoutUpdates.window()->findChild<QPushButton *>("checkNowButton")->isEnabled());
}

void TestPreferences::checkNowOffersTheDownloadAndKeepsTheVerifiedFile()
{
    // Behaviour 2 makes the checker ask first; under the default of 1 the download could begin
    // without the offer this test is about.
    QVERIFY(TWPreferencesController::setUpdateBehavior(2));
    const QByteArray payload("the new workbench");
    writeFeed(QStringLiteral("1.1"), payload);

    UpdateController updates;
    // The update controller brings its own checker, so makeChecker is not used, and the version
    // and folder must be pinned here in the same way.
    updates.checker()->setCurrentVersion(QStringLiteral("1.0.0"));
    updates.checker()->setDownloadFolder(m_downloads);
    QSignalSpy finished(updates.checker(), &UpdateChecker::downloadFinished);
    TWPreferencesController controller(&updates);
    controller.showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(controller.window()));
    QTest::mouseClick(
        controller.window()->findChild<QPushButton *>("checkNowButton"), Qt::LeftButton);

    QTRY_VERIFY(updates.currentMessageBox() && updates.currentMessageBox()->isVisible());
    QMessageBox *offer = updates.currentMessageBox();
    QVERIFY2(offer->text().contains("1.1"), qPrintable(offer->text()));
    QCOMPARE(offer->informativeText(), QStringLiteral("Faster saves."));
    QVERIFY(!QDir(m_downloads).exists()); // nothing fetched before the user agrees
    // The button is looked up by its label, as the box does not offer it under one of the standard
    // button codes.
    QAbstractButton *download = nullptr;
    for (QAbstractButton *button : offer->buttons())
        if (button->text() == QLatin1String("Download"))
            download = button;
    QVERIFY(download);
    QTest::mouseClick(download, Qt::LeftButton);

    QVERIFY(finished.wait());
    // The second argument of downloadFinished is the path of the file that was kept, which need
    // not carry the name used in the feed.
    const QString path = finished.first().at(1).toString();
    QCOMPARE(readFile(path), payload);
    // Waits for a box other than the offer, so the first alert, if still current, is not mistaken
    // for the one that reports the result.
    QTRY_VERIFY(updates.currentMessageBox() && updates.currentMessageBox() != offer);
    QVERIFY(updates.currentMessageBox()->informativeText().contains(QFileInfo(path).fileName()));
}

// --- the checker ------------------------------------------------------------------------

void TestPreferences::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order"); // 2: not comparable
    QTest::newRow("newer patch") << "1.0.1"
                                 << "1.0.0" << 1;
    // Missing parts count as zero, so 1.2 and 1.2.0 are the same release and neither is offered as
    // an update to the other.
    QTest::newRow("missing parts are zero") << "1.2"
                                            << "1.2.0" << 0;
    // Parts compare as numbers: 10 is greater than 9, although as text "1.10" would sort before
    // "1.9".
    QTest::newRow("numeric, not textual") << "1.10"
                                          << "1.9" << 1;
    QTest::newRow("older major") << "0.99.99"
                                 << "1.0" << -1;
    QTest::newRow("longer is newer") << "1.0.0.1"
                                     << "1.0" << 1;
    // From here on the rows are not plain dotted numbers. They must give no result at all instead
    // of a guess, whatever the other version is.
    QTest::newRow("letters") << "1.0b"
                             << "1.0" << 2;
    QTest::newRow("empty") << ""
                           << "1.0" << 2;
    QTest::newRow("trailing dot") << "1."
                                  << "1.0" << 2;
    QTest::newRow("sign") << "-1.0"
                          << "1.0" << 2;
}

void TestPreferences::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    const std::optional<int> result = UpdateChecker::compareVersions(a, b);
    // 2 lies outside the possible answers -1, 0 and 1, so it can mark the rows that expect no
    // answer.
    if (order == 2) {
        QVERIFY(!result);
        return;
    }
    QVERIFY(result);
    QCOMPARE(*result, order);
    // Swapping the arguments must flip the sign: 1.10 against 1.9 gives 1, and the other way round
    // gives -1. Equal versions stay at 0.
    QCOMPARE(*UpdateChecker::compareVersions(b, a), -order);
}

void TestPreferences::checkAgainstLocalFeed_data()
{
    QTest::addColumn<QString>("feedVersion");
    QTest::addColumn<bool>("available");
    QTest::newRow("newer") << "1.0.1" << true;
    // 1.0 equals the pinned 1.0.0 because missing parts are zero, so nothing is offered.
    QTest::newRow("same") << "1.0" << false;
    QTest::newRow("older") << "0.9.12" << false;
}

void TestPreferences::checkAgainstLocalFeed()
{
    QFETCH(QString, feedVersion);
    QFETCH(bool, available);
    // Behaviour 2 allows the startup check but keeps a found update from being downloaded, so the
    // check can be judged alone.
    QVERIFY(TWPreferencesController::setUpdateBehavior(2));
    writeFeed(feedVersion, "payload");
    UpdateChecker *checker = makeChecker();
    QSignalSpy found(checker, &UpdateChecker::updateAvailable);
    QSignalSpy current(checker, &UpdateChecker::upToDate);
    QSignalSpy failed(checker, &UpdateChecker::checkFailed);

    QVERIFY(checker->checkAtStartup());
    // A check ends in exactly one of three signals. Waiting for their sum lets a wrong outcome
    // show at once in the comparison below, not as a timeout.
    QTRY_COMPARE(found.size() + current.size() + failed.size(), 1);
    QCOMPARE(found.size(), available ? 1 : 0);
    if (available) {
        const auto info = found.first().at(0).value<UpdateInfo>();
        QCOMPARE(info.version, feedVersion);
        QCOMPARE(info.notes, QStringLiteral("Faster saves."));
        // The second argument tells whether the download follows by itself: false under behaviour
        // 2, true under behaviour 1.
        QCOMPARE(found.first().at(1).toBool(), false);
    } else {
        // When nothing is newer, the signal carries the version the feed announced, 1.0 or 0.9.12,
        // and not the running one.
        QCOMPARE(current.first().at(0).toString(), feedVersion);
    }
    QVERIFY(!checker->isChecking());
}

void TestPreferences::noFeedMeansNoCheck()
{
    UpdateChecker *checker = makeChecker();
    QSignalSpy busy(checker, &UpdateChecker::busyChanged);
    QSignalSpy failed(checker, &UpdateChecker::checkFailed);
    // The startup check declines quietly by returning false. The check a user asks for, below,
    // returns an error that can be shown.
    QVERIFY(!checker->checkAtStartup());
    QVERIFY(!checker->isChecking());

    Error error;
    QVERIFY(!succeeded(checker->checkForUpdates(), error));
    QVERIFY2(error.localizedRecoverySuggestion().contains("No update feed"),
        qPrintable(error.displayText()));
    // An address of nothing but spaces counts as no feed.
    Settings::setValue(kFeed, QStringLiteral("   "));
    QVERIFY(!checker->checkAtStartup());
    // Runs the event loop for a moment, so a signal still queued would arrive before the counts
    // are taken. The refusal came as a return value, and no signal may repeat it.
    QTest::qWait(50);
    QCOMPARE(busy.size(), 0);
    QCOMPARE(failed.size(), 0);
}

void TestPreferences::automaticChecksOffMeansNoStartupCheck()
{
    QVERIFY(TWPreferencesController::setUpdateBehavior(3));
    // 9.0 is far newer than 1.0.0, so only the setting can be the reason why startup does not look
    // for it.
    writeFeed(QStringLiteral("9.0"), "payload");
    UpdateChecker *checker = makeChecker();
    QSignalSpy found(checker, &UpdateChecker::updateAvailable);
    QVERIFY(!checker->checkAtStartup());
    QVERIFY(!checker->isChecking());

    // The user can still ask.
    QVERIFY(checker->checkForUpdates());
    QVERIFY(found.wait());
}

void TestPreferences::automaticInstallDownloadsAndVerifies()
{
    const QByteArray payload("#!/bin/sh\necho never run me\n");
    const QString source
        = writeFeed(QStringLiteral("2.0"), payload, QStringLiteral("tavi-workbench-2.0.sh"));
    // The source is made executable on purpose, so that the missing execute bits on the downloaded
    // copy show they were not carried over.
    QFile::setPermissions(source,
        QFile::permissions(source) | QFileDevice::ExeOwner | QFileDevice::ExeGroup
            | QFileDevice::ExeOther);
    UpdateChecker *checker = makeChecker();
    QSignalSpy found(checker, &UpdateChecker::updateAvailable);
    QSignalSpy finished(checker, &UpdateChecker::downloadFinished);

    QVERIFY(checker->checkAtStartup()); // behaviour 1 by default
    QVERIFY(finished.wait());
    QCOMPARE(found.size(), 1);
    // True, because under behaviour 1 the download starts without asking.
    QCOMPARE(found.first().at(1).toBool(), true);
    const QString path = finished.first().at(1).toString();
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(m_downloads).absolutePath());
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("tavi-workbench-2.0.sh"));
    QCOMPARE(readFile(path), payload);
    // The mask leaves just the three execute bits, and none of them may be set: the program is
    // fetched but not made ready to run.
    QCOMPARE(QFile::permissions(path)
            & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther),
        QFileDevice::Permissions());
    // Hidden entries are listed too, so a partial or temporary file left beside the finished one
    // would be noticed.
    QCOMPARE(QDir(m_downloads).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { QStringLiteral("tavi-workbench-2.0.sh") });
}

void TestPreferences::askBeforeInstallDoesNotDownload()
{
    QVERIFY(TWPreferencesController::setUpdateBehavior(2));
    writeFeed(QStringLiteral("2.0"), "payload");
    UpdateChecker *checker = makeChecker();
    QSignalSpy found(checker, &UpdateChecker::updateAvailable);
    QVERIFY(checker->checkAtStartup());
    QVERIFY(found.wait());
    QCOMPARE(found.first().at(1).toBool(), false);
    // Gives a download started by mistake time to show itself before the two checks that none did.
    QTest::qWait(50);
    QVERIFY(!checker->isDownloading());
    QVERIFY(!QDir(m_downloads).exists());
}

void TestPreferences::badChecksumRemovesTheFileAndKeepsOthers()
{
    // The feed announces the checksum of different content, so the file arrives complete but
    // cannot match.
    writeFeed(QStringLiteral("2.0"), "tampered payload", QStringLiteral("update.tar.gz"),
        sha256Hex("the payload that was published"));
    QDir().mkpath(m_downloads);
    // A file from before, placed in the same folder, shows that the removal is limited to the
    // rejected download.
    const QString earlier = m_downloads + QStringLiteral("/tavi-workbench-1.9.tar.gz");
    QVERIFY(writeFile(earlier, "an earlier download"));
    UpdateChecker *checker = makeChecker();
    QSignalSpy finished(checker, &UpdateChecker::downloadFinished);
    QSignalSpy failed(checker, &UpdateChecker::downloadFailed);

    QVERIFY(checker->checkAtStartup());
    QVERIFY(failed.wait());
    QCOMPARE(finished.size(), 0);
    const auto error = failed.first().at(1).value<Error>();
    QVERIFY2(
        error.localizedRecoverySuggestion().contains("SHA-256"), qPrintable(error.displayText()));
    // The rejected file must be gone under its final name and under a temporary one; only the
    // earlier download remains.
    QCOMPARE(QDir(m_downloads).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { QStringLiteral("tavi-workbench-1.9.tar.gz") });
    QCOMPARE(readFile(earlier), QByteArray("an earlier download"));
}

void TestPreferences::existingFileIsNeverReplaced()
{
    const QByteArray payload("version two");
    writeFeed(QStringLiteral("2.0"), payload, QStringLiteral("tavi-2.0.tar.gz"));
    QDir().mkpath(m_downloads);
    // Takes the very name the download would get, which forces the checker to choose another.
    const QString taken = m_downloads + QStringLiteral("/tavi-2.0.tar.gz");
    QVERIFY(writeFile(taken, "the user's own file"));
    // Under behaviour 2 the check does not download, so the test itself decides when each of the
    // two downloads starts.
    QVERIFY(TWPreferencesController::setUpdateBehavior(2));
    UpdateChecker *checker = makeChecker();
    QSignalSpy found(checker, &UpdateChecker::updateAvailable);
    QSignalSpy finished(checker, &UpdateChecker::downloadFinished);
    QVERIFY(checker->checkForUpdates());
    QVERIFY(found.wait());
    const auto info = found.first().at(0).value<UpdateInfo>();

    QVERIFY(checker->downloadUpdate(info));
    QVERIFY(finished.wait());
    // The number goes before the whole ending ".tar.gz", so the file keeps its type:
    // "tavi-2.0.tar.gz" becomes "tavi-2.0 (2).tar.gz".
    QCOMPARE(finished.last().at(1).toString(), m_downloads + "/tavi-2.0 (2).tar.gz");
    QCOMPARE(readFile(taken), QByteArray("the user's own file"));
    QCOMPARE(readFile(finished.last().at(1).toString()), payload);

    // The same update again: the verified copy is reused, not duplicated.
    QVERIFY(checker->downloadUpdate(info));
    // wait counts only signals that arrive after it begins, so even a reused copy must be
    // announced from the event loop and not from inside downloadUpdate.
    QVERIFY(finished.wait());
    QCOMPARE(finished.last().at(1).toString(), m_downloads + "/tavi-2.0 (2).tar.gz");
    // Two files: the user's own and the one verified copy. A third would mean that the second
    // request had stored a duplicate.
    QCOMPARE(QDir(m_downloads).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestPreferences::hostileFileNamesStayInTheDownloadFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kept");
    // The leading dot is dropped, so a download cannot become a hidden file.
    QTest::newRow("hidden") << ".bashrc"
                            << "bashrc";
    // Once the dots are dropped nothing is left of the name, so a fixed one takes its place.
    QTest::newRow("dots only") << "..."
                               << "tavi-workbench-update";
    // Each space, semicolon, dollar sign, bracket and tilde turns into one underscore, while
    // letters, the hyphen and the dot stay. Thus "b;$(rm" becomes "b___rm".
    QTest::newRow("shell characters") << "a b;$(rm -rf ~).sh"
                                      << "a_b___rm_-rf___.sh";
}

void TestPreferences::hostileFileNamesStayInTheDownloadFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, kept);
    // The payload is stored under the hostile name too, so the feed's address leads to a real file
    // and the name reaches the checker through that address.
    writeFeed(QStringLiteral("2.0"), "payload", name);
    UpdateChecker *checker = makeChecker();
    QSignalSpy finished(checker, &UpdateChecker::downloadFinished);
    QVERIFY(checker->checkAtStartup());
    QVERIFY(finished.wait());
    QCOMPARE(finished.first().at(1).toString(), m_downloads + QLatin1Char('/') + kept);
}

void TestPreferences::missingDownloadIsAnError()
{
    const QString source = writeFeed(QStringLiteral("2.0"), "payload");
    // Removed after the feed was written: the check still finds version 2.0, and the failure
    // belongs to the download.
    QVERIFY(QFile::remove(source));
    UpdateChecker *checker = makeChecker();
    QSignalSpy failed(checker, &UpdateChecker::downloadFailed);
    QVERIFY(checker->checkAtStartup());
    QVERIFY(failed.wait());
    // The wording is left open here; there just has to be some explanation for the user.
    QVERIFY(!failed.first().at(1).value<Error>().localizedRecoverySuggestion().isEmpty());
    QCOMPARE(QDir(m_downloads).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());
}

void TestPreferences::unusableFeedsAreErrors_data()
{
    QTest::addColumn<QByteArray>("feed");
    QTest::addColumn<QString>("reason");
    // A well-formed checksum for the rows that test something else, so each of those feeds has a
    // single defect and the reason can be pinned to it.
    const QByteArray sha = sha256Hex("x");
    QTest::newRow("not JSON") << QByteArray("<rss/>") << "not a JSON object";
    QTest::newRow("array") << QByteArray("[]") << "not a JSON object";
    QTest::newRow("empty file") << QByteArray() << "not a JSON object";
    QTest::newRow("no version") << QByteArray("{\"url\":\"a.tgz\",\"sha256\":\"" + sha + "\"}")
                                << "\"version\"";
    // A version has to be dotted numbers, the same rule by which compareVersions gives no result
    // for "1.0b".
    QTest::newRow("letters in version")
        << QByteArray("{\"version\":\"2.0rc1\",\"url\":\"a.tgz\",\"sha256\":\"" + sha + "\"}")
        << "\"version\"";
    QTest::newRow("no url") << QByteArray("{\"version\":\"2.0\",\"sha256\":\"" + sha + "\"}")
                            << "\"url\"";
    QTest::newRow("short checksum")
        << QByteArray("{\"version\":\"2.0\",\"url\":\"a.tgz\",\"sha256\":\"abc\"}") << "\"sha256\"";
    // 102400 spaces are not JSON either, yet the expected reason is the size, so the limit has to
    // be applied before parsing.
    QTest::newRow("too large") << QByteArray(100 * 1024, ' ') << "larger than";
}

void TestPreferences::unusableFeedsAreErrors()
{
    QFETCH(QByteArray, feed);
    QFETCH(QString, reason);
    const QString feedPath = m_files->filePath(QStringLiteral("feed.json"));
    QVERIFY(writeFile(feedPath, feed));
    Settings::setValue(kFeed, feedPath); // a plain path is a local feed too
    UpdateChecker *checker = makeChecker();
    QSignalSpy failed(checker, &UpdateChecker::checkFailed);
    QSignalSpy found(checker, &UpdateChecker::updateAvailable);

    QVERIFY(checker->checkForUpdates());
    // The check starts normally, and the bad content is reported later by signal, since the feed
    // is read after the call.
    QVERIFY(failed.wait());
    const auto error = failed.first().at(0).value<Error>();
    QVERIFY2(error.localizedRecoverySuggestion().contains(reason), qPrintable(error.displayText()));
    QCOMPARE(found.size(), 0);
    QVERIFY(!QDir(m_downloads).exists());
}

void TestPreferences::remoteFeedMayNotNameLocalOrPlainFiles_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("local file") << "file:///etc/passwd" << false;
    QTest::newRow("plain http") << "http://example.org/a.tar.gz" << false;
    QTest::newRow("ftp") << "ftp://example.org/a.tar.gz" << false;
    // The address ends in a slash and so names no file to download.
    QTest::newRow("a folder") << "https://example.org/downloads/" << false;
    QTest::newRow("https") << "https://mirror.example.org/a.tar.gz" << true;
    QTest::newRow("relative") << "files/a.tar.gz" << true;
}

void TestPreferences::remoteFeedMayNotNameLocalOrPlainFiles()
{
    QFETCH(QString, url);
    QFETCH(bool, accepted);
    const QByteArray feed = "{\"version\":\"2.0\",\"url\":\"" + url.toUtf8() + "\",\"sha256\":\""
        + sha256Hex("x") + "\"}";
    // Parses directly with a made-up feed address, so nothing is fetched. The address matters: it
    // makes the feed a remote one, whereas the local feeds from writeFeed may name local files.
    const auto info = UpdateChecker::parseFeed(feed, QUrl("https://example.org/tavi/feed.json"));
    const Error error = info.error();
    QCOMPARE(info.ok(), accepted);
    if (accepted) {
        QCOMPARE(info->url.scheme(), QStringLiteral("https"));
        // Parsing turns the 64 hex digits into the 32 raw bytes that a computed hash can be
        // compared with.
        QCOMPARE(info->sha256, QCryptographicHash::hash("x", QCryptographicHash::Sha256));
    } else {
        QVERIFY(error.localizedRecoverySuggestion().contains("will not fetch"));
    }
}

void TestPreferences::unsupportedFeedAddressesAreRefused_data()
{
    QTest::addColumn<QString>("feed");
    QTest::addColumn<QString>("reason");
    QTest::newRow("plain http") << "http://example.org/feed.json"
                                << "https:";
    // Without a scheme or a leading slash the text is neither a remote address nor a local path,
    // so the answer asks for https as well.
    QTest::newRow("no scheme") << "example.org/feed.json"
                               << "https:";
    // An absolute path counts as a local feed, so here the complaint is about reading the file and
    // not about the scheme.
    QTest::newRow("missing local file") << "/nonexistent/feed.json"
                                        << "could not be read";
}

void TestPreferences::unsupportedFeedAddressesAreRefused()
{
    QFETCH(QString, feed);
    QFETCH(QString, reason);
    Settings::setValue(kFeed, feed);
    UpdateChecker *checker = makeChecker();
    QSignalSpy failed(checker, &UpdateChecker::checkFailed);
    Error error;
    // A refusal may come at once as a returned error or later by signal. Both ways end in the same
    // variable, so the test fixes the explanation and not the route.
    if (succeeded(checker->checkForUpdates(), error)) {
        QVERIFY(failed.wait());
        error = failed.first().at(0).value<Error>();
    }
    QVERIFY2(error.localizedRecoverySuggestion().contains(reason), qPrintable(error.displayText()));
}

void TestPreferences::localFeedThatIsNotAFileIsNeverRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("named pipe nobody writes") << "fifo"
                                              << "a named pipe";
    QTest::newRow("folder") << "folder"
                            << "a folder";
    QTest::newRow("device") << "device"
                            << "a device";
}

void TestPreferences::localFeedThatIsNotAFileIsNeverRead()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QString feed = m_files->filePath(QStringLiteral("feed.json"));
    // Opening a pipe for reading normally blocks until someone writes to it, so the checker has to
    // look at the kind of file before it opens one.
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(feed).constData(), 0600), 0);
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(feed));
    else
        feed = QStringLiteral("/dev/zero"); // would never end
    Settings::setValue(kFeed, feed);
    UpdateChecker *checker = makeChecker();
    QSignalSpy failed(checker, &UpdateChecker::checkFailed);
    QVERIFY(checker->checkForUpdates());
    QVERIFY(failed.wait());
    const QString reason = failed.first().at(0).value<Error>().localizedRecoverySuggestion();
    // The explanation must name the path, say what kind of thing was found there and state that it
    // is not a file.
    QVERIFY2(reason.contains(feed) && reason.contains(said) && reason.contains("not a file"),
        qPrintable(reason));
    QVERIFY(!checker->isChecking());

    // A feed naming such a thing as its download is refused the same way.
    const QString pipe = m_files->filePath(QStringLiteral("update.tar.gz"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    UpdateInfo info;
    info.version = QStringLiteral("2.0");
    info.url = QUrl::fromLocalFile(pipe);
    // 32 bytes is the length of a SHA-256 digest, so the checksum is well formed and the pipe is
    // left as the reason for the refusal.
    info.sha256 = QByteArray(32, 'x');
    Error error;
    // The refusal is returned by the call itself, before a download begins, so there is no signal
    // to wait for.
    QVERIFY(!succeeded(checker->downloadUpdate(info), error));
    QVERIFY2(error.localizedRecoverySuggestion().contains(pipe), qPrintable(error.displayText()));
    QVERIFY(!checker->isDownloading());
}

void TestPreferences::stalledFeedEndsAtTheDeadline()
{
    // A server that takes the connection and never says a word.
    QTcpServer server;
    QVERIFY(listenAsFeed(server));
    // Taking each connection from the server and keeping it open leaves the checker without a
    // reply and without a disconnect, so the deadline alone can end the check.
    QList<QTcpSocket *> held;
    connect(&server, &QTcpServer::newConnection, this,
        [&] { held.append(server.nextPendingConnection()); });
    UpdateChecker *checker = makeChecker();
    // 300 milliseconds keeps the test short and appears in the message as 0.3 seconds.
    checker->setCheckDeadline(300);
    QSignalSpy failed(checker, &UpdateChecker::checkFailed);
    QSignalSpy busy(checker, &UpdateChecker::busyChanged);
    QVERIFY(checker->checkForUpdates());
    QVERIFY(checker->isChecking());
    // The allowance is far longer than the deadline, so a slow machine does not fail the test.
    QVERIFY(failed.wait(10000));
    QVERIFY(!held.isEmpty()); // it did connect
    const QString reason = failed.first().at(0).value<Error>().localizedRecoverySuggestion();
    QVERIFY2(reason.contains("did not answer within 0.3 seconds")
            && reason.contains(QString::number(server.serverPort())),
        qPrintable(reason));
    QVERIFY(!checker->isChecking());
    // Exactly two changes: busy when the check starts and idle when the deadline ends it.
    QCOMPARE(busy.size(), 2);
    qDeleteAll(held);
}

void TestPreferences::checkerGoesWhileAFeedStalls()
{
    // Quitting in the middle of a check neither waits for the feed nor hears from it.
    QTcpServer server;
    QVERIFY(listenAsFeed(server));
    QSignalSpy connected(&server, &QTcpServer::newConnection);
    UpdateChecker *checker = makeChecker();
    QSignalSpy failed(checker, &UpdateChecker::checkFailed);
    QVERIFY(checker->checkForUpdates());
    // Waits until the connection is really made, so that cancel meets a fetch in progress and not
    // one that has yet to start.
    QVERIFY(connected.wait());
    checker->cancel();
    QVERIFY(!checker->isChecking());
    QVERIFY(checker->checkForUpdates()); // free again at once
    // Destroys the checker while its second check is under way. From here on the checker pointer
    // must not be used.
    m_checker.reset();
    // The spy keeps its count after the checker is gone. Neither the cancel nor the destruction
    // may report a failure, because the user asked for both.
    QCOMPARE(failed.size(), 0);
}

void TestPreferences::withoutTheNetworkModuleFetchesFailClearly()
{
    // The network module is loaded for the first fetch; without it a fetch fails with an
    // error naming the module and the cause, reaching no server and writing nothing.
    const QString modules = m_files->filePath(QStringLiteral("no-modules"));
    QVERIFY(QDir().mkpath(modules));
    // Points the search for modules at the empty folder. It is a named object so that it lives to
    // the end of the test and covers both fetches below.
    const TestSupport::ModulesFolder withoutNetwork(modules);

    QTcpServer server;
    QVERIFY(listenAsFeed(server));
    QSignalSpy connected(&server, &QTcpServer::newConnection);
    UpdateChecker *checker = makeChecker();
    QSignalSpy checkFailed(checker, &UpdateChecker::checkFailed);
    // The call still succeeds, since the module is looked for only when the fetch begins; its
    // absence is reported by signal.
    QVERIFY(checker->checkForUpdates());
    QVERIFY(checkFailed.wait());
    const QString reason = checkFailed.first().at(0).value<Error>().localizedRecoverySuggestion();
    QVERIFY2(reason.contains(QStringLiteral("\"network\"")) && reason.contains("does not exist")
            && reason.contains(modules),
        qPrintable(reason));
    QVERIFY(!checker->isChecking());
    // The server was listening and would have counted a connection, so zero shows that the fetch
    // stopped before the network was touched.
    QCOMPARE(connected.size(), 0);

    // A local feed is read without it; the download it offers fails the same way.
    writeFeed(QStringLiteral("2.0"), "payload");
    // Replaces and destroys the first checker, so the spies have to be attached anew to this one.
    checker = makeChecker();
    QSignalSpy found(checker, &UpdateChecker::updateAvailable);
    QSignalSpy downloadFailed(checker, &UpdateChecker::downloadFailed);
    // Nothing was stored, so behaviour 1 applies and the check goes straight on to the download
    // that must fail.
    QVERIFY(checker->checkAtStartup());
    QVERIFY(downloadFailed.wait());
    // The update was found before the download failed, which shows that reading the local feed did
    // not need the module.
    QCOMPARE(found.size(), 1);
    const QString why = downloadFailed.first().at(1).value<Error>().localizedRecoverySuggestion();
    QVERIFY2(why.contains(QStringLiteral("\"network\"")) && why.contains("does not exist"),
        qPrintable(why));
    QVERIFY(!checker->isDownloading());
    QCOMPARE(QDir(m_downloads).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());
}

// Supplies main with the application object the widgets need. The class with Q_OBJECT is defined
// in a .cpp file, so the generated moc code has to be included after it.
QTEST_MAIN(TestPreferences)
#include "tst_prefs.moc"

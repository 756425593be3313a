// How shortcuts are written for people, the desktop's own shortcuts and the free ones
// suggested near a taken one.

#include "DesktopSettings.h"
#include "DesktopShortcutSet.h"
#include "HostShortcutSet.h"
#include "InstalledPlugIns.h"
#include "KeyEquivalent.h"
#include "ModulesFolder.h"
#include "ShortcutChecker.h"
#include "ShortcutNotation.h"
#include "ShortcutSuggestions.h"
#include "TaviScriptPlugInKeys.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The Escape key as the encoded form stores it: the control character itself, so it can be joined
// straight to modifier prefixes, as in "~" + ESC for Option Escape.
const QString ESC(QChar(0x1B));

// Makes a key string from one UTF-16 code. The keys built with it are control characters or
// private-use codes, which could not be read if typed into the source as literals.
QString key(char16_t code)
{
    return QString(QChar(code));
}

// Function keys count from 1 and their codes are consecutive from 0xF704: functionKey(5) gives
// 0xF704 + 5 - 1 = 0xF708. Below 1 the result would be another key, since 0xF703 is the right
// arrow.
QString functionKey(int number)
{
    return key(char16_t(0xF704 + number - 1));
}

// Builds a command record whose uuid follows from its name, so records with different names differ
// in both. An empty shortcut leaves the key out of the record altogether instead of storing an
// empty string.
PlistDictionaryRef command(const QString &name, const QString &shortcut)
{
    auto record = PlistDictionary::create(
        { { TaviScriptPlugInKeyName, name }, { TaviScriptPlugInKeyUUID, name + "-uuid" } });
    if (!shortcut.isEmpty())
        record->set(TaviScriptPlugInKeyKeyEquivalent, shortcut);
    return record;
}

// True when the text holds a control or private-use character, which a person could not read in a
// menu or a sentence.
bool hasUnreadableCharacter(const QString &text)
{
    // Walks whole code points. A private-use character above U+FFFF is two surrogates in a
    // QString, and a loop over QChar would see those and miss its category.
    for (const char32_t code : text.toUcs4()) {
        const QChar::Category category = QChar::category(code);
        if (category == QChar::Other_Control || category == QChar::Other_PrivateUse)
            return true;
    }
    return false;
}

// TWB_FIXTURES_DIR is joined to the folder name as a string literal at compile time, so the test
// finds its fixtures whatever folder it is started from.
QString fixture(const QString &name)
{
    return QStringLiteral(TWB_FIXTURES_DIR "/desktop/") + name;
}

// A shell script standing for the desktop-settings helper in `modules`.
bool writeFakeHelper(const QString &modules, const QByteArray &script)
{
    // The steps stop at the first that fails, and flush brings a late write error into the answer.
    // The owner's execute bit lets the script be started by its path. The file is closed on
    // return, which matters because Linux refuses to run a file still open for writing.
    QFile file(modules + QStringLiteral("/desktop-settings"));
    return file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n" + script + "\n") > 0
        && file.flush()
        && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Searches the kernel's list of files mapped into this process, so a library loaded at run time is
// noticed as well as one linked in. The name is matched as a piece of text, so the ".so" ending
// and version can be left off.
bool mapsLibrary(const QString &name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name.toUtf8());
}

} // namespace

// Qt Test runs the slots in the order they are declared, and a slot ending in _data supplies the
// rows for the slot it is named after. The schemas, the variables and the KDE file set up by
// initTestCase are shared by all tests, so none of them may change these for the next.
class TestShortcutAids : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void notation_data();
    void notation();
    void processWideNotation();

    void gtkAccelerators_data();
    void gtkAccelerators();
    void kdeGlobalShortcuts();
    void desktopReadsInstalledSchemasAndKde();
    void desktopTextComesThroughWhole();
    void desktopHelperThatFailsReadsAsNone_data();
    void desktopHelperThatFailsReadsAsNone();
    void desktopSummariesInOneRunAskedOnce();

    void desktopIsAWarningNeverAFlag();
    void candidatesNearestFirst_data();
    void candidatesNearestFirst();
    void suggestionsAreFreeOfAllFourSources();
    void suggestionsSkipTheOwnInstalledCopy();

private:
    // Holds the schema sources and their compiled form. GSETTINGS_SCHEMA_DIR names this folder for
    // the whole run, so it has to live as long as the test object, which removes it at the end.
    QTemporaryDir m_schemas;
    // The KDE file lies in the config folder, outside m_schemas, so its path is kept for
    // cleanupTestCase to remove it.
    QString m_kdeFile;
};

// Everything here has to be done before a test reads the desktop's shortcuts, since a helper
// process takes over the environment as it is when it starts.
void TestShortcutAids::initTestCase()
{
    // Our own schemas and KDE file stand for the desktop; the test environment points the
    // system's data and config folders at empty ones, so nothing installed is read.
    QVERIFY(m_schemas.isValid());
    for (const QString &schema : { QStringLiteral("org.gnome.desktop.wm.keybindings.gschema.xml"),
             QStringLiteral("org.gnome.shell.keybindings.gschema.xml"),
             QStringLiteral("com.velmo.TaviWorkbench.TestText.gschema.xml") })
        QVERIFY(QFile::copy(fixture(schema), m_schemas.filePath(schema)));
    // GLib loads the compiled schema file, not the XML sources, so the copies are compiled first.
    // waitForFinished also answers false when the program cannot be started, so a machine without
    // the schema compiler fails here and not in a later comparison.
    QProcess compile;
    compile.start(QStringLiteral("glib-compile-schemas"), { m_schemas.path() });
    QVERIFY(compile.waitForFinished(30000));
    QCOMPARE(compile.exitCode(), 0);
    // The memory backend starts empty, so each key reads as its schema's default. Values the user
    // has saved on this machine are neither read nor changed.
    qputenv("GSETTINGS_SCHEMA_DIR", QFile::encodeName(m_schemas.path()));
    qputenv("GSETTINGS_BACKEND", "memory");

    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QVERIFY(QDir().mkpath(config));
    m_kdeFile = config + QStringLiteral("/kglobalshortcutsrc");
    // QFile::copy never overwrites, so a copy left by an interrupted run would make the next line
    // fail. The answer is not checked because usually there is nothing to remove.
    QFile::remove(m_kdeFile);
    QVERIFY(QFile::copy(fixture(QStringLiteral("kglobalshortcutsrc")), m_kdeFile));
}

void TestShortcutAids::cleanupTestCase()
{
    QFile::remove(m_kdeFile);
}

// In the encoded form "@" stands for Ctrl, "^" for Super, "~" for Alt and "$" for Shift, and the
// key comes last. Each row gives that form, its spelling in desktop words and its spelling in
// symbols.
void TestShortcutAids::notation_data()
{
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QString>("symbols");

    QTest::newRow("Command") << "@s"
                             << "Ctrl+S"
                             << "⌘S";
    QTest::newRow("Shift Command") << "$@s"
                                   << "Ctrl+Shift+S"
                                   << "⇧⌘S";
    // Shows the two orders side by side. Symbols follow the order of the prefixes, Shift first,
    // while desktop text always runs Super, Ctrl, Alt, Shift, so it cannot be made by replacing
    // the prefixes one by one.
    QTest::newRow("every modifier") << "$~^@k"
                                    << "Super+Ctrl+Alt+Shift+K"
                                    << "⇧⌥⌃⌘K";
    QTest::newRow("Control is Super") << "^1"
                                      << "Super+1"
                                      << "⌃1";
    QTest::newRow("Option is Alt") << "~x"
                                   << "Alt+X"
                                   << "⌥X";
    // Shift is said twice here, by "$" and by the capital letter, but must be written once.
    QTest::newRow("upper-case key is shifted") << "$@R"
                                               << "Ctrl+Shift+R"
                                               << "⇧⌘R";
    QTest::newRow("Escape") << ESC << "Esc"
                            << "⎋";
    QTest::newRow("Option Escape") << "~" + ESC << "Alt+Esc"
                                   << "⌥⎋";
    QTest::newRow("Shift Return") << "$\r"
                                  << "Shift+Return"
                                  << "⇧↩";
    // The return glyph and the carriage return of the row before are two spellings of one key, so
    // both are written as Return.
    QTest::newRow("Return glyph") << "@↩"
                                  << "Ctrl+Return"
                                  << "⌘↩";
    // Code 0x03 is Enter, a key apart from Return: it has its own word and its own symbol.
    QTest::newRow("Enter") << "@" + key(0x03) << "Ctrl+Enter"
                           << "⌘⌤";
    QTest::newRow("Tab") << "~\t"
                         << "Alt+Tab"
                         << "⌥⇥";
    QTest::newRow("Back Tab") << "~" + key(0x19) << "Alt+Backtab"
                              << "⌥⇤";
    // 0x7F is the key that deletes backwards. Forward delete is 0xF728 in the next row, and mixing
    // them up would name the wrong key.
    QTest::newRow("Backspace") << "@" + key(0x7F) << "Ctrl+Backspace"
                               << "⌘⌫";
    QTest::newRow("Forward Delete") << "@" + key(0xF728) << "Ctrl+Del"
                                    << "⌘⌦";
    // A blank after the plus or the symbol could not be seen, so the key is spelled out in both
    // notations.
    QTest::newRow("Space") << "@ "
                           << "Ctrl+Space"
                           << "⌘Space";
    QTest::newRow("F3 alone") << functionKey(3) << "F3"
                              << "F3";
    QTest::newRow("F5") << "@" + functionKey(5) << "Ctrl+F5"
                        << "⌘F5";
    // The highest function key used here: 0xF704 + 34 = 0xF726. The very next code, 0xF727, is
    // Insert, so a range one too long would swallow that key.
    QTest::newRow("F35") << "^" + functionKey(35) << "Super+F35"
                         << "⌃F35";
    QTest::newRow("Up") << "@" + key(0xF700) << "Ctrl+Up"
                        << "⌘↑";
    QTest::newRow("Down") << "@" + key(0xF701) << "Ctrl+Down"
                          << "⌘↓";
    QTest::newRow("Left") << "@" + key(0xF702) << "Ctrl+Left"
                          << "⌘←";
    QTest::newRow("Right") << "@" + key(0xF703) << "Ctrl+Right"
                           << "⌘→";
    QTest::newRow("Home") << "@" + key(0xF729) << "Ctrl+Home"
                          << "⌘↖";
    QTest::newRow("End") << "@" + key(0xF72B) << "Ctrl+End"
                         << "⌘↘";
    QTest::newRow("Page Up") << "@" + key(0xF72C) << "Ctrl+PgUp"
                             << "⌘⇞";
    QTest::newRow("Page Down") << "@" + key(0xF72D) << "Ctrl+PgDown"
                               << "⌘⇟";
    QTest::newRow("Insert") << "@" + key(0xF727) << "Ctrl+Ins"
                            << "⌘Ins";
    QTest::newRow("Print") << "~" + key(0xF72E) << "Alt+Print"
                           << "⌥Print";
    QTest::newRow("Help") << "@" + key(0xF746) << "Ctrl+Help"
                          << "⌘Help";
    QTest::newRow("punctuation") << "@,"
                                 << "Ctrl+,"
                                 << "⌘,";
    // The letter is shown as a capital, as on a keycap, though no Shift is meant; Shift appears
    // only as a word or symbol of its own.
    QTest::newRow("accented letter") << "@é"
                                     << "Ctrl+É"
                                     << "⌘É";
    // A key with no known name is written as its code point, so the text stays readable. Small
    // codes are filled up to four digits, as in U+0001 below.
    QTest::newRow("unknown private-use key") << "@" + key(0xF7FF) << "Ctrl+U+F7FF"
                                             << "⌘U+F7FF";
    QTest::newRow("control character key") << "@" + key(0x01) << "Ctrl+U+0001"
                                           << "⌘U+0001";
    // The last character is the key even when it could be a prefix. Desktop text keeps it as "@",
    // while the symbols show it as a second ⌘.
    QTest::newRow("key is a prefix character") << "@@"
                                               << "Ctrl+@"
                                               << "⌘⌘";
    QTest::newRow("none") << ""
                          << ""
                          << "";
}

// The readability checks come on top of the comparisons: a new row whose expected text itself
// holds an unreadable character fails even though the result matches it.
void TestShortcutAids::notation()
{
    QFETCH(QString, encoded);
    QFETCH(QString, desktop);
    QFETCH(QString, symbols);

    const QString desktopText = TWBShortcutText(encoded, ShortcutNotation::Desktop);
    const QString symbolText = TWBShortcutText(encoded, ShortcutNotation::Symbols);
    QCOMPARE(desktopText, desktop);
    QCOMPARE(symbolText, symbols);
    QVERIFY(!hasUnreadableCharacter(desktopText));
    QVERIFY(!hasUnreadableCharacter(symbolText));
}

void TestShortcutAids::processWideNotation()
{
    // Desktop notation unless the user chose symbols; the sentences follow it.
    QCOMPARE(TWBShortcutNotation(), ShortcutNotation::Desktop);
    // The conflict is filled in by hand, without a checker, because only its sentence matters:
    // description() without an argument takes the process-wide notation.
    ShortcutConflict conflict;
    conflict.source = ShortcutConflict::Source::SameDocument;
    conflict.shortcut = QStringLiteral("$@s");
    conflict.holderName = QStringLiteral("Other");
    QVERIFY(conflict.description().startsWith(QStringLiteral("Ctrl+Shift+S ")));
    TWBSetShortcutNotation(ShortcutNotation::Symbols);
    QCOMPARE(TWBShortcutText(QStringLiteral("$@s")), QStringLiteral("⇧⌘S"));
    // The same object now gives other text, so the notation is looked up when the sentence is made
    // and not kept in the conflict.
    QVERIFY(conflict.description().startsWith(QStringLiteral("⇧⌘S ")));
    // The notation belongs to the whole process, so it is put back for whatever runs after this.
    TWBSetShortcutNotation(ShortcutNotation::Desktop);
    QCOMPARE(TWBShortcutText(QStringLiteral("$@s")), QStringLiteral("Ctrl+Shift+S"));
    QCOMPARE(TWBShortcutNotationFromSetting(QStringLiteral("symbols")), ShortcutNotation::Symbols);
    // A setting with an unknown value falls back to the default notation and is not an error.
    QCOMPARE(TWBShortcutNotationFromSetting(QStringLiteral("nonsense")), ShortcutNotation::Desktop);
}

// Rows with an encoded form must be accepted and found under exactly that spelling; rows with an
// empty one must be refused.
void TestShortcutAids::gtkAccelerators_data()
{
    QTest::addColumn<QString>("accelerator");
    QTest::addColumn<QString>("encoded"); // empty: the format cannot hold it

    QTest::newRow("Super digit") << "<Super>1"
                                 << "^1";
    // The prefixes come out in the encoded form's fixed order, Option before Command, whatever
    // order the accelerator names them in. Otherwise looking up "~@t" would miss this entry.
    QTest::newRow("Primary is Ctrl") << "<Primary><Alt>t"
                                     << "~@t";
    // Modifier names are matched without regard to case. The key named Delete is the forward one,
    // 0xF728, not Backspace.
    QTest::newRow("Control, any case") << "<control><ALT>Delete"
                                       << "~@" + key(0xF728);
    QTest::newRow("Mod4 is Super") << "<Mod4>e"
                                   << "^e";
    QTest::newRow("Shift letter") << "<Super><Shift>a"
                                  << "$^a";
    QTest::newRow("function key") << "<Alt>F4"
                                  << "~" + functionKey(4);
    QTest::newRow("arrow") << "<Ctrl><Super>Left"
                           << "^@" + key(0xF702);
    QTest::newRow("space") << "<Super>space"
                           << "^ ";
    QTest::newRow("named punctuation") << "<Primary>comma"
                                       << "@,";
    // Shift is accepted with a letter but not here. Dropping it instead would claim Super+Page Up,
    // a different shortcut, so the whole accelerator is refused.
    QTest::newRow("Shift with a key that is no letter") << "<Super><Shift>Page_Up"
                                                        << "";
    QTest::newRow("media key") << "XF86AudioPlay"
                               << "";
    // This names a key by its place on the keyboard, and no character can be given for it without
    // knowing the layout.
    QTest::newRow("key without a character") << "<Super>Above_Tab"
                                             << "";
    QTest::newRow("Hyper") << "<Hyper>a"
                           << "";
    QTest::newRow("empty") << ""
                           << "";
    // From here on most rows are malformed text. Each must end in a plain refusal, with nothing
    // read past the end of the string.
    QTest::newRow("unclosed modifier") << "<Super1"
                                       << "";
    QTest::newRow("spaces around") << "  <Super>1 "
                                   << "^1";
    QTest::newRow("modifier names are ASCII") << "<Süper>a"
                                              << "";
    QTest::newRow("empty modifier name") << "<>a"
                                         << "";
    QTest::newRow("dash in a modifier name") << "<Super-L>a"
                                             << "";
    QTest::newRow("modifier alone") << "<Super>"
                                    << "";
    QTest::newRow("lone bracket") << "<"
                                  << "";
}

// Each row starts with a new set, so the size shows what this one insertion did. A refusal has to
// leave the set empty as well as answer false.
void TestShortcutAids::gtkAccelerators()
{
    QFETCH(QString, accelerator);
    QFETCH(QString, encoded);
    DesktopShortcutSet set;
    QCOMPARE(set.insertGtkAccelerator(accelerator, QStringLiteral("Action")), !encoded.isEmpty());
    QCOMPARE(set.size(), encoded.isEmpty() ? 0 : 1);
    if (!encoded.isEmpty())
        QCOMPARE(set.actionFor(encoded), QStringLiteral("Action"));
}

void TestShortcutAids::kdeGlobalShortcuts()
{
    DesktopShortcutSet set;
    set.readKdeGlobalShortcuts(fixture(QStringLiteral("kglobalshortcutsrc")));
    QCOMPARE(set.actionFor("@" + functionKey(2)), QStringLiteral("Switch to Desktop 2"));
    QCOMPARE(set.actionFor("~" + functionKey(4)), QStringLiteral("Close Window"));
    // Both of several shortcuts of one action.
    QCOMPARE(set.actionFor("@" + functionKey(9)),
        QStringLiteral("Toggle Present Windows (Current desktop)"));
    QCOMPARE(set.actionFor(QStringLiteral("^w")),
        QStringLiteral("Toggle Present Windows (Current desktop)"));
    QCOMPARE(set.actionFor(QStringLiteral("~@t")), QStringLiteral("Konsole"));
    QCOMPARE(set.actionFor(QStringLiteral("^v")),
        QStringLiteral("Show Clipboard Items at Mouse Position"));
    // "none" is no shortcut (the default is not in use); Shift with an arrow cannot be held.
    QVERIFY(!set.contains("^@" + ESC));
    QVERIFY(!set.contains("^" + key(0xF702)));
    // The six are Ctrl+F2, Alt+F4, Ctrl+F9, Super+W, Ctrl+Alt+T and Super+V. The total proves that
    // nothing else in the file was taken for a shortcut.
    QCOMPARE(set.size(), 6);

    // Most desktops have no such file, so a missing one leaves the set empty and is no error.
    DesktopShortcutSet missing;
    missing.readKdeGlobalShortcuts(QStringLiteral("/nonexistent/kglobalshortcutsrc"));
    QVERIFY(missing.isEmpty());
}

void TestShortcutAids::desktopReadsInstalledSchemasAndKde()
{
    // The media-keys schema is not installed here: it is passed over, never an abort.
    const DesktopShortcutSet set = DesktopShortcutSet::read();
    QCOMPARE(set.actionFor(QStringLiteral("^1")), QStringLiteral("Switch to workspace 1"));
    QCOMPARE(set.actionFor("~" + functionKey(4)), QStringLiteral("Close window"));
    // One action can have several shortcuts: Super+Tab here and Alt+Tab below are both found under
    // the same description.
    QCOMPARE(set.actionFor(QStringLiteral("^\t")), QStringLiteral("Switch applications"));
    QCOMPARE(set.actionFor(QStringLiteral("~\t")), QStringLiteral("Switch applications"));
    // This is the key's name and not a description, the same fallback that
    // desktopSummariesInOneRunAskedOnce checks.
    QCOMPARE(set.actionFor(QStringLiteral("~@r")), QStringLiteral("panel-run-dialog"));
    QCOMPARE(set.actionFor(QStringLiteral("$@p")), QStringLiteral("Take a screenshot"));
    QCOMPARE(set.actionFor(QStringLiteral("^s")), QStringLiteral("Show the overview"));
    // GNOME is read first: its action keeps a shortcut KDE names too.
    QCOMPARE(set.actionFor(QStringLiteral("^v")), QStringLiteral("Show the notification list"));
    QCOMPARE(set.actionFor(QStringLiteral("~@t")), QStringLiteral("Konsole"));
    // A helper program read them: the settings library stays out of this process.
    QVERIFY(!mapsLibrary(QStringLiteral("libgio-2.0")));
}

// Line breaks, non-ASCII letters and empty strings have to survive the way from the helper's
// output into this process, so the helper's format cannot use line ends as separators.
void TestShortcutAids::desktopTextComesThroughWhole()
{
    const QString schema = QStringLiteral("com.velmo.TaviWorkbench.TestText");
    const QList<DesktopSettings::StringsKey> keys
        = DesktopSettings::stringKeys({ QStringLiteral("no.such.schema"), schema });
    // The unknown schema is passed over without losing the one after it. The schema's "number"
    // key, asked about further down, is not among the two because its value is not text.
    QCOMPARE(keys.size(), 2);
    QCOMPARE(keys.at(0).schema, schema);
    QCOMPARE(keys.at(0).key, QStringLiteral("lines"));
    QCOMPARE(keys.at(0).values, QStringList { QStringLiteral("first line\nsecond líne ☃") });
    QCOMPARE(keys.at(1).key, QStringLiteral("list"));
    QCOMPARE(keys.at(1).values,
        QStringList({ QStringLiteral("<Super>é"), QStringLiteral("a\nb"), QString() }));

    // The answers stand in the order of the questions. What has no description leaves an empty
    // string in its place, so five questions always get five answers and the last one still lands
    // on "number".
    const QStringList summaries
        = DesktopSettings::keySummaries({ { schema, "lines" }, { schema, "list" },
            { schema, "no-such-key" }, { "no.such.schema", "lines" }, { schema, "number" } });
    QCOMPARE(summaries,
        QStringList({ QStringLiteral("Zwei Zeilen für ☃"), QString(), QString(), QString(),
            QStringLiteral("Not a string") }));
}

// The helper's output is a row of records, each a letter, its text and a zero byte: T for the
// format, S a schema, K a key, V a value, E the end. Each script breaks one rule of this or fails
// as a process; the cause is a piece of the warning expected.
void TestShortcutAids::desktopHelperThatFailsReadsAsNone_data()
{
    QTest::addColumn<QByteArray>("script"); // empty: no helper at all; "#": not executable
    QTest::addColumn<QString>("cause");

    QTest::newRow("missing") << QByteArray() << "does not exist";
    // exec puts sleep in the shell's place, so ending the helper ends the sleep too and no process
    // is left behind for ten minutes.
    QTest::newRow("hangs") << QByteArray("exec sleep 600") << "did not answer within 3 seconds";
    QTest::newRow("garbage") << QByteArray("echo 'org.gnome.desktop.wm.keybindings <Super>1'")
                             << "no header of its format first";
    // The output stops inside the last value: its zero byte and the E record are missing. The
    // schema and key before it are complete, yet nothing of the answer may be used.
    QTest::newRow("cut short") << QByteArray(
        "printf 'Tdesktop-settings 1\\0Sorg.gnome.desktop.wm.keybindings\\0Kswitch-to-"
        "workspace-1\\0V<Super>1'")
                               << "it was cut short";
    // Complete apart from the version number, so that number alone must cause the refusal.
    QTest::newRow("another version")
        << QByteArray("printf 'Tdesktop-settings 9\\0E\\0'") << "format \"desktop-settings 9\"";
    QTest::newRow("value without key") << QByteArray(
        "printf 'Tdesktop-settings 1\\0Sorg.gnome.desktop.wm.keybindings\\0V<Super>1\\0E\\0'")
                                       << "a value without its key";
    // The key is the single byte 0xFF, written in octal as 377, which cannot occur anywhere in
    // UTF-8.
    QTest::newRow("not UTF-8") << QByteArray(
        "printf 'Tdesktop-settings 1\\0Sorg.gnome.desktop.wm.keybindings\\0K\\377\\0E\\0'")
                               << "text that is not UTF-8";
    // The limit is 4 × 1024 × 1024 bytes. Without it, a helper that never stops writing would fill
    // memory until the time limit ended it.
    QTest::newRow("endless") << QByteArray("exec yes") << "wrote more than 4194304 bytes";
    QTest::newRow("fails") << QByteArray("echo 'desktop-settings: broken' >&2; exit 3")
                           << "failed with exit status 3";
    // The script is just "#", which is not empty, so the file is written; the test then takes its
    // execute bit away.
    QTest::newRow("not executable") << QByteArray("#") << "could not be started: Permission denied";
    // The shell sends the signal to itself. An end by signal has to be told apart from an exit
    // status.
    QTest::newRow("crashes") << QByteArray("kill -TERM $$") << "was ended by signal 15";
}

void TestShortcutAids::desktopHelperThatFailsReadsAsNone()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, cause);
    QTemporaryDir modules;
    QVERIFY(modules.isValid());
    const QString helper = modules.filePath(QStringLiteral("desktop-settings"));
    if (!script.isEmpty())
        QVERIFY(writeFakeHelper(modules.path(), script));
    if (script == "#")
        QVERIFY(QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner));
    const TestSupport::ModulesFolder fake(modules.path());
    // The expectation is set before the read that causes the warning, and the test fails if the
    // warning never comes. Path and cause are escaped because they can hold characters, such as
    // dots, with a meaning in a pattern.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QRegularExpression::escape(helper + " ") + ".*"
            + QRegularExpression::escape(cause) + ".*the desktop's own shortcuts are not checked"));

    // GNOME's shortcuts read as none; KDE's, read here, are all still there.
    const DesktopShortcutSet set = DesktopShortcutSet::read();
    QVERIFY(!set.contains(QStringLiteral("^1")));
    QVERIFY(!set.contains(QStringLiteral("^s")));
    // The same six as in kdeGlobalShortcuts: the whole KDE file and nothing from the helper, not
    // even what it wrote before it failed.
    QCOMPARE(set.size(), 6);
    QCOMPARE(set.actionFor(QStringLiteral("~@t")), QStringLiteral("Konsole"));
}

void TestShortcutAids::desktopSummariesInOneRunAskedOnce()
{
    // A helper that gives two shortcuts, notes each run and fails at the descriptions.
    QTemporaryDir modules;
    QVERIFY(modules.isValid());
    const QString log = modules.filePath(QStringLiteral("runs"));
    const QString helper = modules.filePath(QStringLiteral("desktop-settings"));
    // Each run adds its arguments as one line to the log. A run asking for values is answered in
    // full; any other ends with status 4, so reading succeeds and only the descriptions fail.
    QVERIFY(writeFakeHelper(modules.path(),
        "echo \"$*\" >>'" + QFile::encodeName(log)
            + "'\n"
              "[ \"$1\" = values ] || exit 4\n"
              "printf 'Tdesktop-settings 1\\0Sorg.gnome.desktop.wm.keybindings\\0"
              "Kswitch-to-workspace-1\\0V<Super>1\\0Kclose\\0V<Alt>F4\\0E\\0'"));
    const TestSupport::ModulesFolder fake(modules.path());

    const DesktopShortcutSet set = DesktopShortcutSet::read();
    QVERIFY(set.contains(QStringLiteral("^1")));
    // Set after read() has returned, so the warning must come from the lookups below: descriptions
    // are not fetched until an action's name is first wanted.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QRegularExpression::escape(helper + " failed with exit status 4")));
    // Without descriptions each action is named by its key; the helper was asked once, for
    // both keys together.
    QCOMPARE(set.actionFor(QStringLiteral("^1")), QStringLiteral("switch-to-workspace-1"));
    QCOMPARE(set.actionFor("~" + functionKey(4)), QStringLiteral("close"));
    // Asks again for a name already given. The failure is remembered, or the log would show a
    // third run.
    QCOMPARE(set.actionFor(QStringLiteral("^1")), QStringLiteral("switch-to-workspace-1"));
    QFile runs(log);
    QVERIFY(runs.open(QIODevice::ReadOnly));
    // Exactly two lines, one run for values and one for descriptions. The second names both keys
    // as schema and key pairs, with "close" first although the helper gave it last.
    QCOMPARE(runs.readAll(),
        "values org.gnome.desktop.wm.keybindings org.gnome.shell.keybindings "
        "org.gnome.settings-daemon.plugins.media-keys\n"
        "summaries org.gnome.desktop.wm.keybindings close org.gnome.desktop.wm.keybindings "
        "switch-to-workspace-1\n");
}

void TestShortcutAids::desktopIsAWarningNeverAFlag()
{
    auto desktop = std::make_shared<DesktopShortcutSet>();
    desktop->insertGtkAccelerator(
        QStringLiteral("<Super>1"), QStringLiteral("Switch to workspace 1"));
    auto host = std::make_shared<HostShortcutSet>();
    host->insert(
        QStringLiteral("s"), VLKeyEquivalentModifierCommand, QStringLiteral("File ▸ Save"));
    // The installed list is empty, so whatever is reported comes from the host or the desktop
    // alone.
    const ShortcutChecker checker(
        host, InstalledPlugIns::fromEntries(PlistArray::create()), desktop);

    const PlistDictionaryRef desktopOnly
        = command(QStringLiteral("Workspace"), QStringLiteral("^1"));
    const PlistDictionaryRef hostHeld = command(QStringLiteral("Save It"), QStringLiteral("@s"));
    const PlistDictionaryRef free = command(QStringLiteral("Free"), QStringLiteral("~@9"));
    const PlistArrayRef commands = PlistArray::create({ desktopOnly, hostHeld, free });

    // The check writes its result into the records themselves, which is why the flags are read
    // from the same objects afterwards. Super+1 is held by the desktop but stays unflagged; Ctrl+S
    // is held by the host and is flagged.
    checker.validateShortcuts(commands, QString());
    QCOMPARE(desktopOnly->value(TaviScriptPlugInKeyKeyEquivalentConflict), PlistValue(false));
    QCOMPARE(hostHeld->value(TaviScriptPlugInKeyKeyEquivalentConflict), PlistValue(true));

    const ShortcutConflict warning = checker.conflictFor(desktopOnly, commands, QString());
    QVERIFY(!warning.isConflict());
    QVERIFY(warning.isTakenByDesktop());
    QCOMPARE(warning.desktopDescription(ShortcutNotation::Desktop),
        QStringLiteral("Super+1 is taken by the desktop: Switch to workspace 1."));
    QCOMPARE(warning.desktopDescription(ShortcutNotation::Symbols),
        QStringLiteral("⌃1 is taken by the desktop: Switch to workspace 1."));

    // conflictsIn counts what is flagged, takenIn adds what only the desktop holds. So the first
    // finds one command and the second two, in the document's order; the free command is in
    // neither.
    QCOMPARE(checker.conflictsIn(commands, QString()).size(), 1);
    const QList<ShortcutConflict> taken = checker.takenIn(commands, QString());
    QCOMPARE(taken.size(), 2);
    QCOMPARE(taken.at(0).command, desktopOnly);
    QCOMPARE(taken.at(1).command, hostHeld);
}

void TestShortcutAids::candidatesNearestFirst_data()
{
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QStringList>("first"); // the list starts so
    QTest::addColumn<QString>("firstOtherKey"); // the first candidate with another key

    // One modifier more comes first (Alt, Shift, Super), then two more, then another modifier in
    // place of Ctrl. The first other key is A, next to S on the keyboard, with the original Ctrl.
    QTest::newRow("Ctrl+S") << "@s"
                            << QStringList { "~@s", "$@s", "^@s", "$~@s", "~^@s", "$^@s", "~s",
                                   "^s" }
                            << "@a";
    // Shift is already there, so the nearest change is to leave it out; only then are modifiers
    // added.
    QTest::newRow("Ctrl+Shift+F") << "$@f" << QStringList { "@f", "$~@f", "$^@f", "~@f" } << "$@d";
    // Not a letter: no Shift; the neighbours are the function keys beside it.
    QTest::newRow("Ctrl+F5") << "@" + functionKey(5)
                             << QStringList { "~@" + functionKey(5), "^@" + functionKey(5) }
                             << "@" + functionKey(4);
    QTest::newRow("Super+Up") << "^" + key(0xF700)
                              << QStringList { "~^" + key(0xF700), "^@" + key(0xF700) }
                              << "^" + key(0xF701);
    // A bare key must gain a modifier. The neighbouring key gets one too, so the first is "@w" and
    // not a plain "w".
    QTest::newRow("bare key") << "q" << QStringList { "@q", "~q", "^q" } << "@w";
}

void TestShortcutAids::candidatesNearestFirst()
{
    QFETCH(QString, encoded);
    QFETCH(QStringList, first);
    QFETCH(QString, firstOtherKey);

    const QStringList candidates = TWBShortcutCandidates(encoded);
    QCOMPARE(candidates.mid(0, first.size()), first);
    QVERIFY(!candidates.contains(encoded));
    // removeDuplicates changes the list it works on and answers how many it took out, so it runs
    // on a copy.
    QStringList unique = candidates;
    QCOMPARE(unique.removeDuplicates(), 0);
    const QString ownKey = ShortcutParts::fromEncoded(encoded).key;
    qsizetype firstOther = -1;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const ShortcutParts parts = ShortcutParts::fromEncoded(candidates.at(i));
        // No suggestion may be a key that would simply type its character.
        QVERIFY(parts.hasCommandKeys());
        if (parts.key != ownKey && firstOther < 0)
            firstOther = i;
        // The same key's sets all come before any other key.
        if (firstOther >= 0)
            QVERIFY2(parts.key != ownKey, qPrintable(candidates.at(i)));
    }
    // Fails both when no other key was found, which leaves -1, and when the list opens with
    // another key, which gives 0.
    QVERIFY(firstOther > 0);
    QCOMPARE(candidates.at(firstOther), firstOtherKey);
}

void TestShortcutAids::suggestionsAreFreeOfAllFourSources()
{
    // Ctrl+S's nearest sets are each taken by another source: Ctrl+Alt+S by the host,
    // Ctrl+Shift+S by an installed plug-in, Super+Ctrl+S by a sibling, Ctrl+Alt+Shift+S
    // by the desktop.
    auto host = std::make_shared<HostShortcutSet>();
    host->insert(QStringLiteral("s"), VLKeyEquivalentModifierCommand, QStringLiteral("Save"));
    // Option and Command together make this "~@s", the first candidate for "@s".
    host->insert(QStringLiteral("s"),
        VLKeyEquivalentModifierCommand | VLKeyEquivalentModifierOption, QStringLiteral("Save All"));
    const auto installed = InstalledPlugIns::fromEntries(PlistArray::create(
        { PlistDictionary::create({ { TWBKeyPath, QStringLiteral("/plugins/Other.taviplugin") },
            { TaviScriptPlugInKeyCommands,
                PlistArray::create(
                    { command(QStringLiteral("Lint"), QStringLiteral("$@s")) }) } }) }));
    auto desktop = std::make_shared<DesktopShortcutSet>();
    // Becomes "$~@s", the fourth candidate. The installed plug-in has the second, "$@s", and the
    // sibling the third, "^@s".
    desktop->insertGtkAccelerator(QStringLiteral("<Primary><Alt><Shift>s"), QStringLiteral("Shot"));
    const ShortcutChecker checker(host, installed, desktop);

    const PlistDictionaryRef save = command(QStringLiteral("Save Copy"), QStringLiteral("@s"));
    const PlistArrayRef commands
        = PlistArray::create({ save, command(QStringLiteral("Sibling"), QStringLiteral("^@s")) });

    const QStringList suggestions = checker.suggestionsFor(save, commands, QString());
    // With the first four candidates taken, the fifth to seventh remain. "^s", the eighth, is free
    // as well, so the list ends at three because that is the default number; the next line asks
    // for one.
    QCOMPARE(suggestions, (QStringList { "~^@s", "$^@s", "~s" }));
    QCOMPARE(checker.suggestionsFor(save, commands, QString(), 1), QStringList { "~^@s" });

    // Each one, assigned, is held by nobody.
    for (const QString &suggestion : suggestions) {
        // The record is also the one inside commands, so setting it here changes the document that
        // is checked.
        save->set(TaviScriptPlugInKeyKeyEquivalent, suggestion);
        QVERIFY2(!checker.conflictFor(save, commands, QString()).isTaken(), qPrintable(suggestion));
    }
    // A command without a shortcut has no starting point to search from, so it gets no
    // suggestions.
    QVERIFY(checker.suggestionsFor(command(QStringLiteral("None"), QString()), commands, QString())
                .isEmpty());
}

void TestShortcutAids::suggestionsSkipTheOwnInstalledCopy()
{
    // The document's own installed copy holds its shortcuts; they do not make them taken.
    const QString path = QStringLiteral("/plugins/Mine.taviplugin");
    const auto installed = InstalledPlugIns::fromEntries(
        PlistArray::create({ PlistDictionary::create({ { TWBKeyPath, path },
            { TaviScriptPlugInKeyCommands,
                PlistArray::create(
                    { command(QStringLiteral("Old"), QStringLiteral("~@k")) }) } }) }));
    // No desktop set is passed: the checker also works without one.
    const ShortcutChecker checker(std::make_shared<HostShortcutSet>(), installed);
    const PlistDictionaryRef mine = command(QStringLiteral("Mine"), QStringLiteral("@k"));
    const PlistArrayRef commands = PlistArray::create({ mine });
    // With the document's path, the installed copy is passed over and the nearest candidate,
    // "~@k", is free. Without a path, the next line, that copy counts as another plug-in and the
    // second candidate comes first. value(0) gives an empty string if there are no suggestions, so
    // the comparison fails cleanly.
    QCOMPARE(checker.suggestionsFor(mine, commands, path).value(0), QStringLiteral("~@k"));
    QCOMPARE(checker.suggestionsFor(mine, commands, QString()).value(0), QStringLiteral("$@k"));
}

// Runs without a graphical application, so the tests need no display.
QTEST_GUILESS_MAIN(TestShortcutAids)
#include "tst_shortcutaids.moc"

/*
 * Tests the forms of a shortcut (key with modifier mask, encoded text like "$@s", display text
 * like "⇧⌘S"), the host's menu list, the scan of installed plug-ins with its disk cache, and the
 * check that flags taken shortcuts. Small helpers build property list records, a checker writes
 * flags into them, and the tests read the flags from the same objects. Some tests use one
 * process-wide plug-ins folder and the list kept in memory for it, so they remove their bundles
 * and drop that list at the end. The data folder is redirected before its path is first asked for,
 * since the first answer is kept.
 */
#include "HostShortcutSet.h"
#include "InstalledPlugIns.h"
#include "InstalledShortcutsCache.h"
#include "KeyEquivalent.h"
#include "Plist.h"
#include "ShortcutChecker.h"
#include "TaviScriptPlugInKeys.h"
#include "VelmoCore.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace {

const QString ESC = QString(QChar(0x1B));
// F3 is 0xF706, two after F1 at 0xF704. It has no sign of its own in these conversions, so it
// passes through both directions unchanged, unlike ESC, which is displayed as ⎋.
const QString F3 = QString(QChar(0xF706));
const QString UpArrow = QString(QChar(0xF700));
// Here the sign itself is the key, and both conversions leave it as it is.
const QString ReturnGlyph = QString(QChar(0x21A9));

// Short names for the tables below. The Shift bit adds nothing to either text form by itself:
// whether Shift is written depends on the case of the key.
constexpr quint64 Shift = VLKeyEquivalentModifierShift;
constexpr quint64 Option = VLKeyEquivalentModifierOption;
constexpr quint64 Control = VLKeyEquivalentModifierControl;
constexpr quint64 Command = VLKeyEquivalentModifierCommand;

// The shortcut is a PlistValue and not a string, so a test can store one of the wrong kind, such
// as a number. Only an absent value leaves the key out; an empty string is stored as such.
PlistDictionaryRef command(const QString &name, const PlistValue &shortcut = PlistValue())
{
    auto record = PlistDictionary::create(
        { { TaviScriptPlugInKeyName, name }, { TaviScriptPlugInKeyUUID, name + "-uuid" } });
    if (!shortcut.isAbsent())
        record->set(TaviScriptPlugInKeyKeyEquivalent, shortcut);
    return record;
}

// What makes a record a submenu is its list of children. It is given no uuid and no shortcut; a
// test that wants one there sets it itself.
PlistDictionaryRef submenu(const QString &name, const QList<PlistValue> &children)
{
    return PlistDictionary::create({ { TaviScriptPlugInKeyName, name },
        { TaviScriptPlugInKeyChildren, PlistArray::create(children) } });
}

// The list refers to the records it is given and does not copy them, so a flag written through the
// tree shows in the test's own variable.
PlistArrayRef tree(const QList<PlistValue> &records)
{
    return PlistArray::create(records);
}

// The value the last check left in the record. It is not worked out anew, so it goes stale when
// the tree changes and stays so until the next check.
PlistValue flagOf(const PlistDictionaryRef &record)
{
    return record->value(TaviScriptPlugInKeyKeyEquivalentConflict);
}

// An entry of the installed list: where the bundle lies and its tree of commands. The path is what
// a document's own path is compared with.
PlistDictionaryRef installedEntry(const QString &path, const PlistArrayRef &commands)
{
    return PlistDictionary::create(
        { { TWBKeyPath, path }, { TaviScriptPlugInKeyCommands, commands } });
}

std::shared_ptr<const InstalledPlugIns> installed(const QList<PlistValue> &entries)
{
    return InstalledPlugIns::fromEntries(PlistArray::create(entries));
}

// Builds a host list from pairs of key and mask. An upper-case key means Shift, so "R" with
// Command is the host's ⇧⌘R.
std::shared_ptr<const HostShortcutSet> hostWith(const QList<std::pair<QString, quint64>> &items)
{
    auto host = std::make_shared<HostShortcutSet>();
    for (const auto &[key, mask] : items)
        host->insert(key, mask, QStringLiteral("Menu ▸ ") + key);
    return host;
}

// A bundle in folder with the given Info.plist contents.
QString writePlugIn(const QString &folder, const QString &name, const PlistValue &info)
{
    const QString bundle = folder + QLatin1Char('/') + name;
    QDir().mkpath(bundle + QStringLiteral("/Contents"));
    // With an absent value the bundle gets its Contents folder but no Info.plist. Tests use that
    // to put something else in its place: broken text, a folder or a pipe.
    if (!info.isAbsent())
        (void)Plist::writeFile(bundle + QStringLiteral("/Contents/Info.plist"), info);
    return bundle;
}

PlistDictionaryRef infoWithCommands(const PlistArrayRef &commands)
{
    return PlistDictionary::create({ { TaviBundleIdentifierKey, QStringLiteral("com.example.p") },
        { TaviScriptPlugInKeyCommands, commands } });
}

// The check exactly as described for the host, the installed list and the document: the
// reference the indexed checker must agree with.
bool plainConflict(const HostShortcutSet &host, const PlistArrayRef &installedEntries,
    const PlistArrayRef &document, const QString &ownPath, const PlistDictionaryRef &record)
{
    // Asks the sources in turn, host first, by walking every list with no index. An empty shortcut
    // is kept from the host here; for the lists TWBValidateShortcutInCommands itself answers that
    // an empty one is not found.
    const QString s = record->value(TaviScriptPlugInKeyKeyEquivalent).toString();
    if (!s.isEmpty() && host.contains(s))
        return true;
    for (const PlistValue &value : *installedEntries) {
        const PlistDictionaryRef entry = value.toDictionary();
        // The document's own installed copy does not count. An empty path means the document was
        // never saved and has no such copy, so nothing is passed over then.
        if (!ownPath.isEmpty() && ownPath == entry->string(TWBKeyPath))
            continue;
        if (TWBValidateShortcutInCommands(s, entry->value(TaviScriptPlugInKeyCommands).toArray()))
            return true;
    }
    // The record is handed over as the one to leave out; otherwise each command would clash with
    // itself.
    return TWBValidateShortcutInCommands(s, document, record);
}

// Qt takes a plain function as its message handler, which cannot carry state of its own, so the
// messages are gathered here. Each user empties the list before it starts.
QStringList g_messages;

void collectMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

// The name of the holder of a shortcut among the installed plug-ins of folder, scanned with
// its cache; *fromCache counts the plug-ins the scan took from the cache.
QString scannedHolder(const QString &folder, const QString &shortcut, int *fromCache)
{
    // Old messages are dropped first, because the pattern below would also match the count of an
    // earlier scan.
    g_messages.clear();
    // The handler is in place only during the scan, so messages from the rest of the test still
    // reach the normal output.
    const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
    const auto plugIns = InstalledPlugIns::scanFolder(folder);
    qInstallMessageHandler(previous);
    *fromCache = -1;
    // Takes the first number of the scan's log line: "1 of 1 installed plug-ins taken from the
    // cache" gives 1. The wording is matched from start to end, so it has to change here when it
    // changes in the scan.
    static const QRegularExpression counted(
        QStringLiteral("^([0-9]+) of [0-9]+ installed plug-ins taken from the cache$"));
    // Without such a message the count stays at -1, which keeps a scan that reported nothing apart
    // from one that took nothing from the cache.
    for (const QString &message : std::as_const(g_messages)) {
        if (const auto match = counted.match(message); match.hasMatch())
            *fromCache = match.captured(1).toInt();
    }
    // No holder gives an empty name, so a caller can compare the result directly in both cases.
    const auto holder = plugIns->firstHolder(shortcut);
    return holder ? holder->command->string(TaviScriptPlugInKeyName) : QString();
}

// Files are kept in the cache as soon as they are written, for as long as it lives.
struct CacheAtOnce
{
    // The wait is set back in the destructor, so it returns even when a failed check leaves the
    // test early. recentlyChangedFilesAreNotCached depends on the normal wait.
    CacheAtOnce() { InstalledShortcutsCache::setSettleTime(std::chrono::milliseconds(0)); }
    ~CacheAtOnce() { InstalledShortcutsCache::setSettleTime(std::chrono::seconds(2)); }
};

// The word struct is needed because the C library also has a function named stat, which would hide
// the type.
struct stat statusOf(const QString &path)
{
    // Zeroed before the call, so a file that does not exist gives a status of all zeros and not
    // leftover memory.
    struct stat status
    {
    };
    ::stat(QFile::encodeName(path).constData(), &status);
    return status;
}

// Writes contents at path (in place when it exists) and gives it before's modification time.
bool writeKeepingTimes(const QString &path, const QByteArray &contents, const struct stat &before)
{
    // Truncating keeps the same file and so the same inode. Only a path that does not exist yet
    // gets a new one.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(contents) != contents.size())
        return false;
    // Closed before the times are set: data still waiting in the buffer would be written at
    // closing and move the modification time on again.
    file.close();
    // Access time first, then modification time, as utimensat expects them, both to the
    // nanosecond. The change time cannot be set this way; the system always sets it itself.
    const timespec times[2] = { before.st_atim, before.st_mtim };
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Writes the file anew in place, with the same size and modification time, until the
// system gives it a new change time.
bool rewriteInPlace(const QString &path, const QByteArray &contents, const struct stat &before)
{
    // Makes one attempt and answers whether the change time moved. The system's clock for files
    // advances in steps, so a rewrite within one step can keep the old change time; the caller
    // then tries again.
    if (!writeKeepingTimes(path, contents, before))
        return false;
    const struct stat after = statusOf(path);
    return after.st_ctim.tv_sec != before.st_ctim.tv_sec
        || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec;
}

} // namespace

// Slots run in the order declared, each with the rows of its _data slot where there is one. The
// conversions need no files; the tests of the plug-ins folder each clear up after themselves,
// because the later ones count on finding only what they put there.
class TestShortcuts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // The three forms.
    void eventForms_data();
    void eventForms();
    void modifierCombinations_data();
    void modifierCombinations();
    void displayToEncoded_data();
    void displayToEncoded();
    void encodedToDisplay_data();
    void encodedToDisplay();
    void caseMappingIgnoresLocale();
    void qtKeyEvents_data();
    void qtKeyEvents();
    void modifierKeysGiveNoKey();

    // The host's menu shortcuts.
    void hostListShape();
    void hostListFailures_data();
    void hostListFailures();
    void shippedHostList_data();
    void shippedHostList();

    // The installed plug-ins.
    void plugInsPathIsPublishedOnce();
    void scanTakesOnlyReadablePlugIns();
    void unreadablePlugInsFolder_data();
    void unreadablePlugInsFolder();
    void installedListIsCachedUntilDropped();
    void cacheEntryOfAChangedFileIsNeverUsed_data();
    void cacheEntryOfAChangedFileIsNeverUsed();
    void unusableCacheIsPassedOverAndRebuilt_data();
    void unusableCacheIsPassedOverAndRebuilt();
    void recentlyChangedFilesAreNotCached();
    void damagedCacheNeverDecodes();

    // The check.
    void sourceOrder_data();
    void sourceOrder();
    void oneKeyOneSpelling_data();
    void oneKeyOneSpelling();
    void explicitShiftIsTheHostsKey();
    void siblingsAreBothFlagged();
    void exclusionIsByIdentity();
    void emptyOrAbsentShortcutsAreNeverFlagged_data();
    void emptyOrAbsentShortcutsAreNeverFlagged();
    void submenusAreNeverFlagged();
    void ownInstalledCopyIsSkipped_data();
    void ownInstalledCopyIsSkipped();
    void wrongKindsDoNotStopTheCheck();
    void validateShortcutInCommands_data();
    void validateShortcutInCommands();
    void indexedCheckAgreesWithPlainScan();
    void recheckAfterAnEditAgreesWithFullCheck();
    void scanOfManyPlugInsKeepsFolderOrder();
    void conflictNamesItsHolder();
    void processWideCheckUsesHostListAndPlugInsFolder();
    void saveRechecksOtherDocuments();

private:
    // Stands in for the user's data and config folders during the whole run, and is removed with
    // the test object.
    QTemporaryDir m_home;
};

void TestShortcuts::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Both variables are set before anything asks for a folder. Set later, the plug-ins path would
    // already be fixed, and the setting below would be written into the user's own configuration.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
    // The rebuild of the installed list is logged only with debug logging on.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("velmo"),
        QStringLiteral("tavi-workbench"));
    settings.setValue(QStringLiteral("DebugLogging"), true);
    // Writes the setting to disk at once, so another QSettings object opened on the same file
    // finds it.
    settings.sync();
}

// Each row is a key with a mask and the two texts made from them. The fifth column says whether
// the texts can also be turned into each other.
void TestShortcuts::eventForms_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<quint64>("mask");
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QString>("display");
    // False where the key is itself a prefix character or changes under case mapping.
    QTest::addColumn<bool>("convertsBack");

    QTest::newRow("s Command") << "s" << Command << "@s"
                               << "⌘S" << true;
    // The capital letter alone brings the "$" and the ⇧. The encoded form then keeps the letter in
    // lower case, so Shift is recorded in one place only.
    QTest::newRow("S Command") << "S" << Command << "$@s"
                               << "⇧⌘S" << true;
    QTest::newRow("S Shift Command") << "S" << (Shift | Command) << "$@s"
                                     << "⇧⌘S" << true;
    // The counterpart: a lower-case key with the Shift bit set gets no Shift, because the bit is
    // not consulted.
    QTest::newRow("s Shift Command") << "s" << (Shift | Command) << "@s"
                                     << "⌘S" << true;
    QTest::newRow("k all three") << "k" << (Option | Control | Command) << "~^@k"
                                 << "⌥⌃⌘K" << true;
    QTest::newRow("1 Control") << "1" << Control << "^1"
                               << "⌃1" << true;
    QTest::newRow("ESC Option") << ESC << Option << "~" + ESC << "⌥⎋" << true;
    QTest::newRow("ESC") << ESC << quint64(0) << ESC << "⎋" << true;
    // Without a key only the modifiers are left, and they convert like any other text.
    QTest::newRow("empty key") << "" << Command << "@"
                               << "⌘" << true;
    QTest::newRow("! Shift Command") << "!" << (Shift | Command) << "@!"
                                     << "⌘!" << true;
    QTest::newRow("multi-character key") << "ab" << Command << "@ab"
                                         << "⌘AB" << true;
    QTest::newRow("accented capital") << "É" << Command << "$@é"
                                      << "⇧⌘É" << true;
    // The full upper case of ß is "SS", two letters, which would no longer name one key, so the
    // letter is shown as it is.
    QTest::newRow("sharp s is never SS") << "ß" << Command << "@ß"
                                         << "⌘ß" << true;
    // Lower case turns ẞ into ß, with "$" for Shift. The way back is lost: ß has no single capital
    // under this mapping, so "$ß" would not be displayed as ⇧ẞ.
    QTest::newRow("capital sharp s") << "ẞ" << quint64(0) << "$ß"
                                     << "⇧ẞ" << false;
    QTest::newRow("Greek capital") << "Ω" << Option << "$~ω"
                                   << "⇧⌥Ω" << true;
    QTest::newRow("function key") << F3 << Command << "@" + F3 << "⌘" + F3 << true;
    QTest::newRow("return glyph") << ReturnGlyph << quint64(0) << ReturnGlyph << ReturnGlyph
                                  << true;
    // Many bits are set, but only Command among them has a prefix. The others must leave no trace
    // in the text.
    QTest::newRow("other bits ignored")
        << "x" << quint64(0xFFFF | 0x10000 | 0x200000 | Command) << "@x"
        << "⌘X" << true;
    // The maker of the display text knows which character is the key and writes ⌘@. The conversion
    // from "@@" sees only text and writes ⌘⌘, so this row cannot convert back.
    QTest::newRow("key is a prefix character") << "@" << Command << "@@"
                                               << "⌘@" << false;
    // This letter takes two UTF-16 units. Case has to be judged by whole code points; a single
    // unit of it has no case, and the Shift would be lost.
    QTest::newRow("key outside the BMP") << "𐐀" << Command << "$@𐐨"
                                         << "⇧⌘𐐀" << true;
    // A letter with no lower-case partner is not a capital in this sense, so it brings no Shift.
    QTest::newRow("caseless letter outside the BMP") << "𝔄" << Command << "@𝔄"
                                                     << "⌘𝔄" << true;
}

// Both texts are made from the key and mask first, then each is converted into the other where the
// row allows it.
void TestShortcuts::eventForms()
{
    QFETCH(QString, key);
    QFETCH(quint64, mask);
    QFETCH(QString, encoded);
    QFETCH(QString, display);
    QFETCH(bool, convertsBack);

    QCOMPARE(encodedStringFromKeyEquivalent(key, mask), encoded);
    QCOMPARE(displayStringFromKeyEquivalent(key, mask), display);
    if (convertsBack) {
        QCOMPARE(keyEquivalentDisplayString(encoded), display);
        QCOMPARE(keyEquivalentEncodedString(display), encoded);
    }
}

// All eight sets of Option, Control and Command. They are always written in this order, so one set
// has one spelling and encoded shortcuts can be compared as strings.
void TestShortcuts::modifierCombinations_data()
{
    QTest::addColumn<quint64>("mask");
    QTest::addColumn<QString>("encodedPrefix");
    QTest::addColumn<QString>("displayPrefix");
    QTest::newRow("none") << quint64(0) << ""
                          << "";
    QTest::newRow("Option") << Option << "~"
                            << "⌥";
    QTest::newRow("Control") << Control << "^"
                             << "⌃";
    QTest::newRow("Command") << Command << "@"
                             << "⌘";
    QTest::newRow("Option Control") << (Option | Control) << "~^"
                                    << "⌥⌃";
    QTest::newRow("Option Command") << (Option | Command) << "~@"
                                    << "⌥⌘";
    QTest::newRow("Control Command") << (Control | Command) << "^@"
                                     << "⌃⌘";
    QTest::newRow("all three") << (Option | Control | Command) << "~^@"
                               << "⌥⌃⌘";
}

// Every row is tried with and without the Shift bit, in both cases of the key. For Option and
// Command, "X" gives "$~@x" and "⇧⌥⌘X" whether the bit is set or not.
void TestShortcuts::modifierCombinations()
{
    QFETCH(quint64, mask);
    QFETCH(QString, encodedPrefix);
    QFETCH(QString, displayPrefix);

    // The Shift bit never counts; the key's case does, and always comes first.
    for (const quint64 shiftBit : { quint64(0), Shift }) {
        QCOMPARE(encodedStringFromKeyEquivalent("x", mask | shiftBit), encodedPrefix + "x");
        QCOMPARE(displayStringFromKeyEquivalent("x", mask | shiftBit), displayPrefix + "X");
        QCOMPARE(encodedStringFromKeyEquivalent("X", mask | shiftBit), "$" + encodedPrefix + "x");
        QCOMPARE(displayStringFromKeyEquivalent("X", mask | shiftBit), "⇧" + displayPrefix + "X");
    }
    QCOMPARE(keyEquivalentEncodedString("⇧" + displayPrefix + "X"), "$" + encodedPrefix + "x");
    QCOMPARE(keyEquivalentDisplayString("$" + encodedPrefix + "x"), "⇧" + displayPrefix + "X");
}

// This conversion replaces signs one by one and lowers letters. It knows no structure, so text
// that is no shortcut is converted too.
void TestShortcuts::displayToEncoded_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("⌘X") << "⌘X"
                        << "@x";
    QTest::newRow("escape glyph") << "⎋" << ESC;
    QTest::newRow("option escape") << "⌥⎋"
                                   << "~" + ESC;
    // A capital here is just how keys are displayed and does not mean Shift; only the ⇧ sign does.
    QTest::newRow("bare letter") << "A"
                                 << "a";
    QTest::newRow("⇧⌘S") << "⇧⌘S"
                         << "$@s";
    QTest::newRow("⌥⌃⌘K") << "⌥⌃⌘K"
                          << "~^@k";
    // The signs keep their places. An unusual order goes in and comes out, and the result "@$s" is
    // not the spelling the key and mask would give.
    QTest::newRow("not reordered") << "⌘⇧S"
                                   << "@$s";
    QTest::newRow("repeated glyph") << "⌘⌘"
                                    << "@@";
    QTest::newRow("not a shortcut") << "Hello ⌘ World"
                                    << "hello @ world";
    // Lowered like any other capital. With no ⇧ in the text, no "$" is added.
    QTest::newRow("capital sharp s") << "ẞ"
                                     << "ß";
    QTest::newRow("return glyph") << ReturnGlyph << ReturnGlyph;
    QTest::newRow("empty") << ""
                           << "";
}

void TestShortcuts::displayToEncoded()
{
    QFETCH(QString, display);
    QFETCH(QString, encoded);
    QCOMPARE(keyEquivalentEncodedString(display), encoded);
}

// The opposite direction, equally sign by sign: prefixes become glyphs wherever they stand, and
// letters become capitals.
void TestShortcuts::encodedToDisplay_data()
{
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QString>("display");
    QTest::newRow("$@s") << "$@s"
                         << "⇧⌘S";
    QTest::newRow("~^@k") << "~^@k"
                          << "⌥⌃⌘K";
    // The second "@" is meant as the key, but the text does not say so; it becomes a glyph like
    // the first.
    QTest::newRow("prefix key shows as glyph") << "@@"
                                               << "⌘⌘";
    QTest::newRow("escape") << ESC << "⎋";
    QTest::newRow("option escape") << "~" + ESC << "⌥⎋";
    QTest::newRow("sharp s stays one letter") << "@ß"
                                              << "⌘ß";
    QTest::newRow("not a shortcut") << "hello $"
                                    << "HELLO ⇧";
    QTest::newRow("function key") << "^" + F3 << "⌃" + F3;
    QTest::newRow("empty") << ""
                           << "";
}

void TestShortcuts::encodedToDisplay()
{
    QFETCH(QString, encoded);
    QFETCH(QString, display);
    QCOMPARE(keyEquivalentDisplayString(encoded), display);
}

void TestShortcuts::caseMappingIgnoresLocale()
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const QString encoded = encodedStringFromKeyEquivalent("I", Command);
    const QString display = keyEquivalentDisplayString("@i");
    // Put back before the comparisons, since a failing QCOMPARE leaves the function at once and
    // the Turkish locale would stay for the tests after it.
    QLocale::setDefault(previous);
    QCOMPARE(encoded, QString("$@i"));
    QCOMPARE(display, QString("⌘I"));
}

// Qt's Control modifier stands for Command, Alt for Option and Meta for Control. The rows give an
// event as Qt delivers it, with the text it carries, and the two forms expected.
void TestShortcuts::qtKeyEvents_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QString>("display");
    const auto none = Qt::KeyboardModifiers();
    QTest::newRow("Ctrl+S is Command-S")
        << int(Qt::Key_S) << Qt::KeyboardModifiers(Qt::ControlModifier) << "\x13"
        << "@s"
        << "⌘S";
    // The event's text is a control character, so the letter has to come from the key code. Shift
    // makes it a capital, and that gives the "$".
    QTest::newRow("Ctrl+Shift+S") << int(Qt::Key_S) << (Qt::ControlModifier | Qt::ShiftModifier)
                                  << "\x13"
                                  << "$@s"
                                  << "⇧⌘S";
    QTest::newRow("Alt is Option, Meta is Control")
        << int(Qt::Key_K) << (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) << ""
        << "~^@k"
        << "⌥⌃⌘K";
    QTest::newRow("Meta+1") << int(Qt::Key_1) << Qt::KeyboardModifiers(Qt::MetaModifier) << ""
                            << "^1"
                            << "⌃1";
    // The key code already names the shifted character, so Shift is contained in "!" and not
    // written again.
    QTest::newRow("Ctrl+Shift+1 gives !")
        << int(Qt::Key_Exclam) << (Qt::ControlModifier | Qt::ShiftModifier) << ""
        << "@!"
        << "⌘!";
    QTest::newRow("Escape") << int(Qt::Key_Escape) << none << "\x1b" << ESC << "⎋";
    QTest::newRow("Alt+Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers(Qt::AltModifier)
                                << ""
                                << "~" + ESC << "⌥⎋";
    QTest::newRow("F3") << int(Qt::Key_F3) << none << "" << F3 << F3;
    QTest::newRow("Alt+Up") << int(Qt::Key_Up) << Qt::KeyboardModifiers(Qt::AltModifier) << ""
                            << "~" + UpArrow << "⌥" + UpArrow;
    // Tab has no sign in this display form, so the character itself stands in the text.
    QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << Qt::KeyboardModifiers(Qt::ControlModifier)
                              << ""
                              << "@\t"
                              << "⌘\t";
    // The bit only tells that the key is on the number pad. The shortcut is the same as with the
    // digit in the upper row.
    QTest::newRow("keypad is not a modifier")
        << int(Qt::Key_5) << (Qt::ControlModifier | Qt::KeypadModifier) << ""
        << "@5"
        << "⌘5";
    QTest::newRow("non-Latin letter")
        << int(Qt::Key_Adiaeresis) << Qt::KeyboardModifiers(Qt::ControlModifier) << ""
        << "@ä"
        << "⌘Ä";
}

void TestShortcuts::qtKeyEvents()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QFETCH(QString, display);
    const QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QCOMPARE(encodedStringFromKeyEvent(&event), encoded);
    QCOMPARE(displayStringFromKeyEvent(&event), display);
}

// While only modifiers are held there is no shortcut yet. The key string is then empty, whichever
// of the modifier states is reported with it.
void TestShortcuts::modifierKeysGiveNoKey()
{
    for (const int key : { Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta, Qt::Key_AltGr,
             Qt::Key_CapsLock, Qt::Key_Super_L }) {
        QVERIFY(VLKeyEquivalentKeyStringFromQt(key, Qt::ControlModifier).isEmpty());
        QVERIFY(VLKeyEquivalentKeyStringFromQt(key, Qt::ShiftModifier).isEmpty());
    }
}

void TestShortcuts::hostListShape()
{
    // Builds one item from pairs and wraps it as a value, so that the entries below can hold any
    // mixture of keys, also with values of the wrong kind.
    const auto item = [](const QList<std::pair<QString, PlistValue>> &entries) {
        auto dictionary = PlistDictionary::create();
        for (const auto &[key, value] : entries)
            dictionary->set(key, value);
        return PlistValue(dictionary);
    };
    const auto items = PlistDictionary::create({
        { "save",
            item({ { "keyEquivalent", "s" }, { "keyEquivalentModifierMask", int(Command) },
                { "title", "File ▸ Save" } }) },
        { "saveAs",
            item({ { "keyEquivalent", "S" },
                { "keyEquivalentModifierMask", int(Shift | Command) } }) },
        { "shiftBitLowerCase",
            item({ { "keyEquivalent", "k" },
                { "keyEquivalentModifierMask", int(Shift | Command) } }) },
        { "noMask", item({ { "keyEquivalent", "1" } }) },
        { "separator",
            item({ { "isSeparatorItem", true }, { "keyEquivalent", "q" },
                { "keyEquivalentModifierMask", int(Command) } }) },
        { "notSeparator",
            item({ { "isSeparatorItem", false }, { "keyEquivalent", "e" },
                { "keyEquivalentModifierMask", int(Option) } }) },
        { "noKey", item({ { "keyEquivalentModifierMask", int(Command) } }) },
        { "emptyKey",
            item({ { "keyEquivalent", "" }, { "keyEquivalentModifierMask", int(Command) } }) },
        { "keyNotAString",
            item({ { "keyEquivalent", 7 }, { "keyEquivalentModifierMask", int(Command) } }) },
        { "notAnItem", "just text" },
    });
    // The second dictionary has a perfectly good item, "x", but outside the export key. It must
    // not show up in the result.
    const auto root = PlistDictionary::create({ { "com.apple.ibtool.document.export", items },
        { "other", PlistDictionary::create({ { "x", item({ { "keyEquivalent", "x" } }) } }) } });
    const QTemporaryDir dir;
    const QString path = dir.filePath("TaviShortcuts.plist");
    QVERIFY(Plist::writeFile(path, root));

    const Result<HostShortcutSet> read = HostShortcutSet::readFile(path);
    QVERIFY2(read, qPrintable(read.error().localizedDescription()));
    const HostShortcutSet set = *read;
    QStringList shortcuts = set.shortcuts();
    shortcuts.sort();
    // "save" gives "@s", "saveAs" gives "$@s" through its capital, the Shift bit with "k" adds
    // nothing, a missing mask means no modifiers, and an item that says it is no separator counts.
    // The separator, the keys that are missing, empty or no text, and the entry that is no
    // dictionary give nothing. Sorted because no order is promised.
    QCOMPARE(shortcuts, QStringList({ "$@s", "1", "@k", "@s", "~e" }));
    QCOMPARE(set.titleFor("@s"), QString("File ▸ Save"));
    // The item with an empty key has not put an empty shortcut into the set; otherwise every
    // command without one could match it.
    QVERIFY(!set.contains(""));
}

// Four ways a list can be of no use: no file, broken XML, a root of the wrong kind, and a good
// dictionary without the export key.
void TestShortcuts::hostListFailures_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("createFile");
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("malformed") << QByteArray("<?xml version=\"1.0\"?><plist><dict><key>") << true;
    QTest::newRow("not a dictionary")
        << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>") << true;
    QTest::newRow("no export dictionary") << QByteArray(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>b</string>"
        "</dict></plist>") << true;
}

void TestShortcuts::hostListFailures()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, createFile);
    const QTemporaryDir dir;
    const QString path = dir.filePath("TaviShortcuts.plist");
    if (createFile) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    const Result<HostShortcutSet> read = HostShortcutSet::readFile(path);
    // A caller that ignores the error gets an empty set and can go on; one that looks at it finds
    // a message to show.
    QVERIFY(read.valueOr(HostShortcutSet()).isEmpty());
    QVERIFY(!read);
    QVERIFY(!read.error().localizedDescription().isEmpty());
    // Reading must leave the file byte for byte as it was, also when it could not be understood.
    if (createFile) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), contents);
    }
}

// The rows are written as displayed and double as row names. newRow takes a char pointer, so the
// list holds plain UTF-8 and each row converts it.
void TestShortcuts::shippedHostList_data()
{
    QTest::addColumn<QString>("display");
    const char *common[] = { "⌘N", "⌘O", "⌘S", "⇧⌘S", "⌘W", "⌘Q", "⌘Z", "⇧⌘Z", "⌘Y", "⌘X", "⌘C",
        "⌘V", "⌘A", "⌘F", "⌘G", "⇧⌘G", "⌘H", "⌘L", "⌘P", "⌘,", "⌘/", "⌘]", "⌘[", "⌘+", "⌘=", "⌘-",
        "⌘0", "⌘T", "⌘D", "⌘U", "⌘J", "⌘ " };
    for (const char *display : common)
        QTest::newRow(display) << QString::fromUtf8(display);
    QTest::newRow("F3") << F3;
    QTest::newRow("Alt+1") << "⌥1";
}

void TestShortcuts::shippedHostList()
{
    QFETCH(QString, display);
    const std::shared_ptr<const HostShortcutSet> host = TWBTaviShortcuts();
    // Asked first so that a list which could not be loaded is named as the reason, instead of
    // every row failing over its own shortcut.
    QVERIFY2(host->size() > 50, "the shipped host shortcut list was not found or not read");
    QVERIFY(host->contains(keyEquivalentEncodedString(display)));
    QVERIFY(!host->titleFor(keyEquivalentEncodedString(display)).isEmpty());
    // The same object each time: the list is loaded once and shared, and callers may keep it.
    QCOMPARE(TWBTaviShortcuts().get(), host.get());
}

void TestShortcuts::plugInsPathIsPublishedOnce()
{
    // Filled to its full size before the threads start. Each thread writes only its own element
    // and nothing moves in memory, so no lock is needed.
    std::vector<QString> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = TaviPlugInsPath(); });
    // All threads are joined before the results are read; until then an element could still be in
    // the middle of being written.
    for (std::thread &thread : threads)
        thread.join();

    const QString path = seen.front();
    QCOMPARE(path, m_home.filePath("data/Tavi/Plug-ins"));
    for (const QString &other : seen)
        QCOMPARE(other, path);
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    // Asking for the path also made the folder, open to its owner alone.
    QCOMPARE(info.st_mode & 07777, mode_t(0700));
    QCOMPARE(info.st_uid, ::getuid());

    // Published for good: the folder's later fate does not change the answer.
    QVERIFY(QDir(path).removeRecursively());
    QCOMPARE(TaviPlugInsPath(), path);
    // Put back, since the tests that follow use this same folder and its path will not be worked
    // out again.
    QVERIFY(QDir().mkpath(path));
}

void TestShortcuts::scanTakesOnlyReadablePlugIns()
{
    const QTemporaryDir dir;
    const QString folder = dir.path();
    const auto commands = tree({ command("A", "@k"), submenu("Sub", { command("B", "~@b") }) });
    const QString good = writePlugIn(folder, "Good.taviplugin", infoWithCommands(commands));
    // Has the extension in capitals and must be left out: the ending is compared exactly.
    writePlugIn(folder, "Upper.TAVIPLUGIN", infoWithCommands(commands));
    writePlugIn(folder, "Other.bundle", infoWithCommands(commands));
    writePlugIn(folder, "NoInfo.taviplugin", PlistValue());
    // A proper plug-in in every other way, but without a list of commands it has no shortcuts to
    // hold, so it is not listed. The next one has text where the list should be, and ends the same
    // way.
    writePlugIn(folder, "NoCommands.taviplugin",
        PlistDictionary::create({ { TaviBundleIdentifierKey, "x" } }));
    writePlugIn(folder, "CommandsNotAList.taviplugin",
        PlistDictionary::create({ { TaviScriptPlugInKeyCommands, "text" } }));
    writePlugIn(folder, "NotADictionary.taviplugin", PlistArray::create({ "a" }));
    const QString malformed = writePlugIn(folder, "Malformed.taviplugin", PlistValue());
    QFile broken(malformed + "/Contents/Info.plist");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("<?xml version=\"1.0\"?><plist><dict><key>commands</key><array><dict>");
    broken.close();
    // An Info.plist that cannot be read as a file, even by the superuser.
    const QString folderInfo = writePlugIn(folder, "InfoIsAFolder.taviplugin", PlistValue());
    QVERIFY(QDir().mkpath(folderInfo + "/Contents/Info.plist"));
    // A pipe in its place must not block the check.
    const QString pipeInfo = writePlugIn(folder, "InfoIsAPipe.taviplugin", PlistValue());
    // Opening a pipe to read normally waits until someone opens it to write. Nobody does here, so
    // a scan that opened it in that way would never return.
    QCOMPARE(::mkfifo(QFile::encodeName(pipeInfo + "/Contents/Info.plist").constData(), 0600), 0);
    const QString locked = writePlugIn(folder, "Locked.taviplugin", infoWithCommands(commands));
    // All permissions are taken from the file, so opening it fails although it exists and is well
    // formed.
    QFile::setPermissions(locked + "/Contents/Info.plist", QFile::Permissions());
    // A plain file that merely has the extension.
    QFile stray(folder + "/Stray.taviplugin");
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.close();

    const auto plugIns = InstalledPlugIns::scanFolder(folder);
    QStringList paths;
    for (qsizetype i = 0; i < plugIns->size(); ++i)
        paths.append(plugIns->pathAt(i));
    QStringList expected { good };
    if (::geteuid() == 0) // the superuser reads the locked file anyway
        expected.append(locked);
    // Of all the bundles only the good one is left, so each of the others was passed over without
    // stopping the scan of the rest.
    QCOMPARE(paths, expected);

    // What is kept of a plug-in: the holder of each of its shortcuts, in submenus too, with
    // the record's name and uuid.
    QCOMPARE(plugIns->firstHolder("@k")->plugIn, 0);
    QCOMPARE(
        plugIns->firstHolder("@k")->command->string(TaviScriptPlugInKeyUUID), QString("A-uuid"));
    QCOMPARE(
        plugIns->firstHolder("~@b")->command->string(TaviScriptPlugInKeyUUID), QString("B-uuid"));
    // The name is the bundle's file name without its extension, not something read from
    // Info.plist.
    QCOMPARE(plugIns->nameAt(0), QString("Good"));
    QVERIFY(plugIns->firstHolder("~@b").has_value());
    QCOMPARE(plugIns->firstHolder("~@b")->command->string(TaviScriptPlugInKeyName), QString("B"));
    // A shortcut is found as a whole: "@b" does not match the stored "~@b". Nor does an empty one
    // match anything.
    QVERIFY(!plugIns->firstHolder("@b").has_value());
    QVERIFY(!plugIns->firstHolder("").has_value());
    QFile::setPermissions(locked + "/Contents/Info.plist", QFile::ReadOwner | QFile::WriteOwner);
}

void TestShortcuts::unreadablePlugInsFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("a file") << "file";
    QTest::newRow("no permission") << "locked";
    QTest::newRow("empty path") << "empty";
}

// Whatever is wrong with the folder, the answer is a list with nothing in it, so the check goes on
// with the other sources. The "missing" row needs no preparation, as the folder is never made.
void TestShortcuts::unreadablePlugInsFolder()
{
    QFETCH(QString, kind);
    const QTemporaryDir dir;
    QString folder = dir.filePath("Plug-ins");
    if (kind == "file") {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == "locked") {
        if (::geteuid() == 0)
            QSKIP("the superuser reads any folder");
        writePlugIn(folder, "A.taviplugin", infoWithCommands(tree({ command("A", "@a") })));
        QVERIFY(QFile::setPermissions(folder, QFile::Permissions()));
    } else if (kind == "empty") {
        folder.clear();
    }
    const auto plugIns = InstalledPlugIns::scanFolder(folder);
    QCOMPARE(plugIns->size(), 0);
    // Without its permissions back, the folder could not be emptied when the temporary directory
    // is removed.
    if (kind == "locked")
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestShortcuts::installedListIsCachedUntilDropped()
{
    const QString folder = TaviPlugInsPath();
    QVERIFY(!folder.isEmpty());
    writePlugIn(folder, "First.taviplugin", infoWithCommands(tree({ command("A", "@1") })));

    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
    // Drops whatever an earlier test left in memory, so the first list surely comes from a scan
    // made here and its log message is caught.
    TWBDropInstalledPlugInCommands();
    const auto first = TWBInstalledPlugInCommands();
    writePlugIn(folder, "Second.taviplugin", infoWithCommands(tree({ command("B", "@2") })));
    // The second bundle is already on disk, but the list in memory is not compared with the
    // folder. It stays as it is until it is dropped.
    const auto again = TWBInstalledPlugInCommands();
    TWBDropInstalledPlugInCommands();
    const auto rebuilt = TWBInstalledPlugInCommands();
    qInstallMessageHandler(previous);

    // Compares the objects and not their contents: no second list was built.
    QCOMPARE(again.get(), first.get());
    QCOMPARE(first->size(), 1);
    QCOMPARE(rebuilt->size(), 2);
    QVERIFY(rebuilt->firstHolder("@2").has_value());
    // Three requests but two scans, one after each drop. The message is matched as a whole string.
    QCOMPARE(g_messages.count("re-caching installed plug-in shortcuts"), 2);

    QVERIFY(QDir(folder + "/First.taviplugin").removeRecursively());
    QVERIFY(QDir(folder + "/Second.taviplugin").removeRecursively());
    TWBDropInstalledPlugInCommands();
}

// Both rows change the contents while size and modification time stay equal, so a cache that
// trusted those two would go on giving the old name.
void TestShortcuts::cacheEntryOfAChangedFileIsNeverUsed_data()
{
    QTest::addColumn<bool>("replaced");
    // Same size, same inode, same modification time: only the change time tells.
    QTest::newRow("rewritten in place") << false;
    // Same size and modification time, a new file renamed over the old one.
    QTest::newRow("replaced") << true;
}

void TestShortcuts::cacheEntryOfAChangedFileIsNeverUsed()
{
    QFETCH(bool, replaced);
    // The bundle was written a moment ago; with the normal wait it would not be cached at all, and
    // there would be no old entry to tempt the scan.
    const CacheAtOnce atOnce;
    const QTemporaryDir dir;
    const QString folder = dir.filePath("Plug-ins");
    const QString bundle
        = writePlugIn(folder, "P.taviplugin", infoWithCommands(tree({ command("Old", "@a") })));
    const QString info = bundle + "/Contents/Info.plist";
    int fromCache = 0;
    QCOMPARE(scannedHolder(folder, "@a", &fromCache), QString("Old"));
    // The first scan reads the bundle and writes the cache. The next one, below, takes the entry
    // from it and counts 1.
    QCOMPARE(fromCache, 0);

    // Private, in this test's own cache folder.
    const QString cacheFile = InstalledShortcutsCache::pathFor(folder);
    QVERIFY(cacheFile.startsWith(QDir::cleanPath(qEnvironmentVariable("XDG_CACHE_HOME")) + "/"));
    // The cache file can be read and written by its owner alone, and its folder is closed to
    // others as well.
    QCOMPARE(statusOf(cacheFile).st_mode & 0777, mode_t(0600));
    QCOMPARE(statusOf(QFileInfo(cacheFile).path()).st_mode & 0777, mode_t(0700));
    QCOMPARE(scannedHolder(folder, "@a", &fromCache), QString("Old"));
    QCOMPARE(fromCache, 1);

    const struct stat before = statusOf(info);
    QFile original(info);
    QVERIFY(original.open(QIODevice::ReadOnly));
    QByteArray contents = original.readAll();
    original.close();
    // Old and new name have the same length, so the file's size does not give the change away.
    contents.replace("<string>Old</string>", "<string>New</string>");
    if (replaced) {
        const QString fresh = dir.filePath("Info.plist");
        QVERIFY(writeKeepingTimes(fresh, contents, before));
        // The new file takes the old one's place in a single step and brings its own inode, which
        // is the sign of change in this row.
        QCOMPARE(
            ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(info).constData()), 0);
    } else {
        // Repeats the rewrite until the change time differs from the one before. That is the only
        // part of the status left to show the change in this row.
        QTRY_VERIFY(rewriteInPlace(info, contents, before));
    }
    // Checks the setup itself: size and modification time are the same and the inode differs only
    // in the "replaced" row. Otherwise the scan might notice the change for a simpler reason than
    // the one tested.
    const struct stat after = statusOf(info);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QCOMPARE(after.st_ino != before.st_ino, replaced);

    // The old entry is refused and the file read again, which also renews the cache: the scan
    // after this takes the new name from it.
    QCOMPARE(scannedHolder(folder, "@a", &fromCache), QString("New"));
    QCOMPARE(fromCache, 0);
    QCOMPARE(scannedHolder(folder, "@a", &fromCache), QString("New"));
    QCOMPARE(fromCache, 1);
    // A bundle gone is gone from the list, whatever the cache held.
    QVERIFY(QDir(bundle).removeRecursively());
    QCOMPARE(scannedHolder(folder, "@a", &fromCache), QString());
}

// Six states of the cache file, none of which may be believed. Each must cost only a fresh read
// and never give a wrong answer.
void TestShortcuts::unusableCacheIsPassedOverAndRebuilt_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("empty") << "empty";
    QTest::newRow("cut short") << "short";
    QTest::newRow("garbage") << "garbage";
    QTest::newRow("one byte changed") << "flipped";
    QTest::newRow("another folder's") << "foreign";
    QTest::newRow("a link to a valid one") << "link";
}

void TestShortcuts::unusableCacheIsPassedOverAndRebuilt()
{
    QFETCH(QString, kind);
    const CacheAtOnce atOnce;
    const QTemporaryDir dir;
    const QString folder = dir.filePath("Plug-ins");
    const QString other = dir.filePath("Other");
    // Both folders hold a bundle of the same name with the same shortcut, but a different command.
    // Should the other folder's cache be used by mistake, the result would be "Theirs".
    writePlugIn(folder, "P.taviplugin", infoWithCommands(tree({ command("Mine", "@a") })));
    writePlugIn(other, "P.taviplugin", infoWithCommands(tree({ command("Theirs", "@a") })));
    int fromCache = 0;
    QCOMPARE(scannedHolder(folder, "@a", &fromCache), QString("Mine"));
    QCOMPARE(scannedHolder(other, "@a", &fromCache), QString("Theirs"));
    const QString cacheFile = InstalledShortcutsCache::pathFor(folder);
    const QString otherCache = InstalledShortcutsCache::pathFor(other);
    QFile file(cacheFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray data = file.readAll();
    file.close();
    // Long enough that cutting three bytes or changing the middle one damages real content.
    QVERIFY(data.size() > 64);

    // Removed for every kind, so that the link can be made in its place and the other kinds write
    // a new file.
    QVERIFY(QFile::remove(cacheFile));
    if (kind == "link") {
        // The link leads to a complete cache file, though the other folder's. It points at a copy,
        // so the other folder's own cache is not at stake.
        QVERIFY(QFile::copy(otherCache, dir.filePath("copy")));
        QVERIFY(QFile::link(dir.filePath("copy"), cacheFile));
    } else {
        // Each kind changes the bytes of a cache that was good. For "flipped" the middle byte is
        // combined with a value other than zero by exclusive or, so it is certain to change.
        if (kind == "empty")
            data.clear();
        else if (kind == "short")
            data.chop(3);
        else if (kind == "garbage")
            data = QByteArray(4096, '\xff');
        else if (kind == "flipped")
            data[data.size() / 2] = char(data.at(data.size() / 2) ^ 0x5a);
        if (kind == "foreign") {
            QFile theirs(otherCache);
            QVERIFY(theirs.open(QIODevice::ReadOnly));
            data = theirs.readAll();
        }
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(data), data.size());
        file.close();
    }

    // Read from the bundle, not from what the cache says, and the cache made anew.
    QCOMPARE(scannedHolder(folder, "@a", &fromCache), QString("Mine"));
    QCOMPARE(fromCache, 0);
    // The link was replaced by a file, not written through.
    QVERIFY(!QFileInfo(cacheFile).isSymLink());
    QCOMPARE(scannedHolder(folder, "@a", &fromCache), QString("Mine"));
    QCOMPARE(fromCache, 1);
    // The other folder still gets its own answer, so making the one cache anew left the other's
    // result alone.
    QCOMPARE(scannedHolder(other, "@a", &fromCache), QString("Theirs"));
}

// Does not use CacheAtOnce, so the normal wait applies to the bundle written here.
void TestShortcuts::recentlyChangedFilesAreNotCached()
{
    // A file changed a moment ago could change again within the same clock tick, leaving
    // its stamp as it was: it is read again until it has settled.
    const QTemporaryDir dir;
    const QString folder = dir.filePath("Plug-ins");
    writePlugIn(folder, "P.taviplugin", infoWithCommands(tree({ command("A", "@a") })));
    int fromCache = 0;
    QCOMPARE(scannedHolder(folder, "@a", &fromCache), QString("A"));
    QCOMPARE(scannedHolder(folder, "@a", &fromCache), QString("A"));
    QCOMPARE(fromCache, 0);
    // Not only was the entry not used, it is not in the cache file either.
    QVERIFY(
        InstalledShortcutsCache::read(InstalledShortcutsCache::pathFor(folder), folder).isEmpty());
}

// Works on bytes in memory alone, so every possible cut can be tried quickly.
void TestShortcuts::damagedCacheNeverDecodes()
{
    InstalledShortcutsCache::Bundles bundles;
    InstalledShortcutsCache::Bundle usable;
    usable.stamp = { 1, 2, 3, 4, 5, 6, 7 };
    usable.usable = true;
    // The second holder has no name at all, which must come back as no name and not as an empty
    // one.
    usable.holders
        = { { "@a", QString("A"), QString("A-uuid") }, { "~@b", std::nullopt, QString() } };
    bundles.insert("P.taviplugin", usable);
    // A bundle that cannot be used is recorded too, marked as such and without holders, and has to
    // come through the round trip like the usable one.
    bundles.insert("Broken.taviplugin",
        InstalledShortcutsCache::Bundle { { 8, 9, 10, 11, 12, 13, 14 }, false, {} });
    const QByteArray data = InstalledShortcutsCache::encode("/plug-ins", bundles);
    QCOMPARE(InstalledShortcutsCache::decode(data, "/plug-ins"), std::optional(bundles));
    // The folder is part of what is encoded, and data made for one folder is refused for another.
    QVERIFY(!InstalledShortcutsCache::decode(data, "/elsewhere"));
    // Every cut, and every byte changed, is refused: never read past its end, never taken
    // for what it does not say.
    for (qsizetype size = 0; size < data.size(); ++size)
        QVERIFY2(!InstalledShortcutsCache::decode(data.left(size), "/plug-ins"),
            qPrintable(QString::number(size)));
    // Puts three different values at each position in turn, so lengths, counts, text and any check
    // value are all hit, with small values as well as large.
    for (qsizetype at = 0; at < data.size(); ++at) {
        for (const char value : { '\x00', '\x7f', '\xff' }) {
            QByteArray damaged = data;
            damaged[at] = value;
            // Where the byte already had the value, nothing was damaged and the data rightly
            // decodes; those cases are let through.
            QVERIFY(damaged == data || !InstalledShortcutsCache::decode(damaged, "/plug-ins"));
        }
    }
}

// The three columns say where else the checked shortcut is held, in all eight combinations. Host
// comes before installed plug-ins, and those before the document itself.
void TestShortcuts::sourceOrder_data()
{
    QTest::addColumn<bool>("inHost");
    QTest::addColumn<bool>("inInstalled");
    QTest::addColumn<bool>("inSibling");
    QTest::addColumn<int>("source");
    using S = ShortcutConflict::Source;
    QTest::newRow("nowhere") << false << false << false << int(S::None);
    QTest::newRow("host") << true << false << false << int(S::HostMenu);
    QTest::newRow("installed") << false << true << false << int(S::InstalledPlugIn);
    QTest::newRow("sibling") << false << false << true << int(S::SameDocument);
    QTest::newRow("host before installed") << true << true << false << int(S::HostMenu);
    QTest::newRow("host before sibling") << true << false << true << int(S::HostMenu);
    QTest::newRow("installed before sibling") << false << true << true << int(S::InstalledPlugIn);
    QTest::newRow("all three") << true << true << true << int(S::HostMenu);
}

void TestShortcuts::sourceOrder()
{
    QFETCH(bool, inHost);
    QFETCH(bool, inInstalled);
    QFETCH(bool, inSibling);
    QFETCH(int, source);

    // Each source always has an entry, and the column only decides which. The host has "~@k" or
    // the harmless "@k", so a source that does not hold the shortcut is still not an empty one.
    const auto host = hostWith({ { "q", Command }, { "k", inHost ? Option | Command : Command } });
    const auto plugIns = installed({ installedEntry(
        "/p/Other.taviplugin", tree({ command("Held", inInstalled ? "~@k" : "~@j") })) });
    const auto checked = command("Checked", "~@k");
    const auto sibling = command("Sibling", inSibling ? "~@k" : "~@l");
    const auto commands = tree({ checked, submenu("Sub", { sibling }) });
    // A value left from before, even one of the wrong kind, has to be replaced by the check, also
    // when the answer is that there is no conflict.
    checked->set(TaviScriptPlugInKeyKeyEquivalentConflict, "stale");

    const ShortcutChecker checker(host, plugIns);
    checker.validateShortcuts(commands, QString());
    QCOMPARE(flagOf(checked), PlistValue(source != int(ShortcutConflict::Source::None)));
    const ShortcutConflict conflict = checker.conflictFor(checked, commands, QString());
    QCOMPARE(int(conflict.source), source);
    // The sibling, inside a submenu, shares the shortcut only in the sibling rows.
    QCOMPARE(flagOf(sibling), PlistValue(inSibling));
    // A sibling behind Tavi or an installed plug-in is named beside them: it is the holder
    // the author can change.
    const bool siblingBehind = inSibling && (inHost || inInstalled);
    QCOMPARE(conflict.sibling == sibling, siblingBehind);
    QCOMPARE(conflict.siblingName, siblingBehind ? QString("Sibling") : QString());
}

// The spelling used for comparing: Shift is written once, as a "$" in front, and the letter is in
// lower case. "~@K" becomes "$~@k".
void TestShortcuts::oneKeyOneSpelling_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("normalized");
    QTest::newRow("explicit Shift, upper-case key") << "$@R"
                                                    << "$@r";
    QTest::newRow("upper-case key alone") << "@R"
                                          << "$@r";
    QTest::newRow("the format's spelling") << "$@r"
                                           << "$@r";
    QTest::newRow("no Shift") << "@r"
                              << "@r";
    QTest::newRow("Option, upper-case key") << "~@K"
                                            << "$~@k";
    // The last character is the key, so this "$" is not taken for Shift and moved to the front.
    QTest::newRow("a prefix character as the key") << "@$"
                                                   << "@$";
    QTest::newRow("escape") << "^\x1b"
                            << "^\x1b";
    QTest::newRow("none") << ""
                          << "";
}

void TestShortcuts::oneKeyOneSpelling()
{
    QFETCH(QString, stored);
    QFETCH(QString, normalized);
    QCOMPARE(VLKeyEquivalentNormalizedEncodedString(stored), normalized);
}

void TestShortcuts::explicitShiftIsTheHostsKey()
{
    // The host holds ⇧⌘R ("R" with Command, as its menu list writes it).
    const auto host = hostWith({ { "R", Command } });
    // Both of the first two come to "$@r", the host's shortcut, while "@r" is another key.
    // Compared as written, neither would equal "$@r" and both clashes would be missed.
    const auto explicitShift = command("Explicit", "$@R");
    const auto upper = command("Upper", "@R");
    const auto other = command("Other", "@r");
    const auto commands = tree({ explicitShift, upper, other });
    const ShortcutChecker checker(host, installed({}));
    checker.validateShortcuts(commands, QString());
    QCOMPARE(flagOf(explicitShift), PlistValue(true));
    QCOMPARE(flagOf(upper), PlistValue(true));
    QCOMPARE(flagOf(other), PlistValue(false));
    QCOMPARE(int(checker.conflictFor(explicitShift, commands, QString()).source),
        int(ShortcutConflict::Source::HostMenu));

    // And two commands of one plug-in, spelled differently, hold the same key.
    const auto a = command("A", "$~K");
    const auto b = command("B", "~K");
    const auto both = tree({ a, b });
    checker.validateShortcuts(both, QString());
    QCOMPARE(flagOf(a), PlistValue(true));
    QCOMPARE(flagOf(b), PlistValue(true));
}

void TestShortcuts::siblingsAreBothFlagged()
{
    const auto a = command("A", "@k");
    const auto b = command("B", "@k");
    const auto nested = command("Nested", "^@n");
    const auto top = command("Top", "^@n");
    const auto alone = command("Alone", "@m");
    const auto deep = command("Deep", "^@n");
    // Four commands need looking below the top level or being found from there: "^@n" is held at
    // the top, one submenu down and two down, and all of them must be flagged alike. Only "@m" is
    // alone.
    const auto commands
        = tree({ a, b, top, submenu("S", { nested, submenu("T", { deep }) }), alone });
    const ShortcutChecker checker(hostWith({}), installed({}));
    checker.validateShortcuts(commands, QString());
    for (const auto &record : { a, b, top, nested, deep })
        QCOMPARE(flagOf(record), PlistValue(true));
    QCOMPARE(flagOf(alone), PlistValue(false));

    // Deleting one of two leaves the other flagged until the next check.
    commands->removeAt(1);
    QCOMPARE(flagOf(a), PlistValue(true));
    checker.validateShortcuts(commands, QString());
    QCOMPARE(flagOf(a), PlistValue(false));
}

void TestShortcuts::exclusionIsByIdentity()
{
    // The same record object listed twice is still only itself; an equal copy is another.
    const auto record = command("A", "@k");
    // Counted by holders, "@k" would seem to be held twice. The check has to ask whether another
    // record has it.
    const auto twice = tree({ record, record });
    ShortcutChecker(hostWith({}), installed({})).validateShortcuts(twice, QString());
    QCOMPARE(flagOf(record), PlistValue(false));

    // Equal in everything, uuid included, yet another object, so each of the two now clashes with
    // the other.
    const auto copy = record->shallowCopy();
    const auto withCopy = tree({ record, copy });
    ShortcutChecker(hostWith({}), installed({})).validateShortcuts(withCopy, QString());
    QCOMPARE(flagOf(record), PlistValue(true));
    QCOMPARE(flagOf(copy), PlistValue(true));

    // The same rule in the plain function: it leaves out the very record it is given. A copy in
    // its place leaves out nothing.
    QVERIFY(!TWBValidateShortcutInCommands("@k", tree({ record }), record));
    QVERIFY(TWBValidateShortcutInCommands("@k", tree({ record }), record->shallowCopy()));
}

// The number row has two commands with equal values. They are still no shortcuts, so equality
// alone must not flag them.
void TestShortcuts::emptyOrAbsentShortcutsAreNeverFlagged_data()
{
    QTest::addColumn<PlistValue>("shortcut");
    QTest::newRow("absent") << PlistValue();
    QTest::newRow("empty") << PlistValue("");
    QTest::newRow("not a string") << PlistValue(64);
}

void TestShortcuts::emptyOrAbsentShortcutsAreNeverFlagged()
{
    QFETCH(PlistValue, shortcut);
    const auto a = command("A", shortcut);
    const auto b = command("B", shortcut);
    // An installed command with an empty shortcut, which would match the empty row if empty
    // strings were compared at all.
    const auto plugIns
        = installed({ installedEntry("/p/X.taviplugin", tree({ command("C", "") })) });
    const auto commands = tree({ a, b });
    ShortcutChecker(hostWith({ { "s", Command } }), plugIns).validateShortcuts(commands, QString());
    QCOMPARE(flagOf(a), PlistValue(false));
    QCOMPARE(flagOf(b), PlistValue(false));
}

void TestShortcuts::submenusAreNeverFlagged()
{
    // Even a submenu carrying a taken shortcut gets no flag, and its children are checked.
    const auto child = command("Child", "@s");
    const auto sub = submenu("Sub", { child });
    // Gives the submenu a shortcut that its child and another command hold. A submenu cannot be
    // chosen by a key, so this value is not looked at, not even as a holder to report.
    sub->set(TaviScriptPlugInKeyKeyEquivalent, "@s");
    const auto empty = submenu("Empty", {});
    const auto commands = tree({ sub, empty, command("Other", "@s") });
    ShortcutChecker(hostWith({}), installed({})).validateShortcuts(commands, QString());
    QVERIFY(!sub->contains(TaviScriptPlugInKeyKeyEquivalentConflict));
    QVERIFY(!empty->contains(TaviScriptPlugInKeyKeyEquivalentConflict));
    QCOMPARE(flagOf(child), PlistValue(true));
    // The record has the two keys it was built with and the one set above, and nothing added by
    // the check.
    QCOMPARE(sub->keys(),
        QStringList({ TaviScriptPlugInKeyChildren, TaviScriptPlugInKeyKeyEquivalent,
            TaviScriptPlugInKeyName }));
    QVERIFY(!ShortcutChecker(hostWith({}), installed({}))
                 .conflictFor(sub, commands, QString())
                 .isConflict());
}

// The own copy in the plug-ins folder holds "@k" in every row. False in the second column adds
// another plug-in with the same shortcut, which has to count even though the own copy is passed
// over.
void TestShortcuts::ownInstalledCopyIsSkipped_data()
{
    QTest::addColumn<QString>("documentPath");
    QTest::addColumn<bool>("ownCopyHolds");
    QTest::addColumn<bool>("flagged");
    // Filled in by the test: "<own>" stands for the installed copy's path.
    QTest::newRow("never saved") << "" << true << true;
    QTest::newRow("opened from the plug-ins folder") << "<own>" << true << false;
    QTest::newRow("same path with a trailing slash") << "<own>/" << true << false;
    QTest::newRow("same path through a link") << "<link>" << true << false;
    QTest::newRow("stored elsewhere") << "<elsewhere>" << true << true;
    QTest::newRow("other plug-in holds it too") << "<own>" << false << true;
}

void TestShortcuts::ownInstalledCopyIsSkipped()
{
    QFETCH(QString, documentPath);
    QFETCH(bool, ownCopyHolds);
    QFETCH(bool, flagged);

    const QTemporaryDir dir;
    const QString own = dir.filePath("Plug-ins/Mine.taviplugin");
    // The bundle's folder really exists, so that a path through the link can be followed to the
    // same place.
    QVERIFY(QDir().mkpath(own));
    QVERIFY(QFile::link(dir.filePath("Plug-ins"), dir.filePath("Link")));
    // The temporary folder's name is known only now, so the rows carry placeholders. A trailing
    // slash after one of them stays in place, as its row needs.
    documentPath.replace("<own>", own);
    documentPath.replace("<link>", dir.filePath("Link/Mine.taviplugin"));
    documentPath.replace("<elsewhere>", dir.filePath("Projects/Mine.taviplugin"));

    QList<PlistValue> entries { installedEntry(own, tree({ command("Mine", "@k") })) };
    if (!ownCopyHolds)
        entries.append(installedEntry(
            dir.filePath("Plug-ins/Theirs.taviplugin"), tree({ command("Theirs", "@k") })));
    const auto record = command("Mine", "@k");
    ShortcutChecker(hostWith({}), installed(entries))
        .validateShortcuts(tree({ record }), documentPath);
    QCOMPARE(flagOf(record), PlistValue(flagged));
}

void TestShortcuts::wrongKindsDoNotStopTheCheck()
{
    // The one real command comes last, after text, a number, a list and a submenu whose children
    // are no list, so the walk has to get past all of these to find it.
    const auto weird = PlistArray::create({ "text", 5, PlistArray::create({}),
        PlistDictionary::create({ { TaviScriptPlugInKeyChildren, "not a list" } }),
        command("Held", "@k") });
    const auto plugIns = installed({
        installedEntry("/p/A.taviplugin", tree({})),
        PlistDictionary::create(
            { { TWBKeyPath, "/p/B.taviplugin" }, { TaviScriptPlugInKeyCommands, "not a list" } }),
        "not an entry",
        installedEntry("/p/C.taviplugin", weird),
    });
    // The first plug-in, with an empty list, and the last one count. The entry whose commands are
    // text and the value that is no entry are left out.
    QCOMPARE(plugIns->size(), 2);
    const auto record = command("Mine", "@k");
    // The document has wrong kinds of its own beside the record, so both sides of the check meet
    // them.
    const auto commands = tree(
        { record, "stray", PlistDictionary::create({ { TaviScriptPlugInKeyChildren, 3 } }) });
    ShortcutChecker(hostWith({}), plugIns).validateShortcuts(commands, QString());
    QCOMPARE(flagOf(record), PlistValue(true));
    // The holder is named by its path and not by a position in the list, so the entries left out
    // before it do no harm.
    QCOMPARE(
        ShortcutChecker(hostWith({}), plugIns).conflictFor(record, commands, QString()).plugInPath,
        QString("/p/C.taviplugin"));
}

// This function compares strings as they are. "^~@k" is not found although "~^@k" is there, and
// "@A" does not find "@a": spelling differences have to be settled before it is called.
void TestShortcuts::validateShortcutInCommands_data()
{
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<bool>("excludeHolder");
    QTest::addColumn<bool>("found");
    QTest::newRow("top level") << "@a" << false << true;
    QTest::newRow("in a submenu") << "@b" << false << true;
    QTest::newRow("two levels down") << "@c" << false << true;
    QTest::newRow("order of prefixes matters") << "^~@k" << false << false;
    QTest::newRow("case matters") << "@A" << false << false;
    QTest::newRow("excluded holder") << "@b" << true << false;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("absent") << QString() << false << false;
}

void TestShortcuts::validateShortcutInCommands()
{
    QFETCH(QString, shortcut);
    QFETCH(bool, excludeHolder);
    QFETCH(bool, found);
    // Kept in a variable because the excluded record is recognised as an object, not by its
    // contents.
    const auto holderOfB = command("B", "@b");
    const auto commands = tree({ command("A", "@a"), command("Empty", ""),
        submenu("S", { holderOfB, submenu("T", { command("C", "@c") }) }), command("K", "~^@k") });
    QCOMPARE(TWBValidateShortcutInCommands(
                 shortcut, commands, excludeHolder ? holderOfB : PlistDictionaryRef()),
        found);
}

void TestShortcuts::indexedCheckAgreesWithPlainScan()
{
    // A fixed seed gives the same trees on every run, so a failure can be repeated.
    QRandomGenerator random(20240607);
    // Few keys and few prefixes, 8 × 7 = 56 shortcuts in all, so that clashes come up often. One
    // prefix, "^~@", is deliberately in an unusual order.
    const QStringList keys { "a", "b", "c", "k", "s", "1", "/", F3 };
    const QStringList prefixes { "", "@", "$@", "~@", "^@", "~^@", "^~@" };
    // One time in twenty the shortcut is absent and one time in twenty empty; otherwise it is a
    // random prefix with a random key.
    const auto randomShortcut = [&]() -> PlistValue {
        const int pick = random.bounded(20);
        if (pick == 0)
            return PlistValue();
        if (pick == 1)
            return PlistValue("");
        return prefixes.at(random.bounded(prefixes.size())) + keys.at(random.bounded(keys.size()));
    };
    const auto randomTree = [&](int size) {
        auto list = PlistArray::create();
        // The list of children of the submenu made last. Each record goes there or to the top
        // level at random, and so does a new submenu, which lets the nesting grow deeper.
        PlistArrayRef openSubmenu;
        for (int i = 0; i < size; ++i) {
            const auto record = command(QString::number(i), randomShortcut());
            if (openSubmenu && random.bounded(2))
                openSubmenu->append(record);
            else
                list->append(record);
            if (random.bounded(6) == 0) {
                const auto sub = submenu("S", {});
                (openSubmenu && random.bounded(2) ? openSubmenu : list)->append(sub);
                openSubmenu = sub->value(TaviScriptPlugInKeyChildren).toArray();
            }
        }
        return list;
    };
    for (int round = 0; round < 20; ++round) {
        auto host = std::make_shared<HostShortcutSet>();
        for (int i = 0; i < 4; ++i)
            host->insert(keys.at(random.bounded(keys.size())), Command);
        auto entries = PlistArray::create();
        for (int p = 0; p < 6; ++p)
            entries->append(installedEntry(QString("/p/%1.taviplugin").arg(p), randomTree(5)));
        // Every second round the document is one of the installed plug-ins: round 3 has the path
        // of plug-in 3, round 7 that of plug-in 1. The rounds between have a document never saved.
        const QString own = round % 2 ? QString("/p/%1.taviplugin").arg(round % 6) : QString();
        const auto document = randomTree(30);

        ShortcutChecker(host, InstalledPlugIns::fromEntries(entries))
            .validateShortcuts(document, own);
        int conflicts = 0;
        // A std::function and not a plain lambda, because it calls itself for each submenu.
        // Submenus themselves are not compared, as they get no flag.
        std::function<void(const PlistArrayRef &)> compare = [&](const PlistArrayRef &list) {
            for (const PlistValue &value : *list) {
                const auto record = value.toDictionary();
                if (record->contains(TaviScriptPlugInKeyChildren)) {
                    compare(record->value(TaviScriptPlugInKeyChildren).toArray());
                    continue;
                }
                const bool expected = plainConflict(*host, entries, document, own, record);
                conflicts += expected;
                QCOMPARE(flagOf(record), PlistValue(expected));
            }
        };
        compare(document);
        // A round without a single conflict would agree however little the checker did, so each
        // round must have some.
        QVERIFY(conflicts > 0);
    }
}

// After a single edit only the commands holding the old or the new shortcut can change their flag.
// The test makes random edits and compares the result with a check of the whole tree each time.
void TestShortcuts::recheckAfterAnEditAgreesWithFullCheck()
{
    QRandomGenerator random(20261222);
    const QStringList keys { "a", "b", "k", "1", F3 };
    const QStringList prefixes { "@", "$@", "~@", "^@" };
    const auto randomShortcut = [&]() -> QString {
        if (random.bounded(8) == 0)
            return QString();
        return prefixes.at(random.bounded(prefixes.size())) + keys.at(random.bounded(keys.size()));
    };
    for (int round = 0; round < 10; ++round) {
        const auto host = hostWith({ { "s", Command }, { keys.at(round % keys.size()), Command } });
        auto entries = PlistArray::create();
        for (int p = 0; p < 3; ++p)
            entries->append(installedEntry(QString("/p/%1.taviplugin").arg(p),
                tree({ command("I", randomShortcut()), command("J", randomShortcut()) })));
        const ShortcutChecker checker(host, InstalledPlugIns::fromEntries(entries));
        // The same record objects as in the document, in a flat list, so one can be picked at
        // random wherever it stands in the tree.
        QList<PlistDictionaryRef> records;
        auto document = PlistArray::create();
        auto inner = PlistArray::create();
        for (int i = 0; i < 24; ++i) {
            const QString shortcut = randomShortcut();
            // Every third record, starting with the first, goes into the submenu: 8 of the 24. The
            // other 16 stand at the top level, so edits reach across both.
            records.append(
                command(QString::number(i), shortcut.isEmpty() ? PlistValue() : shortcut));
            (i % 3 ? document : inner)->append(records.last());
        }
        document->append(submenu("Sub", inner->items()));

        // Built once a round and kept through all thirty edits, so an error in keeping its index
        // up to date would add up and show.
        ShortcutTreeCheck check(checker, document, QString());
        check.validateAll();
        for (int edit = 0; edit < 30; ++edit) {
            const PlistDictionaryRef edited = records.at(random.bounded(records.size()));
            // Read before the record is changed. The check needs the old shortcut to find those
            // who shared it, and the record no longer has it afterwards.
            const QString previous = edited->string(TaviScriptPlugInKeyKeyEquivalent);
            const QString next = randomShortcut();
            // An empty shortcut is stored as no key at all, which covers removing a shortcut and
            // giving one back.
            if (next.isEmpty())
                edited->remove(TaviScriptPlugInKeyKeyEquivalent);
            else
                edited->set(TaviScriptPlugInKeyKeyEquivalent, next);
            const QList<PlistDictionaryRef> touched = check.shortcutChanged(edited, previous);
            // The edited command always leads the list of those touched. value(0) gives an empty
            // reference for an empty list, so the comparison fails without a crash.
            QCOMPARE(touched.value(0), edited);

            // Every flag as a whole check of the edited tree gives it, and every command
            // whose flag moved among those touched.
            const ShortcutTreeCheck whole(checker, document, QString());
            for (const PlistDictionaryRef &record : std::as_const(records)) {
                const bool expected = whole.conflictFor(record).isConflict();
                QCOMPARE(flagOf(record), PlistValue(expected));
                const QString shortcut = record->string(TaviScriptPlugInKeyKeyEquivalent);
                // A command left out of the list holds neither the old nor the new shortcut. If it
                // did, its flag might have moved and whoever shows it would not be told.
                if (!touched.contains(record))
                    QVERIFY(shortcut.isEmpty() || (shortcut != previous && shortcut != next));
            }
        }
    }
    // A record the index never saw is a change of the tree, not an edit.
    const ShortcutChecker checker(hostWith({}), installed({}));
    ShortcutTreeCheck check(checker, tree({ command("A", "@a") }), QString());
    QVERIFY(check.shortcutChanged(command("B", "@a"), QString()).isEmpty());
}

void TestShortcuts::scanOfManyPlugInsKeepsFolderOrder()
{
    // Enough bundles to be read on several threads; made in reverse order, so the folder's
    // own order is not the names' order.
    const QTemporaryDir dir;
    const QString folder = dir.filePath("Plug-ins");
    for (int p = 63; p >= 0; --p) {
        // Two digits with a leading zero, so that P02 comes before P10 and the order by name is
        // the order by number.
        const QString name = QStringLiteral("P%1").arg(p, 2, 10, QLatin1Char('0'));
        // All bundles share "@k", which shows who comes first, and each has one shortcut of its
        // own, which shows that its commands stayed with the right bundle.
        writePlugIn(folder, name + ".taviplugin",
            infoWithCommands(tree({ command(name, "@k"), command(name + "-own", "@" + name) })));
    }
    // The link lies beside the folder and not in it, so the scan does not count a 65th bundle.
    QVERIFY(QFile::link(folder + "/P17.taviplugin", dir.filePath("Linked.taviplugin")));

    const auto plugIns = InstalledPlugIns::scanFolder(folder);
    QCOMPARE(plugIns->size(), 64);
    for (qsizetype i = 0; i < plugIns->size(); ++i)
        QCOMPARE(plugIns->nameAt(i), QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0')));
    QCOMPARE(plugIns->firstHolder("@k")->command->string(TaviScriptPlugInKeyName), QString("P00"));
    // The second argument is a plug-in to pass over. Without number 0 the first holder of "@k" is
    // number 1.
    QCOMPARE(
        plugIns->firstHolder("@k", 0)->command->string(TaviScriptPlugInKeyName), QString("P01"));
    QCOMPARE(plugIns->firstHolder("@P42")->plugIn, 42);
    // The same bundle however the path reaches it.
    QCOMPARE(plugIns->indexOfPlugIn(folder + "/./P17.taviplugin/"), 17);
    QCOMPARE(plugIns->indexOfPlugIn(dir.filePath("Linked.taviplugin")), 17);
    QCOMPARE(plugIns->indexOfPlugIn(dir.filePath("Missing.taviplugin")), -1);
}

void TestShortcuts::conflictNamesItsHolder()
{
    auto host = std::make_shared<HostShortcutSet>();
    host->insert("s", Command, "File ▸ Save");
    // The holder is inside a submenu, and the sentence still names the command itself, with the
    // plug-in it belongs to.
    const auto plugIns = installed({ installedEntry(
        "/p/Tidy.taviplugin", tree({ submenu("S", { command("Reformat", "@r") }) })) });
    const auto save = command("Save Copy", "@s");
    const auto reformat = command("Reformat Here", "@r");
    const auto first = command("First", "^@x");
    const auto second = command("Second", "^@x");
    const auto commands = tree({ save, reformat, first, second });
    const ShortcutChecker checker(host, plugIns);

    const ShortcutConflict hostConflict = checker.conflictFor(save, commands, QString());
    QCOMPARE(hostConflict.hostMenuTitle, QString("File ▸ Save"));
    QCOMPARE(hostConflict.description(ShortcutNotation::Symbols),
        QString("⌘S is taken by Tavi's menu item “File ▸ Save”."));

    const ShortcutConflict plugInConflict = checker.conflictFor(reformat, commands, QString());
    QCOMPARE(plugInConflict.plugInName, QString("Tidy"));
    QCOMPARE(plugInConflict.holderName, QString("Reformat"));
    QCOMPARE(plugInConflict.description(ShortcutNotation::Symbols),
        QString("⌘R is taken by the command “Reformat” of the installed plug-in “Tidy”."));

    // For the second command the holder is the other one of the pair; a command is never named as
    // its own holder.
    const ShortcutConflict siblingConflict = checker.conflictFor(second, commands, QString());
    QVERIFY(siblingConflict.holder == first);
    QCOMPARE(siblingConflict.description(ShortcutNotation::Symbols),
        QString("⌃⌘X is also the shortcut of the command “First” in this plug-in."));

    // One entry for each flagged command, in the document's order, so both of a pair appear and
    // the last is "Second", held by "First".
    const QList<ShortcutConflict> all = checker.conflictsIn(commands, QString());
    QCOMPARE(all.size(), 4);
    QVERIFY(all.at(3).command == second);
    QVERIFY(all.at(3).holder == first);

    // Tavi and a sibling hold it: both are named, Tavi first.
    const auto again = command("Save Again", "@s");
    // A new document with the same record: a command belongs to whatever list is passed, so "@s"
    // now clashes with the host and with a sibling too.
    const auto withSibling = tree({ save, again });
    QCOMPARE(
        checker.conflictFor(save, withSibling, QString()).description(ShortcutNotation::Symbols),
        QString("⌘S is taken by Tavi's menu item “File ▸ Save”. The command “Save Again” in this "
                "plug-in has it too."));
    QCOMPARE(
        checker.conflictFor(again, withSibling, QString()).description(ShortcutNotation::Symbols),
        QString("⌘S is taken by Tavi's menu item “File ▸ Save”. The command “Save Copy” in this "
                "plug-in has it too."));
}

void TestShortcuts::processWideCheckUsesHostListAndPlugInsFolder()
{
    const QString folder = TaviPlugInsPath();
    const QString own
        = writePlugIn(folder, "Own.taviplugin", infoWithCommands(tree({ command("Mine", "~@m") })));
    // Another plug-in in the same folder, so that passing over the own copy can be told apart from
    // passing over the whole folder.
    writePlugIn(folder, "Theirs.taviplugin", infoWithCommands(tree({ command("T", "~@t") })));
    // The list in memory may be older than the two bundles just written, so it is dropped and the
    // check has to scan again.
    TWBDropInstalledPlugInCommands();

    const auto save = command("Save", "@s");
    const auto theirs = command("T", "~@t");
    const auto mine = command("Mine", "~@m");
    const auto unused = command("Free", "^~@9");
    const auto commands = tree({ save, theirs, mine, unused });
    bool reloaded = false;
    // The reload comes after the flags are written, so a view that draws itself anew in the
    // callback already sees them.
    TWBValidateShortcutsAndReload(commands, own, [&] {
        reloaded = true;
        QVERIFY(save->contains(TaviScriptPlugInKeyKeyEquivalentConflict));
    });
    QVERIFY(reloaded);
    QCOMPARE(flagOf(save), PlistValue(true));
    QCOMPARE(flagOf(theirs), PlistValue(true));
    QCOMPARE(flagOf(mine), PlistValue(false));
    QCOMPARE(flagOf(unused), PlistValue(false));

    // Never saved: its installed copy counts like any other plug-in.
    TWBValidateShortcuts(commands, QString());
    QCOMPARE(flagOf(mine), PlistValue(true));
    QVERIFY(QDir(own).removeRecursively());
    QVERIFY(QDir(folder + "/Theirs.taviplugin").removeRecursively());
    // Dropped after the bundles are gone, or the next test would still find their shortcuts taken.
    TWBDropInstalledPlugInCommands();
}

void TestShortcuts::saveRechecksOtherDocuments()
{
    const QString folder = TaviPlugInsPath();
    const auto documentA = tree({ command("A", "~@a") });
    const auto documentB = tree({ command("B", "~@a") });
    int reloadsA = 0, reloadsB = 0, reloadsClosed = 0;
    // Each open document registers what to do when another one is saved, and gets a number by
    // which it is known later.
    const quint64 a = TWBRegisterShortcutRecheck(
        [&] { TWBValidateShortcutsAndReload(documentA, QString(), [&] { ++reloadsA; }); });
    const quint64 b = TWBRegisterShortcutRecheck(
        [&] { TWBValidateShortcutsAndReload(documentB, QString(), [&] { ++reloadsB; }); });
    const quint64 closed = TWBRegisterShortcutRecheck([&] { ++reloadsClosed; });
    // Unregistered before any save, so its counter has to stay at zero.
    TWBUnregisterShortcutRecheck(closed);

    TWBValidateShortcuts(documentA, QString());
    TWBValidateShortcuts(documentB, QString());
    // Keeps the list as it is now, without the plug-in, to show below that the save led to a new
    // one.
    const auto before = TWBInstalledPlugInCommands();
    QCOMPARE(flagOf(documentB->at(0).toDictionary()), PlistValue(false));

    // A is saved into the plug-ins folder: B now clashes with it, A keeps its flags.
    writePlugIn(folder, "A.taviplugin", infoWithCommands(documentA));
    // The number says which document was saved. The installed list is renewed and every registered
    // document but this one is checked again. Checked here with an empty path, A would find its
    // own fresh copy and be flagged.
    TWBPlugInDocumentDidSave(a);
    QCOMPARE(reloadsA, 0);
    QCOMPARE(reloadsB, 1);
    QCOMPARE(reloadsClosed, 0);
    QVERIFY(TWBInstalledPlugInCommands().get() != before.get());
    QCOMPARE(flagOf(documentB->at(0).toDictionary()), PlistValue(true));
    QCOMPARE(flagOf(documentA->at(0).toDictionary()), PlistValue(false));

    // A re-check that closes another document: the closed one is passed over.
    TWBUnregisterShortcutRecheck(b);
    int reloadsC = 0;
    // Declared before the callback that uses it, and captured by reference: the callback reads the
    // number when it runs, by which time it has been set below.
    quint64 d = 0;
    const quint64 c = TWBRegisterShortcutRecheck([&] {
        ++reloadsC;
        TWBUnregisterShortcutRecheck(d);
    });
    // Registered after c, so its turn has not come when c takes it out. Calling it all the same
    // would end the test with this message.
    d = TWBRegisterShortcutRecheck([&] { QFAIL("a closed document was re-checked"); });
    TWBPlugInDocumentDidSave(a);
    QCOMPARE(reloadsC, 1);
    TWBUnregisterShortcutRecheck(a);
    TWBUnregisterShortcutRecheck(c);
    QVERIFY(QDir(folder + "/A.taviplugin").removeRecursively());
    TWBDropInstalledPlugInCommands();
}

// The key events are made directly and not received from a window, so this test too runs without a
// display.
QTEST_GUILESS_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"

/*
 * Checks which key presses a shortcut field records, the encoded string and glyphs each one gives,
 * when Return commits, and what the line beside the field says about a combination in use. Before
 * each test or data row, init builds a new window with the field focused; press then sends keys,
 * and the tests read the field's state and count its signals. The holderDescription test goes
 * round the widget and asks ShortcutRecorderDelegate directly with commands built by hand. One of
 * its rows needs the plug-in that initTestCase writes to disk, so that must be in place before the
 * first lookup.
 */
#include "IdentityTestSupport.h"
#include "IdentityTests.h"
#include "InstalledPlugIns.h"
#include "KeyEquivalent.h"
#include "Plist.h"
#include "ShortcutRecorderDelegate.h"
#include "TaviScriptPlugInKeys.h"
#include "VLKeyEquivalentFieldEditor.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The escape key is encoded as its control character, so the rows below join it to the modifier
// marks like a letter.
const QString kEscape(QChar(0x1B));

// The private-use code of a function key, as the key string gives it.
QString functionKey(int number)
{
    // Codes run upwards from F1 at 0xF704, so F5 gives 0xF704 + 5 - 1 = 0xF708.
    return QString(QChar(char16_t(0xF704 + number - 1)));
}

} // namespace

// Lets a Qt::Key be a data column: QTest keeps the row values by metatype, and addColumn and
// QFETCH need the type declared.
Q_DECLARE_METATYPE(Qt::Key)

// The shortcut capture field on its own, in a window like the tree's viewport, driven by
// real key presses (modifier keys pressed first, as QTest does).
class TestFieldEditor : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs initTestCase once, but init and cleanup around every test and every data row, so
    // no row sees the key captured by the one before.
    void initTestCase();
    void init();
    void cleanup();

    void keys_data();
    void keys();
    void lastKeyPressWins();
    void returnCommits_data();
    void returnCommits();
    void noWindowShortcutRunsWhileCapturing();
    void holderLineNamesWhoTakesTheCombination();
    void holderDescription_data();
    void holderDescription();

private:
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString &text = {});

    // Owns the two widgets below as their parent; the plain pointers are only for reaching them
    // and are dangling once this is reset.
    std::unique_ptr<QWidget> m_viewport;
    VLKeyEquivalentFieldEditor *m_editor = nullptr;
    // A second place for the focus, to show what a key does when the field does not have it.
    QLineEdit *m_other = nullptr;
};

void TestFieldEditor::initTestCase()
{
    // One installed plug-in holding ^@p, in the test's own data folder (never the user's),
    // before anything reads the folder.
    if (!qEnvironmentVariableIsSet("TWB_TESTING"))
        QSKIP("needs the test environment's private folders (run through ctest)");
    // The folder name matters: holderDescription expects "Printing" in the line for ^@p, and the
    // command's own name, "Print It", does not contain that word.
    const QString bundle = TaviPlugInsPath() + QStringLiteral("/Printing.taviplugin");
    QVERIFY(QDir().mkpath(bundle + QStringLiteral("/Contents")));
    // The smallest plug-in that holds a shortcut: an Info.plist with a single command in its
    // command list.
    PlistDictionaryRef command = PlistDictionary::create();
    command->set(TaviScriptPlugInKeyName, QStringLiteral("Print It"));
    command->set(TaviScriptPlugInKeyUUID, QStringLiteral("B5B1C0DE-0000-4000-8000-000000000001"));
    command->set(TaviScriptPlugInKeyKeyEquivalent, QStringLiteral("^@p"));
    PlistArrayRef commands = PlistArray::create();
    commands->append(command);
    PlistDictionaryRef info = PlistDictionary::create();
    info->set(TaviScriptPlugInKeyCommands, commands);
    QVERIFY(Plist::writeFile(bundle + QStringLiteral("/Contents/Info.plist"), info));
}

void TestFieldEditor::init()
{
    // The order counts. A widget has the focus only in the active window, so the window is shown
    // and activated, and waited for, before the field is given the focus and that is waited for
    // too.
    m_viewport = std::make_unique<QWidget>();
    m_viewport->resize(420, 200);
    m_other = new QLineEdit(m_viewport.get());
    m_other->setGeometry(10, 20, 150, 22);
    // The other field ends at x = 160 and this one starts at 300 in a viewport 420 wide, which
    // leaves the holder line room to lie inside the viewport without covering the field.
    m_editor = new VLKeyEquivalentFieldEditor(m_viewport.get());
    m_editor->setGeometry(300, 20, 110, 22);
    m_viewport->show();
    m_viewport->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_viewport.get()));
    m_editor->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(m_editor->hasFocus());
}

void TestFieldEditor::cleanup()
{
    // Deletes the child widgets with it. A test that has already deleted the editor is no trouble,
    // since a deleted child leaves its parent's list; the pointers are cleared so that none
    // outlives its widget.
    m_viewport.reset();
    m_editor = nullptr;
    m_other = nullptr;
}

// Sends one press and release to the field. Without text QTest works out the text from the key;
// keys such as É and ß bring their own, which has to go through sendKeyEvent as a separate press
// and release.
void TestFieldEditor::press(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    if (text.isEmpty()) {
        QTest::keyClick(m_editor, key, modifiers);
    } else {
        QTest::sendKeyEvent(QTest::Press, m_editor, key, text, modifiers);
        QTest::sendKeyEvent(QTest::Release, m_editor, key, text, modifiers);
    }
}

void TestFieldEditor::keys_data()
{
    // The text column is what the key types, empty to let QTest supply it. When captured is false,
    // encoded and shown hold the starting value, because a refused key must leave the field as it
    // was.
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("captured");
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QString>("shown");

    // Typed as the flag set and not the single flag, because a row value must have exactly the
    // type its column was declared with.
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const Qt::KeyboardModifiers meta = Qt::MetaModifier;
    const QString start = QStringLiteral("@k"); // kept whenever nothing is captured
    const QString startShown = QStringLiteral("⌘K");

    // Ctrl is Command, Alt Option, Meta Control; the order is always ⇧⌥⌃⌘.
    QTest::newRow("Ctrl-S") << Qt::Key_S << ctrl << QString() << true << "@s"
                            << "⌘S";
    // In the encoded string $ stands for Shift, ~ for Alt, ^ for Meta and @ for Ctrl, written in
    // that order before the key.
    QTest::newRow("Shift-Ctrl-S") << Qt::Key_S << (shift | ctrl) << QString() << true << "$@s"
                                  << "⇧⌘S";
    QTest::newRow("Alt-Meta-Ctrl-K")
        << Qt::Key_K << (alt | meta | ctrl) << QString() << true << "~^@k"
        << "⌥⌃⌘K";
    QTest::newRow("Meta-1") << Qt::Key_1 << meta << QString() << true << "^1"
                            << "⌃1";
    QTest::newRow("Alt-X") << Qt::Key_X << alt << QString() << true << "~x"
                           << "⌥X";
    // Shift went into making the "!", so it is not recorded as well: the result is "@!", not
    // "$@!".
    QTest::newRow("Shift-Ctrl-!") << Qt::Key_Exclam << (shift | ctrl) << QString() << true << "@!"
                                  << "⌘!";
    // A letter with a lower-case form is stored in that form and Shift is kept as a mark, so É
    // with Shift and Ctrl gives "$@é" although the key typed a capital.
    QTest::newRow("Ctrl-É") << Qt::Key_Eacute << (shift | ctrl) << QStringLiteral("É") << true
                            << "$@é"
                            << "⇧⌘É";
    // One code point to one: never "SS".
    QTest::newRow("Ctrl-ß") << Qt::Key_ssharp << ctrl << QStringLiteral("ß") << true << "@ß"
                            << "⌘ß";
    // With no capital of one code point to stand for, Shift is dropped, and this row gives the
    // same string as the one without it.
    QTest::newRow("Shift-Ctrl-ß") << Qt::Key_ssharp << (shift | ctrl) << QStringLiteral("ß") << true
                                  << "@ß"
                                  << "⌘ß";
    QTest::newRow("Ctrl-F5") << Qt::Key_F5 << ctrl << QString() << true
                             << QStringLiteral("@") + functionKey(5) << "⌘F5";
    // With a modifier Return is a key like others and is recorded as a carriage return;
    // returnCommits covers it bare and with Shift, where it ends the edit.
    QTest::newRow("Ctrl-Return") << Qt::Key_Return << ctrl << QString() << true << "@\r"
                                 << "⌘↩";
    // Space needs a modifier to be taken; the bare key is among the refused rows below. It is
    // shown as a word, since a blank would not be seen.
    QTest::newRow("Ctrl-Space") << Qt::Key_Space << ctrl << QString() << true << "@ "
                                << "⌘Space";

    // Typed without a modifier: the bare key, Shift not recorded.
    QTest::newRow("a") << Qt::Key_A << none << QString() << true << "a"
                       << "A";
    QTest::newRow("Shift-A") << Qt::Key_A << shift << QString() << true << "a"
                             << "A";
    QTest::newRow("!") << Qt::Key_Exclam << shift << QString() << true << "!"
                       << "!";
    QTest::newRow("7") << Qt::Key_7 << none << QString() << true << "7"
                       << "7";
    QTest::newRow("ß") << Qt::Key_ssharp << none << QStringLiteral("ß") << true << "ß"
                       << "ß";
    QTest::newRow("F5") << Qt::Key_F5 << none << QString() << true << functionKey(5) << "F5";

    // The special keys.
    QTest::newRow("Escape") << Qt::Key_Escape << none << QString() << true << kEscape << "⎋";
    QTest::newRow("Alt-Escape") << Qt::Key_Escape << alt << QString() << true
                                << QStringLiteral("~") + kEscape << "⌥⎋";
    QTest::newRow("Ctrl-Escape") << Qt::Key_Escape << ctrl << QString() << true
                                 << QStringLiteral("@") + kEscape << "⌘⎋";
    // Clearing counts as a capture: the field reports a captured key whose string is empty, which
    // tells "remove the shortcut" from "nothing pressed yet".
    QTest::newRow("Delete") << Qt::Key_Delete << none << QString() << true << ""
                            << "";
    QTest::newRow("Backspace") << Qt::Key_Backspace << none << QString() << true << ""
                               << "";
    QTest::newRow("Shift-Backspace") << Qt::Key_Backspace << shift << QString() << true << ""
                                     << "";

    // Refused: the modifier characters as the key, with a modifier or without, and symbols,
    // separators and editing keys typed bare.
    QTest::newRow("$") << Qt::Key_Dollar << shift << QString() << false << start << startShown;
    QTest::newRow("~") << Qt::Key_AsciiTilde << shift << QString() << false << start << startShown;
    QTest::newRow("^") << Qt::Key_AsciiCircum << shift << QString() << false << start << startShown;
    QTest::newRow("@") << Qt::Key_At << shift << QString() << false << start << startShown;
    // These four characters are the modifier marks of the encoding, so as the key itself they
    // could be misread: "@@" would look like two marks and no key.
    QTest::newRow("Shift-Ctrl-@") << Qt::Key_At << (shift | ctrl) << QString() << false << start
                                  << startShown;
    QTest::newRow("Shift-Ctrl-$") << Qt::Key_Dollar << (shift | ctrl) << QString() << false << start
                                  << startShown;
    QTest::newRow("Alt-~") << Qt::Key_AsciiTilde << (shift | alt) << QString() << false << start
                           << startShown;
    QTest::newRow("Meta-^") << Qt::Key_AsciiCircum << (shift | meta) << QString() << false << start
                            << startShown;
    QTest::newRow("+") << Qt::Key_Plus << shift << QString() << false << start << startShown;
    QTest::newRow("Space") << Qt::Key_Space << none << QString() << false << start << startShown;
    // Tab, Left and a modifier alone capture nothing either, but keys does not ask for a warning
    // after them.
    QTest::newRow("Tab") << Qt::Key_Tab << none << QString() << false << start << startShown;
    QTest::newRow("Left") << Qt::Key_Left << none << QString() << false << start << startShown;
    QTest::newRow("Ctrl alone") << Qt::Key_Control << ctrl << QString() << false << start
                                << startShown;
}

void TestFieldEditor::keys()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, text);
    QFETCH(bool, captured);
    QFETCH(QString, encoded);
    QFETCH(QString, shown);

    // Set before the spies are made, so that they count only what the press below causes. The
    // value is the one the refused rows expect to find again.
    m_editor->setKeyEquivalent(QStringLiteral("@k"));
    QSignalSpy captures(m_editor, &VLKeyEquivalentFieldEditor::keyCaptured);
    QSignalSpy commits(m_editor, &VLKeyEquivalentFieldEditor::commitRequested);
    press(key, modifiers, text);

    QCOMPARE(m_editor->hasCapturedKey(), captured);
    QCOMPARE(m_editor->keyEquivalent(), encoded);
    QCOMPARE(m_editor->text(), shown);
    // A captured key is announced once, a clearing key included, and a refused one not at all; no
    // row in this table may ask for a commit.
    QCOMPARE(captures.count(), captured ? 1 : 0);
    QCOMPARE(commits.count(), 0);
    // The field keeps the focus: the edit goes on until Return.
    QVERIFY(m_editor->hasFocus());
    if (!captured && key != Qt::Key_Control && key != Qt::Key_Tab && key != Qt::Key_Left) {
        // A refused key says why, beside the field.
        QVERIFY(m_editor->holderLineIsWarning());
        QVERIFY(m_editor->holderLabel()->isVisible());
    }
}

void TestFieldEditor::lastKeyPressWins()
{
    m_editor->setKeyEquivalent(QString());
    // Each press replaces the whole combination, modifiers included: after Ctrl-S, Ctrl-Alt-D
    // leaves "~@d" with nothing of the S.
    press(Qt::Key_S, Qt::ControlModifier);
    press(Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(m_editor->keyEquivalent(), QStringLiteral("~@d"));
    // A refused key leaves the last capture alone.
    press(Qt::Key_At, Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(m_editor->keyEquivalent(), QStringLiteral("~@d"));
    QCOMPARE(m_editor->text(), QStringLiteral("⌥⌘D"));
    // Clearing also works on a key captured in this same edit, not just on the stored value.
    press(Qt::Key_Delete, Qt::NoModifier);
    QCOMPARE(m_editor->keyEquivalent(), QString());
}

void TestFieldEditor::returnCommits_data()
{
    // The start column is the stored shortcut, which must come back character for character;
    // commitKey lets both Return and the keypad's Enter be tried.
    QTest::addColumn<QString>("start");
    QTest::addColumn<Qt::Key>("commitKey");

    // Stored values that no display round trip would give back unchanged.
    QTest::newRow("ß") << QStringLiteral("@ß") << Qt::Key_Return;
    // The stored key is itself a Return, which must not be confused with the bare Return that
    // commits.
    QTest::newRow("return glyph") << QStringLiteral("^\r") << Qt::Key_Return;
    // The usual order would be "~^@k". A commit without a capture must not tidy the string, or
    // opening and closing the field would change the document.
    QTest::newRow("out of order") << QStringLiteral("^~@k") << Qt::Key_Enter;
    QTest::newRow("none") << QString() << Qt::Key_Return;
}

void TestFieldEditor::returnCommits()
{
    QFETCH(QString, start);
    QFETCH(Qt::Key, commitKey);

    m_editor->setKeyEquivalent(start);
    QSignalSpy commits(m_editor, &VLKeyEquivalentFieldEditor::commitRequested);
    press(commitKey, Qt::NoModifier);
    // Return with nothing captured still asks for a commit, but is not recorded as a key and
    // leaves the stored string alone.
    QCOMPARE(commits.count(), 1);
    QVERIFY(!m_editor->hasCapturedKey());
    QCOMPARE(m_editor->keyEquivalent(), start);

    // Now with a capture: Ctrl-J is recorded, and Shift with the commit key still commits,
    // bringing the count to 2 and leaving "@j" in place.
    press(Qt::Key_J, Qt::ControlModifier);
    press(commitKey, Qt::ShiftModifier);
    QCOMPARE(commits.count(), 2);
    QCOMPARE(m_editor->keyEquivalent(), QStringLiteral("@j"));
}

void TestFieldEditor::noWindowShortcutRunsWhileCapturing()
{
    // A window action on the same keys the field is about to be given. Qt would normally run it
    // before the focused widget saw the press.
    auto *save = new QAction(m_viewport.get());
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    m_viewport->addAction(save);
    QSignalSpy saves(save, &QAction::triggered);

    press(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(saves.count(), 0);
    QCOMPARE(m_editor->keyEquivalent(), QStringLiteral("@s"));

    // The same keys anywhere else do run it, so the check above means something.
    m_other->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(m_other->hasFocus());
    QTest::keyClick(m_other, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(saves.count(), 1);
}

void TestFieldEditor::holderLineNamesWhoTakesTheCombination()
{
    // Records each combination the field asks about, so that the test can check when it asks as
    // well as what it shows.
    QStringList asked;
    m_editor->setHolderLookup([&asked](const QString &encoded) {
        asked.append(encoded);
        return encoded == QStringLiteral("@s")
            ? QStringLiteral("⌘S is taken by Tavi's menu item “Save”.")
            : QString();
    });
    // Setting a stored value must not count as a press: the list compared further down starts with
    // "@s", so nothing may be looked up here.
    m_editor->setKeyEquivalent(QStringLiteral("@k"));
    QVERIFY(!m_editor->holderLineIsWarning());

    press(Qt::Key_S, Qt::ControlModifier);
    QLabel *line = m_editor->holderLabel();
    QVERIFY(line);
    QCOMPARE(line->text(), QStringLiteral("⌘S is taken by Tavi's menu item “Save”."));
    QVERIFY(m_editor->holderLineIsWarning());
    QVERIFY(line->isVisible());
    // Beside the field, inside the same viewport, not over it.
    QCOMPARE(line->parentWidget(), m_viewport.get());
    // The line is a sibling of the field and not a child, so its place has to be worked out
    // against both the field and the viewport's edges.
    QVERIFY(!line->geometry().intersects(m_editor->geometry()));
    QVERIFY(m_viewport->rect().contains(line->geometry()));

    press(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    // An empty answer from the lookup means the combination is free: the line stays and names it,
    // but no longer as a warning.
    QVERIFY(!m_editor->holderLineIsWarning());
    QVERIFY(line->text().contains(QStringLiteral("⌥⌘K")));
    QCOMPARE(asked, QStringList({ QStringLiteral("@s"), QStringLiteral("~@k") }));

    // Cleared: nothing to look up.
    press(Qt::Key_Backspace, Qt::NoModifier);
    QCOMPARE(asked.size(), 2);
    QVERIFY(!m_editor->holderLineIsWarning());

    // The line goes with the field.
    QPointer<QLabel> guard(line);
    // The label's parent is the viewport, so Qt does not delete it along with the field; the field
    // has to do that itself. The pointer is cleared because the object is gone before cleanup
    // runs.
    delete m_editor;
    m_editor = nullptr;
    QVERIFY(guard.isNull());
}

void TestFieldEditor::holderDescription_data()
{
    // "-" leaves the key out of the command altogether, which is a different state from a key
    // holding an empty string.
    QTest::addColumn<QString>("own"); // the command's stored shortcut; "-" for none
    QTest::addColumn<QString>("candidate"); // the combination pressed
    QTest::addColumn<QString>("holder"); // a word of the line; empty for nobody

    QTest::newRow("host menu") << "-"
                               << "@s"
                               << "Save";
    // Found through the plug-ins folder, where initTestCase put the bundle; the commands passed to
    // the call do not hold ^@p.
    QTest::newRow("installed plug-in") << "$~^@y"
                                       << "^@p"
                                       << "Printing";
    // The sibling sits inside the "Tools" submenu, so the search has to go down into children to
    // find it.
    QTest::newRow("sibling in a submenu") << "-"
                                          << "~@k"
                                          << "Sibling";
    // A command does not conflict with itself: pressing the shortcut it already has must name
    // nobody.
    QTest::newRow("its own shortcut") << "$~^@y"
                                      << "$~^@y"
                                      << "";
    QTest::newRow("free") << "$~^@y"
                          << "~^@f"
                          << "";
    QTest::newRow("cleared") << "$~^@y"
                             << ""
                             << "";
}

void TestFieldEditor::holderDescription()
{
    QFETCH(QString, own);
    QFETCH(QString, candidate);
    QFETCH(QString, holder);

    PlistDictionaryRef command = PlistDictionary::create();
    command->set(TaviScriptPlugInKeyName, QStringLiteral("Mine"));
    command->set(TaviScriptPlugInKeyUUID, QStringLiteral("mine"));
    if (own != QStringLiteral("-"))
        command->set(TaviScriptPlugInKeyKeyEquivalent, own);
    // Set beforehand so that the comparison at the end would show a lookup that turned the flag
    // on.
    command->set(TaviScriptPlugInKeyKeyEquivalentConflict, false);
    PlistDictionaryRef sibling = PlistDictionary::create();
    sibling->set(TaviScriptPlugInKeyName, QStringLiteral("Sibling"));
    sibling->set(TaviScriptPlugInKeyUUID, QStringLiteral("sibling"));
    sibling->set(TaviScriptPlugInKeyKeyEquivalent, QStringLiteral("~@k"));
    PlistArrayRef children = PlistArray::create();
    children->append(sibling);
    PlistDictionaryRef submenu = PlistDictionary::create();
    submenu->set(TaviScriptPlugInKeyName, QStringLiteral("Tools"));
    submenu->set(TaviScriptPlugInKeyChildren, children);
    // The tree searched: the command being edited at the top level, and beside it a submenu
    // holding the sibling with ~@k.
    PlistArrayRef commands = PlistArray::create();
    commands->append(command);
    commands->append(submenu);
    // A shallow copy is enough, because the command holds only strings and a flag and no nested
    // containers that could change in both.
    const PlistDictionaryRef before = command->shallowCopy();

    const QString line
        = ShortcutRecorderDelegate::holderDescription(command, candidate, commands, QString());
    if (holder.isEmpty())
        QCOMPARE(line, QString());
    else
        QVERIFY2(line.contains(holder), qPrintable(line));
    // Asking changes nothing: the stored value, its absence and the flag stay.
    QCOMPARE(PlistValue(command), PlistValue(before));
}

int runFieldEditorTests(int argc, char **argv)
{
    // The exit value is the number of failed tests, which main adds to those of the other classes.
    TestFieldEditor test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fieldeditor.moc"

/*
 * Turns an encoded shortcut into readable text and splits it into parts that can be put together
 * again. Desktop text comes from ShortcutParts::fromEncoded, with modifiers and key named one by
 * one; symbol text starts from keyEquivalentDisplayString and has its invisible characters
 * replaced. Both paths share qtKeyFor for named keys and codePointName for the unknown ones. The
 * one-argument TWBShortcutText reads the process-wide notation, which TWBSetShortcutNotation
 * changes and announces through the notifier.
 */
#include "ShortcutNotation.h"

#include "KeyEquivalent.h"

#include <QCoreApplication>
#include <QKeySequence>

namespace {

// Function keys F1 to F35 as key strings give them (private-use codes).
constexpr char32_t kFirstFunctionKey = 0xF704;
constexpr char32_t kLastFunctionKey = 0xF726;

// Read and written without a lock, which is why the accessors belong to the main thread.
ShortcutNotation g_notation = ShortcutNotation::Desktop;

// The Qt key a stored key character stands for, or 0 for a plain character.
int qtKeyFor(char32_t code)
{
    // Qt numbers its function keys consecutively too, so the offset carries over: 0xF708 is 4 past
    // the first and gives Key_F5.
    if (code >= kFirstFunctionKey && code <= kLastFunctionKey)
        return Qt::Key_F1 + int(code - kFirstFunctionKey);
    switch (code) {
    case 0x1B:
        return Qt::Key_Escape;
    case 0x0D:
    case 0x0A:
    case 0x21A9: // ↩, which the glyph form of a Return key may hold
        return Qt::Key_Return;
    case 0x03:
    case 0x2324: // ⌤
        return Qt::Key_Enter;
    case 0x09:
        return Qt::Key_Tab;
    case 0x19:
        return Qt::Key_Backtab;
    // 0x7F counts as Backspace here, like 0x08; the forward Delete key has its own code, 0xF728.
    case 0x7F:
    case 0x08:
        return Qt::Key_Backspace;
    case 0x20:
        return Qt::Key_Space;
    case 0xF700:
        return Qt::Key_Up;
    case 0xF701:
        return Qt::Key_Down;
    case 0xF702:
        return Qt::Key_Left;
    case 0xF703:
        return Qt::Key_Right;
    case 0xF727:
        return Qt::Key_Insert;
    case 0xF728:
        return Qt::Key_Delete;
    case 0xF729:
        return Qt::Key_Home;
    case 0xF72B:
        return Qt::Key_End;
    case 0xF72C:
        return Qt::Key_PageUp;
    case 0xF72D:
        return Qt::Key_PageDown;
    case 0xF72E:
        return Qt::Key_Print;
    case 0xF72F:
        return Qt::Key_ScrollLock;
    case 0xF730:
        return Qt::Key_Pause;
    case 0xF731:
        return Qt::Key_SysReq;
    case 0xF735:
        return Qt::Key_Menu;
    case 0xF739:
        return Qt::Key_Clear;
    case 0xF746:
        return Qt::Key_Help;
    default:
        return 0;
    }
}

// Characters that would reach the output as something unreadable: controls, private-use
// codes, unpaired surrogates and noncharacters.
bool isInvisible(char32_t code)
{
    // Not-assigned covers the noncharacters, and format covers characters such as the zero-width
    // joiner that take no visible space.
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_PrivateUse:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Other_Format:
        return true;
    default:
        return false;
    }
}

QString codePointName(char32_t code)
{
    // Pads to at least four hex digits, so 0x07 becomes U+0007, while a longer code keeps all its
    // digits.
    return QStringLiteral("U+%1").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper();
}

QString fromCodePoint(char32_t code)
{
    // A code above 0xFFFF becomes a surrogate pair, so the result can be two QChars long.
    return QString::fromUcs4(&code, 1);
}

// The glyph form's name of a key that has no visible character, or an empty string.
QString glyphKeyName(char32_t code)
{
    // The offset counts from zero and the names from one: 0xF704 gives F1 and 0xF726 gives F35.
    if (code >= kFirstFunctionKey && code <= kLastFunctionKey)
        return QStringLiteral("F%1").arg(int(code - kFirstFunctionKey) + 1);
    switch (code) {
    case 0x0D:
    case 0x0A:
        return QString(QChar(0x21A9)); // Return ↩
    case 0x03:
        return QString(QChar(0x2324)); // Enter ⌤
    case 0x09:
        return QString(QChar(0x21E5)); // Tab ⇥
    case 0x19:
        return QString(QChar(0x21E4)); // Back Tab ⇤
    case 0x7F:
    case 0x08:
        return QString(QChar(0x232B)); // Backspace ⌫
    case 0xF728:
        return QString(QChar(0x2326)); // Forward Delete ⌦
    case 0xF700:
        return QString(QChar(0x2191)); // ↑
    case 0xF701:
        return QString(QChar(0x2193)); // ↓
    case 0xF702:
        return QString(QChar(0x2190)); // ←
    case 0xF703:
        return QString(QChar(0x2192)); // →
    case 0xF729:
        return QString(QChar(0x2196)); // Home ↖
    case 0xF72B:
        return QString(QChar(0x2198)); // End ↘
    case 0xF72C:
        return QString(QChar(0x21DE)); // Page Up ⇞
    case 0xF72D:
        return QString(QChar(0x21DF)); // Page Down ⇟
    case 0x20:
        return QCoreApplication::translate("ShortcutNotation", "Space");
    // Handled before the fallback below, because qtKeyFor knows these two glyphs and would turn
    // them into the words for Return and Enter.
    case 0x21A9: // already the glyphs of Return and Enter
    case 0x2324:
        return fromCodePoint(code);
    default:
        break;
    }
    // The other named keys have no glyph; their desktop names serve.
    if (const int key = qtKeyFor(code))
        return QKeySequence(key).toString(QKeySequence::NativeText);
    // An empty result tells TWBVisibleGlyphString to keep the character as it is, which is how
    // modifier glyphs and ordinary letters pass through.
    return isInvisible(code) ? codePointName(code) : QString();
}

// One key character in desktop notation: its Qt name, else the character in upper case.
QString desktopKeyName(char32_t code)
{
    // Must come before the invisibility test: arrows and function keys are private-use codes and
    // would otherwise be written as U+F700 and the like.
    if (const int key = qtKeyFor(code))
        return QKeySequence(key).toString(QKeySequence::NativeText);
    if (isInvisible(code))
        return codePointName(code);
    return VLKeyEquivalentUpperCase(fromCodePoint(code));
}

bool isUpperCaseLetter(const QString &key)
{
    // The lower-case comparison rules out characters without case: "1" equals its own upper case
    // but also its lower case, so it is no letter here, while "S" passes.
    const QString upper = VLKeyEquivalentUpperCase(key);
    return !key.isEmpty() && key == upper && VLKeyEquivalentLowerCase(key) != upper;
}

// Builds the text from the parsed parts, so the order of the prefix characters in the record does
// not matter: "~@s" and "@~s" both give Ctrl+Alt+S, before any translation.
QString desktopText(const QString &encoded)
{
    const ShortcutParts parts = ShortcutParts::fromEncoded(encoded);
    QStringList names;
    const auto modifier
        = [](const char *name) { return QCoreApplication::translate("ShortcutNotation", name); };
    // Qt's own order of the modifiers.
    if (parts.control)
        names.append(modifier("Super"));
    if (parts.command)
        names.append(modifier("Ctrl"));
    if (parts.option)
        names.append(modifier("Alt"));
    if (parts.shift)
        names.append(modifier("Shift"));
    QString key;
    // Goes by code point rather than QChar, so a character stored as a surrogate pair is named
    // once.
    for (const char32_t code : parts.key.toUcs4())
        key += desktopKeyName(code);
    // A shortcut of prefixes alone lists just its modifiers, with no trailing plus sign.
    if (!key.isEmpty())
        names.append(key);
    return names.join(QLatin1Char('+'));
}

} // namespace

QString TWBVisibleGlyphString(const QString &displayString)
{
    QString result;
    for (const char32_t code : displayString.toUcs4()) {
        // For example, ⌘ followed by a carriage return comes out as ⌘↩: the first has no name and
        // is copied, the second is replaced.
        const QString name = glyphKeyName(code);
        result += name.isEmpty() ? fromCodePoint(code) : name;
    }
    return result;
}

QString TWBShortcutText(const QString &encoded, ShortcutNotation notation)
{
    if (encoded.isEmpty())
        return QString();
    if (notation == ShortcutNotation::Symbols)
        return TWBVisibleGlyphString(keyEquivalentDisplayString(encoded));
    return desktopText(encoded);
}

QString TWBShortcutText(const QString &encoded)
{
    return TWBShortcutText(encoded, g_notation);
}

// Reads prefixes until a character is no prefix or repeats one already seen; the rest is the key.
// "@S" gives command, then shift from the capital, with the key stored as "s".
ShortcutParts ShortcutParts::fromEncoded(const QString &encoded)
{
    ShortcutParts parts;
    qsizetype at = 0;
    for (; at < encoded.size(); ++at) {
        bool *flag = nullptr;
        const QChar c = encoded.at(at);
        if (c == VLKeyEquivalentEncodedStringShift.front())
            flag = &parts.shift;
        else if (c == VLKeyEquivalentEncodedStringOption.front())
            flag = &parts.option;
        else if (c == VLKeyEquivalentEncodedStringControl.front())
            flag = &parts.control;
        else if (c == VLKeyEquivalentEncodedStringCommand.front())
            flag = &parts.command;
        // A prefix character seen twice is the key itself ("@@" is Command and "@").
        if (!flag || *flag)
            break;
        *flag = true;
    }
    // When the string holds prefixes alone, nothing is left and the key is empty;
    // TWBShortcutCandidates checks for that.
    parts.key = encoded.mid(at);
    if (isUpperCaseLetter(parts.key)) {
        parts.shift = true;
        parts.key = VLKeyEquivalentLowerCase(parts.key);
    }
    return parts;
}

QString ShortcutParts::encoded() const
{
    QString result;
    // The key is stored in lower case, so it is raised first to learn whether it has case at all.
    // Shift is written for "s" but left out for "1", and callers that compare encoded strings rely
    // on this single spelling.
    if (shift && isUpperCaseLetter(VLKeyEquivalentUpperCase(key)))
        result += VLKeyEquivalentEncodedStringShift;
    if (option)
        result += VLKeyEquivalentEncodedStringOption;
    if (control)
        result += VLKeyEquivalentEncodedStringControl;
    if (command)
        result += VLKeyEquivalentEncodedStringCommand;
    return result + key;
}

ShortcutNotation TWBShortcutNotation()
{
    return g_notation;
}

void TWBSetShortcutNotation(ShortcutNotation notation)
{
    // Setting the current notation again emits nothing, so views are not refreshed needlessly.
    if (g_notation == notation)
        return;
    // Stored before the signal, so that directly connected slots calling TWBShortcutText already
    // get the new notation.
    g_notation = notation;
    emit ShortcutNotationNotifier::instance()->notationChanged();
}

ShortcutNotation TWBShortcutNotationFromSetting(const QString &value)
{
    // Anything but the symbols value, an empty or unknown setting included, means Desktop.
    return value == TWBShortcutNotationSymbolsValue ? ShortcutNotation::Symbols
                                                    : ShortcutNotation::Desktop;
}

QString TWBShortcutNotationSettingValue(ShortcutNotation notation)
{
    return notation == ShortcutNotation::Symbols ? TWBShortcutNotationSymbolsValue
                                                 : TWBShortcutNotationDesktopValue;
}

ShortcutNotationNotifier *ShortcutNotationNotifier::instance()
{
    // Created on first use and kept until the program exits; callers share it and must not delete
    // it.
    static ShortcutNotationNotifier notifier;
    return &notifier;
}

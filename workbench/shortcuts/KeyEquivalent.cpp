#include "KeyEquivalent.h"

#include <QKeyEvent>

namespace {

const QChar kEscape(0x1B);

template<typename Map> QString mapCodePoints(const QString &string, Map map)
{
    QString result;
    result.reserve(string.size());
    for (const char32_t codePoint : string.toUcs4()) {
        const char32_t mapped = map(codePoint);
        if (QChar::requiresSurrogates(mapped)) {
            result.append(QChar(QChar::highSurrogate(mapped)));
            result.append(QChar(QChar::lowSurrogate(mapped)));
        } else {
            result.append(QChar(char16_t(mapped)));
        }
    }
    return result;
}

// The rule that stands for the Shift key: a key that is its own upper case and has a
// different lower case. "S" and "É" qualify; "s", "1", "!", "" and the escape character
// do not.
bool isUpperCaseLetter(const QString &key)
{
    const QString upper = VLKeyEquivalentUpperCase(key);
    return key == upper && VLKeyEquivalentLowerCase(key) != upper;
}

struct Glyphs
{
    const QString &shift;
    const QString &option;
    const QString &control;
    const QString &command;
};

QString fromKeyEquivalent(const QString &key, quint64 mask, const Glyphs &glyphs,
    QString (*keyForm)(const QString &), const QString &escape)
{
    QString result;
    if (isUpperCaseLetter(key))
        result += glyphs.shift;
    if (mask & VLKeyEquivalentModifierOption)
        result += glyphs.option;
    if (mask & VLKeyEquivalentModifierControl)
        result += glyphs.control;
    if (mask & VLKeyEquivalentModifierCommand)
        result += glyphs.command;
    result += key == VLKeyEquivalentEncodedStringEscape ? escape : keyForm(key);
    return result;
}

// Function, arrow and editing keys give these private-use characters in the host's
// key events and menu list, so a captured key and a listed one compare equal.
char32_t privateUseCodeForKey(int key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return 0xF704 + char32_t(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Up:
        return 0xF700;
    case Qt::Key_Down:
        return 0xF701;
    case Qt::Key_Left:
        return 0xF702;
    case Qt::Key_Right:
        return 0xF703;
    case Qt::Key_Insert:
        return 0xF727;
    case Qt::Key_Delete:
        return 0xF728;
    case Qt::Key_Home:
        return 0xF729;
    case Qt::Key_End:
        return 0xF72B;
    case Qt::Key_PageUp:
        return 0xF72C;
    case Qt::Key_PageDown:
        return 0xF72D;
    case Qt::Key_Print:
        return 0xF72E;
    case Qt::Key_ScrollLock:
        return 0xF72F;
    case Qt::Key_Pause:
        return 0xF730;
    case Qt::Key_SysReq:
        return 0xF731;
    case Qt::Key_Menu:
        return 0xF735;
    case Qt::Key_Clear:
        return 0xF739;
    case Qt::Key_Help:
        return 0xF746;
    default:
        return 0;
    }
}

} // namespace

QString VLKeyEquivalentUpperCase(const QString &string)
{
    return mapCodePoints(string, [](char32_t c) { return QChar::toUpper(c); });
}

QString VLKeyEquivalentLowerCase(const QString &string)
{
    return mapCodePoints(string, [](char32_t c) { return QChar::toLower(c); });
}

QString encodedStringFromKeyEquivalent(const QString &key, quint64 modifierMask)
{
    static const Glyphs glyphs { VLKeyEquivalentEncodedStringShift,
        VLKeyEquivalentEncodedStringOption, VLKeyEquivalentEncodedStringControl,
        VLKeyEquivalentEncodedStringCommand };
    return fromKeyEquivalent(
        key, modifierMask, glyphs, VLKeyEquivalentLowerCase, VLKeyEquivalentEncodedStringEscape);
}

QString displayStringFromKeyEquivalent(const QString &key, quint64 modifierMask)
{
    static const Glyphs glyphs { VLKeyEquivalentDisplayStringShift,
        VLKeyEquivalentDisplayStringOption, VLKeyEquivalentDisplayStringControl,
        VLKeyEquivalentDisplayStringCommand };
    return fromKeyEquivalent(
        key, modifierMask, glyphs, VLKeyEquivalentUpperCase, VLKeyEquivalentDisplayStringEscape);
}

namespace {

// Each mark's prefix character and its glyph: the one table both conversions read, so
// that they stay each other's inverse.
struct MarkSpelling
{
    const QString &encoded;
    const QString &display;
};

const MarkSpelling kMarkSpellings[] = {
    { VLKeyEquivalentEncodedStringShift, VLKeyEquivalentDisplayStringShift },
    { VLKeyEquivalentEncodedStringControl, VLKeyEquivalentDisplayStringControl },
    { VLKeyEquivalentEncodedStringOption, VLKeyEquivalentDisplayStringOption },
    { VLKeyEquivalentEncodedStringCommand, VLKeyEquivalentDisplayStringCommand },
    { VLKeyEquivalentEncodedStringEscape, VLKeyEquivalentDisplayStringEscape },
};

} // namespace

// Glyphs and prefix characters have no case, so mapping the case first leaves them alone,
// and no replacement makes a character that a later one looks for.
QString keyEquivalentEncodedString(const QString &displayString)
{
    QString result = VLKeyEquivalentLowerCase(displayString);
    for (const MarkSpelling &mark : kMarkSpellings)
        result.replace(mark.display, mark.encoded);
    return result;
}

QString keyEquivalentDisplayString(const QString &encodedString)
{
    QString result = VLKeyEquivalentUpperCase(encodedString);
    for (const MarkSpelling &mark : kMarkSpellings)
        result.replace(mark.encoded, mark.display);
    return result;
}

quint64 VLKeyEquivalentModifierMaskFromQt(Qt::KeyboardModifiers modifiers)
{
    quint64 mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= VLKeyEquivalentModifierShift;
    if (modifiers & Qt::MetaModifier)
        mask |= VLKeyEquivalentModifierControl;
    if (modifiers & Qt::AltModifier)
        mask |= VLKeyEquivalentModifierOption;
    if (modifiers & Qt::ControlModifier)
        mask |= VLKeyEquivalentModifierCommand;
    return mask;
}

QString VLKeyEquivalentKeyStringFromQt(
    int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    switch (key) {
    case Qt::Key_Escape:
        return kEscape;
    case Qt::Key_Return:
        return QStringLiteral("\r");
    case Qt::Key_Enter:
        return QString(QChar(0x03));
    case Qt::Key_Tab:
        return QStringLiteral("\t");
    case Qt::Key_Backtab:
        return QString(QChar(0x19));
    case Qt::Key_Backspace:
        return QString(QChar(0x7F));
    default:
        break;
    }
    if (const char32_t code = privateUseCodeForKey(key))
        return QString(QChar(char16_t(code)));
    // Qt names printable keys by their Unicode code point, letters in upper case; any
    // other key (modifiers, media keys) sits above the Unicode range.
    if (key >= 0x20 && key <= 0x10FFFF) {
        const char32_t codePoint = char32_t(key);
        const QString character = QString::fromUcs4(&codePoint, 1);
        const bool shifted = modifiers & Qt::ShiftModifier;
        return shifted ? VLKeyEquivalentUpperCase(character) : VLKeyEquivalentLowerCase(character);
    }
    // A key Qt cannot name (a compose result, say) still carries its text when no other
    // modifier changed it.
    if (!text.isEmpty() && text.at(0).isPrint())
        return text;
    return QString();
}

bool VLKeyEquivalentIsModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_unknown:
        return true;
    default:
        return false;
    }
}

QString encodedStringFromKeyEvent(const QKeyEvent *event)
{
    const QString key
        = VLKeyEquivalentKeyStringFromQt(event->key(), event->modifiers(), event->text());
    return encodedStringFromKeyEquivalent(
        key, VLKeyEquivalentModifierMaskFromQt(event->modifiers()));
}

QString displayStringFromKeyEvent(const QKeyEvent *event)
{
    const QString key
        = VLKeyEquivalentKeyStringFromQt(event->key(), event->modifiers(), event->text());
    return displayStringFromKeyEquivalent(
        key, VLKeyEquivalentModifierMaskFromQt(event->modifiers()));
}

QString VLKeyEquivalentNormalizedEncodedString(const QString &encodedString)
{
    // The last character is the key whatever it is ("@$" is Command and the "$" key).
    if (encodedString.isEmpty())
        return encodedString;
    const QString prefixes = encodedString.left(encodedString.size() - 1);
    const QString key = encodedString.right(1);
    const QString lower = VLKeyEquivalentLowerCase(key);
    if (lower == key)
        return encodedString;
    // An upper-case key is typed with Shift, written or not.
    return (prefixes.contains(VLKeyEquivalentEncodedStringShift)
                   ? prefixes
                   : VLKeyEquivalentEncodedStringShift + prefixes)
        + lower;
}

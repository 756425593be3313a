#pragma once

// The three forms of a keyboard shortcut and the conversions between them.
//
// Event form: a key string (the characters of the key press, ignoring every modifier but
// Shift) plus a modifier mask. Encoded form: "$" "~" "^" "@" (Shift, Option, Control,
// Command, in that order) then the key in lower case, or the escape character; records
// store it and the conflict check compares it. Display form: the same with the glyphs
// ⇧ ⌥ ⌃ ⌘ and ⎋, the key in upper case.
//
// Stateless; safe on any thread.

#include <QString>
#include <Qt>
#include <QtGlobal>

class QKeyEvent;

inline const QString VLKeyEquivalentEncodedStringShift = QStringLiteral("$");
inline const QString VLKeyEquivalentEncodedStringOption = QStringLiteral("~");
inline const QString VLKeyEquivalentEncodedStringControl = QStringLiteral("^");
inline const QString VLKeyEquivalentEncodedStringCommand = QStringLiteral("@");
inline const QString VLKeyEquivalentEncodedStringEscape = QString(QChar(0x1B));
inline const QString VLKeyEquivalentDisplayStringShift = QString(QChar(0x21E7));
inline const QString VLKeyEquivalentDisplayStringOption = QString(QChar(0x2325));
inline const QString VLKeyEquivalentDisplayStringControl = QString(QChar(0x2303));
inline const QString VLKeyEquivalentDisplayStringCommand = QString(QChar(0x2318));
inline const QString VLKeyEquivalentDisplayStringEscape = QString(QChar(0x238B));

// The modifier mask encoding. It is the host's exported menu list encoding too, so the
// values are the same on every platform. Shift is read from the key's case, never from
// its bit; every other bit is ignored.
inline constexpr quint64 VLKeyEquivalentModifierShift = 0x20000;
inline constexpr quint64 VLKeyEquivalentModifierControl = 0x40000;
inline constexpr quint64 VLKeyEquivalentModifierOption = 0x80000;
inline constexpr quint64 VLKeyEquivalentModifierCommand = 0x100000;

// Event form to encoded form ("S" with Command gives "$@s").
QString encodedStringFromKeyEquivalent(const QString &key, quint64 modifierMask);
// Event form to display form ("S" with Command gives "⇧⌘S").
QString displayStringFromKeyEquivalent(const QString &key, quint64 modifierMask);
// Any string taken as a display form, to encoded form: lower-cased, glyphs replaced.
// Nothing is validated or reordered.
QString keyEquivalentEncodedString(const QString &displayString);
// Any string taken as an encoded form, to display form: upper-cased, prefixes replaced.
QString keyEquivalentDisplayString(const QString &encodedString);
// One spelling per key, for comparing: the key in lower case, with Shift whenever it was
// written in upper case ("$@R", "@R" and "$@r" are all "$@r", the key ⇧⌘R). The prefixes
// keep their order.
QString VLKeyEquivalentNormalizedEncodedString(const QString &encodedString);

// Case mapping of shortcut keys: the simple, one code point to one code point mapping,
// independent of locale, so that a key keeps its length ("ß" stays "ß", never "SS") and
// the forms convert back and forth.
QString VLKeyEquivalentUpperCase(const QString &string);
QString VLKeyEquivalentLowerCase(const QString &string);

// Qt's key events on this platform: Ctrl is Command, Alt is Option, Meta is Control (the
// same roles Qt gives them everywhere). Shift gives its bit, which the conversions ignore.
quint64 VLKeyEquivalentModifierMaskFromQt(Qt::KeyboardModifiers modifiers);
// The key string of a key press: the character the key gives with Shift alone (a letter in
// upper case only with Shift), the escape character for Escape, and the platform's
// private-use codes for function, arrow and editing keys. Empty for a lone modifier key or
// a key that gives no character.
QString VLKeyEquivalentKeyStringFromQt(
    int key, Qt::KeyboardModifiers modifiers, const QString &text = QString());
// A key that is only a modifier (or a lock, or unknown to Qt): never the key of a shortcut.
bool VLKeyEquivalentIsModifierKey(int key);
QString encodedStringFromKeyEvent(const QKeyEvent *event);
QString displayStringFromKeyEvent(const QKeyEvent *event);

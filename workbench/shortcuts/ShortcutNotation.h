#pragma once

// How a stored shortcut is written for people to read. Records keep the encoded form and
// the glyph form stays what it is (keyEquivalentDisplayString); this is only what the
// windows, tooltips, alerts and the command-line tool print.
//
// Desktop notation writes the keys the user presses here: Ctrl for ⌘, Alt for ⌥, Super
// for ⌃, Shift for ⇧, in Qt's order (Super+Ctrl+Alt+Shift+S), and named keys as Qt's
// native text names them (F5, Return, Esc, Del, Up). Symbol notation is the glyph form
// with the keys that have no visible character named (⌘↩, ⌘F5, ⌘Space). Neither ever
// holds a control or private-use character: an unknown one is written as U+XXXX.

#include <QObject>
#include <QString>

enum class ShortcutNotation { Desktop, Symbols };

// The encoded shortcut written in the given notation; empty for an empty shortcut.
QString TWBShortcutText(const QString &encoded, ShortcutNotation notation);
// The same in the process-wide notation.
QString TWBShortcutText(const QString &encoded);

// A glyph form (as keyEquivalentDisplayString or displayStringFromKeyEquivalent give it)
// with every key that has no visible character named.
QString TWBVisibleGlyphString(const QString &displayString);

// The parts of an encoded shortcut: the prefix characters at its start (each once, in any
// order) and the key after them. An upper-case letter key counts as shifted, as it does
// in a key event.
struct ShortcutParts
{
    bool shift = false;
    bool option = false;
    bool control = false;
    bool command = false;
    QString key; // lower case, as stored

    static ShortcutParts fromEncoded(const QString &encoded);
    // The encoded form: "$" (a letter key only), "~", "^", "@", then the key.
    QString encoded() const;
    bool hasCommandKeys() const { return option || control || command; }
};

// The process-wide notation: Desktop unless the user chose symbols. Main thread only.
ShortcutNotation TWBShortcutNotation();
void TWBSetShortcutNotation(ShortcutNotation notation);

// The user setting behind it, and its two values.
inline const QString TWBShortcutNotationSettingsKey = QStringLiteral("ShortcutNotation");
inline const QString TWBShortcutNotationDesktopValue = QStringLiteral("desktop");
inline const QString TWBShortcutNotationSymbolsValue = QStringLiteral("symbols");
ShortcutNotation TWBShortcutNotationFromSetting(const QString &value);
QString TWBShortcutNotationSettingValue(ShortcutNotation notation);

// Tells whoever shows shortcuts that the process-wide notation changed.
class ShortcutNotationNotifier : public QObject
{
    Q_OBJECT

public:
    static ShortcutNotationNotifier *instance();

signals:
    void notationChanged();
};

#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;

// The capture field of the command tree's shortcut column. Each key press (with its
// modifiers) replaces the shortcut it shows; Return commits it. Ctrl stands for Command
// ("@"), Alt for Option ("~"), Meta for Control ("^"); Shift is read from the key's case.
//
// Undo (Ctrl+Z) ends the edit without storing anything: it is the host's own Undo anyway.
// Special keys without Ctrl, Alt or Meta: Delete and Backspace clear the shortcut, Escape
// is the escape character, Return and Enter commit, Tab is passed over. Alt-Escape gives
// "~" and the escape character like any key with a modifier. A bare key counts only when
// it types a letter, mark, number or punctuation (or is a function key), and then without
// a modifier; the four modifier characters "$", "~", "^" and "@" are never a key, since
// stored they would read as a modifier with no key.
//
// The stored value is built from the captured key itself, never from the shown text, so an
// edit that captures nothing keeps the shortcut it started from exactly. While capturing,
// a line beside the field says who already holds the combination.
class VLKeyEquivalentFieldEditor : public QLineEdit
{
    Q_OBJECT

public:
    explicit VLKeyEquivalentFieldEditor(QWidget *parent = nullptr);
    ~VLKeyEquivalentFieldEditor() override;

    // The shortcut the edit starts from, in encoded form; shown until a key is captured.
    void setKeyEquivalent(const QString &encoded);
    // The encoded shortcut to store: from the captured key, else the one it started from.
    QString keyEquivalent() const;
    bool hasCapturedKey() const { return m_hasCapturedKey; }
    // Ends the edit storing nothing, as Undo in the field does (Edit > Undo chosen meanwhile).
    void cancel();

    // One line naming who holds an encoded shortcut; empty when nobody does.
    using HolderLookup = std::function<QString(const QString &encoded)>;
    void setHolderLookup(HolderLookup lookup);
    // The line beside the field, a child of the field's parent (the view's viewport).
    QLabel *holderLabel() const;
    // True while the line names a holder or a refused key.
    bool holderLineIsWarning() const { return m_holderLineIsWarning; }

signals:
    // Return or Enter: store what the field holds and end the edit.
    void commitRequested();
    // Undo (Ctrl+Z): end the edit and store nothing.
    void cancelRequested();
    // A key press was taken; `encoded` is what a commit now stores.
    void keyCaptured(const QString &encoded);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void capture(const QString &key, quint64 modifierMask);
    void refuse(const QString &message);
    void showHolderLine(const QString &text, bool warning);
    void placeHolderLabel();

    QString m_startingKeyEquivalent;
    QString m_capturedKey;
    quint64 m_capturedMask = 0;
    bool m_hasCapturedKey = false;
    HolderLookup m_holderLookup;
    QPointer<QLabel> m_holderLabel;
    bool m_holderLineIsWarning = false;
};

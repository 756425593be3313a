/*
 * Turns key presses into an encoded shortcut and shows in a label beside the field whether another
 * command holds it. event() claims each key before shortcuts or focus handling can, and
 * keyPressEvent() sorts it into commit, cancel, clear, refuse or capture. capture() records the
 * key and mask from which keyEquivalent() builds the value. The field stores nothing in the model
 * itself: the host acts on commitRequested and cancelRequested. Since the label normally belongs
 * to the parent widget, the move, resize, show and hide handlers keep it in step with the field.
 */
#include "VLKeyEquivalentFieldEditor.h"

#include "KeyEquivalent.h"
#include "LocalizedStrings.h"
#include "ShortcutNotation.h"

#include <QKeyEvent>
#include <QLabel>

namespace {

constexpr Qt::KeyboardModifiers kCommandKeys
    = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
// Masking with these drops other flags, such as the one Qt sets for numeric keypad keys.
constexpr Qt::KeyboardModifiers kReadModifiers = kCommandKeys | Qt::ShiftModifier;

// Function keys F1 to F35 as the key string gives them (private-use codes).
constexpr char32_t kFirstFunctionKey = 0xF704;
// Both ends count: 0xF726 - 0xF704 is 34, so the range holds 35 keys.
constexpr char32_t kLastFunctionKey = 0xF726;

// Stored as a key, each of these would read back as a modifier without a key.
bool isModifierCharacter(const QString &key)
{
    return key == VLKeyEquivalentEncodedStringShift || key == VLKeyEquivalentEncodedStringOption
        || key == VLKeyEquivalentEncodedStringControl || key == VLKeyEquivalentEncodedStringCommand;
}

char32_t firstCodePoint(const QString &string)
{
    // A character outside the 16-bit range takes two QChars; UCS-4 gives its whole code, which the
    // category lookup needs.
    const QList<uint> codePoints = string.toUcs4();
    return codePoints.isEmpty() ? 0 : char32_t(codePoints.first());
}

bool isFunctionKey(const QString &key)
{
    const char32_t code = firstCodePoint(key);
    return key.size() == 1 && code >= kFirstFunctionKey && code <= kLastFunctionKey;
}

// What a key typed without a modifier may be: a letter, mark, number or punctuation
// character. Symbols, separators and control characters are no shortcut on their own.
bool isTypedCharacter(const QString &key)
{
    if (key.isEmpty())
        return false;
    switch (QChar::category(firstCodePoint(key))) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

VLKeyEquivalentFieldEditor::VLKeyEquivalentFieldEditor(QWidget *parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("keyEquivalentFieldEditor"));
    // Nothing reaches the text but captured keys: no typing, pasting, dropping or
    // composing.
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setFocusPolicy(Qt::StrongFocus);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

VLKeyEquivalentFieldEditor::~VLKeyEquivalentFieldEditor()
{
    // As a child of the parent widget the label would outlive the field. If the parent has already
    // destroyed it, the QPointer is null and the delete does nothing.
    delete m_holderLabel;
}

void VLKeyEquivalentFieldEditor::setKeyEquivalent(const QString &encoded)
{
    // cancel() passes this same member by reference, so it must not be cleared before the
    // assignment.
    m_startingKeyEquivalent = encoded;
    m_hasCapturedKey = false;
    m_capturedKey.clear();
    m_capturedMask = 0;
    setText(TWBShortcutText(encoded));
    showHolderLine(tr("Press the new shortcut, then Return. Delete clears it."), false);
}

QString VLKeyEquivalentFieldEditor::keyEquivalent() const
{
    // The flag decides, not an empty key: a cleared shortcut is also a capture with an empty key.
    if (!m_hasCapturedKey)
        return m_startingKeyEquivalent;
    return encodedStringFromKeyEquivalent(m_capturedKey, m_capturedMask);
}

void VLKeyEquivalentFieldEditor::cancel()
{
    // Reset before the signal, so a slot that asks for keyEquivalent() gets the starting shortcut.
    setKeyEquivalent(m_startingKeyEquivalent);
    emit cancelRequested();
}

QLabel *VLKeyEquivalentFieldEditor::holderLabel() const
{
    return m_holderLabel;
}

void VLKeyEquivalentFieldEditor::setHolderLookup(HolderLookup lookup)
{
    m_holderLookup = std::move(lookup);
}

bool VLKeyEquivalentFieldEditor::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Every key is the field's while it captures: no menu command or window shortcut
        // runs, Ctrl-S included.
        event->accept();
        return true;
    case QEvent::KeyPress:
        // Straight to the capture, past the focus chain's Tab handling.
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return true;
    default:
        return QLineEdit::event(event);
    }
}

void VLKeyEquivalentFieldEditor::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    const int key = event->key();
    // A modifier pressed alone leaves the earlier capture standing until a real key follows.
    if (VLKeyEquivalentIsModifierKey(key))
        return;
    // Undo takes back a capture started by mistake: the edit ends with nothing stored.
    if (event->matches(QKeySequence::Undo)) {
        // Tested before the command keys are handled, so the platform's undo keys can never be
        // captured.
        cancel();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & kReadModifiers;
    const bool withCommandKeys = modifiers & kCommandKeys;

    // Shift does not count here: Shift+Return still commits, while Ctrl+Return goes on to be
    // captured.
    if (!withCommandKeys) {
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit commitRequested();
            return;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            // This counts as a capture, so a commit takes the cleared value and not the starting
            // one.
            capture(QString(), 0);
            return;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return;
        default:
            break;
        }
    }

    const QString keyString = VLKeyEquivalentKeyStringFromQt(key, modifiers, event->text());
    if (keyString.isEmpty())
        return;
    // Comes before the command key branch, so these characters are refused with Ctrl, Alt or Meta
    // held too.
    if (isModifierCharacter(keyString)) {
        refuse(
            tr("“%1” stands for a modifier and cannot be the key of a shortcut.").arg(keyString));
        return;
    }
    if (withCommandKeys) {
        capture(keyString, VLKeyEquivalentModifierMaskFromQt(modifiers));
        return;
    }
    // The mask is 0 even with Shift held, so Shift makes no separate shortcut of these keys.
    if (keyString == VLKeyEquivalentEncodedStringEscape || isFunctionKey(keyString)) {
        capture(keyString, 0);
        return;
    }
    // A typed character is a shortcut of the bare key: no modifier is recorded, Shift
    // included (typing "A" gives "a").
    if (isTypedCharacter(keyString)) {
        capture(VLKeyEquivalentLowerCase(keyString), 0);
        return;
    }
    refuse(tr("%1 can be the key of a shortcut only with Ctrl, Alt or Super.")
               .arg(TWBShortcutText(keyString)));
}

void VLKeyEquivalentFieldEditor::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
}

void VLKeyEquivalentFieldEditor::inputMethodEvent(QInputMethodEvent *event)
{
    event->accept();
}

void VLKeyEquivalentFieldEditor::capture(const QString &key, quint64 modifierMask)
{
    m_capturedKey = key;
    m_capturedMask = modifierMask;
    m_hasCapturedKey = true;
    // keyEquivalent() reads the three members set above, so they must be set first.
    const QString encoded = keyEquivalent();
    const QString shown = TWBShortcutText(encoded);
    setText(shown);
    if (encoded.isEmpty()) {
        showHolderLine(tr("No shortcut."), false);
    } else {
        // With no lookup set the holder is empty, and the line calls the combination not taken.
        const QString holder = m_holderLookup ? m_holderLookup(encoded) : QString();
        if (holder.isEmpty())
            showHolderLine(tr("%1 is not taken.").arg(shown), false);
        else
            showHolderLine(holder, true);
    }
    emit keyCaptured(encoded);
}

void VLKeyEquivalentFieldEditor::refuse(const QString &message)
{
    // Only the line changes: an earlier capture and its text stay, and Return would still commit
    // them.
    showHolderLine(message, true);
}

void VLKeyEquivalentFieldEditor::showHolderLine(const QString &text, bool warning)
{
    m_holderLineIsWarning = warning;
    if (!m_holderLabel) {
        // Beside the field, in the view's viewport, so it does not take the cell's room.
        m_holderLabel = new QLabel(parentWidget() ? parentWidget() : this);
        m_holderLabel->setObjectName(QStringLiteral("keyEquivalentHolderLine"));
        m_holderLabel->setAutoFillBackground(true);
        m_holderLabel->setBackgroundRole(QPalette::ToolTipBase);
        m_holderLabel->setForegroundRole(QPalette::ToolTipText);
        m_holderLabel->setFrameShape(QFrame::Box);
        m_holderLabel->setMargin(3);
        m_holderLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_holderLabel->setTextFormat(Qt::PlainText);
    }
    QFont font = m_holderLabel->font();
    font.setBold(warning);
    m_holderLabel->setFont(font);
    m_holderLabel->setText(text);
    m_holderLabel->setToolTip(text);
    // Placed last, because the bold font and the new text both change the label's size.
    placeHolderLabel();
}

void VLKeyEquivalentFieldEditor::placeHolderLabel()
{
    if (!m_holderLabel)
        return;
    QWidget *area = m_holderLabel->parentWidget();
    // A field without a parent has no room beside it, so its label stays hidden. For a field not
    // yet shown, showEvent() places the label later.
    if (area == this || !isVisible()) {
        m_holderLabel->setVisible(false);
        return;
    }
    // One line when it fits the viewport, else wrapped to the viewport's width.
    m_holderLabel->setWordWrap(false);
    // Measured with wrapping off to get the one-line width. A 300-pixel line in a 200-pixel
    // viewport gets width 200 and wraps.
    const int natural = m_holderLabel->sizeHint().width();
    const int width = qMin(natural, area->width());
    m_holderLabel->setWordWrap(natural > width);
    const int height = m_holderLabel->hasHeightForWidth() ? m_holderLabel->heightForWidth(width)
                                                          : m_holderLabel->sizeHint().height();
    // Right-aligned under the field; above it when the viewport ends first.
    const QRect field = geometry();
    // right() is the last pixel inside, hence the + 1. A field at x 100, 80 wide, with a 120-pixel
    // label gives 180 - 120 = 60; a 200-pixel label would give -20 and is held at 0.
    const int x = qBound(0, field.right() + 1 - width, qMax(0, area->width() - width));
    int y = field.bottom() + 2;
    // With the field's top at 40 and height 20, y is 61. An 18-pixel label ends at 79, so in a
    // viewport 70 high it moves up to 40 - 18 - 2 = 20.
    if (y + height > area->height())
        y = qMax(0, field.top() - height - 2);
    m_holderLabel->setGeometry(x, y, width, height);
    m_holderLabel->setVisible(true);
    m_holderLabel->raise();
}

void VLKeyEquivalentFieldEditor::moveEvent(QMoveEvent *event)
{
    QLineEdit::moveEvent(event);
    // Qt does not move a sibling along with the field, so the label is placed again here.
    placeHolderLabel();
}

void VLKeyEquivalentFieldEditor::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    placeHolderLabel();
}

void VLKeyEquivalentFieldEditor::showEvent(QShowEvent *event)
{
    QLineEdit::showEvent(event);
    // A line set before the field was shown first appears here.
    placeHolderLabel();
}

void VLKeyEquivalentFieldEditor::hideEvent(QHideEvent *event)
{
    QLineEdit::hideEvent(event);
    // Hiding the field does not hide its sibling label. The pointer is null when no line was ever
    // set.
    if (m_holderLabel)
        m_holderLabel->setVisible(false);
}

/*
 * Narrows the command tree to the rows that match typed text or one recorded key combination, by
 * hiding rows in the view and leaving the model alone. Changes of text, of keys or, while
 * filtering, of the model lead to apply(), which decides whether a filter is wanted and recomputes
 * the rows. It calls begin() when filtering starts, to save which submenus are open, and end()
 * when it stops, to restore them. The Record Keys button decides which input counts:
 * m_recordedKeys while it is on, the field's text while it is off.
 */
#include "CommandFilter.h"

#include "CommandTreeModel.h"
#include "KeyEquivalent.h"
#include "LocalizedStrings.h"
#include "ShortcutNotation.h"
#include "TWBCommandTree.h"
#include "TaviScriptPlugInKeys.h"
#include "VLBaseOutlineView.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

CommandFilter::CommandFilter(VLBaseOutlineView *view, CommandTreeModel *model, QWidget *parent)
    : QWidget(parent), m_view(view), m_model(model)
{
    setObjectName(QStringLiteral("commandFilter"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("commandFilterField"));
    m_field->setPlaceholderText(TWBLocalizedString(QStringLiteral("Filter by name or shortcut")));
    // Recording reads the keys here, before the field handles them as text editing.
    m_field->installEventFilter(this);
    row->addWidget(m_field, 1);
    m_recordKeys = new QToolButton(this);
    m_recordKeys->setObjectName(QStringLiteral("recordKeysButton"));
    m_recordKeys->setText(TWBLocalizedString(QStringLiteral("Record Keys")));
    m_recordKeys->setToolTip(
        TWBLocalizedString(QStringLiteral("Filter by pressing a combination instead of typing")));
    m_recordKeys->setCheckable(true);
    row->addWidget(m_recordKeys);
    layout->addLayout(row);
    m_holders = new QLabel(this);
    m_holders->setObjectName(QStringLiteral("sameShortcutHolders"));
    m_holders->setWordWrap(true);
    m_holders->setTextFormat(Qt::PlainText);
    m_holders->hide();
    layout->addWidget(m_holders);

    connect(m_field, &QLineEdit::textEdited, this, &CommandFilter::textEdited);
    // The clear button and clear() change the text without an edit.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!text.isEmpty())
            addClearButton();
        // However the field is emptied, the recorded keys go with it; otherwise apply() would go
        // on filtering by keys the field no longer shows.
        if (text.isEmpty()) {
            m_recordedKeys.clear();
            m_holders->hide();
            apply();
        }
    });
    connect(m_recordKeys, &QToolButton::toggled, this, &CommandFilter::recordKeysToggled);

    // Edits while filtered: new rows stay shown, and the filter follows renamed commands and
    // changed shortcuts.
    connect(model, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex &parent, int first, int last) {
            if (!m_active)
                return;
            for (int row = first; row <= last; ++row) {
                // Noted before apply(), or matches() would hide a new row that does not fit the
                // filter.
                if (const PlistDictionaryRef record
                    = m_model->recordAt(m_model->index(row, 0, parent)))
                    m_added.insert(record.get());
            }
            apply();
        });
    // The command being edited (renamed, given a shortcut) stays shown.
    connect(model, &CommandTreeModel::commandsEdited, this, [this] {
        if (!m_active)
            return;
        if (const PlistDictionaryRef record = m_model->recordAt(m_view->currentIndex()))
            m_added.insert(record.get());
        apply();
    });
    // Each of these can change which rows match or where they stand, so the rows are worked out
    // again.
    const auto reapply = [this] {
        if (m_active)
            apply();
    };
    connect(model, &QAbstractItemModel::rowsRemoved, this, reapply);
    connect(model, &QAbstractItemModel::rowsMoved, this, reapply);
    connect(model, &QAbstractItemModel::modelReset, this, reapply);
    connect(model, &QAbstractItemModel::dataChanged, this, reapply);
}

bool CommandFilter::isFiltering() const
{
    return m_active;
}

void CommandFilter::focusField()
{
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void CommandFilter::clear()
{
    m_holders->clear();
    m_holders->hide();
    // Unchecking runs recordKeysToggled(), which already empties keys and field; the lines after
    // it do the work when recording was off.
    m_recordKeys->setChecked(false);
    m_recordedKeys.clear();
    m_field->clear();
    // An already empty field emits no textChanged, so apply() is also called directly.
    apply();
}

void CommandFilter::showSameShortcut(const QString &encoded, const QString &outsideHolders)
{
    // The order matters: switching recording on clears the keys and hides the note, and
    // setRecordedKeys() hides it too, so the holders' text comes last.
    m_recordKeys->setChecked(true);
    setRecordedKeys(encoded);
    m_holders->setText(outsideHolders);
    m_holders->setVisible(!outsideHolders.isEmpty());
}

void CommandFilter::textEdited()
{
    if (m_recordKeys->isChecked())
        return;
    m_holders->hide();
    apply();
}

void CommandFilter::addClearButton()
{
    // Added with the first text, as it only shows over text: its icon is looked up in the
    // icon theme, which a window's start need not wait for.
    if (m_clearAction)
        return;
    m_field->setClearButtonEnabled(true);
    // The field is read-only while recording, which turns its clear button off; the button
    // still shows, so it still empties the field.
    m_clearAction = m_field->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"));
    if (!m_clearAction)
        return;
    // In a writable field the line edit clears itself; this covers the read-only case. The empty
    // text then reaches apply() through textChanged.
    connect(m_clearAction, &QAction::triggered, this, [this] {
        if (m_field->isReadOnly())
            m_field->setText(QString());
    });
    if (m_field->isReadOnly())
        m_clearAction->setEnabled(true);
}

void CommandFilter::recordKeysToggled(bool on)
{
    m_field->setReadOnly(on);
    // Changing the read-only state sets the button's enabled state too, so it is put back on here.
    if (m_clearAction)
        m_clearAction->setEnabled(true);
    m_field->setPlaceholderText(on
            ? TWBLocalizedString(QStringLiteral("Press a combination"))
            : TWBLocalizedString(QStringLiteral("Filter by name or shortcut")));
    // Emptied before the field, whose textChanged calls apply() at once. Typed text and recorded
    // keys thus do not carry over from one mode to the other.
    m_recordedKeys.clear();
    m_holders->hide();
    m_field->clear();
    if (on)
        m_field->setFocus(Qt::OtherFocusReason);
    apply();
}

void CommandFilter::setRecordedKeys(const QString &encoded)
{
    // The note names the holders of the keys it was shown for, not of new ones.
    m_holders->hide();
    // Kept in encoded form for matches(), while the field shows the readable text.
    m_recordedKeys = encoded;
    m_field->setText(TWBShortcutText(encoded));
    apply();
}

bool CommandFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_field || !m_recordKeys->isChecked())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        // While recording, Ctrl+S is a combination to look for, not Save.
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Ctrl or Shift pressed alone is not yet a combination; it is swallowed while waiting for the
    // key that completes it.
    if (VLKeyEquivalentIsModifierKey(key->key()))
        return true;
    // Shift does not count here: Shift+Backspace still empties the field, while Ctrl+Backspace is
    // recorded.
    const bool bare
        = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (bare && (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete)) {
        m_field->clear();
        return true;
    }
    // Tab and Shift+Tab go on to the field, so the keyboard can still leave it while recording.
    if (bare && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab))
        return QWidget::eventFilter(watched, event);
    setRecordedKeys(encodedStringFromKeyEvent(key));
    return true;
}

bool CommandFilter::matches(const PlistDictionaryRef &command) const
{
    if (m_added.contains(command.get()))
        return true;
    const QString shortcut = command->string(TaviScriptPlugInKeyKeyEquivalent);
    if (m_recordKeys->isChecked())
        return !shortcut.isEmpty() && shortcut == m_recordedKeys;
    const QString text = m_field->text().trimmed();
    if (command->string(TaviScriptPlugInKeyName).contains(text, Qt::CaseInsensitive))
        return true;
    // Either way of writing a shortcut finds it.
    return !shortcut.isEmpty()
        && (TWBShortcutText(shortcut, ShortcutNotation::Desktop).contains(text, Qt::CaseInsensitive)
            || TWBShortcutText(shortcut, ShortcutNotation::Symbols)
                   .contains(text, Qt::CaseInsensitive));
}

void CommandFilter::begin()
{
    m_active = true;
    m_added.clear();
    m_expandedBefore.clear();
    // Taken before apply() hides or expands anything, so the list holds the tree as the user left
    // it.
    for (const PlistDictionaryRef &record : TWBCommandRecords(m_model->commands())) {
        if (TWBIsSubmenu(record) && m_view->isExpanded(m_model->indexOfRecord(record)))
            m_expandedBefore.append(record);
    }
}

void CommandFilter::end()
{
    m_active = false;
    m_added.clear();
    const std::function<void(const QModelIndex &)> showAll = [&](const QModelIndex &parent) {
        for (int row = 0; row < m_model->rowCount(parent); ++row) {
            m_view->setRowHidden(row, parent, false);
            showAll(m_model->index(row, 0, parent));
        }
    };
    showAll(QModelIndex());
    for (const PlistDictionaryRef &record : TWBCommandRecords(m_model->commands())) {
        // A submenu missing from the saved list is closed, which folds those that apply() opened.
        if (TWBIsSubmenu(record))
            m_view->setExpanded(m_model->indexOfRecord(record), m_expandedBefore.contains(record));
    }
    m_expandedBefore.clear();
    if (m_view->currentIndex().isValid())
        m_view->scrollTo(m_view->currentIndex());
}

void CommandFilter::apply()
{
    if (!m_view)
        return;
    // Blank text counts as no filter: three spaces trim to nothing and the full tree returns.
    const bool wanted = m_recordKeys->isChecked() ? !m_recordedKeys.isEmpty()
                                                  : !m_field->text().trimmed().isEmpty();
    if (!wanted) {
        if (m_active)
            end();
        return;
    }
    if (!m_active)
        begin();
    // Two levels are walked: the top rows and the rows inside a submenu. With a submenu "Text"
    // holding "Sort Lines" and "Wrap", neither with a shortcut, typing "sort" hides "Wrap", shows
    // "Sort Lines" and keeps "Text" open around it; typing "text" shows all three.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row, 0);
        const PlistDictionaryRef record = m_model->recordAt(index);
        if (!TWBIsSubmenu(record)) {
            m_view->setRowHidden(row, QModelIndex(), !matches(record));
            continue;
        }
        // A submenu whose own name matches shows all it holds.
        const bool submenuMatches = !m_recordKeys->isChecked()
            && record->string(TaviScriptPlugInKeyName)
                   .contains(m_field->text().trimmed(), Qt::CaseInsensitive);
        bool anyChild = false;
        for (int child = 0; child < m_model->rowCount(index); ++child) {
            const bool shown
                = submenuMatches || matches(m_model->recordAt(m_model->index(child, 0, index)));
            m_view->setRowHidden(child, index, !shown);
            anyChild = anyChild || shown;
        }
        // A submenu is judged after its children, since one shown child is enough to keep it;
        // m_added keeps a new one that is still empty.
        const bool shown = submenuMatches || anyChild || m_added.contains(record.get());
        m_view->setRowHidden(row, QModelIndex(), !shown);
        if (anyChild)
            m_view->expand(index);
    }
}

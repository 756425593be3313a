#include "EditActions.h"

#include "LocalizedStrings.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaEnum>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

const char *slotName(EditActions::Command command)
{
    switch (command) {
    case EditActions::Cut:
        return "cut";
    case EditActions::Copy:
        return "copy";
    case EditActions::Paste:
        return "paste";
    case EditActions::SelectAll:
        return "selectAll";
    case EditActions::Delete:
        break;
    }
    return nullptr;
}

QKeySequence keyFor(EditActions::Command command)
{
    switch (command) {
    case EditActions::Cut:
        return QKeySequence::Cut;
    case EditActions::Copy:
        return QKeySequence::Copy;
    case EditActions::Paste:
        return QKeySequence::Paste;
    case EditActions::SelectAll:
        return QKeySequence::SelectAll;
    case EditActions::Delete:
        break;
    }
    return QKeySequence(Qt::Key_Delete);
}

// What a text widget allows: a selection to cut, copy or delete, room to paste into.
struct TextState
{
    bool isText = false;
    bool readOnly = false;
    bool hasSelection = false;
};

TextState textState(const QWidget *widget)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return { true, line->isReadOnly(), line->hasSelectedText() };
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return { true, text->isReadOnly(), text->textCursor().hasSelection() };
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return { true, plain->isReadOnly(), plain->textCursor().hasSelection() };
    return {};
}

} // namespace

EditActions::EditActions(QObject *parent) : QObject(parent)
{
    makeAction(Cut, QStringLiteral("Cu&t"), QKeySequence::Cut);
    makeAction(Copy, QStringLiteral("&Copy"), QKeySequence::Copy);
    makeAction(Paste, QStringLiteral("&Paste"), QKeySequence::Paste);
    // The Delete key goes straight to the focused view; the shortcut only shows the key in
    // the menu, and acts only while the menu itself is open.
    makeAction(Delete, QStringLiteral("&Delete"), QKeySequence::Delete)
        ->setShortcutContext(Qt::WidgetShortcut);
    makeAction(SelectAll, QStringLiteral("Select &All"), QKeySequence::SelectAll);
    if (qApp) {
        connect(qApp, &QApplication::focusChanged, this, &EditActions::updateActions);
        connect(
            QApplication::clipboard(), &QClipboard::dataChanged, this, &EditActions::updateActions);
    }
    updateActions();
}

QAction *EditActions::makeAction(Command command, const QString &text, const QKeySequence &shortcut)
{
    auto *action = new QAction(TWBLocalizedString(text), this);
    action->setShortcut(shortcut);
    action->setObjectName(
        QString::fromLatin1(QMetaEnum::fromType<Command>().valueToKey(command)).toLower()
        + QStringLiteral("Action"));
    connect(action, &QAction::triggered, this, [this, command] { perform(command); });
    m_actions[command] = action;
    return action;
}

QList<QAction *> EditActions::actions() const
{
    return { m_actions[Cut], m_actions[Copy], m_actions[Paste], m_actions[Delete],
        m_actions[SelectAll] };
}

void EditActions::updateActions()
{
    QWidget *focus = QApplication::focusWidget();
    const TextState text = focus ? textState(focus) : TextState();
    if (!focus) {
        for (QAction *action : actions())
            action->setEnabled(false);
        return;
    }
    const QMimeData *clipboard = QApplication::clipboard()->mimeData();
    if (const auto *view = qobject_cast<const QAbstractItemView *>(focus)) {
        // What the keys do is the view's; there must be something for them to act on. The
        // views copy the current row's text (the item views' own Copy) and delete through
        // their key handlers; none takes a cut or a paste, so those would do nothing.
        const QItemSelectionModel *selection = view->selectionModel();
        const bool selected = selection && selection->hasSelection();
        m_actions[Cut]->setEnabled(false);
        m_actions[Copy]->setEnabled(selected && selection->isSelected(view->currentIndex()));
        const QVariant deletes = view->property("editMenuDeletes");
        m_actions[Delete]->setEnabled(selected && (!deletes.isValid() || deletes.toBool()));
        m_actions[Paste]->setEnabled(false);
        const QAbstractItemView::SelectionMode mode = view->selectionMode();
        m_actions[SelectAll]->setEnabled(view->model() && view->model()->rowCount() > 0
            && mode != QAbstractItemView::NoSelection
            && mode != QAbstractItemView::SingleSelection);
        return;
    }
    if (!text.isText) {
        // A button, a pop-up or a check box: none of the commands has anything to act on.
        for (QAction *action : actions())
            action->setEnabled(false);
        return;
    }
    m_actions[Cut]->setEnabled(text.hasSelection && !text.readOnly);
    m_actions[Copy]->setEnabled(text.hasSelection);
    m_actions[Paste]->setEnabled(!text.readOnly && clipboard && clipboard->hasText());
    m_actions[Delete]->setEnabled(text.hasSelection && !text.readOnly);
    m_actions[SelectAll]->setEnabled(true);
}

void EditActions::perform(Command command)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return;
    // Text widgets have the commands as slots; Delete is their Delete key.
    if (const char *name = slotName(command); name && textState(focus).isText) {
        QMetaObject::invokeMethod(focus, name);
        return;
    }
    // Any other view gets the key press the command stands for. The command steps aside
    // meanwhile, or its own shortcut would take the key again before the view sees it.
    QAction *action = m_actions[command];
    const QKeyCombination key = keyFor(command)[0];
    QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
    QKeyEvent release(QEvent::KeyRelease, key.key(), key.keyboardModifiers());
    const bool enabled = action->isEnabled();
    action->setEnabled(false);
    QCoreApplication::sendEvent(focus, &press);
    QCoreApplication::sendEvent(focus, &release);
    action->setEnabled(enabled);
}

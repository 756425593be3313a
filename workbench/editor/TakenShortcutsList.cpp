/*
 * Lists commands whose shortcuts are taken, with who holds each one and the free ones nearby,
 * which are painted as buttons instead of being widgets. The model keeps the rows and the button
 * chosen by keyboard; the view keeps the hovered and the pressed button, as row and index.
 * Painting, hit testing and tool tips share buttonRects, so what is drawn is what reacts to the
 * mouse. A click or a key on a button ends in freeShortcutClicked, and the model is left for the
 * receiver to change.
 */
#include "TakenShortcutsList.h"

#include "CommandTreeModel.h"
#include "LocalizedStrings.h"
#include "TaviScriptPlugInKeys.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

namespace {

// Between two buttons, as the row of tool buttons had.
constexpr int kButtonSpacing = 2;

// A button's text is drawn with mnemonics: a key written "&" would vanish.
QString buttonLabel(const QString &text)
{
    QString label = text;
    return label.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QStyleOptionToolButton buttonOption(const QWidget *list, const QString &text, const QRect &rect)
{
    // initFrom takes over the state of the whole list, so its focus and hover are cleared here;
    // otherwise every button would show them. The delegate sets them again for the one button they
    // belong to.
    QStyleOptionToolButton option;
    option.initFrom(list);
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    option.state |= QStyle::State_Raised;
    option.text = buttonLabel(text);
    option.font = list->font();
    option.toolButtonStyle = Qt::ToolButtonTextOnly;
    option.subControls = QStyle::SC_ToolButton;
    option.features = QStyleOptionToolButton::None;
    option.arrowType = Qt::NoArrow;
    option.rect = rect;
    return option;
}

QSize buttonSize(const QWidget *list, const QString &text)
{
    QStyleOptionToolButton option = buttonOption(list, text, QRect());
    const QFontMetrics metrics = list->fontMetrics();
    // Measured with mnemonics on, so the doubled "&&" counts as the single "&" that is drawn.
    QSize size = metrics.size(Qt::TextShowMnemonic, option.text);
    // One space's width on either side of the text, before the style adds its own frame.
    size.rwidth() += 2 * metrics.horizontalAdvance(QLatin1Char(' '));
    option.rect.setSize(size);
    return list->style()->sizeFromContents(QStyle::CT_ToolButton, &option, size, list);
}

QString holderText(const ShortcutConflict &conflict)
{
    // Up to three holders are gathered, as a shortcut can be held by the source, by a sibling and
    // by the desktop at once: they read "first; second; third".
    QStringList holders;
    switch (conflict.source) {
    case ShortcutConflict::Source::HostMenu:
        holders.append(conflict.hostMenuTitle.isEmpty()
                ? TWBLocalizedString(QStringLiteral("Tavi's own shortcut"))
                : TWBLocalizedFormat(
                    QStringLiteral("Tavi's menu item “%1”"), conflict.hostMenuTitle));
        break;
    case ShortcutConflict::Source::InstalledPlugIn:
        // Both names go in with one arg call, so a "%2" inside the holder's name is not taken for
        // the place of the plug-in's name.
        holders.append(TWBLocalizedString(QStringLiteral("“%1” of the installed plug-in “%2”"))
                           .arg(conflict.holderName, conflict.plugInName));
        break;
    case ShortcutConflict::Source::SameDocument:
        holders.append(
            TWBLocalizedFormat(QStringLiteral("“%1” in this plug-in"), conflict.holderName));
        break;
    case ShortcutConflict::Source::None:
        break;
    }
    if (conflict.sibling)
        holders.append(
            TWBLocalizedFormat(QStringLiteral("“%1” in this plug-in"), conflict.siblingName));
    if (conflict.isTakenByDesktop())
        holders.append(
            TWBLocalizedFormat(QStringLiteral("the desktop: %1"), conflict.desktopAction));
    return holders.join(QStringLiteral("; "));
}

// Paints the free shortcuts of a row as tool buttons, in the look the list's state gives
// them; every row is as tall as a button, so that none is cut whatever row comes first.
class FreeShortcutsDelegate : public QStyledItemDelegate
{
public:
    explicit FreeShortcutsDelegate(TakenShortcutsList *list)
        : QStyledItemDelegate(list), m_list(list)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        const QStringList texts
            = index.data(TakenShortcutsModel::SuggestionTextsRole).toStringList();
        // A row without suggestions is painted as plain text, which is how its "No free shortcut
        // nearby." appears.
        if (index.column() != TakenShortcutsModel::FreeColumn || texts.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The cell's background and selection, then its buttons.
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        cell.text.clear();
        QStyle *style = m_list->style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, m_list);
        painter->save();
        // Keeps buttons that are wider than a narrowed column from being painted over the
        // neighbouring cell.
        painter->setClipRect(option.rect, Qt::IntersectClip);
        const QList<QRect> rects = m_list->buttonRects(option.rect, texts);
        const int chosen = m_list->takenModel()->chosen(index.row());
        for (int i = 0; i < rects.size(); ++i) {
            QStyleOptionToolButton button = buttonOption(m_list, texts.at(i), rects.at(i));
            // Sunken replaces Raised, as the two states exclude each other.
            if (m_list->isDown(index.row(), i)) {
                button.state &= ~QStyle::State_Raised;
                button.state |= QStyle::State_Sunken;
                button.activeSubControls = QStyle::SC_ToolButton;
            }
            if (m_list->isHovered(index.row(), i))
                button.state |= QStyle::State_MouseOver;
            // The keyboard's choice is drawn as focus. KeyboardFocusChange goes with it because
            // some styles draw a focus frame only when the focus came by keyboard.
            if (i == chosen)
                button.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
            style->drawComplexControl(QStyle::CC_ToolButton, &button, painter, m_list);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The text of the sample button does not matter, as just its height is used. Rows without
        // buttons need it too, since the view takes one row's height for all of them.
        size.setHeight(std::max(size.height(), buttonSize(m_list, QStringLiteral("X")).height()));
        if (index.column() == TakenShortcutsModel::FreeColumn) {
            const QStringList texts
                = index.data(TakenShortcutsModel::SuggestionTextsRole).toStringList();
            if (!texts.isEmpty())
                size.setWidth(m_list->freeShortcutsWidth(texts));
        }
        return size;
    }

private:
    TakenShortcutsList *m_list;
};

} // namespace

TakenShortcutRow TakenShortcutRow::from(const ShortcutConflict &conflict,
    const QStringList &submenus, const QStringList &suggestions, const QStringList &suggestionTexts,
    ShortcutNotation notation)
{
    TakenShortcutRow row;
    row.submenus = submenus;
    // A conflict without a command gives a row with an empty name.
    row.name = conflict.command ? conflict.command->string(TaviScriptPlugInKeyName) : QString();
    row.notation = notation;
    row.taken = conflict;
    row.suggestions = suggestions;
    row.suggestionTexts = suggestionTexts;
    return row;
}

QString TakenShortcutRow::place() const
{
    if (submenus.isEmpty())
        return name;
    // With submenus "Text" and "Lines" and the name "Sort" this gives "Text ▸ Lines ▸ Sort".
    return submenus.join(QStringLiteral(" ▸ ")) + QStringLiteral(" ▸ ") + name;
}

QString TakenShortcutRow::shortcutText() const
{
    return TWBShortcutText(taken.shortcut, notation);
}

QString TakenShortcutRow::holder() const
{
    return holderText(taken);
}

QString TakenShortcutRow::tip() const
{
    // One line for the conflict and one for the desktop; a shortcut taken both ways shows both,
    // and one taken neither way has no tip.
    QStringList tips;
    if (taken.isConflict())
        tips.append(taken.description(notation));
    if (taken.isTakenByDesktop())
        tips.append(taken.desktopDescription(notation));
    return tips.join(QLatin1Char('\n'));
}

// setRows uses this to find the rows it can leave alone, so a field that starts to show in a row
// must be compared here too, or its change would never reach the view.
bool TakenShortcutRow::operator==(const TakenShortcutRow &other) const
{
    // What the texts are made of: records count by their names.
    const ShortcutConflict &a = taken;
    const ShortcutConflict &b = other.taken;
    return submenus == other.submenus && name == other.name && notation == other.notation
        && a.source == b.source && a.shortcut == b.shortcut && a.hostMenuTitle == b.hostMenuTitle
        && a.holderName == b.holderName && a.plugInName == b.plugInName
        && bool(a.sibling) == bool(b.sibling) && a.siblingName == b.siblingName
        && a.desktopAction == b.desktopAction && suggestions == other.suggestions
        && suggestionTexts == other.suggestionTexts;
}

int TakenShortcutsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TakenShortcutsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TakenShortcutsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TakenShortcutRow &row = m_rows.at(index.row());
    switch (index.column()) {
    case CommandColumn:
        if (role == Qt::DisplayRole)
            return row.place();
        break;
    case ShortcutColumn:
        if (role == Qt::DisplayRole)
            return row.shortcutText();
        // A conflict's badge wins over the desktop's when the shortcut is taken both ways.
        if (role == Qt::DecorationRole)
            return row.conflict() ? CommandTreeModel::warningBadge()
                                  : CommandTreeModel::desktopBadge();
        break;
    case HolderColumn:
        if (role == Qt::DisplayRole)
            return row.holder();
        if (role == Qt::ToolTipRole)
            return row.tip();
        break;
    case FreeColumn:
        switch (role) {
        case Qt::DisplayRole:
            // With suggestions the display text stays empty, as the delegate paints buttons in its
            // place; the accessible text below puts them in words.
            if (row.suggestions.isEmpty())
                return TWBLocalizedString(QStringLiteral("No free shortcut nearby."));
            break;
        case Qt::AccessibleTextRole:
            if (row.suggestions.isEmpty())
                return TWBLocalizedString(QStringLiteral("No free shortcut nearby."));
            // Names the chosen button alone, so that a screen reader hears the choice move; with
            // none chosen the whole list is read.
            if (const int chosen = this->chosen(index.row()); chosen >= 0)
                return TWBLocalizedFormat(QStringLiteral("Use %1"), row.suggestionTexts.at(chosen));
            return TWBLocalizedFormat(
                QStringLiteral("Free nearby: %1"), row.suggestionTexts.join(QStringLiteral(", ")));
        case Qt::AccessibleDescriptionRole:
            if (!row.suggestions.isEmpty())
                return TWBLocalizedString(
                    QStringLiteral("Right and Left choose a free shortcut, Space uses it."));
            break;
        case SuggestionsRole:
            return row.suggestions;
        case SuggestionTextsRole:
            return row.suggestionTexts;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return {};
}

QVariant TakenShortcutsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case CommandColumn:
        return TWBLocalizedString(QStringLiteral("Command"));
    case ShortcutColumn:
        return TWBLocalizedString(QStringLiteral("Shortcut"));
    case HolderColumn:
        return TWBLocalizedString(QStringLiteral("Held by"));
    case FreeColumn:
        return TWBLocalizedString(QStringLiteral("Free nearby"));
    default:
        return {};
    }
}

// Replaces the rows with as few signals as a comparison from both ends allows, and gives false
// when nothing differs. For old A B C D and new A X D, the first row and the last match, so B
// changes to X in place and C is removed.
bool TakenShortcutsModel::setRows(QList<TakenShortcutRow> rows)
{
    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = rows.size();
    qsizetype first = 0;
    while (first < oldCount && first < newCount && m_rows.at(first) == rows.at(first))
        ++first;
    if (first == oldCount && first == newCount)
        return false;
    qsizetype tail = 0;
    // The tail is counted within what the head left over, so no row is matched twice: from A to A
    // A the head takes one row, the tail none, and one row is inserted.
    while (tail < oldCount - first && tail < newCount - first
        && m_rows.at(oldCount - 1 - tail) == rows.at(newCount - 1 - tail))
        ++tail;
    const qsizetype oldEnd = oldCount - tail;
    const qsizetype newEnd = newCount - tail;
    // Old and new both have rows from first up to here; beyond it only the longer side has any, so
    // at most one of the removal and the insertion below takes place.
    const qsizetype common = std::min(oldEnd, newEnd);

    // Rows in the same places are changed where they differ, a run of them at a time; the
    // free shortcuts' cell only where they differ, so that a press on them stays under way.
    for (qsizetype i = first; i < common;) {
        if (m_rows.at(i) == rows.at(i)) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        // Starts with the column before the free shortcuts and widens for the whole run as soon as
        // one of its rows has other suggestions.
        int last = HolderColumn;
        for (; i < common && !(m_rows.at(i) == rows.at(i)); ++i) {
            // Has to be compared before the new row is stored over the old one.
            if (m_rows.at(i).suggestionTexts != rows.at(i).suggestionTexts
                || m_rows.at(i).suggestions != rows.at(i).suggestions)
                last = FreeColumn;
            m_rows[i] = rows.at(i);
        }
        // Keeps the choice within the new suggestions: index 2 becomes 1 when two are left, and
        // -1, none, when the row has lost them all.
        if (m_chosenRow >= start && m_chosenRow < i)
            m_chosen = std::min<int>(m_chosen, int(m_rows.at(m_chosenRow).suggestions.size()) - 1);
        emit dataChanged(index(int(start), CommandColumn), index(int(i - 1), last));
    }
    // The rest of the changed stretch goes and comes as one block each.
    if (oldEnd > common || newEnd > common) {
        // The chosen row is a bare number that does not move along with its row, so the choice is
        // dropped when rows come or go.
        m_chosenRow = -1;
        m_chosen = -1;
    }
    if (oldEnd > common) {
        // Qt wants the range announced before the data changes, with the last row included; hence
        // the - 1.
        beginRemoveRows(QModelIndex(), int(common), int(oldEnd - 1));
        m_rows.remove(common, oldEnd - common);
        endRemoveRows();
    }
    if (newEnd > common) {
        beginInsertRows(QModelIndex(), int(common), int(newEnd - 1));
        // A list filled anew takes the rows themselves rather than a copy of them.
        if (m_rows.isEmpty()) {
            // With m_rows empty, first, tail and common are 0 and newEnd is the new count, so the
            // whole list is just the range announced.
            m_rows = std::move(rows);
        } else {
            // Opens the gap with blank rows in one step, then fills it, which shifts the rows
            // behind it once.
            m_rows.insert(common, newEnd - common, TakenShortcutRow());
            std::copy(rows.cbegin() + common, rows.cbegin() + newEnd, m_rows.begin() + common);
        }
        endInsertRows();
    }
    return true;
}

void TakenShortcutsModel::setChosen(int row, int suggestion)
{
    // Anything out of range means no choice, and both values become -1 together, so callers can
    // pass -1, -1 to clear it.
    if (row < 0 || row >= m_rows.size() || suggestion < 0
        || suggestion >= m_rows.at(row).suggestions.size())
        row = suggestion = -1;
    if (row == m_chosenRow && suggestion == m_chosen)
        return;
    const int before = m_chosenRow;
    m_chosenRow = row;
    m_chosen = suggestion;
    // Of what data() gives, the accessible text alone depends on the choice. The row that loses
    // the choice is announced as well as the one that gains it, and once if they are the same.
    const QList<int> roles { Qt::AccessibleTextRole };
    if (before >= 0 && before != row)
        emit dataChanged(index(before, FreeColumn), index(before, FreeColumn), roles);
    if (row >= 0)
        emit dataChanged(index(row, FreeColumn), index(row, FreeColumn), roles);
}

TakenShortcutsList::TakenShortcutsList(TakenShortcutsModel *model, QWidget *parent)
    : QTreeView(parent), m_model(model)
{
    setModel(model);
    setItemDelegate(new FreeShortcutsDelegate(this));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setStretchLastSection(true);
    // Without tracking, move events come only while a mouse button is held, and hovering would go
    // unseen.
    viewport()->setMouseTracking(true);
    // The hovered and pressed buttons are kept by row number, so they are forgotten before rows
    // shift. mouseReleaseEvent relies on it when it looks up the pressed row. Changes in place do
    // not come here.
    connect(
        model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TakenShortcutsList::forgetButtons);
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
        &TakenShortcutsList::forgetButtons);
    connect(
        model, &QAbstractItemModel::modelAboutToBeReset, this, &TakenShortcutsList::forgetButtons);
}

// Lays the buttons out from the leading edge, centred in height. With widths 30 and 40 in a cell
// starting at 100, they begin at 100 and 132; mirrored, with the cell's edge at 300, they begin at
// 270 and 228. QRect::right() is the last pixel inside, hence the + 1.
QList<QRect> TakenShortcutsList::buttonRects(const QRect &cell, const QStringList &texts) const
{
    QList<QRect> rects;
    rects.reserve(texts.size());
    // From the cell's start, the nearest first, as a row of buttons would be laid out.
    const bool mirrored = isRightToLeft();
    int x = mirrored ? cell.right() + 1 : cell.left();
    for (const QString &text : texts) {
        const QSize size = buttonSize(this, text);
        if (mirrored)
            x -= size.width();
        rects.append(QRect(QPoint(x, cell.top() + (cell.height() - size.height()) / 2), size));
        x += mirrored ? -kButtonSpacing : size.width() + kButtonSpacing;
    }
    return rects;
}

int TakenShortcutsList::freeShortcutsWidth(const QStringList &texts) const
{
    int width = 0;
    for (const QString &text : texts)
        width += buttonSize(this, text).width();
    // Spacing lies between buttons, so widths 30 and 40 need 72; the max keeps an empty list at 0.
    return width + kButtonSpacing * std::max<int>(0, int(texts.size()) - 1);
}

QList<TakenShortcutsList::FreeShortcut> TakenShortcutsList::freeShortcuts(int row) const
{
    QList<FreeShortcut> buttons;
    if (row < 0 || row >= m_model->rows().size())
        return buttons;
    const TakenShortcutRow &shown = m_model->rows().at(row);
    const QList<QRect> rects = buttonRects(
        visualRect(m_model->index(row, TakenShortcutsModel::FreeColumn)), shown.suggestionTexts);
    // The rectangles are counted by the texts, so a row must have as many suggestions as
    // suggestion texts, in the same order.
    for (int i = 0; i < rects.size(); ++i)
        buttons.append({ shown.suggestions.at(i), shown.suggestionTexts.at(i), rects.at(i) });
    return buttons;
}

TakenShortcutsList::Button TakenShortcutsList::buttonAt(const QPoint &point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || index.column() != TakenShortcutsModel::FreeColumn)
        return {};
    const QList<QRect> rects = buttonRects(
        visualRect(index), index.data(TakenShortcutsModel::SuggestionTextsRole).toStringList());
    // The gap between two buttons and the space after the last belong to none, so a press there
    // reaches the row.
    for (int i = 0; i < rects.size(); ++i) {
        if (rects.at(i).contains(point))
            return { index.row(), i };
    }
    return {};
}

void TakenShortcutsList::repaintButtonsOf(int row)
{
    // A null button's row is passed here too, and a negative row has nothing to repaint.
    if (row >= 0)
        viewport()->update(visualRect(m_model->index(row, TakenShortcutsModel::FreeColumn)));
}

void TakenShortcutsList::setHover(Button button)
{
    if (button == m_hover)
        return;
    // Both the button left and the one entered need painting, and they may be in different rows.
    repaintButtonsOf(m_hover.row);
    m_hover = button;
    repaintButtonsOf(m_hover.row);
}

void TakenShortcutsList::forgetButtons()
{
    m_hover = {};
    m_pressed = {};
    m_pressedInside = false;
}

// Gives false when the press is not a left press on a button, which tells the caller to hand the
// event to the tree view.
bool TakenShortcutsList::pressButton(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const Button button = buttonAt(event->position().toPoint());
    if (button.isNull())
        return false;
    m_pressed = button;
    m_pressedInside = true;
    repaintButtonsOf(button.row);
    event->accept();
    return true;
}

void TakenShortcutsList::mousePressEvent(QMouseEvent *event)
{
    // A press on a button is the button's: the row's selection stays as it was.
    if (!pressButton(event))
        QTreeView::mousePressEvent(event);
}

void TakenShortcutsList::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Two clicks on a button, not a double-click on the row.
    if (!pressButton(event))
        QTreeView::mouseDoubleClickEvent(event);
}

void TakenShortcutsList::mouseMoveEvent(QMouseEvent *event)
{
    const Button under = buttonAt(event->position().toPoint());
    setHover(under);
    if (!m_pressed.isNull()) {
        // Held down only while the mouse is on it, as a button is.
        if (const bool inside = under == m_pressed; inside != m_pressedInside) {
            m_pressedInside = inside;
            repaintButtonsOf(m_pressed.row);
        }
        // While a button is held the tree view does not see the moves, so dragging off it does not
        // start selecting rows.
        event->accept();
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

void TakenShortcutsList::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressed.isNull() || event->button() != Qt::LeftButton) {
        QTreeView::mouseReleaseEvent(event);
        return;
    }
    const Button pressed = m_pressed;
    // Counts as a click only if the release is on the button that was pressed; moving off it first
    // calls the click off.
    const bool clicked = buttonAt(event->position().toPoint()) == pressed;
    // Cleared before the signal, so that a receiver which changes the rows finds no press under
    // way.
    m_pressed = {};
    m_pressedInside = false;
    repaintButtonsOf(pressed.row);
    event->accept();
    // A copy, so the string handed to the signal outlives a change of the rows by the receiver.
    // The index is checked again because an update in place may have shortened the list during the
    // press.
    const QStringList suggestions = m_model->rows().at(pressed.row).suggestions;
    if (clicked && pressed.index < suggestions.size())
        emit freeShortcutClicked(pressed.row, suggestions.at(pressed.index));
}

void TakenShortcutsList::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    // The Enter key of the keypad comes with KeypadModifier, which would otherwise count as a
    // modifier and turn it away.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (current.isValid() && modifiers == Qt::NoModifier) {
        const int row = current.row();
        const QStringList &suggestions = m_model->rows().at(row).suggestions;
        const int chosen = m_model->chosen(row);
        switch (event->key()) {
        case Qt::Key_Right:
            if (!suggestions.isEmpty()) {
                // From no choice, -1, the first press gives 0; at the last button Right stays
                // there. With three suggestions it goes 0, 1, 2, 2.
                m_model->setChosen(row, std::min<int>(chosen + 1, int(suggestions.size()) - 1));
                event->accept();
                return;
            }
            break;
        case Qt::Key_Left:
            // Back past the first: no button chosen, the row alone.
            if (chosen >= 0) {
                // From 1 it goes to 0 in the same row; from 0 it passes -1, -1, which clears the
                // choice. The next Left is then left to the tree view.
                m_model->setChosen(chosen > 0 ? row : -1, chosen - 1);
                event->accept();
                return;
            }
            break;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (chosen >= 0) {
                // Copied because suggestions refers to the model's own row, which the receiver of
                // the signal may replace.
                const QString encoded = suggestions.at(chosen);
                event->accept();
                emit freeShortcutClicked(row, encoded);
                return;
            }
            break;
        default:
            break;
        }
    }
    QTreeView::keyPressEvent(event);
}

bool TakenShortcutsList::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        const auto *help = static_cast<QHelpEvent *>(event);
        const Button button = buttonAt(help->pos());
        // Off the buttons the tree view shows the model's own tip, such as the holder's.
        if (button.isNull())
            break;
        const QList<FreeShortcut> buttons = freeShortcuts(button.row);
        const FreeShortcut &shown = buttons.at(button.index);
        // With the button's rectangle given, the tip goes away as soon as the mouse leaves that
        // button, and the next one can show its own.
        QToolTip::showText(help->globalPos(),
            TWBLocalizedFormat(QStringLiteral("Use %1"), shown.text), viewport(), shown.rect);
        return true;
    }
    case QEvent::Leave:
        // No move event follows once the mouse is outside, so the last hovered button would stay
        // lit.
        setHover({});
        break;
    default:
        break;
    }
    return QTreeView::viewportEvent(event);
}

// Only the rows are compared, so moving to another column of the same row keeps the choice. When
// no row is current any more, its row is -1 and the choice goes.
void TakenShortcutsList::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // A chosen button belongs to its row.
    if (!previous.isValid() || current.row() != previous.row())
        m_model->setChosen(-1, -1);
    QTreeView::currentChanged(current, previous);
}

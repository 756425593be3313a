#include "ConflictsPanel.h"

#include "CommandTreeModel.h"
#include "LocalizedStrings.h"
#include "ShortcutChecker.h"
#include "ShortcutNotation.h"
#include "TaviScriptPlugInKeys.h"

#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Rows whose buttons are made in one turn of the event loop (about 10 ms of work); the
// turns are timers, so waiting input is handled between them.
constexpr qsizetype kButtonRowsPerTurn = 64;

enum Column { CommandColumn, ShortcutColumn, HolderColumn, FreeColumn };

QString holderText(const ShortcutConflict &conflict)
{
    QStringList holders;
    switch (conflict.source) {
    case ShortcutConflict::Source::HostMenu:
        holders.append(conflict.hostMenuTitle.isEmpty()
                ? TWBLocalizedString(QStringLiteral("Tavi's own shortcut"))
                : TWBLocalizedFormat(
                    QStringLiteral("Tavi's menu item “%1”"), conflict.hostMenuTitle));
        break;
    case ShortcutConflict::Source::InstalledPlugIn:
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

} // namespace

ConflictsPanel::ConflictsPanel(
    CommandTreeModel *model, std::function<QString()> documentPath, QWidget *parent)
    : QWidget(parent), m_model(model), m_documentPath(std::move(documentPath))
{
    setObjectName(QStringLiteral("conflictsPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    auto *header = new QHBoxLayout;
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("conflictsCount"));
    QFont bold = m_count->font();
    bold.setBold(true);
    m_count->setFont(bold);
    header->addWidget(m_count, 1);
    m_hide = new QToolButton(this);
    m_hide->setObjectName(QStringLiteral("hideConflictsButton"));
    m_hide->setText(TWBLocalizedString(QStringLiteral("Hide")));
    m_hide->setAutoRaise(true);
    header->addWidget(m_hide);
    layout->addLayout(header);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("conflictsList"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Read-only: Edit > Delete has nothing to remove here.
    m_list->setProperty("editMenuDeletes", false);
    m_list->setHeaderLabels({ TWBLocalizedString(QStringLiteral("Command")),
        TWBLocalizedString(QStringLiteral("Shortcut")),
        TWBLocalizedString(QStringLiteral("Held by")),
        TWBLocalizedString(QStringLiteral("Free nearby")) });
    m_list->header()->setStretchLastSection(true);
    layout->addWidget(m_list, 1);

    connect(m_hide, &QToolButton::clicked, this, &ConflictsPanel::hideRequested);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        const int row = m_list->indexOfTopLevelItem(item);
        if (row >= 0 && row < m_commands.size())
            emit commandActivated(m_commands.at(row));
    });
    connect(model, &QAbstractItemModel::modelReset, this, &ConflictsPanel::scheduleRefresh);
    connect(model, &QAbstractItemModel::rowsInserted, this, &ConflictsPanel::scheduleRefresh);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ConflictsPanel::scheduleRefresh);
    connect(model, &QAbstractItemModel::rowsMoved, this, &ConflictsPanel::scheduleRefresh);
    connect(model, &QAbstractItemModel::dataChanged, this, &ConflictsPanel::scheduleRefresh);
    connect(ShortcutNotationNotifier::instance(), &ShortcutNotationNotifier::notationChanged, this,
        &ConflictsPanel::scheduleRefresh);
    // The list is first filled once the window has been shown (see refresh()): a row's
    // buttons for each of a thousand conflicts would hold the window up.
}

QString ConflictsPanel::countText() const
{
    if (m_commands.isEmpty())
        return QString();
    return m_commands.size() == 1
        ? TWBLocalizedString(QStringLiteral("1 shortcut taken"))
        : TWBLocalizedString(QStringLiteral("%1 shortcuts taken")).arg(m_commands.size());
}

QTreeWidgetItem *ConflictsPanel::itemFor(const PlistDictionaryRef &command) const
{
    const qsizetype row = m_commands.indexOf(command);
    return row < 0 ? nullptr : m_list->topLevelItem(int(row));
}

void ConflictsPanel::scheduleRefresh()
{
    // A reload touches every cell: one refresh for all of it. On a timer rather than the
    // next turn of the event loop, so that the input and repaints waiting behind the edit
    // are handled first (after a revert of a thousand commands the two back to back held
    // the window 15 to 20 ms longer).
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(1, this, [this] {
        m_refreshScheduled = false;
        refresh();
    });
}

void ConflictsPanel::refresh()
{
    const PlistArrayRef commands = m_model->commands();
    const QString path = m_documentPath ? m_documentPath() : QString();
    // The tree is indexed once for the whole list, not once for each command's suggestions.
    const ShortcutTreeCheck check(ShortcutChecker(), commands, path);
    const QList<ShortcutConflict> taken = check.takenIn();
    QList<Row> rows;
    rows.reserve(taken.size());
    QList<PlistDictionaryRef> takenCommands;
    takenCommands.reserve(taken.size());
    // Commands that share a shortcut share its free neighbours (a row's own shortcut is
    // taken, so leaving the command out of the search changes nothing): searched once each.
    QHash<QString, QStringList> suggestionsFor;
    for (const ShortcutConflict &conflict : taken) {
        Row row;
        auto found = suggestionsFor.find(conflict.shortcut);
        if (found == suggestionsFor.end())
            found
                = suggestionsFor.insert(conflict.shortcut, check.suggestionsFor(conflict.command));
        row.suggestions = *found;
        // The command's submenus and its own name.
        QStringList place { conflict.command->string(TaviScriptPlugInKeyName) };
        for (PlistDictionaryRef parent = m_model->VL_parentForItem(conflict.command); parent;
             parent = m_model->VL_parentForItem(parent))
            place.prepend(parent->string(TaviScriptPlugInKeyName));
        row.place = place.join(QStringLiteral(" ▸ "));
        row.shortcut = TWBShortcutText(conflict.shortcut);
        row.holder = holderText(conflict);
        row.conflict = conflict.isConflict();
        QStringList tips;
        if (conflict.isConflict())
            tips.append(conflict.description());
        if (conflict.isTakenByDesktop())
            tips.append(conflict.desktopDescription());
        row.tip = tips.join(QLatin1Char('\n'));
        rows.append(row);
        takenCommands.append(conflict.command);
    }
    // The rows' commands may be other records with the same content (a revert reads new
    // ones): the buttons look theirs up when clicked.
    m_commands = takenCommands;

    // Only the rows that changed are made again: the selection, the scroll position and a
    // click under way stay the user's, and an edit costs what it changed, not the list.
    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = rows.size();
    qsizetype first = 0;
    while (first < oldCount && first < newCount && m_rows.at(first) == rows.at(first))
        ++first;
    if (m_filled && first == oldCount && first == newCount)
        return;
    qsizetype tail = 0;
    while (tail < oldCount - first && tail < newCount - first
        && m_rows.at(oldCount - 1 - tail) == rows.at(newCount - 1 - tail))
        ++tail;
    qsizetype oldEnd = oldCount - tail;
    qsizetype newEnd = newCount - tail;
    // Rows in the same places are filled again where they differ; the rest of the changed
    // stretch is taken out and put in as one block each, since every insertion lays out
    // the whole list again.
    qsizetype common = std::min(oldEnd, newEnd);
    // Each row taken out costs a pass over every row's button (the list keeps an index
    // for each), so past a few the list is emptied at once and laid in again.
    if (oldEnd - common > kButtonRowsPerTurn) {
        m_list->clear();
        first = common = oldEnd = 0;
        newEnd = newCount;
    }
    for (qsizetype i = first; i < common; ++i) {
        if (!(m_rows.at(i) == rows.at(i)))
            fillItem(m_list->topLevelItem(int(i)), rows.at(i), &m_rows.at(i));
    }
    for (qsizetype i = oldEnd - 1; i >= common; --i)
        delete m_list->takeTopLevelItem(int(i));
    QList<QTreeWidgetItem *> added;
    for (qsizetype i = common; i < newEnd; ++i)
        added.append(new QTreeWidgetItem);
    if (!added.isEmpty()) {
        m_list->insertTopLevelItems(int(common), added);
        // A block's buttons beyond the first few are made on the next turns, a few rows at
        // a time: a thousand of them would hold the window up.
        for (qsizetype i = 0; i < added.size(); ++i)
            fillItem(added.at(i), rows.at(common + i), nullptr, i < kButtonRowsPerTurn);
    }
    m_rows = rows;
    m_filled = true;
    m_buttonsFrom = 0;
    if (added.size() > kButtonRowsPerTurn && !m_buttonsScheduled) {
        m_buttonsScheduled = true;
        QTimer::singleShot(1, this, &ConflictsPanel::addMissingButtons);
    }

    scheduleSizing();
    m_count->setText(countText());
    emit countChanged(int(m_commands.size()));
}

void ConflictsPanel::scheduleSizing()
{
    // Sizing the columns measures every row's text: a turn of its own.
    if (m_sizingScheduled)
        return;
    m_sizingScheduled = true;
    QTimer::singleShot(1, this, [this] {
        m_sizingScheduled = false;
        sizeColumns();
    });
}

void ConflictsPanel::sizeColumns()
{
    for (int column = CommandColumn; column < FreeColumn; ++column)
        m_list->resizeColumnToContents(column);
    const int others = m_list->columnWidth(CommandColumn) + m_list->columnWidth(ShortcutColumn);
    const int room = m_list->viewport()->width() - others - m_freeWidth;
    // Enough for its heading and the start of a name.
    const int least
        = m_list->fontMetrics().horizontalAdvance(m_list->headerItem()->text(HolderColumn))
        + 4 * m_list->fontMetrics().averageCharWidth();
    if (m_list->columnWidth(HolderColumn) > room)
        m_list->setColumnWidth(HolderColumn, qMax(room, least));
}

void ConflictsPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    scheduleSizing();
}

void ConflictsPanel::addMissingButtons()
{
    m_buttonsScheduled = false;
    int made = 0;
    const int count = m_list->topLevelItemCount();
    for (; m_buttonsFrom < count && made < kButtonRowsPerTurn; ++m_buttonsFrom) {
        QTreeWidgetItem *item = m_list->topLevelItem(int(m_buttonsFrom));
        if (!m_list->itemWidget(item, FreeColumn)) {
            makeButtons(item, m_rows.at(m_buttonsFrom));
            ++made;
        }
    }
    if (m_buttonsFrom < count) {
        m_buttonsScheduled = true;
        QTimer::singleShot(1, this, &ConflictsPanel::addMissingButtons);
    }
}

void ConflictsPanel::fillItem(
    QTreeWidgetItem *item, const Row &row, const Row *shown, bool withButtons)
{
    item->setText(CommandColumn, row.place);
    item->setText(ShortcutColumn, row.shortcut);
    item->setText(HolderColumn, row.holder);
    item->setIcon(ShortcutColumn,
        row.conflict ? CommandTreeModel::warningBadge() : CommandTreeModel::desktopBadge());
    item->setToolTip(HolderColumn, row.tip);
    // The buttons are the costly part: kept while they offer the same shortcuts.
    if ((shown && shown->suggestions == row.suggestions) || !withButtons)
        return;
    makeButtons(item, row);
}

void ConflictsPanel::makeButtons(QTreeWidgetItem *item, const Row &row)
{
    auto *free = new QWidget(m_list);
    auto *buttons = new QHBoxLayout(free);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    for (const QString &suggestion : row.suggestions) {
        auto *button = new QToolButton(free);
        button->setObjectName(QStringLiteral("useShortcutButton"));
        button->setText(TWBShortcutText(suggestion));
        button->setToolTip(
            TWBLocalizedFormat(QStringLiteral("Use %1"), TWBShortcutText(suggestion)));
        button->setProperty("keyEquivalent", suggestion);
        connect(button, &QToolButton::clicked, this, [this, item, suggestion] {
            const int index = m_list->indexOfTopLevelItem(item);
            if (index >= 0 && index < m_commands.size())
                emit assignRequested(m_commands.at(index), suggestion);
        });
        buttons->addWidget(button);
    }
    if (row.suggestions.isEmpty())
        buttons->addWidget(
            new QLabel(TWBLocalizedString(QStringLiteral("No free shortcut nearby.")), free));
    buttons->addStretch(1);
    // Replaces (and deletes) the row's previous buttons.
    m_list->setItemWidget(item, FreeColumn, free);
    if (const int width = free->sizeHint().width(); width > m_freeWidth) {
        m_freeWidth = width;
        scheduleSizing();
    }
}

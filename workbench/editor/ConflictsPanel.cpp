#include "ConflictsPanel.h"

#include "CommandTreeModel.h"
#include "LocalizedStrings.h"
#include "ShortcutChecker.h"
#include "ShortcutCommands.h"
#include "ShortcutNotation.h"
#include "TakenShortcutsList.h"
#include "TaviScriptPlugInKeys.h"

#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace {

enum Column {
    CommandColumn = TakenShortcutsModel::CommandColumn,
    ShortcutColumn = TakenShortcutsModel::ShortcutColumn,
    HolderColumn = TakenShortcutsModel::HolderColumn,
    FreeColumn = TakenShortcutsModel::FreeColumn,
};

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

    m_rows = new TakenShortcutsModel(this);
    m_list = new TakenShortcutsList(m_rows, this);
    m_list->setObjectName(QStringLiteral("conflictsList"));
    // Read-only: Edit > Delete has nothing to remove here.
    m_list->setProperty("editMenuDeletes", false);
    layout->addWidget(m_list, 1);

    connect(m_hide, &QToolButton::clicked, this, &ConflictsPanel::hideRequested);
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.row() < m_commands.size())
            emit commandActivated(m_commands.at(index.row()));
    });
    // The rows' commands may be other records with the same content (a revert reads new
    // ones): a button's command is looked up when it is clicked.
    connect(m_list, &TakenShortcutsList::freeShortcutClicked, this,
        [this](int row, const QString &encoded) {
            if (row >= 0 && row < m_commands.size())
                emit assignRequested(m_commands.at(row), encoded);
        });
    connect(model, &QAbstractItemModel::modelReset, this, &ConflictsPanel::scheduleRefresh);
    connect(model, &QAbstractItemModel::rowsInserted, this, &ConflictsPanel::scheduleRefresh);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ConflictsPanel::scheduleRefresh);
    connect(model, &QAbstractItemModel::rowsMoved, this, &ConflictsPanel::scheduleRefresh);
    connect(model, &QAbstractItemModel::dataChanged, this, &ConflictsPanel::scheduleRefresh);
    connect(ShortcutNotationNotifier::instance(), &ShortcutNotationNotifier::notationChanged, this,
        &ConflictsPanel::scheduleRefresh);
    // The list is first filled once the window has been shown (see refresh()): checking a
    // thousand shortcuts would hold the window up.
}

QString ConflictsPanel::countText() const
{
    if (m_commands.isEmpty())
        return QString();
    return m_commands.size() == 1
        ? TWBLocalizedString(QStringLiteral("1 shortcut taken"))
        : TWBLocalizedString(QStringLiteral("%1 shortcuts taken")).arg(m_commands.size());
}

QModelIndex ConflictsPanel::indexFor(const PlistDictionaryRef &command) const
{
    const qsizetype row = m_commands.indexOf(command);
    return row < 0 ? QModelIndex() : m_rows->index(int(row), CommandColumn);
}

void ConflictsPanel::scheduleOnce(bool &scheduled, void (ConflictsPanel::*work)())
{
    // On a timer rather than the next turn of the event loop, so that the input and repaints
    // waiting behind the edit are handled first (after a revert of a thousand commands the
    // refresh back to back with it held the window 15 to 20 ms longer).
    if (scheduled)
        return;
    scheduled = true;
    QTimer::singleShot(1, this, [this, &scheduled, work] {
        scheduled = false;
        (this->*work)();
    });
}

void ConflictsPanel::scheduleRefresh()
{
    // A reload touches every cell: one refresh for all of it.
    scheduleOnce(m_refreshScheduled, &ConflictsPanel::refresh);
}

void ConflictsPanel::refresh()
{
    const PlistArrayRef commands = m_model->commands();
    const QString path = m_documentPath ? m_documentPath() : QString();
    // Only a shortcut can be taken. A tree without any reads none of the shortcuts it would
    // be checked against (the desktop's bring in a stack of libraries) until it has one.
    bool anyShortcut = false;
    ShortcutCommands::forEachCommand(commands, [&anyShortcut](const PlistDictionaryRef &record) {
        anyShortcut = anyShortcut || !ShortcutCommands::shortcutOf(record).isEmpty();
    });
    // The tree is indexed once for the whole list, not once for each command's suggestions.
    std::optional<ShortcutTreeCheck> check;
    if (anyShortcut)
        check.emplace(ShortcutChecker(), commands, path);
    const ShortcutNotation notation = TWBShortcutNotation();
    QList<TakenShortcutRow> rows;
    QList<PlistDictionaryRef> takenCommands;
    // Commands that share a shortcut share its free neighbours (a row's own shortcut is
    // taken, so leaving the command out of the search changes nothing): searched once each.
    QHash<QString, QPair<QStringList, QStringList>> suggestionsFor;
    // The commands of one submenu share the list of its submenus' names.
    QHash<const PlistDictionary *, QStringList> submenusOf;
    const auto submenus = [this, &submenusOf](const PlistDictionaryRef &command) {
        const PlistDictionaryRef parent = m_model->VL_parentForItem(command);
        if (!parent)
            return QStringList();
        auto found = submenusOf.constFind(parent.get());
        if (found == submenusOf.constEnd()) {
            QStringList names;
            for (PlistDictionaryRef menu = parent; menu; menu = m_model->VL_parentForItem(menu))
                names.prepend(menu->string(TaviScriptPlugInKeyName));
            found = submenusOf.insert(parent.get(), names);
        }
        return *found;
    };
    if (check) {
        check->forEachTaken([&](const ShortcutConflict &conflict) {
            auto found = suggestionsFor.find(conflict.shortcut);
            if (found == suggestionsFor.end()) {
                const QStringList free = check->suggestionsFor(conflict.command);
                QStringList texts;
                for (const QString &suggestion : free)
                    texts.append(TWBShortcutText(suggestion, notation));
                found = suggestionsFor.insert(conflict.shortcut, { free, texts });
            }
            rows.append(TakenShortcutRow::from(
                conflict, submenus(conflict.command), found->first, found->second, notation));
            takenCommands.append(conflict.command);
        });
    }
    // The list keeps these rows as they are: without the room they grew into.
    rows.squeeze();
    takenCommands.squeeze();
    m_commands = takenCommands;

    // Only the rows that changed are shown again.
    if (!m_rows->setRows(std::move(rows)) && m_filled)
        return;
    m_filled = true;
    scheduleSizing();
    m_count->setText(countText());
    emit countChanged(int(m_commands.size()));
}

void ConflictsPanel::scheduleSizing()
{
    // Sizing the columns measures every row's text: a turn of its own.
    scheduleOnce(m_sizingScheduled, &ConflictsPanel::sizeColumns);
}

void ConflictsPanel::sizeColumns()
{
    for (int column = CommandColumn; column < FreeColumn; ++column)
        m_list->resizeColumnToContents(column);
    // The widest row of buttons; rows share a handful of sets of free shortcuts.
    int freeWidth = 0;
    QSet<QStringList> measured;
    for (const TakenShortcutRow &row : m_rows->rows()) {
        if (!measured.contains(row.suggestionTexts)) {
            measured.insert(row.suggestionTexts);
            freeWidth = qMax(freeWidth, m_list->freeShortcutsWidth(row.suggestionTexts));
        }
    }
    const int others = m_list->columnWidth(CommandColumn) + m_list->columnWidth(ShortcutColumn);
    const int room = m_list->viewport()->width() - others - freeWidth;
    // Enough for its heading and the start of a name.
    const int least = m_list->fontMetrics().horizontalAdvance(
                          m_rows->headerData(HolderColumn, Qt::Horizontal).toString())
        + 4 * m_list->fontMetrics().averageCharWidth();
    if (m_list->columnWidth(HolderColumn) > room)
        m_list->setColumnWidth(HolderColumn, qMax(room, least));
}

void ConflictsPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    scheduleSizing();
}

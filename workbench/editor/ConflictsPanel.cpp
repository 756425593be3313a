#include "ConflictsPanel.h"

#include "CommandTreeModel.h"
#include "LocalizedStrings.h"
#include "ShortcutChecker.h"
#include "ShortcutNotation.h"
#include "TaviScriptPlugInKeys.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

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
    // A reload touches every cell: one refresh for all of it.
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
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
    QList<QStringList> suggestions;
    // Each command's submenus and its own name.
    QList<QStringList> places;
    suggestions.reserve(taken.size());
    places.reserve(taken.size());
    for (const ShortcutConflict &conflict : taken) {
        suggestions.append(check.suggestionsFor(conflict.command));
        QStringList place { conflict.command->string(TaviScriptPlugInKeyName) };
        for (PlistDictionaryRef parent = m_model->VL_parentForItem(conflict.command); parent;
             parent = m_model->VL_parentForItem(parent))
            place.prepend(parent->string(TaviScriptPlugInKeyName));
        places.append(place);
    }

    // Unchanged, the list stays as it is: its selection, scroll position and a click under
    // way are the user's.
    QStringList signature;
    for (qsizetype i = 0; i < taken.size(); ++i) {
        const ShortcutConflict &conflict = taken.at(i);
        signature.append(QString::number(quintptr(conflict.command.get())) + places.at(i).join('/')
            + TWBShortcutText(conflict.shortcut) + holderText(conflict)
            + suggestions.at(i).join(QLatin1Char(' ')));
    }
    if (m_hasSignature && signature == m_signature)
        return;
    m_signature = signature;
    m_hasSignature = true;

    const PlistDictionaryRef selected = [this] {
        const QList<QTreeWidgetItem *> items = m_list->selectedItems();
        const int row = items.isEmpty() ? -1 : m_list->indexOfTopLevelItem(items.first());
        return row >= 0 && row < m_commands.size() ? m_commands.at(row) : PlistDictionaryRef();
    }();
    m_list->clear();
    m_commands.clear();
    for (qsizetype i = 0; i < taken.size(); ++i) {
        const ShortcutConflict &conflict = taken.at(i);
        auto *item = new QTreeWidgetItem(m_list);
        item->setText(CommandColumn, places.at(i).join(QStringLiteral(" ▸ ")));
        item->setText(ShortcutColumn, TWBShortcutText(conflict.shortcut));
        item->setText(HolderColumn, holderText(conflict));
        item->setIcon(ShortcutColumn,
            conflict.isConflict() ? CommandTreeModel::warningBadge()
                                  : CommandTreeModel::desktopBadge());
        QStringList tips;
        if (conflict.isConflict())
            tips.append(conflict.description());
        if (conflict.isTakenByDesktop())
            tips.append(conflict.desktopDescription());
        item->setToolTip(HolderColumn, tips.join(QLatin1Char('\n')));
        m_commands.append(conflict.command);

        auto *free = new QWidget(m_list);
        auto *buttons = new QHBoxLayout(free);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(2);
        for (const QString &suggestion : suggestions.at(i)) {
            auto *button = new QToolButton(free);
            button->setObjectName(QStringLiteral("useShortcutButton"));
            button->setText(TWBShortcutText(suggestion));
            button->setToolTip(
                TWBLocalizedFormat(QStringLiteral("Use %1"), TWBShortcutText(suggestion)));
            button->setProperty("keyEquivalent", suggestion);
            connect(button, &QToolButton::clicked, this,
                [this, command = conflict.command, suggestion] {
                    emit assignRequested(command, suggestion);
                });
            buttons->addWidget(button);
        }
        if (suggestions.at(i).isEmpty())
            buttons->addWidget(
                new QLabel(TWBLocalizedString(QStringLiteral("No free shortcut nearby.")), free));
        buttons->addStretch(1);
        m_list->setItemWidget(item, FreeColumn, free);
        if (conflict.command == selected)
            item->setSelected(true);
    }
    for (int column = CommandColumn; column < FreeColumn; ++column)
        m_list->resizeColumnToContents(column);
    m_count->setText(countText());
    emit countChanged(int(m_commands.size()));
}

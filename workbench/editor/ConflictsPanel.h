#pragma once

#include "PlistValue.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class CommandTreeModel;
class QLabel;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// The list of every taken shortcut of a plug-in, under the command tree: the command (with
// its submenu), the shortcut, who holds it (Tavi's menu item, an installed plug-in's
// command, a sibling command, the desktop) and up to three free shortcuts nearby, each a
// button that assigns it. It follows the tree's edits and its re-checks.
class ConflictsPanel : public QWidget
{
    Q_OBJECT

public:
    // `documentPath` gives the document's file (empty when never saved).
    ConflictsPanel(
        CommandTreeModel *model, std::function<QString()> documentPath, QWidget *parent = nullptr);

    QTreeWidget *list() const { return m_list; }
    QLabel *countLabel() const { return m_count; }
    QToolButton *hideButton() const { return m_hide; }
    // The commands whose shortcut is taken, in tree order.
    QList<PlistDictionaryRef> takenCommands() const { return m_commands; }
    // "3 shortcuts taken", or empty when none is.
    QString countText() const;
    // The row of a command, or null.
    QTreeWidgetItem *itemFor(const PlistDictionaryRef &command) const;

    // Reads the taken shortcuts again now (edits do it by themselves, on the next turn of
    // the event loop). The list starts empty: its window calls this once it is shown.
    void refresh();

signals:
    // The list changed; `count` taken shortcuts.
    void countChanged(int count);
    // A double-click on a row.
    void commandActivated(const PlistDictionaryRef &command);
    // A click on a free shortcut: give it to the command.
    void assignRequested(const PlistDictionaryRef &command, const QString &encoded);
    void hideRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // What one row shows.
    struct Row
    {
        QString place; // the command with its submenus
        QString shortcut;
        QString holder;
        QString tip;
        bool conflict = false; // else the desktop's only
        QStringList suggestions;
        bool operator==(const Row &) const = default;
    };

    void scheduleRefresh();
    // Fits the columns to what they show; "Held by" gives up width first, so that the
    // free shortcuts' buttons are never cut (its text is elided, whole in its tooltip).
    void scheduleSizing();
    void sizeColumns();
    // `shown`: what the item showed until now, if anything. Without buttons, the row gets
    // them from addMissingButtons.
    void fillItem(
        QTreeWidgetItem *item, const Row &row, const Row *shown = nullptr, bool withButtons = true);
    void makeButtons(QTreeWidgetItem *item, const Row &row);
    // Gives buttons to the next rows that have none, then comes back on the next turn
    // while some are left.
    void addMissingButtons();

    CommandTreeModel *m_model;
    std::function<QString()> m_documentPath;
    QLabel *m_count = nullptr;
    QToolButton *m_hide = nullptr;
    QTreeWidget *m_list = nullptr;
    QList<PlistDictionaryRef> m_commands;
    QList<Row> m_rows; // what the list shows, row by row
    bool m_filled = false; // refreshed at least once
    bool m_refreshScheduled = false;
    qsizetype m_buttonsFrom = 0; // the first row addMissingButtons looks at
    bool m_buttonsScheduled = false;
    bool m_sizingScheduled = false;
    int m_freeWidth = 0; // the widest row of buttons made
};

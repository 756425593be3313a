#pragma once

#include "PlistValue.h"

#include <QList>
#include <QModelIndex>
#include <QWidget>

#include <functional>

class CommandTreeModel;
class QLabel;
class QToolButton;
class TakenShortcutsList;
class TakenShortcutsModel;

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

    TakenShortcutsList *list() const { return m_list; }
    QLabel *countLabel() const { return m_count; }
    QToolButton *hideButton() const { return m_hide; }
    // The commands whose shortcut is taken, in tree order.
    QList<PlistDictionaryRef> takenCommands() const { return m_commands; }
    // "3 shortcuts taken", or empty when none is.
    QString countText() const;
    // The row of a command (its first cell), or an invalid index.
    QModelIndex indexFor(const PlistDictionaryRef &command) const;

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
    // Runs `work` once on a short timer, however often asked meanwhile; `scheduled` says
    // whether it is waiting.
    void scheduleOnce(bool &scheduled, void (ConflictsPanel::*work)());
    void scheduleRefresh();
    // Fits the columns to what they show; "Held by" gives up width first, so that the
    // free shortcuts' buttons are never cut (its text is elided, whole in its tooltip).
    void scheduleSizing();
    void sizeColumns();

    CommandTreeModel *m_model;
    std::function<QString()> m_documentPath;
    QLabel *m_count = nullptr;
    QToolButton *m_hide = nullptr;
    TakenShortcutsModel *m_rows = nullptr;
    TakenShortcutsList *m_list = nullptr;
    QList<PlistDictionaryRef> m_commands;
    bool m_filled = false; // refreshed at least once
    bool m_refreshScheduled = false;
    bool m_sizingScheduled = false;
};

#pragma once

#include "PlistValue.h"
#include "ShortcutChecker.h"
#include "ShortcutNotation.h"

#include <QAbstractTableModel>
#include <QList>
#include <QRect>
#include <QStringList>
#include <QTreeView>

// One row of the taken-shortcuts list, kept as what its texts are made of: the records' and
// the sources' own strings, shared with them. A thousand rows build no text until the list
// draws or measures them. Rows made of the same show the same.
struct TakenShortcutRow
{
    // From one command's conflict; `submenus` are its submenus' names, outermost first.
    static TakenShortcutRow from(const ShortcutConflict &conflict, const QStringList &submenus,
        const QStringList &suggestions, const QStringList &suggestionTexts,
        ShortcutNotation notation);

    QStringList submenus;
    QString name; // the command's own
    ShortcutNotation notation = ShortcutNotation::Desktop; // the texts'
    // As the check found it; its strings are the records' own, and the texts are made from
    // it when the list asks.
    ShortcutConflict taken;
    QStringList suggestions; // encoded
    QStringList suggestionTexts; // as the window writes them

    // A conflict of the format, not only the desktop's warning.
    bool conflict() const { return taken.isConflict(); }
    // The command with its submenus ("Tools ▸ Lint").
    QString place() const;
    QString shortcutText() const;
    // Who holds it ("Tavi's menu item “Save”; the desktop: Konsole").
    QString holder() const;
    // Every holder in a sentence each, for the tooltip.
    QString tip() const;
    // What is shown: a sibling counts by whether there is one, not by which record it is.
    bool operator==(const TakenShortcutRow &other) const;
};
Q_DECLARE_TYPEINFO(TakenShortcutRow, Q_RELOCATABLE_TYPE);

// The rows of the taken-shortcuts list. A new set of rows changes only the rows that differ,
// so that the selection, the scroll position and a click under way stay the user's, and an
// edit costs what it changed, not the list.
class TakenShortcutsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { CommandColumn, ShortcutColumn, HolderColumn, FreeColumn, ColumnCount };
    enum Role {
        // The free shortcuts' encoded forms (QStringList).
        SuggestionsRole = Qt::UserRole + 1,
        // How the window writes them (QStringList).
        SuggestionTextsRole,
    };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const QList<TakenShortcutRow> &rows() const { return m_rows; }
    // Shows `rows`; false when they are what the list shows already.
    bool setRows(QList<TakenShortcutRow> rows);

    // The free shortcut chosen with the keys in `row`, or -1. Screen readers read it as the
    // cell's name.
    int chosen(int row) const { return row == m_chosenRow ? m_chosen : -1; }
    void setChosen(int row, int suggestion);

private:
    QList<TakenShortcutRow> m_rows;
    int m_chosenRow = -1;
    int m_chosen = -1;
};

// The taken-shortcuts list. Each row's free shortcuts are painted as buttons by the list's
// delegate, not made as widgets: a thousand rows of buttons cost megabytes and held the window
// up as they came and went. They answer the mouse (hover, press, a click assigns) and the keys:
// Right and Left choose one of the current row's, Space or Return uses it.
class TakenShortcutsList : public QTreeView
{
    Q_OBJECT

public:
    // One free shortcut's button; `rect` in the viewport's coordinates.
    struct FreeShortcut
    {
        QString encoded;
        QString text;
        QRect rect;
    };

    explicit TakenShortcutsList(TakenShortcutsModel *model, QWidget *parent = nullptr);

    TakenShortcutsModel *takenModel() const { return m_model; }
    // The buttons of `row` where they are drawn now.
    QList<FreeShortcut> freeShortcuts(int row) const;
    // The width a row of buttons with these texts needs.
    int freeShortcutsWidth(const QStringList &texts) const;

    // Where buttons with `texts` go in `cell`. For the delegate, which draws them.
    QList<QRect> buttonRects(const QRect &cell, const QStringList &texts) const;
    // Whether the button is under the mouse, held down, or chosen with the keys.
    bool isHovered(int row, int button) const { return m_hover == Button { row, button }; }
    bool isDown(int row, int button) const
    {
        return m_pressed == Button { row, button } && m_pressedInside;
    }

signals:
    // A button was clicked, or used with the keys.
    void freeShortcutClicked(int row, const QString &encoded);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    struct Button
    {
        int row = -1;
        int index = -1;
        bool operator==(const Button &) const = default;
        bool isNull() const { return row < 0; }
    };

    Button buttonAt(const QPoint &point) const;
    void repaintButtonsOf(int row);
    void setHover(Button button);
    // Forgets the hover and a press under way: the rows moved beneath them.
    void forgetButtons();
    // A left press on a button holds it down; false (nothing done) anywhere else.
    bool pressButton(QMouseEvent *event);

    TakenShortcutsModel *m_model;
    Button m_hover;
    Button m_pressed;
    bool m_pressedInside = false;
};

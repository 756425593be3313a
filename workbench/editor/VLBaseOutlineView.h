#pragma once

#include <QTableView>
#include <QTreeView>

#include <functional>

// A tree view that offers every key press to its owner first: a true answer means the key
// was handled and the view does nothing more with it.
class VLBaseOutlineView : public QTreeView
{
    Q_OBJECT

public:
    using KeyDownHandler = std::function<bool(QKeyEvent *event)>;

    explicit VLBaseOutlineView(QWidget *parent = nullptr);
    void setKeyDownHandler(KeyDownHandler handler) { m_keyDownHandler = std::move(handler); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // The drop does the whole move in the model (also into another document's tree), so
    // the view must not remove the dragged rows afterwards as item views usually do.
    void startDrag(Qt::DropActions supportedActions) override;

private:
    KeyDownHandler m_keyDownHandler;
};

// The table counterpart, for the support-files table.
class VLBaseTableView : public QTableView
{
    Q_OBJECT

public:
    using KeyDownHandler = std::function<bool(QKeyEvent *event)>;

    explicit VLBaseTableView(QWidget *parent = nullptr);
    void setKeyDownHandler(KeyDownHandler handler) { m_keyDownHandler = std::move(handler); }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    KeyDownHandler m_keyDownHandler;
};

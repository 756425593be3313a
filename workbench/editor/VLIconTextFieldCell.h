#pragma once

#include <QStyledItemDelegate>

#include <functional>

// An editable text cell that can show an accessory image after its text (the conflict
// badge of the shortcut column), taken from the model's accessory image role. The editor
// can be replaced: the shortcut column hands out its capture field here.
class VLIconTextFieldCell : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using EditorFactory = std::function<QWidget *(
        QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index)>;

    VLIconTextFieldCell(int accessoryImageRole, QObject *parent = nullptr);

    // Null restores the standard line editor.
    void setEditorFactory(EditorFactory factory) { m_editorFactory = std::move(factory); }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    // Rows with room around the text, as list rows on the desktop have.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    int m_accessoryImageRole;
    EditorFactory m_editorFactory;
};

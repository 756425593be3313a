/*
 * Draws and edits cells whose icon comes from a model role of its own and sits right of the text,
 * with an editor that a caller's factory may supply.
 */
#include "VLIconTextFieldCell.h"

#include <QIcon>

VLIconTextFieldCell::VLIconTextFieldCell(int accessoryImageRole, QObject *parent)
    : QStyledItemDelegate(parent), m_accessoryImageRole(accessoryImageRole)
{
}

QWidget *VLIconTextFieldCell::createEditor(
    QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A factory may return null for an index; that cell then gets the standard editor.
    if (m_editorFactory) {
        if (QWidget *editor = m_editorFactory(parent, option, index))
            return editor;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
}

QSize VLIconTextFieldCell::sizeHint(
    const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize hint = QStyledItemDelegate::sizeHint(option, index);
    // At least 8 pixels over the font's height: a 16-pixel font gives 24, and a taller base hint
    // stands.
    hint.setHeight(qMax(hint.height(), option.fontMetrics.height() + 8));
    return hint;
}

void VLIconTextFieldCell::initStyleOption(
    QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant accessory = index.data(m_accessoryImageRole);
    // Without a usable icon the option keeps whatever decoration the base class gave it.
    if (!accessory.canConvert<QIcon>())
        return;
    const QIcon icon = accessory.value<QIcon>();
    if (icon.isNull())
        return;
    // After the text, at its natural size, the way a badge sits in a cell.
    option->icon = icon;
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationSize = QSize(16, 16);
    option->decorationPosition = QStyleOptionViewItem::Right;
    option->decorationAlignment = Qt::AlignRight | Qt::AlignVCenter;
}

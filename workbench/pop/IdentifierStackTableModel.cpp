/*
 * Presents the document's identifier stacks as an editable table with one column. It keeps no copy
 * of the rows: reads and edits go to the document by row number, and without a document the table
 * is empty and refuses edits.
 */
#include "IdentifierStackTableModel.h"

#include "LocalizedStrings.h"
#include "PopDocument.h"

IdentifierStackTableModel::IdentifierStackTableModel(PopDocument *document, QObject *parent)
    : PopListTableModel(document, PopDocument::List::IdentifierStacks, parent)
{
}

int IdentifierStackTableModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has rows only under the invalid root index; a valid parent is a row, which has
    // no children.
    return parent.isValid() || !m_document ? 0 : int(m_document->countOfIdentifierStacks());
}

int IdentifierStackTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant IdentifierStackTableModel::data(const QModelIndex &index, int role) const
{
    if (!m_document || !index.isValid() || index.column() != 0)
        return {};
    // A row past the end gives a null stack, which the next test catches.
    const IdentifierStackRef stack = m_document->objectInIdentifierStacksAtIndex(index.row());
    if (!stack || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return stack->text();
}

bool IdentifierStackTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_document || !index.isValid() || index.column() != 0 || role != Qt::EditRole)
        return false;
    // The document emits itemChanged itself when the text differs, so nothing is emitted here.
    // True is returned even if the text was already the same.
    m_document->setIdentifierStackString(index.row(), value.toString());
    return true;
}

Qt::ItemFlags IdentifierStackTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

QVariant IdentifierStackTableModel::headerData(
    int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return TWBLocalizedString(QStringLiteral("Identifier Stack"));
    return QAbstractTableModel::headerData(section, orientation, role);
}

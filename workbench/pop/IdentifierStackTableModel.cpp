#include "IdentifierStackTableModel.h"

#include "LocalizedStrings.h"
#include "PopDocument.h"

IdentifierStackTableModel::IdentifierStackTableModel(PopDocument *document, QObject *parent)
    : QAbstractTableModel(parent), m_document(document)
{
    using List = PopDocument::List;
    connect(document, &PopDocument::itemAboutToBeInserted, this, [this](List list, int row) {
        if (list == List::IdentifierStacks)
            beginInsertRows({}, row, row);
    });
    connect(document, &PopDocument::itemInserted, this, [this](List list, int) {
        if (list == List::IdentifierStacks)
            endInsertRows();
    });
    connect(document, &PopDocument::itemAboutToBeRemoved, this, [this](List list, int row) {
        if (list == List::IdentifierStacks)
            beginRemoveRows({}, row, row);
    });
    connect(document, &PopDocument::itemRemoved, this, [this](List list, int) {
        if (list == List::IdentifierStacks)
            endRemoveRows();
    });
    connect(document, &PopDocument::itemChanged, this, [this](List list, int row) {
        if (list == List::IdentifierStacks)
            emit dataChanged(index(row, 0), index(row, 0));
    });
    connect(document, &PopDocument::contentsAboutToBeReset, this,
        &IdentifierStackTableModel::beginResetModel);
    connect(document, &PopDocument::contentsReset, this,
        &IdentifierStackTableModel::endResetModel);
}

int IdentifierStackTableModel::rowCount(const QModelIndex &parent) const
{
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
    const IdentifierStackRef stack = m_document->objectInIdentifierStacksAtIndex(index.row());
    if (!stack || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return stack->text();
}

bool IdentifierStackTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_document || !index.isValid() || index.column() != 0 || role != Qt::EditRole)
        return false;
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

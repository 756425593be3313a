/*
 * Serves a list of file names as a one-column Qt list, where an absent list and an empty one both
 * give no rows. New names arrive through setNames, which resets the view. An edit in the view goes
 * out through the rename handler and leaves m_names as it was, so a new name shows once setNames
 * delivers it.
 */
#include "SupportFilesModel.h"

#include "LocalizedStrings.h"

SupportFilesModel::SupportFilesModel(QObject *parent) : QAbstractListModel(parent) { }

void SupportFilesModel::setNames(const std::optional<QStringList> &names)
{
    beginResetModel();
    m_names = names;
    endResetModel();
}

QString SupportFilesModel::nameAt(int row) const
{
    // A row outside the list gives an empty string here, as QList::value does not assert the way
    // at() does.
    return m_names ? m_names->value(row) : QString();
}

int SupportFilesModel::rowOfName(const QString &name) const
{
    return m_names ? int(m_names->indexOf(name)) : -1;
}

int SupportFilesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_names ? 0 : int(m_names->size());
}

QVariant SupportFilesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_names || index.row() >= m_names->size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)
        return m_names->at(index.row());
    return {};
}

bool SupportFilesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !m_names || index.row() >= m_names->size())
        return false;
    // The handler gets the name as last read, then the text typed, unchecked.
    if (m_renameHandler)
        m_renameHandler(m_names->at(index.row()), value.toString());
    return true;
}

Qt::ItemFlags SupportFilesModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
}

QVariant SupportFilesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return TWBLocalizedString(QStringLiteral("Name"));
    return QAbstractListModel::headerData(section, orientation, role);
}

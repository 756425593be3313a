/*
 * Presents the document's resources as a two-column table and turns edits and drops into calls on
 * the document. The model keeps no rows of its own: each request fetches the resource by row
 * number and reads its working copy's path. Renames and drops go through PopDocument, and what it
 * refuses is passed on by signal, since the view's interface returns only a bool. A drop is
 * checked by canDropMimeData, both when asked and again when it lands.
 */
#include "ResourceTableModel.h"

#include "LocalizedStrings.h"
#include "PopDocument.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>

ResourceTableModel::ResourceTableModel(PopDocument *document, QObject *parent)
    : PopListTableModel(document, PopDocument::List::Resources, parent)
{
}

int ResourceTableModel::rowCount(const QModelIndex &parent) const
{
    // A flat table has children only under the invalid root index; answering with the count for a
    // cell would make it look like a tree. Without a document the table is empty.
    return parent.isValid() || !m_document ? 0 : int(m_document->countOfResources());
}

int ResourceTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ResourceTableModel::data(const QModelIndex &index, int role) const
{
    if (!m_document || !index.isValid())
        return {};
    const ResourceRef resource = m_document->objectInResourcesAtIndex(index.row());
    if (!resource)
        return {};
    // Built anew for each request, so the icon and kind follow the working copy's present path
    // after a rename.
    const QFileInfo info(resource->path());
    switch (index.column()) {
    case NameColumn:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return resource->filename();
        if (role == Qt::DecorationRole) {
            // One provider serves every row, created when an icon is first asked for.
            static const QFileIconProvider icons;
            return icons.icon(info);
        }
        if (role == Qt::ToolTipRole)
            return resource->path();
        break;
    case KindColumn:
        if (role == Qt::DisplayRole) {
            // Folders are named here, so their label does not depend on the type database.
            if (info.isDir())
                return TWBLocalizedString(QStringLiteral("Folder"));
            // Without the desktop's type database there is no name to give.
            const QString kind = QMimeDatabase().mimeTypeForFile(info).comment();
            return kind.isEmpty() ? TWBLocalizedString(QStringLiteral("Document")) : kind;
        }
        break;
    default:
        break;
    }
    return {};
}

bool ResourceTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_document || !index.isValid() || index.column() != NameColumn || role != Qt::EditRole)
        return false;
    // The row is passed on, not the resource, so the index must still match the document's list.
    // False tells the view that the edit was not taken; the signal carries the reason.
    if (const Result<void> renamed = m_document->renameResource(index.row(), value.toString());
        !renamed) {
        emit renameFailed(renamed.error());
        return false;
    }
    return true;
}

Qt::ItemFlags ResourceTableModel::flags(const QModelIndex &index) const
{
    // Drops are taken anywhere on the table; they always go to the end of the list.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    if (index.column() == NameColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant ResourceTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The base class numbers the rows from 1 in the vertical header.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return TWBLocalizedString(QStringLiteral("Name"));
    case KindColumn:
        return TWBLocalizedString(QStringLiteral("Kind"));
    default:
        return {};
    }
}

QStringList ResourceTableModel::mimeTypes() const
{
    return { QStringLiteral("text/uri-list") };
}

Qt::DropActions ResourceTableModel::supportedDropActions() const
{
    // Copy only, so a file manager is never told to remove the dropped originals.
    return Qt::CopyAction;
}

QStringList ResourceTableModel::localFilePaths(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    }
    return paths;
}

bool ResourceTableModel::canDropMimeData(
    const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &) const
{
    return m_document && action == Qt::CopyAction && !localFilePaths(data).isEmpty();
}

bool ResourceTableModel::dropMimeData(
    const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent)
{
    // Also ensures there is a document before it is used below.
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    QStringList refused;
    const int added = m_document->addResourcesFromPaths(localFilePaths(data), &refused);
    if (!refused.isEmpty())
        emit itemsRefused(refused);
    // Partial success counts as a drop: with two items added and one refused, the signal goes out
    // and the result is true.
    return added > 0;
}

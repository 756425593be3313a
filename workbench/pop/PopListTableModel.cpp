/*
 * Passes the document's signals for one list on as Qt's begin and end calls, which must come in
 * pairs around the real change for attached views to stay in step.
 */
#include "PopListTableModel.h"

PopListTableModel::PopListTableModel(
    PopDocument *document, PopDocument::List shown, QObject *parent)
    : QAbstractTableModel(parent), m_document(document)
{
    using List = PopDocument::List;
    // First and last row are the same, as each signal carries one item.
    connect(document, &PopDocument::itemAboutToBeInserted, this, [this, shown](List list, int row) {
        if (list == shown)
            beginInsertRows({}, row, row);
    });
    connect(document, &PopDocument::itemInserted, this, [this, shown](List list, int) {
        if (list == shown)
            endInsertRows();
    });
    connect(document, &PopDocument::itemAboutToBeRemoved, this, [this, shown](List list, int row) {
        if (list == shown)
            beginRemoveRows({}, row, row);
    });
    connect(document, &PopDocument::itemRemoved, this, [this, shown](List list, int) {
        if (list == shown)
            endRemoveRows();
    });
    connect(document, &PopDocument::itemChanged, this, [this, shown](List list, int row) {
        // Spans all columns, so the whole row is refreshed.
        if (list == shown)
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
    // A reset names no list, so it is passed on unfiltered.
    connect(
        document, &PopDocument::contentsAboutToBeReset, this, &PopListTableModel::beginResetModel);
    connect(document, &PopDocument::contentsReset, this, &PopListTableModel::endResetModel);
}

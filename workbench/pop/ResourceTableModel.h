#pragma once

#include "Error.h"
#include "PopListTableModel.h"

#include <QStringList>

// The resources table's rows: one per resource, in list order, with its name (edited in
// place, which renames the working copy) and its kind. Files and folders dropped on the
// table become resources at the end of the list, as one undo step.
class ResourceTableModel : public PopListTableModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, KindColumn, ColumnCount };

    explicit ResourceTableModel(PopDocument *document, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    // Only file URLs are taken; a drop of web links alone is refused.
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) override;

    static QStringList localFilePaths(const QMimeData *data);

signals:
    void renameFailed(const Error &error);
    // Dropped items that did not become resources, each with the reason.
    void itemsRefused(const QStringList &reasons);
};

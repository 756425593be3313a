#pragma once

#include "PopListTableModel.h"

// The identifier-stack table's rows: one per stack, in list order, showing and editing the
// stack's text in column 0.
class IdentifierStackTableModel : public PopListTableModel
{
    Q_OBJECT

public:
    explicit IdentifierStackTableModel(PopDocument *document, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
};

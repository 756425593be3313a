#pragma once

#include "PopDocument.h"

#include <QAbstractTableModel>
#include <QPointer>

// A table showing one of a Pop document's lists: its rows follow the document's insertions,
// removals, changes and resets of that list.
class PopListTableModel : public QAbstractTableModel
{
    Q_OBJECT

protected:
    PopListTableModel(PopDocument *document, PopDocument::List list, QObject *parent);

    QPointer<PopDocument> m_document;
};

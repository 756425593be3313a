#pragma once

#include "Document.h"

#include <QPointer>

class PlugInDocumentModel;
class QTreeWidget;

// A plug-in document that reads and writes through the plug-in model and shows its command
// tree read-only. It stands in where the workbench is built without the plug-in editor.
class BasicPlugInDocument : public Document
{
    Q_OBJECT

public:
    explicit BasicPlugInDocument(QObject *parent = nullptr);
    ~BasicPlugInDocument() override;

    PlugInDocumentModel *model() const { return m_model; }

    bool readFromPath(const QString &path, const QString &type, Error *error) override;
    bool writeToPath(const QString &path, const QString &type, SaveOperation operation,
                     const QString &originalPath, Error *error) override;
    void makeWindowControllers() override;

private:
    void reloadTree();

    PlugInDocumentModel *m_model; // child of the document
    QPointer<QTreeWidget> m_tree;
};

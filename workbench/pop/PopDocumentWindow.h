#pragma once

#include <functional>

#include "Error.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <memory>

namespace Ui {
class PopDocument;
}
class IdentifierStackTableModel;
class PopDocument;
class QAction;
class QLineEdit;
class QTableView;
class ResourceTableModel;

// The Pop document's window, from the "PopDocument" layout: width, height and mode
// identifier fields, the identifier-stack table and the resources table with their add and
// remove buttons. Files dropped on the resources table become resources; a double-click
// on a resource opens it in the user's application; selecting a stack without text starts
// editing it.
class PopDocumentWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit PopDocumentWindow(PopDocument *document, QWidget *parent = nullptr);
    ~PopDocumentWindow() override;

    PopDocument *document() const { return m_document; }
    QTableView *identifierStackTable() const;
    QTableView *resourcesTable() const;
    ResourceTableModel *resourcesController() const { return m_resourcesController; }

public slots:
    void addIdentifierStack();
    void removeSelectedIdentifierStacks();
    // Asks for files with an Open panel and adds them as resources.
    void addResources();
    void removeSelectedResources();
    void resourceTableViewDidDoubleClick(const QModelIndex &index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Right-click menus of the two tables, with the buttons' commands and enabling.
    void showIdentifierStackMenu(const QPoint &position);
    void showResourceMenu(const QPoint &position);
    QAction *makeAction(const QString &text, const char *name, std::function<void()> slot);
    void identifierStackSelectionDidChange();
    void showProperties();
    void updateButtons();
    void sizeFieldEdited(QLineEdit *field, void (PopDocument::*set)(qint64));
    void presentRefusedItems(const QStringList &reasons);

    std::unique_ptr<Ui::PopDocument> m_ui;
    QPointer<PopDocument> m_document;
    IdentifierStackTableModel *m_identifierStackModel = nullptr;
    ResourceTableModel *m_resourcesController = nullptr;
    QAction *m_addIdentifierStackAction = nullptr;
    QAction *m_removeIdentifierStackAction = nullptr;
    QAction *m_addResourcesAction = nullptr;
    QAction *m_openResourceAction = nullptr;
    QAction *m_renameResourceAction = nullptr;
    QAction *m_removeResourceAction = nullptr;
    struct SizeEditing
    {
        bool started = false;
        QString text; // as last edited
        qint64 before = 0;
    };
    QHash<QLineEdit *, SizeEditing> m_sizeEditing; // while a size field is being edited
};

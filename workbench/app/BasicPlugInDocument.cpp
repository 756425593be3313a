/*
 * Shows a plug-in's commands as a tree and passes reading and writing on to a PlugInDocumentModel.
 * The tree is only a picture of the model: it is rebuilt whole after a read, when the model
 * reports a changed command tree, and when the window is made. Reading may come before there is a
 * window, since the rebuild does nothing without a tree.
 */
#include "BasicPlugInDocument.h"

#include "KeyEquivalent.h"
#include "LocalizedStrings.h"
#include "PlugInDocumentModel.h"
#include "TaviScriptPlugInKeys.h"

#include <QHeaderView>
#include <QMainWindow>
#include <QTreeWidget>

namespace {

// Adds one row per record, calling itself for the children of a group. A null parent makes
// top-level rows. A group "Text" holding "Sort" gives the row "Text" without a shortcut and, below
// it, "Sort" with its own.
void addRecords(const PlistArrayRef &records, QTreeWidget *tree, QTreeWidgetItem *parent)
{
    if (!records)
        return;
    for (const PlistValue &value : *records) {
        // An entry that is not a dictionary is left out, and the rest are still shown.
        const PlistDictionaryRef record = value.toDictionary();
        if (!record)
            continue;
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, record->string(TaviScriptPlugInKeyName));
        if (record->contains(TaviScriptPlugInKeyChildren)) {
            addRecords(record->value(TaviScriptPlugInKeyChildren).toArray(), tree, item);
            // Expanding works only on an item that is already in a tree, which the constructor
            // above saw to.
            item->setExpanded(true);
        } else {
            item->setText(1, keyEquivalentDisplayString(
                                 record->string(TaviScriptPlugInKeyKeyEquivalent)));
        }
    }
}

} // namespace

BasicPlugInDocument::BasicPlugInDocument(QObject *parent)
    : Document(parent), m_model(new PlugInDocumentModel(this))
{
    connect(m_model, &PlugInDocumentModel::commandTreeChanged, this,
            &BasicPlugInDocument::reloadTree);
    // The model posts the path it knows with its change notification.
    connect(this, &Document::saved, m_model, [this] { m_model->setFilePath(filePath()); });
}

BasicPlugInDocument::~BasicPlugInDocument() = default;

bool BasicPlugInDocument::readFromPath(const QString &path, const QString &type, Error *error)
{
    if (!m_model->readFromPath(path, type, error))
        return false;
    // The model is given the document's own path, which need not be the path just read from.
    m_model->setFilePath(filePath());
    reloadTree();
    return true;
}

bool BasicPlugInDocument::writeToPath(const QString &path, const QString &type,
                                      SaveOperation operation, const QString &originalPath,
                                      Error *error)
{
    Q_UNUSED(type)
    Q_UNUSED(operation)
    Q_UNUSED(originalPath)
    // The model writes beside the destination and swaps the new bundle in itself.
    m_model->setFilePath(filePath());
    return m_model->writeToPath(path, error);
}

void BasicPlugInDocument::makeWindowControllers()
{
    // Each call makes a new window and points m_tree at its tree, so reloadTree fills the latest
    // one only.
    auto *window = new QMainWindow;
    window->setObjectName(QStringLiteral("plugInDocumentWindow"));
    m_tree = new QTreeWidget(window);
    m_tree->setObjectName(QStringLiteral("commandOutlineView"));
    m_tree->setHeaderLabels({TWBLocalizedString(QStringLiteral("Command")),
                             TWBLocalizedString(QStringLiteral("Shortcut"))});
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Otherwise the shortcut column would stretch too and take room from the command names.
    m_tree->header()->setStretchLastSection(false);
    m_tree->setRootIsDecorated(true);
    m_tree->setAlternatingRowColors(true);
    window->setCentralWidget(m_tree);
    window->resize(720, 480);
    reloadTree();
    addWindow(window);
}

void BasicPlugInDocument::reloadTree()
{
    // Null before the window is made and again once the tree is deleted, as m_tree is a QPointer.
    if (!m_tree)
        return;
    // Clearing deletes the items, so the selection is lost and groups the user had collapsed come
    // back expanded.
    m_tree->clear();
    addRecords(m_model->commands(), m_tree, nullptr);
}

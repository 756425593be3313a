#pragma once

#include "Document.h"
#include "DocumentType.h"
#include "IdentifierStack.h"
#include "Resource.h"
#include "WorkingCopyWatch.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

template<class Item> class PopListCommand;
class RenameResourceCommand;

// The Pop document: a size, a mode identifier, an ordered list of identifier stacks and
// a list of resources whose working copies live in the working folder. Read from and
// written to a Pop package (see PopPackage).
//
// Every change of the two lists goes through the indexed operations below; each is one
// step on the document's undo stack whose undo runs the inverse operation, and redo
// repeats it. Renaming a resource is undoable too, so undoing never brings back a name
// that another resource took meanwhile. Size, mode identifier and stack text are plain
// stores; each change marks the document edited.
class PopDocument : public Document
{
    Q_OBJECT

public:
    enum class List { IdentifierStacks, Resources };
    Q_ENUM(List)

    explicit PopDocument(QObject *parent = nullptr);
    ~PopDocument() override;

    // The document controller's row for Pop packages (folders with the extension "pop").
    static DocumentType documentType();
    // The name of the window layout.
    static QString windowNibName() { return QStringLiteral("PopDocument"); }

    qint64 width() const { return m_width; }
    void setWidth(qint64 width);
    qint64 height() const { return m_height; }
    void setHeight(qint64 height);
    // Absent only when read from a package without one; written as the empty text.
    std::optional<QString> modeIdentifier() const { return m_modeIdentifier; }
    void setModeIdentifier(const std::optional<QString> &modeIdentifier);

    QList<IdentifierStackRef> identifierStacks() const { return m_identifierStacks; }
    qsizetype countOfIdentifierStacks() const { return m_identifierStacks.size(); }
    IdentifierStackRef objectInIdentifierStacksAtIndex(qsizetype index) const;
    // Indexes out of range change nothing and give false.
    bool insertObjectInIdentifierStacksAtIndex(const IdentifierStackRef &stack, qsizetype index);
    bool removeObjectFromIdentifierStacksAtIndex(qsizetype index);
    bool replaceObjectInIdentifierStacksAtIndex(qsizetype index, const IdentifierStackRef &stack);
    // Removes the stacks at the rows as one undo step.
    void removeIdentifierStacksAtIndexes(QList<qsizetype> indexes);
    // The text of the stack at the index; not undoable.
    void setIdentifierStackString(qsizetype index, const QString &string);

    QList<ResourceRef> resources() const { return m_resources; }
    qsizetype countOfResources() const { return m_resources.size(); }
    ResourceRef objectInResourcesAtIndex(qsizetype index) const;
    // A resource whose name another one already has is refused: "Contents" holds one
    // entry per name.
    Result<void> insertObjectInResourcesAtIndex(const ResourceRef &resource, qsizetype index);
    bool removeObjectFromResourcesAtIndex(qsizetype index);
    Result<void> replaceObjectInResourcesAtIndex(qsizetype index, const ResourceRef &resource);
    void removeResourcesAtIndexes(QList<qsizetype> indexes);
    Result<void> renameResource(qsizetype index, const QString &name);
    // True when a resource other than `except` has the name.
    bool isResourceNameTaken(const QString &name, const Resource *except = nullptr) const;
    // Copies each file or folder into a new resource and appends them, in order, as one
    // undo step. Items that cannot be copied or whose name is taken are left out and
    // described in *refused. Gives the number added.
    int addResourcesFromPaths(const QStringList &paths, QStringList *refused = nullptr);

    // Opens the resource's working copy in the user's application, watches it for changes
    // made there and marks the document edited.
    using FileOpener = std::function<Result<void>(const QString &path)>;
    void setFileOpener(FileOpener opener) { m_fileOpener = std::move(opener); }
    Result<void> openResourceAtIndex(qsizetype index);
    const WorkingCopyWatch &workingCopyWatch() const { return m_watch; }

    // Fills the document from the package; on failure the document is left as it was.
    // A successful read clears the undo history.
    Result<void> readFromPath(const QString &path, const QString &type) override;
    Result<void> writeBundle(const QString &path, const QString &type) override;
    void makeWindowControllers() override;
    QString fileStampPath(const QString &path) const override;

signals:
    void itemAboutToBeInserted(PopDocument::List list, int index);
    void itemInserted(PopDocument::List list, int index);
    void itemAboutToBeRemoved(PopDocument::List list, int index);
    void itemRemoved(PopDocument::List list, int index);
    void itemChanged(PopDocument::List list, int index);
    void contentsAboutToBeReset();
    void contentsReset();
    // Width, height or mode identifier.
    void propertiesChanged();

private:
    template<class Item> friend class PopListCommand;
    friend class RenameResourceCommand;

    // The list changes themselves, without undo; Item is IdentifierStackRef or ResourceRef.
    template<class Item> QList<Item> &items();
    template<class Item> static List listOf();
    template<class Item> void insertItem(qsizetype index, const Item &item);
    template<class Item> Item takeItem(qsizetype index);
    template<class Item> Item exchangeItem(qsizetype index, const Item &item);
    Result<void> moveResource(const ResourceRef &resource, const QString &name);
    void workingCopyChanged(const QString &path);

    qint64 m_width = 0;
    qint64 m_height = 0;
    std::optional<QString> m_modeIdentifier = QString();
    QList<IdentifierStackRef> m_identifierStacks;
    QList<ResourceRef> m_resources;
    WorkingCopyWatch m_watch;
    FileOpener m_fileOpener;
};

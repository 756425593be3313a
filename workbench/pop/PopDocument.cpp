/*
 * Holds the contents of a Pop package while it is edited and ties together list changes, undo,
 * file watching, loading and saving. The public list operations check their arguments and push a
 * command; pushing runs its redo, which calls the private templates that alter the list and emit
 * the signals. Size, mode identifier and stack text bypass the undo stack and mark the document
 * edited directly. Reading replaces the contents and clears the history. List commands remember
 * positions, so a list changed behind the undo stack's back would make older steps hit the wrong
 * rows.
 */
#include "PopDocument.h"

#include "LocalizedStrings.h"
#include "PopDocumentWindow.h"
#include "PopPackage.h"
#include "TWBDocumentTypes.h"
#include "TWBError.h"
#include "Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QSet>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <utility>

namespace {

// Keys of localized formats, not text to show; each format takes the package's name as its
// argument.
const QString kPopLoadErrorMsg = QStringLiteral("PopLoadErrorMsg");
const QString kPopWriteErrorMsg = QStringLiteral("PopWriteErrorMsg");

QString messageArgument(const QString &path)
{
    // cleanPath drops a trailing slash, which would otherwise leave an empty name: "/a/My.pop/"
    // gives "My".
    return QFileInfo(QDir::cleanPath(path)).completeBaseName();
}

Error packageError(const QString &key, const QString &path, const QString &reason)
{
    QString message = TWBLocalizedFormat(key, messageArgument(path));
    // The space is added only together with a reason, so a message without one does not end in a
    // blank.
    if (!reason.isEmpty())
        message += QLatin1Char(' ') + reason;
    return TWBError(message).withFilePath(path);
}

// A refusal of the package layer: its reason ends the message, its file stays the one named.
Error packageError(const QString &key, const QString &path, const Error &refusal)
{
    const Error error = packageError(key, path, refusal.localizedRecoverySuggestion());
    return refusal.filePath().isEmpty() ? error : error.withFilePath(refusal.filePath());
}

Error nameTakenError(const QString &name)
{
    return TWBError(TWBLocalizedFormat(QStringLiteral("A resource named “%1” is already in the "
                                                      "document. Each resource needs a name of "
                                                      "its own."),
        name));
}

} // namespace

// One change of one list. Undo runs the inverse change; redo runs the change again.
template<class Item> class PopListCommand : public QUndoCommand
{
public:
    enum Kind { Insert, Remove, Replace };

    PopListCommand(PopDocument *document, Kind kind, qsizetype index, Item item = {})
        : m_document(document), m_kind(kind), m_index(index), m_item(std::move(item))
    {
    }

    // QUndoStack::push() calls this at once, so it is also the first execution. Remove stores the
    // item it took for undo to put back. Replace swaps: with A in the list and B in m_item, redo
    // leaves B in the list and A in m_item, and undo makes the same call to swap them back.
    void redo() override
    {
        switch (m_kind) {
        case Insert:
            m_document->insertItem<Item>(m_index, m_item);
            break;
        case Remove:
            m_item = m_document->takeItem<Item>(m_index);
            break;
        case Replace:
            m_item = m_document->exchangeItem<Item>(m_index, m_item);
            break;
        }
    }

    void undo() override
    {
        switch (m_kind) {
        case Insert:
            m_item = m_document->takeItem<Item>(m_index);
            break;
        case Remove:
            m_document->insertItem<Item>(m_index, m_item);
            break;
        case Replace:
            m_item = m_document->exchangeItem<Item>(m_index, m_item);
            break;
        }
    }

private:
    PopDocument *m_document;
    Kind m_kind;
    // Stays valid because the undo stack replays steps in strict order, so the list is in the same
    // state whenever this step runs again.
    qsizetype m_index;
    Item m_item; // what the next redo or undo puts in the list
};

// A resource's new name. Pushed after the working copy was renamed, so its first redo
// has nothing left to do.
class RenameResourceCommand : public QUndoCommand
{
public:
    RenameResourceCommand(
        PopDocument *document, ResourceRef resource, QString oldName, QString newName)
        : m_document(document), m_resource(std::move(resource)), m_oldName(std::move(oldName)),
          m_newName(std::move(newName))
    {
    }

    void redo() override
    {
        if (m_done) {
            // Only the redo run by push() is skipped; later ones do move the working copy.
            m_done = false;
            return;
        }
        (void)m_document->moveResource(m_resource, m_newName);
    }

    void undo() override { (void)m_document->moveResource(m_resource, m_oldName); }

private:
    PopDocument *m_document;
    ResourceRef m_resource;
    QString m_oldName;
    QString m_newName;
    bool m_done = true;
};

// These specialisations tie each item type to its list and to the tag sent in signals, so that
// insertItem, takeItem and exchangeItem are written once for both lists. A specialisation must be
// declared before anything instantiates the general template, so keep them ahead of that code.
template<> QList<IdentifierStackRef> &PopDocument::items<IdentifierStackRef>()
{
    return m_identifierStacks;
}

template<> QList<ResourceRef> &PopDocument::items<ResourceRef>()
{
    return m_resources;
}

template<> PopDocument::List PopDocument::listOf<IdentifierStackRef>()
{
    return List::IdentifierStacks;
}

template<> PopDocument::List PopDocument::listOf<ResourceRef>()
{
    return List::Resources;
}

template<class Item> void PopDocument::insertItem(qsizetype index, const Item &item)
{
    // The two signals bracket the change: the first goes out while the list is still the old one,
    // the second when it is the new one. Qt item models need that order between beginInsertRows()
    // and endInsertRows().
    emit itemAboutToBeInserted(listOf<Item>(), int(index));
    items<Item>().insert(index, item);
    emit itemInserted(listOf<Item>(), int(index));
}

template<class Item> Item PopDocument::takeItem(qsizetype index)
{
    emit itemAboutToBeRemoved(listOf<Item>(), int(index));
    // Held by value, so the item outlives its place in the list and can pass to the command.
    Item item = items<Item>().takeAt(index);
    emit itemRemoved(listOf<Item>(), int(index));
    return item;
}

template<class Item> Item PopDocument::exchangeItem(qsizetype index, const Item &item)
{
    // The number of rows stays the same, so one signal after the swap is enough.
    Item previous = std::exchange(items<Item>()[index], item);
    emit itemChanged(listOf<Item>(), int(index));
    return previous;
}

// Files open through Workspace until setFileOpener() installs another function. The undo stack is
// created here because the list operations push on it without testing for it.
PopDocument::PopDocument(QObject *parent)
    : Document(parent), m_fileOpener([](const QString &path) { return Workspace::openFile(path); })
{
    setFileType(TWBTaviPopType);
    createUndoStack();
    connect(
        &m_watch, &WorkingCopyWatch::workingCopyChanged, this, &PopDocument::workingCopyChanged);
}

PopDocument::~PopDocument()
{
    // The windows read the lists: they go while the lists are still here.
    for (QMainWindow *window : windows())
        delete window;
    // The working copies go with their resources; their deletion needs no report.
    m_watch.unwatchAll();
}

DocumentType PopDocument::documentType()
{
    DocumentType type;
    type.name = TWBTaviPopType;
    type.displayName = TWBLocalizedString(QStringLiteral("Pop Package"));
    type.extensions = { QStringLiteral("pop") };
    type.isPackage = true;
    type.isWritable = true;
    type.setDocumentClass<PopDocument>();
    return type;
}

void PopDocument::setWidth(qint64 width)
{
    // An equal value sends no signal and leaves the document unedited, which also stops a listener
    // that writes the value back from looping. Height and mode identifier follow the same rule.
    if (width == m_width)
        return;
    m_width = width;
    emit propertiesChanged();
    updateChangeCount(ChangeDone);
}

void PopDocument::setHeight(qint64 height)
{
    if (height == m_height)
        return;
    m_height = height;
    emit propertiesChanged();
    updateChangeCount(ChangeDone);
}

void PopDocument::setModeIdentifier(const std::optional<QString> &modeIdentifier)
{
    // An absent identifier and an empty one compare unequal, so going from one to the other counts
    // as an edit.
    if (modeIdentifier == m_modeIdentifier)
        return;
    m_modeIdentifier = modeIdentifier;
    emit propertiesChanged();
    updateChangeCount(ChangeDone);
}

IdentifierStackRef PopDocument::objectInIdentifierStacksAtIndex(qsizetype index) const
{
    // value() gives a null reference for an index outside the list, so callers test the result
    // instead of the range.
    return m_identifierStacks.value(index);
}

bool PopDocument::insertObjectInIdentifierStacksAtIndex(
    const IdentifierStackRef &stack, qsizetype index)
{
    // An index equal to the size is allowed and appends.
    if (!stack || index < 0 || index > m_identifierStacks.size())
        return false;
    using Command = PopListCommand<IdentifierStackRef>;
    // The undo stack takes ownership of the command and runs it immediately, so the list has
    // already changed when push() returns.
    undoStack()->push(new Command(this, Command::Insert, index, stack));
    return true;
}

bool PopDocument::removeObjectFromIdentifierStacksAtIndex(qsizetype index)
{
    if (index < 0 || index >= m_identifierStacks.size())
        return false;
    using Command = PopListCommand<IdentifierStackRef>;
    undoStack()->push(new Command(this, Command::Remove, index));
    return true;
}

bool PopDocument::replaceObjectInIdentifierStacksAtIndex(
    qsizetype index, const IdentifierStackRef &stack)
{
    if (!stack || index < 0 || index >= m_identifierStacks.size())
        return false;
    using Command = PopListCommand<IdentifierStackRef>;
    undoStack()->push(new Command(this, Command::Replace, index, stack));
    return true;
}

void PopDocument::removeIdentifierStacksAtIndexes(QList<qsizetype> indexes)
{
    // Rows go from the highest down, because a removal shifts the rows after it. With five stacks,
    // the indexes 1, 3, 9, 3 sort to 9, 3, 3, 1; the second 3 is dropped as a duplicate and 9 as
    // out of range, then 3 and 1 are removed. std::unique drops only neighbours, so the sort must
    // come first.
    std::sort(indexes.begin(), indexes.end(), std::greater<>());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    indexes.removeIf([this](qsizetype i) { return i < 0 || i >= m_identifierStacks.size(); });
    // Without this return an empty macro would leave an undo step that does nothing.
    if (indexes.isEmpty())
        return;
    undoStack()->beginMacro(QString());
    for (qsizetype index : std::as_const(indexes))
        removeObjectFromIdentifierStacksAtIndex(index);
    undoStack()->endMacro();
}

void PopDocument::setIdentifierStackString(qsizetype index, const QString &string)
{
    const IdentifierStackRef stack = m_identifierStacks.value(index);
    // text() is empty for a stack that has no text, so setting "" on a new stack changes nothing.
    if (!stack || stack->text() == string)
        return;
    // Emptied, a stack has no text at all, as a new one: it saves as no components rather
    // than as one empty component.
    stack->setString(string.isEmpty() ? std::nullopt : std::optional<QString>(string));
    // The stack object was changed in place, and undo commands may hold the same object. Typing
    // into an inserted stack, then undoing and redoing the insertion, therefore brings it back
    // with the typed text.
    emit itemChanged(List::IdentifierStacks, int(index));
    updateChangeCount(ChangeDone);
}

ResourceRef PopDocument::objectInResourcesAtIndex(qsizetype index) const
{
    return m_resources.value(index);
}

bool PopDocument::isResourceNameTaken(const QString &name, const Resource *except) const
{
    // The comparison is exact, so "A.png" and "a.png" are different names.
    return std::any_of(m_resources.cbegin(), m_resources.cend(),
        [&](const ResourceRef &r) { return r.get() != except && r->filename() == name; });
}

Result<void> PopDocument::insertObjectInResourcesAtIndex(
    const ResourceRef &resource, qsizetype index)
{
    // Listing one resource object twice would give two rows with a single working copy. These
    // cases return a bare error; a name clash below gets a message that can be shown.
    if (!resource || index < 0 || index > m_resources.size() || m_resources.contains(resource))
        return Error();
    if (isResourceNameTaken(resource->filename()))
        return nameTakenError(resource->filename());
    using Command = PopListCommand<ResourceRef>;
    undoStack()->push(new Command(this, Command::Insert, index, resource));
    return {};
}

bool PopDocument::removeObjectFromResourcesAtIndex(qsizetype index)
{
    if (index < 0 || index >= m_resources.size())
        return false;
    using Command = PopListCommand<ResourceRef>;
    undoStack()->push(new Command(this, Command::Remove, index));
    return true;
}

Result<void> PopDocument::replaceObjectInResourcesAtIndex(
    qsizetype index, const ResourceRef &resource)
{
    if (!resource || index < 0 || index >= m_resources.size())
        return Error();
    // Must come before the contains() test, which would refuse this case. Replacing a resource by
    // itself succeeds without adding an undo step.
    if (m_resources.at(index) == resource)
        return {};
    if (m_resources.contains(resource))
        return Error();
    // The resource being replaced is left out of the check, so its successor may carry the same
    // name.
    if (isResourceNameTaken(resource->filename(), m_resources.at(index).get()))
        return nameTakenError(resource->filename());
    using Command = PopListCommand<ResourceRef>;
    undoStack()->push(new Command(this, Command::Replace, index, resource));
    return {};
}

void PopDocument::removeResourcesAtIndexes(QList<qsizetype> indexes)
{
    // Descending order as for the stacks: with rows 0 and 2, removing 0 first would have moved the
    // second resource to row 1.
    std::sort(indexes.begin(), indexes.end(), std::greater<>());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    indexes.removeIf([this](qsizetype i) { return i < 0 || i >= m_resources.size(); });
    if (indexes.isEmpty())
        return;
    undoStack()->beginMacro(QString());
    for (qsizetype index : std::as_const(indexes))
        removeObjectFromResourcesAtIndex(index);
    undoStack()->endMacro();
}

Result<void> PopDocument::renameResource(qsizetype index, const QString &name)
{
    const ResourceRef resource = m_resources.value(index);
    if (!resource)
        return Error();
    const QString oldName = resource->filename();
    if (name == oldName)
        return {};
    if (isResourceNameTaken(name, resource.get()))
        return nameTakenError(name);
    // The move can fail, so it comes before the push; a failure then leaves no step on the undo
    // stack.
    if (Result<void> moved = moveResource(resource, name); !moved)
        return moved;
    undoStack()->push(new RenameResourceCommand(this, resource, oldName, name));
    return {};
}

Result<void> PopDocument::moveResource(const ResourceRef &resource, const QString &name)
{
    // The watch follows the working copy to its new name.
    const QString oldPath = resource->path();
    const bool watched = m_watch.isWatching(oldPath);
    m_watch.unwatch(oldPath);
    Result<void> moved = resource->setFilename(name);
    // The path is asked for again rather than built from `name`, so after a failed rename the
    // watch resumes on the path the resource actually has.
    if (watched)
        m_watch.watch(resource->path());
    // Looked up at this moment, since the row may have changed since the rename was first made. A
    // resource outside the list gives -1, and no signal is sent.
    const qsizetype index = m_resources.indexOf(resource);
    if (moved && index >= 0)
        emit itemChanged(List::Resources, int(index));
    return moved;
}

int PopDocument::addResourcesFromPaths(const QStringList &paths, QStringList *refused)
{
    QList<ResourceRef> made;
    // Names accepted during this call. Their resources are not in m_resources yet, so without this
    // set "/a/x.png" and "/b/x.png" given together would both pass the first test.
    QSet<QString> names;
    for (const QString &path : paths) {
        // cleanPath drops a trailing slash, so the folder "/a/icons/" is named "icons" and not "".
        const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
        if (isResourceNameTaken(name) || names.contains(name)) {
            if (refused)
                refused->append(nameTakenError(name).localizedRecoverySuggestion());
            continue;
        }
        Result<ResourceRef> resource = Resource::resourceWithSourcePath(path);
        if (!resource) {
            if (refused)
                refused->append(resource.error().localizedRecoverySuggestion());
            continue;
        }
        names.insert(name);
        made.append(*resource);
    }
    if (made.isEmpty())
        return 0;
    // One drop, one undo step.
    undoStack()->beginMacro(QString());
    // The size is read afresh on each pass, so each resource lands behind the one before it.
    for (const ResourceRef &resource : std::as_const(made))
        (void)insertObjectInResourcesAtIndex(resource, m_resources.size());
    undoStack()->endMacro();
    return int(made.size());
}

Result<void> PopDocument::openResourceAtIndex(qsizetype index)
{
    const ResourceRef resource = m_resources.value(index);
    if (!resource)
        return Error();
    // An empty opener counts as a failure with no reason of its own.
    const Result<void> opened
        = m_fileOpener ? m_fileOpener(resource->path()) : Result<void>(Error());
    if (!opened) {
        const QString format = QStringLiteral("“%1” could not be opened.");
        QString message = TWBLocalizedFormat(format, resource->filename());
        if (const QString reason = opened.error().localizedDescription(); !reason.isEmpty())
            message += QLatin1Char(' ') + reason;
        return TWBError(message).withFilePath(resource->path());
    }
    // Reached only after a successful open; a failed one neither starts a watch nor marks the
    // document edited.
    m_watch.watch(resource->path());
    // Opened is taken as edited: the next save copies the working copy as it is then.
    updateChangeCount(ChangeDone);
    return {};
}

void PopDocument::workingCopyChanged(const QString &path)
{
    // Removing a resource from the list does not unwatch its file, so a report can name a path
    // that is no longer listed. Such a report leaves the document's edited state alone.
    const bool ours = std::any_of(m_resources.cbegin(), m_resources.cend(),
        [&](const ResourceRef &r) { return r->path() == path; });
    if (ours)
        updateChangeCount(ChangeDone);
}

Result<void> PopDocument::readFromPath(const QString &path, const QString &type)
{
    if (type != TWBTaviPopType)
        return packageError(kPopLoadErrorMsg, path,
            TWBLocalizedString(QStringLiteral("It is not of the Pop "
                                              "package type.")));
    Result<PopPackageContents> contents = PopPackage::read(path);
    if (!contents)
        return packageError(kPopLoadErrorMsg, path, contents.error());

    // The package has been read into a separate value, and no step from here on returns an error.
    // Listeners are told before the first list changes.
    emit contentsAboutToBeReset();
    m_watch.unwatchAll();
    // Old steps name positions in the lists being replaced.
    undoStack()->clear();
    // Assigned directly, because the setters would mark the document edited and send a signal for
    // each value.
    m_width = contents->width;
    m_height = contents->height;
    m_modeIdentifier = contents->modeIdentifier;
    m_identifierStacks = contents->identifierStacks;
    m_resources = contents->resources; // the old working copies go with the old resources
    emit contentsReset();
    emit propertiesChanged();
    updateChangeCount(ChangeCleared);
    return {};
}

Result<void> PopDocument::writeBundle(const QString &path, const QString &type)
{
    if (type != TWBTaviPopType)
        return packageError(kPopWriteErrorMsg, path,
            TWBLocalizedString(QStringLiteral("It is not of the Pop "
                                              "package type.")));
    // Copying the lists copies only references, so PopPackage::write() works with the document's
    // own stacks and resources.
    PopPackageContents contents;
    contents.width = m_width;
    contents.height = m_height;
    contents.modeIdentifier = m_modeIdentifier;
    contents.identifierStacks = m_identifierStacks;
    contents.resources = m_resources;
    if (Result<void> written = PopPackage::write(path, contents); !written)
        return packageError(kPopWriteErrorMsg, path, written.error());
    return {};
}

QString PopDocument::fileStampPath(const QString &path) const
{
    // A folder's modification time need not change when a file inside it is rewritten, so the path
    // given is that of a file in the package.
    return path + QStringLiteral("/Properties.plist");
}

void PopDocument::makeWindowControllers()
{
    addWindow(new PopDocumentWindow(this));
}

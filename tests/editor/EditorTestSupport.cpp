/*
 * Builds plist records and command folders for the editor tests, and drives plug-in windows with
 * synthetic clicks and drags. A command's folder path ends in its UUID string, so a record needs
 * its UUID before a folder is made or looked up. Opening a window with records makes the folders
 * first, then appends the records and checks shortcuts. For a drag, clicking rows sets the
 * selection that the drop helper later packs as mime data, so the clicks come first.
 */
#include "EditorTestSupport.h"

#include "CommandTreeModel.h"
#include "PlugInDocument.h"
#include "PlugInDocumentWindow.h"
#include "PlugInWindows.h"
#include "TWBCommandTree.h"
#include "TaviScriptPlugInKeys.h"
#include "VLBaseOutlineView.h"
#include "VelmoCore.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTest>

#include <functional>
#include <memory>

namespace EditorTestSupport {

PlistDictionaryRef command(const QString &name, const QString &uuid, const QString &shortcut)
{
    PlistDictionaryRef record = PlistDictionary::create();
    record->set(TaviScriptPlugInKeyName, name);
    // An omitted UUID is replaced by a fresh one, so two commands with the same name still get
    // separate folders.
    record->set(TaviScriptPlugInKeyUUID, uuid.isEmpty() ? VLUUID::UUID().stringValue() : uuid);
    // With no shortcut the key stays absent, which is not the same as a key holding an empty
    // string.
    if (!shortcut.isEmpty())
        record->set(TaviScriptPlugInKeyKeyEquivalent, shortcut);
    return record;
}

PlistDictionaryRef submenu(const QString &name, const QList<PlistDictionaryRef> &children)
{
    PlistDictionaryRef record = PlistDictionary::create();
    record->set(TaviScriptPlugInKeyName, name);
    record->set(TaviScriptPlugInKeyChildren, list(children));
    return record;
}

PlistArrayRef list(const QList<PlistDictionaryRef> &records)
{
    PlistArrayRef array = PlistArray::create();
    for (const PlistDictionaryRef &record : records)
        array->append(record);
    return array;
}

QStringList names(const PlistArrayRef &records)
{
    QStringList result;
    for (const PlistValue &value : *records)
        result.append(value.toDictionary()->string(TaviScriptPlugInKeyName));
    return result;
}

PlistDictionaryRef at(const PlistArrayRef &records, int row)
{
    // A null list gives a null record, so a test fails on its comparison instead of crashing here.
    return records ? records->value(row).toDictionary() : nullptr;
}

PlistArrayRef childrenOf(const PlistDictionaryRef &record)
{
    return record->value(TaviScriptPlugInKeyChildren).toArray();
}

QString folderOf(const PlistDictionaryRef &command)
{
    return vl_chewableItemsFolderCreate(true) + QLatin1Char('/')
        + command->string(TaviScriptPlugInKeyUUID);
}

bool makeCommandFolder(
    const PlistDictionaryRef &command, const QString &script, const QByteArray &contents)
{
    const QString folder = folderOf(command);
    // Making the support folder also makes the command folder above it, and succeeds when both are
    // already there.
    if (!QDir().mkpath(folder + QLatin1Char('/') + TaviScriptPlugInSupportFilesFolder))
        return false;
    if (script.isEmpty())
        return true;
    // This changes the caller's record, and does so before the write, so the name stays set even
    // if the file fails.
    command->set(TaviScriptPlugInKeyScript, script);
    QFile file(folder + QLatin1Char('/') + script);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

PlugInDocument *openPlugInWith(
    DocumentController *controller, const QList<PlistDictionaryRef> &records)
{
    PlugInDocument *document = TestSupport::openUntitledPlugIn(controller);
    if (!document)
        return nullptr;
    // A named std::function lets the lambda call itself for submenus inside submenus.
    const std::function<void(const PlistDictionaryRef &)> makeFolders
        = [&](const PlistDictionaryRef &record) {
              if (TWBIsSubmenu(record)) {
                  for (const PlistValue &child : *childrenOf(record))
                      makeFolders(child.toDictionary());
              } else if (!QFileInfo::exists(folderOf(record))) {
                  // An existing folder is left alone, so a test may put its own script there
                  // before opening the window.
                  makeCommandFolder(record);
              }
          };
    for (const PlistDictionaryRef &record : records) {
        makeFolders(record);
        // Only the given records are appended; children arrive inside their submenu's record.
        document->commands()->append(record);
    }
    document->validateShortcutsAndReload();
    return document;
}

bool dropSelectedRows(PlugInDocument *from, PlugInDocument *to, bool copy)
{
    VLBaseOutlineView *source = from->documentWindow()->commandOutlineView();
    std::unique_ptr<QMimeData> data(
        from->commandTreeModel()->mimeData(source->selectionModel()->selectedRows()));
    if (!data)
        return false;
    VLBaseOutlineView *target = to->documentWindow()->commandOutlineView();
    // Aims just above the bottom edge, below the last row while the rows leave space there. In a
    // viewport 200 high this is x 20, y 195.
    const QPoint point = target->viewport()->rect().bottomLeft() + QPoint(20, -4);
    const Qt::KeyboardModifiers modifiers = copy ? Qt::ControlModifier : Qt::NoModifier;
    const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(point, actions, data.get(), Qt::LeftButton, modifiers);
    QDropEvent drop(QPointF(point), actions, data.get(), Qt::LeftButton, modifiers);
    // A move is set by hand, since no held key need not make Qt propose one.
    if (!copy) {
        enter.setDropAction(Qt::MoveAction);
        drop.setDropAction(Qt::MoveAction);
    }
    QApplication::sendEvent(target->viewport(), &enter);
    if (!enter.isAccepted())
        return false;
    QApplication::sendEvent(target->viewport(), &drop);
    return drop.isAccepted();
}

void clickRows(PlugInDocument *document, const QList<PlistDictionaryRef> &records)
{
    VLBaseOutlineView *view = document->documentWindow()->commandOutlineView();
    CommandTreeModel *model = document->commandTreeModel();
    view->setFocus();
    view->clearSelection();
    bool first = true;
    for (const PlistDictionaryRef &record : records) {
        const QModelIndex index = model->indexOfRecord(record);
        if (index.parent().isValid())
            view->expand(index.parent());
        // The click goes to viewport coordinates, so the row has to be expanded and scrolled into
        // sight before its rectangle is read.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton,
            first ? Qt::NoModifier : Qt::ControlModifier, view->visualRect(index).center());
        first = false;
    }
}

} // namespace EditorTestSupport

#pragma once

#include "BundleFixtures.h"
#include "ModalWidgets.h"
#include "PlistValue.h"

#include <QString>
#include <QStringList>

class DocumentController;
class PlugInDocument;

// What the editor tests share: records made on the fly, the working folder, and finding the
// sheets a window shows.
namespace EditorTestSupport {

PlistDictionaryRef command(
    const QString &name, const QString &uuid = {}, const QString &shortcut = {});
PlistDictionaryRef submenu(const QString &name, const QList<PlistDictionaryRef> &children);
PlistArrayRef list(const QList<PlistDictionaryRef> &records);
QStringList names(const PlistArrayRef &records);
PlistDictionaryRef at(const PlistArrayRef &records, int row);
PlistArrayRef childrenOf(const PlistDictionaryRef &record);

// working folder / uuid
QString folderOf(const PlistDictionaryRef &command);
// Makes the command's folder with a script file holding `contents`.
bool makeCommandFolder(
    const PlistDictionaryRef &command, const QString &script = {}, const QByteArray &contents = {});
using BundleFixtures::emptyWorkingFolder;
using BundleFixtures::permissions;
using BundleFixtures::workingFolderEntries;

// An untitled plug-in window holding `records` (each command with a folder of its own), its
// shortcuts checked.
PlugInDocument *openPlugInWith(
    DocumentController *controller, const QList<PlistDictionaryRef> &records);
// Clicks the records' rows in the tree, Ctrl held for all but the first.
void clickRows(PlugInDocument *document, const QList<PlistDictionaryRef> &records);
// Drags the rows selected in `from` onto the end of `to`'s tree (Ctrl held: a copy); false
// when the tree did not take the drop.
bool dropSelectedRows(PlugInDocument *from, PlugInDocument *to, bool copy);

using TestSupport::modalGone;
using TestSupport::waitForModal;

} // namespace EditorTestSupport

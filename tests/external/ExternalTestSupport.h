#pragma once

#include "BundleFixtures.h"
#include "ModalWidgets.h"
#include "PlistValue.h"

#include <QByteArray>
#include <QString>

// What the external-editing tests share: commands with folders in the working folder,
// files written the way editors write them, and finding the sheets a window shows.
namespace ExternalTestSupport {

// A command record with a fresh uuid, its folder and an empty "Support Files" folder.
PlistDictionaryRef makeCommand(const QString &name);
QString folderOf(const PlistDictionaryRef &command);
QString supportFolderOf(const PlistDictionaryRef &command);
using BundleFixtures::emptyWorkingFolder;
using BundleFixtures::writeFile;
inline QByteArray contents(const QString &path)
{
    return BundleFixtures::readFile(path);
}
using BundleFixtures::permissions;
bool makeExecutable(const QString &path);

using TestSupport::modalGone;
using TestSupport::waitForModal;
// Closes whatever sheets are still open.
void closeModals();

} // namespace ExternalTestSupport

#pragma once

#include "PlistValue.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QTest>

// What the external-editing tests share: commands with folders in the working folder,
// files written the way editors write them, and finding the sheets a window shows.
namespace ExternalTestSupport {

// A command record with a fresh uuid, its folder and an empty "Support Files" folder.
PlistDictionaryRef makeCommand(const QString &name);
QString folderOf(const PlistDictionaryRef &command);
QString supportFolderOf(const PlistDictionaryRef &command);
void emptyWorkingFolder();

bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray contents(const QString &path);
int permissions(const QString &path); // the mode's permission bits, -1 when missing
bool makeExecutable(const QString &path);

// The modal widget of the given type (and object name, when given), waiting a little.
template<class T> T *waitForModal(const QString &objectName = {})
{
    T *found = nullptr;
    const auto matches = [&] {
        found = qobject_cast<T *>(QApplication::activeModalWidget());
        return found && (objectName.isEmpty() || found->objectName() == objectName);
    };
    (void)QTest::qWaitFor(matches, 3000);
    return matches() ? found : nullptr;
}
bool noModal();
// Closes whatever sheets are still open.
void closeModals();

} // namespace ExternalTestSupport

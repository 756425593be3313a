#pragma once

#include "Result.h"

#include <QString>

#include <functional>

// Opening files in the user's applications. A working copy is usually an executable
// script, so nothing here ever hands a file to the desktop's generic opening (which may
// run executables): the file goes to an application, as an argument, never through a shell.
namespace Workspace {

// The "External editor" setting: a command line; the file's path is passed as one more
// argument. Empty: the desktop's default application for the file's type.
inline const QString ExternalEditorSettingKey = QStringLiteral("External editor");

struct Application
{
    QString name; // for messages
    QString identifier; // desktop file id, or the editor command
    bool isExternalEditorSetting = false;
    bool isValid() const { return !identifier.isEmpty(); }
};

// The application that would open the file: the setting first, then the default
// application for the file's content type, then the default one for plain text.
Application preferredApplicationForFile(const QString &path);

// Opens the file; an error naming it, what failed and what to do when no application
// could take it.
Result<void> openFile(const QString &path);

// Shows a file or folder in the user's file manager (the desktop's FileManager1 service on
// the session bus, else the default application for folders, opened on the folder that
// holds it); an error when neither could. Tests put their own in with the hook.
Result<void> showInFileManager(const QString &path);
using FileManagerHook = std::function<Result<void>(const QString &path)>;
void setFileManagerHook(FileManagerHook hook);

// Moves a file, a folder or a symbolic link (the link itself, never what it points to) into
// the user's own Trash in the data home, wherever the file lies: a file system's own trash
// folder may be a tmpfs that is gone at logout. Across file systems the file is copied and
// the original removed only once the copy is complete. On success, where it now lies; on
// failure the error says why, and the original is where it was (only a folder copied whole
// whose original could not be removed entirely lies in the Trash too: the error's file).
Result<QString> moveToTrash(const QString &path);
// Puts what moveToTrash put at `trashedPath` back at `destination`, never over something
// there now, and drops its entry's info file. An error naming the file when it is no
// longer in the Trash or cannot be moved.
Result<void> restoreFromTrash(const QString &trashedPath, const QString &destination);

} // namespace Workspace

#pragma once

#include <QString>

// Opening files in the user's applications. A working copy is usually an executable
// script, so nothing here ever hands a file to the desktop's generic opening (which may
// run executables): the file goes to an application, as an argument, never through a shell.
namespace Workspace {

// The "External editor" setting: a command line; the file's path is passed as one more
// argument. Empty: the desktop's default application for the file's type.
inline const QString ExternalEditorSettingKey = QStringLiteral("External editor");

struct Application
{
    QString name;        // for messages
    QString identifier;  // desktop file id, or the editor command
    bool isExternalEditorSetting = false;
    bool isValid() const { return !identifier.isEmpty(); }
};

// The application that would open the file: the setting first, then the default
// application for the file's content type, then the default one for plain text.
Application preferredApplicationForFile(const QString &path);

// Opens the file; false with *error when no application could take it.
bool openFile(const QString &path, QString *error = nullptr);

} // namespace Workspace

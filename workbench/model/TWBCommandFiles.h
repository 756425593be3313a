#pragma once

#include "PlistValue.h"
#include "Result.h"

#include <QString>

// A command's folder in the working folder and the files made in it, for the model, the
// TextMate import and the editor alike. Each one is made with owner = the current user,
// group = the current group and mode 0755, whatever the umask.

// working folder / uuid, the command's folder (empty without a uuid that names one folder
// entry, or without a working folder).
QString TWBCommandFolderPath(const PlistDictionaryRef &command);
QString TWBCommandFolderPathForUUID(const QString &uuid);
// The same in the working folder `working`, for many commands: looking the working folder
// up checks that it is still there.
QString TWBCommandFolderPathIn(const QString &working, const QString &uuid);

// A new command record: a fresh uuid and the given name, nothing else, and its folder
// with an empty "Support Files" folder. Failures to make the folders are not reported here:
// a save refuses a command without its folder, naming it.
PlistDictionaryRef TWBMakeCommandRecord(const QString &name);

// Why `name` cannot name the script in `folder`, or empty when it can. It must be one
// path component (no "/", not "." or "..") and name nothing else in the folder; the
// command's current script name is allowed, it names its own file.
QString TWBScriptNameProblem(
    const QString &name, const QString &folder, const QString &currentName);

// A new script file holding `contents` (empty by default); never replaces anything. On
// failure no file is left, and the error carries the file and the system's reason (its
// suggestion and detail), for the caller's message that names the file as the user knows it.
Result<void> TWBCreateScriptFile(const QString &path, const QByteArray &contents = {});
// Gives the script at `from` the name `to`; never replaces anything. The error is as above,
// its file the one that stood in the way (`to` when it exists, else `from`).
Result<void> TWBRenameScriptFile(const QString &from, const QString &to);

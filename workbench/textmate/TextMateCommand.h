#pragma once

#include "PlistValue.h"
#include "Result.h"
#include "TextMateReport.h"

#include <QString>

// Converting one TextMate command into a plug-in command.

// The command record for a TextMate command record, without touching any file: every key
// of the TextMate record is carried over except those the conversion rewrites or removes
// ("command" becomes the script "script"). Absent when the TextMate record has no
// "command" text.
PlistDictionaryRef TWBCommandRecordFromTextMateCommand(const PlistDictionaryRef &textMateCommand);

// The older "output" value that newer command files express as "outputLocation" and
// "outputFormat"; empty for a location the import does not know.
QString TWBTextMateOutputForLocation(const QString &outputLocation, const QString &outputFormat);

// A TextMate "keyEquivalent" in encoded form: a shifted letter gains "$" and is lowered
// ("@R" gives "$@r"), and the modifier prefix is put in the order "$", "~", "^", "@"
// ("^~@p" gives "~^@p"), each at most once. The key itself, the last character, is kept.
QString TWBEncodedKeyEquivalentFromTextMate(const QString &keyEquivalent);

// What will likely not run in the plug-in as it did in TextMate: a script that uses the
// editor's global support folder, has no "#!" line or names an interpreter this machine
// lacks; a tab trigger or scope selector that is dropped; an output the plug-in can only
// approach.
QList<TWBTextMateWarning> TWBTextMateCommandWarnings(const PlistDictionaryRef &textMateCommand);

// Converts one TextMate command and makes its folder in the working folder (or in
// `commandsFolder` when one is given), named by the command's own uuid: the script
// "script" (0755) holding the command text, and "Support Files", a copy of supportFolder
// when that is an existing folder (less the entries `leaveOut` names, paths inside it),
// else empty. Appends the new record to siblings and
// succeeds; on failure siblings is unchanged, nothing is left behind that this call made,
// and the error's message gives the cause.
Result<void> addTMCommand(const PlistDictionaryRef &textMateCommand, const QString &supportFolder,
    const PlistArrayRef &siblings, const QString &commandsFolder = {},
    const QStringList &leaveOut = {});

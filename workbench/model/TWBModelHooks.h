#pragma once

#include "PlistValue.h"

#include <QString>

#include <functional>

// Where the plug-in model hands work to the libraries above it (shortcut checking,
// TextMate import), which set these at start-up. The model builds and runs without them:
// then no shortcut is checked and the TextMate types do not read.
namespace TWBModelHooks {

// Sets "keyEquivalentConflict" on every command of `commands`, the whole top-level list of
// a document whose file is at `documentPath` (empty for an untitled one).
using ValidateShortcuts =
    std::function<void(const PlistArrayRef &commands, const QString &documentPath)>;
// Forgets the installed plug-ins' commands, so the next check reads them again.
using DropInstalledPlugInCommands = std::function<void()>;
// Reads TextMate material at `path` of type `type` (TWBTMBundleType, TWBTMCommandType,
// TWBXMLPlistType), making each command's folder in the working folder and appending its
// record to `commands`, a fresh list. False when nothing could be read; *detail may say why.
using TextMateReader = std::function<bool(const QString &path, const QString &type,
                                          const PlistArrayRef &commands, QString *detail)>;

void setValidateShortcuts(ValidateShortcuts hook);
void setDropInstalledPlugInCommands(DropInstalledPlugInCommands hook);
void setTextMateReader(TextMateReader hook);

void validateShortcuts(const PlistArrayRef &commands, const QString &documentPath);
void dropInstalledPlugInCommands();
// False (with *detail saying so) while no reader is set.
bool readTextMate(const QString &path, const QString &type, const PlistArrayRef &commands,
                  QString *detail);

} // namespace TWBModelHooks

#pragma once

#include "PlistValue.h"

#include <QString>

#include <functional>

// Where the plug-in model hands work to the TextMate import, which lies above it and sets
// the reader at start-up. Without it the TextMate types do not read.
namespace TWBModelHooks {

// Reads TextMate material at `path` of type `type` (TWBTMBundleType, TWBTMCommandType,
// TWBXMLPlistType), making each command's folder in the working folder and appending its
// record to `commands`, a fresh list. False when nothing could be read; *detail may say why.
using TextMateReader = std::function<bool(
    const QString &path, const QString &type, const PlistArrayRef &commands, QString *detail)>;

void setTextMateReader(TextMateReader hook);

// False (with *detail saying so) while no reader is set.
bool readTextMate(
    const QString &path, const QString &type, const PlistArrayRef &commands, QString *detail);

} // namespace TWBModelHooks

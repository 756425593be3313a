#pragma once

#include "PlistValue.h"
#include "TextMateBundle.h"

#include <QString>

// The TextMate branch of the plug-in document's read entry.

// Reads a TextMate bundle (type "TextMate bundle") or a single command file ("TextMate
// command", "XML Property List") into commands; false for any other type.
// The commands' folders go to the working folder, or to `commandsFolder` when given.
bool TWBReadTextMate(const QString &path, const QString &type, const PlistArrayRef &commands,
    QString *detail = nullptr, const TWBTextMateProgress &progress = {},
    const QString &commandsFolder = {});

// Hands the TextMate types of the plug-in model's read entry to TWBReadTextMate. Call once
// at start-up, before any document reads; progress, when given, hears of every bundle read.
void TWBInstallTextMateImport(const TWBTextMateProgress &progress = {});

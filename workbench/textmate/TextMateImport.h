#pragma once

#include "PlistValue.h"
#include "TextMateBundle.h"
#include "TextMateReport.h"

#include <QString>

// The TextMate branch of the plug-in document's read entry.

// Reads a TextMate bundle (type "TextMate bundle") or a single command file ("TextMate
// command", "XML Property List") into commands; false for any other type. The report,
// when given, is filled for every type, also when nothing could be read.
bool TWBImportTextMate(const QString &path, const QString &type, const PlistArrayRef &commands,
    const TWBTextMateImportOptions &options, TWBTextMateImportReport *report,
    QString *detail = nullptr);
// The commands' folders go to the working folder, or to `commandsFolder` when given.
bool TWBReadTextMate(const QString &path, const QString &type, const PlistArrayRef &commands,
    QString *detail = nullptr, const TWBTextMateProgress &progress = {},
    const QString &commandsFolder = {});

// The type an import reads `path` as: a folder is a bundle, a file a command file.
QString TWBTextMateTypeOfPath(const QString &path);

// Hands the TextMate types of the plug-in model's read entry to TWBReadTextMate. Call once
// at start-up, before any document reads; progress, when given, hears of every bundle read.
void TWBInstallTextMateImport(const TWBTextMateProgress &progress = {});

#pragma once

#include "PlistValue.h"
#include "Result.h"
#include "TextMateBundle.h"
#include "TextMateReport.h"

#include <QString>

// The one way into TextMate material, for every door (the workbench's File ▸ Open and its
// imports, twb import): the callers hand the records made here to the plug-in model.

// Reads a TextMate bundle (type "TextMate bundle") or a single command file ("TextMate
// command", "XML Property List") into commands; any other type fails. The report, when
// given, is filled for every type, also when nothing could be read. The error names the
// file and the cause.
Result<void> TWBImportTextMate(const QString &path, const QString &type,
    const PlistArrayRef &commands, const TWBTextMateImportOptions &options = {},
    TWBTextMateImportReport *report = nullptr);

// The type an import reads `path` as, for every door: a folder holding an info.plist and a
// Commands folder is a bundle, a .tmCommand file a command file, a .plist file a property
// list holding one command. Anything else is refused, saying what to choose.
Result<QString> TWBTextMateTypeOfPath(const QString &path);

#pragma once

#include "PlistValue.h"

#include <QString>

class ExternalEditing;

// A file dropped on the script field becomes the command's script: a copy of it under its
// own name in the command's folder (mode 0755), in place of the old script, whose file and
// watch go. Only a file is taken, and never over anything already in the folder (the
// current script's own name included): false with *why, and nothing changes. The copy is
// not watched until it is opened. With `replacedScript` the old script's file stays where
// it is and its path is given there (empty when there was none), for an undo to keep.
bool TWBReplaceScriptWithFile(const PlistDictionaryRef &command, const QString &source,
    ExternalEditing *editing, QString *why = nullptr, QString *replacedScript = nullptr);

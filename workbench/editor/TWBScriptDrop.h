#pragma once

#include "PlistValue.h"
#include "Result.h"

#include <QString>

class ExternalEditing;

// A file dropped on the script field becomes the command's script: a copy of it under its
// own name in the command's folder (mode 0755), in place of the old script, whose file and
// watch go. Only a file is taken, and never over anything already in the folder (the
// current script's own name included): the error says why, naming the file, and nothing
// changes. The copy is not watched until it is opened. With KeepOldScript the old script's
// file stays where it is and the result is its path (empty when there was none), for an undo
// to keep; otherwise the old file is removed and the result is empty.
enum class TWBOldScript { Remove, Keep };
Result<QString> TWBReplaceScriptWithFile(const PlistDictionaryRef &command, const QString &source,
    ExternalEditing *editing, TWBOldScript old = TWBOldScript::Remove);

#pragma once

#include "PlistValue.h"

#include <QString>

// Names for new and copied things, so that nothing the user makes silently takes the place
// of something that is already there.

// A name under which nothing (no file, no folder, no link) exists in the folder: the name
// itself when it is free, else "base 2", "base 3", ... with a file's extension kept after
// the number ("notes.txt" -> "notes 2.txt"). A directory's name is taken whole.
QString uniqueNameAtPath(const QString &name, const QString &folder, bool isDirectory);

// A menu title that no record of the sibling list has. Without a record the base is the
// localized "Untitled"; with one (a copy being named) it is the record's name with the
// localized " copy" added once, a trailing " copy N" counting as " copy". Taken names are
// numbered on: "Untitled 2", "Report copy 3".
QString TWBUniqueNameForItem(const PlistDictionaryRef &record, const PlistArrayRef &siblings);

#pragma once

#include "KeyEquivalent.h"

#include "PlistValue.h"
#include "TaviScriptPlugInKeys.h"

#include <QString>

// How the shortcut checks read a command tree: a record with "children" is a submenu, and
// entries that are not records are passed over (the readers report those).
namespace ShortcutCommands {

inline QString shortcutOf(const PlistDictionaryRef &record)
{
    // A shortcut of another kind than a string counts as none; one key, one spelling.
    return VLKeyEquivalentNormalizedEncodedString(
        record->value(TaviScriptPlugInKeyKeyEquivalent).toString());
}

inline bool isSubmenu(const PlistDictionaryRef &record)
{
    return record->contains(TaviScriptPlugInKeyChildren);
}

inline PlistArrayRef childrenOf(const PlistDictionaryRef &record)
{
    return record->value(TaviScriptPlugInKeyChildren).toArray();
}

// Every command of the tree (not the submenus), depth first in tree order.
template<typename Visit> void forEachCommand(const PlistArrayRef &list, const Visit &visit)
{
    if (!list)
        return;
    for (const PlistValue &value : *list) {
        const PlistDictionaryRef record = value.toDictionary();
        if (!record)
            continue;
        if (isSubmenu(record))
            forEachCommand(childrenOf(record), visit);
        else
            visit(record);
    }
}

} // namespace ShortcutCommands

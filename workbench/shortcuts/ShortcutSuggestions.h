#pragma once

#include <QString>
#include <QStringList>

// Shortcuts near an encoded one, nearest first, none of them checked against anybody: the
// same key with the other modifier sets (those differing in fewest modifiers first, Ctrl
// kept before it is dropped), then the keys beside it on the keyboard (the row's
// neighbours, then the rows above and below; the next function keys; the other arrows),
// each with the original modifiers first. Every candidate has Ctrl, Alt or Super; none is
// the shortcut itself. Empty for a shortcut without a key.
QStringList TWBShortcutCandidates(const QString &encoded);

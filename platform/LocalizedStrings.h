#pragma once

#include <QString>

// The application's string table ("Localizable.plist" among the resources): key to text.
// A key missing from the table is its own text, so keys that are English ("Cancel",
// "Untitled") need no entry.
QString TWBLocalizedString(const QString &key);
// The format of a key applied to one argument ("%@" and "%1" both take it).
QString TWBLocalizedFormat(const QString &key, const QString &argument);

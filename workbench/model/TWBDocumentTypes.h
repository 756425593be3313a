#pragma once

#include <QString>

// The document type names: what the document layer maps to a document class and what the
// read entries test.
inline const QString TWBTaviPlugInType = QStringLiteral("com.velmo.tavi.plugin");
inline const QString TWBTaviPopType = QStringLiteral("com.velmo.tavi.pop");
inline const QString TWBTMBundleType = QStringLiteral("TextMate bundle");
inline const QString TWBTMCommandType = QStringLiteral("TextMate command");
inline const QString TWBXMLPlistType = QStringLiteral("XML Property List");

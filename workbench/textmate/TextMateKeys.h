#pragma once

#include <QString>

// The parts of TextMate's own formats that the import reads. They belong to TextMate, so
// they live here rather than among the plug-in format's constants.

// Command files.
inline const QString TWBTextMateKeyCommand = QStringLiteral("command");
inline const QString TWBTextMateKeyBeforeRunningCommand = QStringLiteral("beforeRunningCommand");
inline const QString TWBTextMateKeyTabTrigger = QStringLiteral("tabTrigger");
inline const QString TWBTextMateKeyScope = QStringLiteral("scope");
inline const QString TWBTextMateKeyOutputLocation = QStringLiteral("outputLocation");
inline const QString TWBTextMateKeyOutputFormat = QStringLiteral("outputFormat");

inline const QString TWBTextMateSaveModifiedFiles = QStringLiteral("saveModifiedFiles");
inline const QString TWBTextMateSaveActiveFile = QStringLiteral("saveActiveFile");

// Older "output" values.
inline const QString TWBTextMateOutputShowAsToolTip = QStringLiteral("showAsToolTip");
inline const QString TWBTextMateOutputShowAsTooltip = QStringLiteral("showAsTooltip");
inline const QString TWBTextMateOutputInsertAsSnippet = QStringLiteral("insertAsSnippet");
inline const QString TWBTextMateOutputOpenAsNewDocument = QStringLiteral("openAsNewDocument");
inline const QString TWBTextMateOutputReplaceDocument = QStringLiteral("replaceDocument");
inline const QString TWBTextMateOutputShowAsHTML = QStringLiteral("showAsHTML");
inline const QString TWBTextMateOutputReplaceSelectedText = QStringLiteral("replaceSelectedText");
inline const QString TWBTextMateOutputAfterSelectedText = QStringLiteral("afterSelectedText");
inline const QString TWBTextMateOutputDiscard = QStringLiteral("discard");

// Bundles.
inline const QString TWBTextMateCommandsFolder = QStringLiteral("Commands");
inline const QString TWBTextMateSupportFolder = QStringLiteral("Support");
inline const QString TWBTextMateInfoFile = QStringLiteral("info.plist");
inline const QString TWBTextMateKeyMainMenu = QStringLiteral("mainMenu");
inline const QString TWBTextMateKeyItems = QStringLiteral("items");
inline const QString TWBTextMateKeySubmenus = QStringLiteral("submenus");
inline const QString TWBTextMateKeyName = QStringLiteral("name");
inline const QString TWBTextMateKeyContactName = QStringLiteral("contactName");
inline const QString TWBTextMateKeyDescription = QStringLiteral("description");

#pragma once

// The vocabulary of the plug-in format, shared with the host: record keys, Info.plist
// keys and enumeration strings. Every other file names these constants, never the text.

#include <QString>

#include <type_traits>

// Command and submenu record keys.
inline const QString TaviScriptPlugInKeyName = QStringLiteral("name");
inline const QString TaviScriptPlugInKeyUUID = QStringLiteral("uuid");
inline const QString TaviScriptPlugInKeyScript = QStringLiteral("script");
inline const QString TaviScriptPlugInKeyKeyEquivalent = QStringLiteral("keyEquivalent");
inline const QString TaviScriptPlugInKeyKeyEquivalentConflict
    = QStringLiteral("keyEquivalentConflict");
inline const QString TaviScriptPlugInKeyInput = QStringLiteral("input");
inline const QString TaviScriptPlugInKeyFallbackInput = QStringLiteral("fallbackInput");
inline const QString TaviScriptPlugInKeyOutput = QStringLiteral("output");
inline const QString TaviScriptPlugInKeyPreprocess = QStringLiteral("preprocess");
inline const QString TaviScriptPlugInKeyPostprocess = QStringLiteral("postprocess");
inline const QString TaviScriptPlugInKeySetInsertionPoint = QStringLiteral("setInsertionPoint");
inline const QString TaviScriptPlugInKeyChildren = QStringLiteral("children");

// Input enumeration ("input" and "fallbackInput").
inline const QString TaviScriptPlugInInputTypeSelection = QStringLiteral("selection");
inline const QString TaviScriptPlugInInputTypeLine = QStringLiteral("line");
inline const QString TaviScriptPlugInInputTypeCharacter = QStringLiteral("character");
inline const QString TaviScriptPlugInInputTypeWord = QStringLiteral("word");
inline const QString TaviScriptPlugInInputTypeDocument = QStringLiteral("document");
inline const QString TaviScriptPlugInInputTypeScope = QStringLiteral("scope");
inline const QString TaviScriptPlugInInputTypeNone = QStringLiteral("none");

// Output enumeration.
inline const QString TaviScriptPlugInOutputTypeDiscard = QStringLiteral("discard");
inline const QString TaviScriptPlugInOutputTypeReplaceSelectedText
    = QStringLiteral("replaceSelectedText");
inline const QString TaviScriptPlugInOutputTypeAfterSelectedText
    = QStringLiteral("afterSelectedText");
inline const QString TaviScriptPlugInOutputTypeShowAsHTML = QStringLiteral("showAsHTML");
inline const QString TaviScriptPlugInOutputTypeShowAsToolTip = QStringLiteral("showAsToolTip");
inline const QString TaviScriptPlugInOutputTypeNewDocument = QStringLiteral("newDocument");
inline const QString TaviScriptPlugInOutputTypeReplaceDocument = QStringLiteral("replaceDocument");

// Processing enumeration ("preprocess" and "postprocess").
inline const QString TaviScriptProcessingTypeNone = QStringLiteral("none");
inline const QString TaviScriptProcessingTypeSave = QStringLiteral("save");
inline const QString TaviScriptProcessingTypeSaveAll = QStringLiteral("saveAll");

// Bundle layout and Info.plist.
inline const QString TaviScriptPlugInKeyCommands = QStringLiteral("commands");
inline const QString TaviScriptPlugInSupportFilesFolder = QStringLiteral("Support Files");
inline const QString TaviScriptPlugInInsertionPlaceholder = QStringLiteral("$$IP$$");
inline const QString TaviScriptPlugInDidChangeNotification
    = QStringLiteral("TaviScriptPlugInDidChangeNotification");
inline const QString TaviPlugInAuthor = QStringLiteral("TaviAuthorString");
inline const QString TaviPlugInDescription = QStringLiteral("TaviDescriptionString");
inline const QString TaviPlugInIconMaskImageName = QStringLiteral("TaviIconMaskFile");
inline const QString TaviPlugInIconHighlightHexColor = QStringLiteral("TaviIconMaskTintString");

// Platform bundle keys the format relies on.
inline const QString TaviBundleIdentifierKey = QStringLiteral("CFBundleIdentifier");
inline const QString TaviBundleVersionKey = QStringLiteral("CFBundleVersion");
inline const QString TaviPrincipalClassKey = QStringLiteral("NSPrincipalClass");
inline const QString TaviScriptPlugInPrincipalClass = QStringLiteral("TaviScriptPlugIn");
inline const QString TaviScriptPlugInTemplateIdentifier
    = QStringLiteral("com.velmo.TaviScriptPlugIn");
inline const QString TaviPlugInExtension = QStringLiteral("taviplugin");

// The inspector's pop-up tags, one per enumeration string. The numbers are the layout's
// own, so each pop-up keeps its gaps (no output has tag 4).
enum class TWBInputTag : int {
    Selection = 1,
    Line = 2,
    Character = 3,
    Word = 4,
    Document = 5,
    Scope = 6,
    None = 7,
};
enum class TWBOutputTag : int {
    Discard = 1,
    ReplaceSelectedText = 2,
    AfterSelectedText = 3,
    ShowAsHTML = 5,
    ShowAsToolTip = 6,
    NewDocument = 7,
    ReplaceDocument = 8,
};
enum class TWBProcessingTag : int {
    None = 1,
    Save = 2,
    SaveAll = 3,
};

// The tag as the pop-ups store it, for any of the three.
template<class Tag>
concept TWBPopUpTag = std::is_same_v<Tag, TWBInputTag> || std::is_same_v<Tag,
    TWBOutputTag> || std::is_same_v<Tag, TWBProcessingTag>;
constexpr int TWBTag(TWBPopUpTag auto tag)
{
    return int(tag);
}

// Conversions between enumeration strings and the inspector's pop-up tags. Exact,
// case-sensitive comparisons; they never fail.
QString TWBStringForInputTag(int tag);
int TWBInputTagForString(const QString &string);
QString TWBStringForOutputTag(int tag);
int TWBOutputTagForString(const QString &string);
QString TWBStringForPreProcessTag(int tag);
QString TWBStringForPostProcessTag(int tag);
int TWBPreProcessTagForString(const QString &string);
int TWBPostProcessTagForString(const QString &string);

// True when the string can name exactly one entry of a folder: not empty, no "/", and
// neither "." nor "..". Record uuids and script names must be such a component.
bool TWBIsSinglePathComponent(const QString &string);

/*
 * Converts between integer tags and the strings that stand for a plug-in's input, output and
 * processing choices, and tests whether a string can be a single path component. The conversions
 * come in pairs that must list the same values, so that a known tag turned into a string comes
 * back as the same tag. Unknown values are not reported as errors but fall back to None, or to
 * Discard for output. Nothing here keeps state.
 */
#include "TaviScriptPlugInKeys.h"

QString TWBStringForInputTag(int tag)
{
    // The cast does not check the number; None and any value without a case reach the default.
    switch (TWBInputTag(tag)) {
    case TWBInputTag::Selection:
        return TaviScriptPlugInInputTypeSelection;
    case TWBInputTag::Line:
        return TaviScriptPlugInInputTypeLine;
    case TWBInputTag::Character:
        return TaviScriptPlugInInputTypeCharacter;
    case TWBInputTag::Word:
        return TaviScriptPlugInInputTypeWord;
    case TWBInputTag::Document:
        return TaviScriptPlugInInputTypeDocument;
    case TWBInputTag::Scope:
        return TaviScriptPlugInInputTypeScope;
    default:
        return TaviScriptPlugInInputTypeNone;
    }
}

// Matches the whole string, case included. An unknown string gives the same tag as the None
// string, so callers cannot tell the two apart.
int TWBInputTagForString(const QString &string)
{
    if (string == TaviScriptPlugInInputTypeNone)
        return TWBTag(TWBInputTag::None);
    if (string == TaviScriptPlugInInputTypeSelection)
        return TWBTag(TWBInputTag::Selection);
    if (string == TaviScriptPlugInInputTypeLine)
        return TWBTag(TWBInputTag::Line);
    if (string == TaviScriptPlugInInputTypeCharacter)
        return TWBTag(TWBInputTag::Character);
    if (string == TaviScriptPlugInInputTypeWord)
        return TWBTag(TWBInputTag::Word);
    if (string == TaviScriptPlugInInputTypeDocument)
        return TWBTag(TWBInputTag::Document);
    if (string == TaviScriptPlugInInputTypeScope)
        return TWBTag(TWBInputTag::Scope);
    return TWBTag(TWBInputTag::None);
}

// A new output tag needs a case here and a test in TWBOutputTagForString; with only one of them,
// the value falls back to Discard in one direction.
QString TWBStringForOutputTag(int tag)
{
    switch (TWBOutputTag(tag)) {
    case TWBOutputTag::ReplaceSelectedText:
        return TaviScriptPlugInOutputTypeReplaceSelectedText;
    case TWBOutputTag::AfterSelectedText:
        return TaviScriptPlugInOutputTypeAfterSelectedText;
    case TWBOutputTag::ShowAsHTML:
        return TaviScriptPlugInOutputTypeShowAsHTML;
    case TWBOutputTag::ShowAsToolTip:
        return TaviScriptPlugInOutputTypeShowAsToolTip;
    case TWBOutputTag::NewDocument:
        return TaviScriptPlugInOutputTypeNewDocument;
    case TWBOutputTag::ReplaceDocument:
        return TaviScriptPlugInOutputTypeReplaceDocument;
    default:
        return TaviScriptPlugInOutputTypeDiscard;
    }
}

int TWBOutputTagForString(const QString &string)
{
    if (string == TaviScriptPlugInOutputTypeDiscard)
        return TWBTag(TWBOutputTag::Discard);
    if (string == TaviScriptPlugInOutputTypeReplaceSelectedText)
        return TWBTag(TWBOutputTag::ReplaceSelectedText);
    if (string == TaviScriptPlugInOutputTypeAfterSelectedText)
        return TWBTag(TWBOutputTag::AfterSelectedText);
    if (string == TaviScriptPlugInOutputTypeShowAsHTML)
        return TWBTag(TWBOutputTag::ShowAsHTML);
    if (string == TaviScriptPlugInOutputTypeShowAsToolTip)
        return TWBTag(TWBOutputTag::ShowAsToolTip);
    if (string == TaviScriptPlugInOutputTypeNewDocument)
        return TWBTag(TWBOutputTag::NewDocument);
    if (string == TaviScriptPlugInOutputTypeReplaceDocument)
        return TWBTag(TWBOutputTag::ReplaceDocument);
    // An unknown string is not preserved: converted to a tag and back, it becomes the Discard
    // string.
    return TWBTag(TWBOutputTag::Discard);
}

namespace {

// Serves both the pre-process and post-process functions below, so a value added here and in
// processingTagForString is available to both.
QString processingStringForTag(int tag)
{
    switch (TWBProcessingTag(tag)) {
    case TWBProcessingTag::SaveAll:
        return TaviScriptProcessingTypeSaveAll;
    case TWBProcessingTag::Save:
        return TaviScriptProcessingTypeSave;
    default:
        return TaviScriptProcessingTypeNone;
    }
}

int processingTagForString(const QString &string)
{
    if (string == TaviScriptProcessingTypeSave)
        return TWBTag(TWBProcessingTag::Save);
    if (string == TaviScriptProcessingTypeSaveAll)
        return TWBTag(TWBProcessingTag::SaveAll);
    // Covers the None string as well as unknown ones, so None needs no test of its own.
    return TWBTag(TWBProcessingTag::None);
}

} // namespace

QString TWBStringForPreProcessTag(int tag)
{
    return processingStringForTag(tag);
}
QString TWBStringForPostProcessTag(int tag)
{
    return processingStringForTag(tag);
}
int TWBPreProcessTagForString(const QString &string)
{
    return processingTagForString(string);
}
int TWBPostProcessTagForString(const QString &string)
{
    return processingTagForString(string);
}

// Accepts a name that stays within its folder when appended to a path. "." and ".." are refused
// only as whole names: ".hidden" and "a..b" pass, while "a/b" and ".." do not. An embedded null
// character is refused because C file functions would end the name there.
bool TWBIsSinglePathComponent(const QString &string)
{
    return !string.isEmpty() && !string.contains(QLatin1Char('/')) && string != QLatin1String(".")
        && string != QLatin1String("..") && !string.contains(QChar(0));
}

#include "TaviScriptPlugInKeys.h"

QString TWBStringForInputTag(int tag)
{
    switch (tag) {
    case 1:
        return TaviScriptPlugInInputTypeSelection;
    case 2:
        return TaviScriptPlugInInputTypeLine;
    case 3:
        return TaviScriptPlugInInputTypeCharacter;
    case 4:
        return TaviScriptPlugInInputTypeWord;
    case 5:
        return TaviScriptPlugInInputTypeDocument;
    case 6:
        return TaviScriptPlugInInputTypeScope;
    default:
        return TaviScriptPlugInInputTypeNone;
    }
}

int TWBInputTagForString(const QString &string)
{
    if (string == TaviScriptPlugInInputTypeNone)
        return 7;
    if (string == TaviScriptPlugInInputTypeSelection)
        return 1;
    if (string == TaviScriptPlugInInputTypeLine)
        return 2;
    if (string == TaviScriptPlugInInputTypeCharacter)
        return 3;
    if (string == TaviScriptPlugInInputTypeWord)
        return 4;
    if (string == TaviScriptPlugInInputTypeDocument)
        return 5;
    if (string == TaviScriptPlugInInputTypeScope)
        return 6;
    return 7;
}

QString TWBStringForOutputTag(int tag)
{
    switch (tag) {
    case 2:
        return TaviScriptPlugInOutputTypeReplaceSelectedText;
    case 3:
        return TaviScriptPlugInOutputTypeAfterSelectedText;
    case 5:
        return TaviScriptPlugInOutputTypeShowAsHTML;
    case 6:
        return TaviScriptPlugInOutputTypeShowAsToolTip;
    case 7:
        return TaviScriptPlugInOutputTypeNewDocument;
    case 8:
        return TaviScriptPlugInOutputTypeReplaceDocument;
    default:
        return TaviScriptPlugInOutputTypeDiscard;
    }
}

int TWBOutputTagForString(const QString &string)
{
    if (string == TaviScriptPlugInOutputTypeDiscard)
        return 1;
    if (string == TaviScriptPlugInOutputTypeReplaceSelectedText)
        return 2;
    if (string == TaviScriptPlugInOutputTypeAfterSelectedText)
        return 3;
    if (string == TaviScriptPlugInOutputTypeShowAsHTML)
        return 5;
    if (string == TaviScriptPlugInOutputTypeShowAsToolTip)
        return 6;
    if (string == TaviScriptPlugInOutputTypeNewDocument)
        return 7;
    if (string == TaviScriptPlugInOutputTypeReplaceDocument)
        return 8;
    return 1;
}

namespace {

QString processingStringForTag(int tag)
{
    switch (tag) {
    case 3:
        return TaviScriptProcessingTypeSaveAll;
    case 2:
        return TaviScriptProcessingTypeSave;
    default:
        return TaviScriptProcessingTypeNone;
    }
}

int processingTagForString(const QString &string)
{
    if (string == TaviScriptProcessingTypeSave)
        return 2;
    if (string == TaviScriptProcessingTypeSaveAll)
        return 3;
    return 1;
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

bool TWBIsSinglePathComponent(const QString &string)
{
    return !string.isEmpty() && !string.contains(QLatin1Char('/')) && string != QLatin1String(".")
        && string != QLatin1String("..") && !string.contains(QChar(0));
}

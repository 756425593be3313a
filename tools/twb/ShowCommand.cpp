// twb show: a plug-in's identity and command tree, as the workbench reads them.

#include "TwbArguments.h"
#include "TwbCommand.h"

#include "PlugInDocumentModel.h"
#include "ShortcutNotation.h"
#include "TWBColorAdditions.h"
#include "TWBCommandTree.h"
#include "TaviScriptPlugInKeys.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace {

const QString kCommand = QStringLiteral("show");

// The first phrase given to twbExitStatusHelp describes success, the second a plug-in that cannot
// be read. Their line breaks and indents are part of the strings.
QString helpText()
{
    return QStringLiteral(
               "Usage: twb show [--json] [--symbols] PLUGIN\n\n"
               "Prints the plug-in's identity and its command tree: each command's name, "
               "shortcut,\n"
               "input and output, and whether its shortcut is already taken (by the host's menus,\n"
               "an installed plug-in or another command of the plug-in).\n\n"
               "Options:\n"
               "  --json     print one JSON object instead of text\n"
               "  --symbols  write shortcuts with the symbols ⇧⌥⌃⌘ instead of Shift, Alt,\n"
               "             Super and Ctrl\n"
               "  -h, --help print this help\n\n")
        + twbExitStatusHelp(QStringLiteral("the plug-in was read and shown"),
            QStringLiteral("it is not a plug-in the workbench can open (not a "
                           "script plug-in,\n     a malformed Info.plist, an "
                           "unsafe command record)"));
}

// The value a record's key reads as, with the format's fallback for an absent key.
QString effective(const PlistDictionaryRef &record, const QString &key, const QString &fallback)
{
    // A value that is not a string and an empty string are treated like an absent key. A record
    // whose output is "" is thus shown with the discard type.
    const PlistValue value = record->value(key);
    return value.isString() && !value.toString().isEmpty() ? value.toString() : fallback;
}

// An unset value becomes JSON null, which keeps it apart from one that is set but empty, written
// as "".
QJsonValue optionalString(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// These are the record keys that commandsJson writes under names of its own; whatever is not
// listed ends up in "otherKeys". A key newly written there must be added here too, or it would be
// reported twice. The list is built on the first call and shared afterwards.
const QStringList &knownKeys()
{
    static const QStringList keys
        = { TaviScriptPlugInKeyName, TaviScriptPlugInKeyUUID, TaviScriptPlugInKeyScript,
              TaviScriptPlugInKeyKeyEquivalent, TaviScriptPlugInKeyKeyEquivalentConflict,
              TaviScriptPlugInKeyInput, TaviScriptPlugInKeyFallbackInput, TaviScriptPlugInKeyOutput,
              TaviScriptPlugInKeyPreprocess, TaviScriptPlugInKeyPostprocess,
              TaviScriptPlugInKeySetInsertionPoint, TaviScriptPlugInKeyChildren };
    return keys;
}

// Follows the tree recursively and keeps the records' order. A submenu becomes an object with just
// "name" and "children", while a command has no "children", which is how a reader tells them
// apart.
QJsonArray commandsJson(const PlistArrayRef &records, ShortcutNotation notation)
{
    QJsonArray array;
    for (const PlistValue &value : *records) {
        const PlistDictionaryRef record = value.toDictionary();
        // An entry that is not a dictionary has no name or script to show, so it is passed over.
        if (!record)
            continue;
        QJsonObject object;
        object.insert("name", record->string(TaviScriptPlugInKeyName));
        if (TWBIsSubmenu(record)) {
            // The nested call goes through the array at once, so this relies on TWBIsSubmenu
            // accepting only records whose children really are an array.
            object.insert("children",
                commandsJson(record->value(TaviScriptPlugInKeyChildren).toArray(), notation));
            array.append(object);
            continue;
        }
        const QString shortcut = record->string(TaviScriptPlugInKeyKeyEquivalent);
        object.insert("uuid", record->string(TaviScriptPlugInKeyUUID));
        object.insert("script", record->string(TaviScriptPlugInKeyScript));
        object.insert("keyEquivalent", shortcut);
        // Always in symbols, whatever the flags, while "keyEquivalentText" below follows the
        // chosen notation. With --symbols the two are equal.
        object.insert("keyEquivalentDisplay", TWBShortcutText(shortcut, ShortcutNotation::Symbols));
        object.insert("keyEquivalentText", TWBShortcutText(shortcut, notation));
        // The conflict mark is read from the record; nothing is compared with other shortcuts
        // here.
        object.insert("keyEquivalentConflict",
            record->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool());
        object.insert(
            "input", effective(record, TaviScriptPlugInKeyInput, TaviScriptPlugInInputTypeNone));
        // Written for every command, even where the input is not the selection. The text output
        // mentions it only in that case.
        object.insert("fallbackInput",
            effective(record, TaviScriptPlugInKeyFallbackInput, TaviScriptPlugInInputTypeNone));
        object.insert("output",
            effective(record, TaviScriptPlugInKeyOutput, TaviScriptPlugInOutputTypeDiscard));
        object.insert("preprocess",
            effective(record, TaviScriptPlugInKeyPreprocess, TaviScriptProcessingTypeNone));
        object.insert("postprocess",
            effective(record, TaviScriptPlugInKeyPostprocess, TaviScriptProcessingTypeNone));
        object.insert(
            "setInsertionPoint", record->value(TaviScriptPlugInKeySetInsertionPoint).toBool());
        // Only the names of unlisted keys are given, not their values. Submenus never get this
        // far, so their extra keys are not listed.
        QJsonArray others;
        for (const QString &key : record->keys()) {
            if (!knownKeys().contains(key))
                others.append(key);
        }
        // Inserted even when empty, so each command object has the same set of keys.
        object.insert("otherKeys", others);
        array.append(object);
    }
    return array;
}

// Adds to the caller's string instead of returning one, so nested levels write straight into the
// same text in tree order.
void appendCommandsText(
    const PlistArrayRef &records, int depth, ShortcutNotation notation, QString &text)
{
    // Two spaces for each level: twbShow starts at depth 1, so top-level commands get two spaces
    // and those in a submenu four.
    const QString indent(2 * depth, QLatin1Char(' '));
    for (const PlistValue &value : *records) {
        const PlistDictionaryRef record = value.toDictionary();
        if (!record)
            continue;
        const QString name = record->string(TaviScriptPlugInKeyName);
        if (TWBIsSubmenu(record)) {
            // The trailing slash marks a submenu, so even an empty one cannot be mistaken for a
            // command.
            text += QStringLiteral("%1%2/\n").arg(indent, name);
            appendCommandsText(
                record->value(TaviScriptPlugInKeyChildren).toArray(), depth + 1, notation, text);
            continue;
        }
        QString line = indent + name;
        const QString shortcut = record->string(TaviScriptPlugInKeyKeyEquivalent);
        // Without a shortcut the brackets are left out, and so is the conflict mark, which would
        // have nothing to refer to.
        if (!shortcut.isEmpty()) {
            line += QStringLiteral("  [%1]").arg(TWBShortcutText(shortcut, notation));
            if (record->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool())
                line += QStringLiteral(" (shortcut taken)");
        }
        const QString input
            = effective(record, TaviScriptPlugInKeyInput, TaviScriptPlugInInputTypeNone);
        line += QStringLiteral("  input: %1").arg(input);
        // The fallback is shown only for a command that reads the selection, as the input to use
        // instead.
        if (input == TaviScriptPlugInInputTypeSelection)
            line += QStringLiteral(" (else %1)")
                        .arg(effective(record, TaviScriptPlugInKeyFallbackInput,
                            TaviScriptPlugInInputTypeNone));
        line += QStringLiteral("  output: %1")
                    .arg(effective(
                        record, TaviScriptPlugInKeyOutput, TaviScriptPlugInOutputTypeDiscard));
        // An empty script name is spelled out as "(none)", so the line does not just end after the
        // label.
        const QString script = record->string(TaviScriptPlugInKeyScript);
        line += QStringLiteral("  script: %1")
                    .arg(script.isEmpty() ? QStringLiteral("(none)") : script);
        text += line + QLatin1Char('\n');
    }
}

// Labels are padded to 19 characters and followed by a space, so the values line up. The longest
// label used, "Bundle identifier:", has 18; a longer one than 19 would not be cut but would push
// its value to the right. Only an unset value reads "(missing)"; one that is set but empty leaves
// the place blank.
QString identityLine(const QString &label, const std::optional<QString> &value)
{
    return QStringLiteral("%1 %2\n").arg(
        label.leftJustified(19), value ? *value : QStringLiteral("(missing)"));
}

} // namespace

// Checks the arguments, reads the bundle once, then prints that same data as JSON or as text. A
// wrong call or an unusable path gives TwbExitUsage, a bundle that cannot be read TwbExitProblems.
// Shortcut conflicts are part of the output and do not change the status.
int twbShow(const QStringList &givenArguments)
{
    // A copy, because takeFlag works on the list itself. It has to run before parse, which is then
    // given what is left.
    QStringList arguments = givenArguments;
    const ShortcutNotation notation = TwbArguments::takeFlag(arguments, QStringLiteral("--symbols"))
        ? ShortcutNotation::Symbols
        : ShortcutNotation::Desktop;
    const TwbArguments parsed = TwbArguments::parse(arguments);
    // Help comes before the error and file count checks, so it needs no plug-in argument.
    if (parsed.help) {
        twbPrint(helpText());
        return TwbExitFine;
    }
    if (!parsed.error.isEmpty() || parsed.files.size() != 1) {
        twbError(
            kCommand, parsed.error.isEmpty() ? QStringLiteral("give one plug-in") : parsed.error);
        twbUsageHint(kCommand);
        return TwbExitUsage;
    }
    const QString path = parsed.files.first();
    if (const QString problem = twbInputProblem(path); !problem.isEmpty()) {
        twbError(kCommand, QStringLiteral("%1: %2").arg(path, problem));
        return TwbExitUsage;
    }

    // A report only reads: the bundle is read in place, with the checks of the workbench's
    // open, and nothing is copied.
    const Result<PlugInBundleData> document = PlugInDocumentModel::readInPlace(path);
    if (!document) {
        const Error &error = document.error();
        const QString detail = error.detail();
        twbError(kCommand, QStringLiteral("%1: %2").arg(path, error.localizedRecoverySuggestion()));
        // The detail is printed only if the main message does not already contain it, so the same
        // cause is not told twice.
        if (!detail.isEmpty() && !error.localizedRecoverySuggestion().contains(detail))
            twbError(kCommand, detail);
        return TwbExitProblems;
    }

    // An invalid colour means that no tint is set. It becomes an empty optional, which JSON shows
    // as null and the text leaves out.
    const std::optional<QString> tint = document->iconMaskTint.isValid()
        ? hexadecimalValue(document->iconMaskTint)
        : std::nullopt;
    if (parsed.json) {
        QJsonObject identity;
        identity.insert("author", optionalString(document->author));
        identity.insert("description", optionalString(document->description));
        identity.insert("bundleIdentifier", optionalString(document->bundleIdentifier));
        identity.insert("version", optionalString(document->version));
        // The file name is given whether or not the mask's data could be found; only the text
        // output marks a missing file.
        identity.insert("iconMaskFile", optionalString(document->iconMaskFileName));
        identity.insert("iconMaskTint", optionalString(tint));
        QJsonObject object;
        object.insert("path", path);
        object.insert("identity", identity);
        object.insert("commands", commandsJson(document->commands, notation));
        twbPrintJson(object);
        return TwbExitFine;
    }

    QString text = path + QLatin1Char('\n');
    text += identityLine(QStringLiteral("Author:"), document->author);
    text += identityLine(QStringLiteral("Description:"), document->description);
    text += identityLine(QStringLiteral("Bundle identifier:"), document->bundleIdentifier);
    text += identityLine(QStringLiteral("Version:"), document->version);
    // Without a mask file the whole line is dropped, even if a tint is set, while the JSON still
    // carries the tint. A name without data gives a line such as "mask.pdf (file missing)", with
    // the tint after it if there is one.
    if (document->iconMaskFileName) {
        QString icon = *document->iconMaskFileName;
        if (!document->iconMaskPDFData)
            icon += QStringLiteral(" (file missing)");
        if (tint)
            icon += QStringLiteral(", tint %1").arg(*tint);
        text += identityLine(QStringLiteral("Icon mask:"), icon);
    }
    text += QStringLiteral("Commands:\n");
    // For an empty list the call below adds nothing, so this line is all that follows the heading.
    if (document->commands->isEmpty())
        text += QStringLiteral("  (none)\n");
    appendCommandsText(document->commands, 1, notation, text);
    twbPrint(text);
    return TwbExitFine;
}

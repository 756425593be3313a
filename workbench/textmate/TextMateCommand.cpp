#include "TextMateCommand.h"

#include "FileCopy.h"
#include "FileSystem.h"
#include "KeyEquivalent.h"
#include "TWBError.h"
#include "TaviScriptPlugInKeys.h"
#include "TextMateKeys.h"
#include "VelmoCore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Command folders, scripts and support folders the import makes itself.
constexpr mode_t kCreatedMode = 0755;

const QString kScriptFileName = QStringLiteral("script");

// The encoded form's modifier marks in their standard order.
const QString kModifierOrder = VLKeyEquivalentEncodedStringShift
    + VLKeyEquivalentEncodedStringOption + VLKeyEquivalentEncodedStringControl
    + VLKeyEquivalentEncodedStringCommand;

// The last code point of a non-empty string, a surrogate pair taken whole.
char32_t lastCodePoint(const QString &string)
{
    const qsizetype last = string.size() - 1;
    const QChar low = string.at(last);
    if (low.isLowSurrogate() && last > 0 && string.at(last - 1).isHighSurrogate())
        return QChar::surrogateToUcs4(string.at(last - 1), low);
    return low.unicode();
}

bool endsInUpperCaseLetter(const QString &string)
{
    const QChar::Category category = QChar::category(lastCodePoint(string));
    return category == QChar::Letter_Uppercase || category == QChar::Letter_Titlecase;
}

QString rewrittenOutput(const QString &output)
{
    // Real command files spell the tool-tip output with a lower-case "t".
    if (output == TWBTextMateOutputShowAsToolTip || output == TWBTextMateOutputShowAsTooltip)
        return TaviScriptPlugInOutputTypeNewDocument;
    if (output == TWBTextMateOutputInsertAsSnippet)
        return TaviScriptPlugInOutputTypeAfterSelectedText;
    if (output == TWBTextMateOutputOpenAsNewDocument)
        return TaviScriptPlugInOutputTypeNewDocument;
    if (output == TWBTextMateOutputReplaceDocument)
        return TaviScriptPlugInOutputTypeReplaceSelectedText;
    return output;
}

// The command's output in the older vocabulary, before the plug-in's table rewrites it.
// Newer command files say where the output goes instead of naming an "output"; the older
// name is derived so that both spellings meet the same table. Both newer keys stay in the
// record.
PlistValue textMateOutput(const PlistDictionaryRef &textMateCommand)
{
    PlistValue output = textMateCommand->value(TaviScriptPlugInKeyOutput);
    if (!textMateCommand->contains(TaviScriptPlugInKeyOutput)
        && textMateCommand->value(TWBTextMateKeyOutputLocation).isString()) {
        const QString derived
            = TWBTextMateOutputForLocation(textMateCommand->string(TWBTextMateKeyOutputLocation),
                textMateCommand->string(TWBTextMateKeyOutputFormat));
        if (!derived.isEmpty())
            output = derived;
    }
    return output;
}

// The outputs the plug-in can only approach, in the words the report uses.
QString approximatedOutput(const QString &output)
{
    if (output == TWBTextMateOutputShowAsToolTip || output == TWBTextMateOutputShowAsTooltip)
        return QStringLiteral("tool tip → new document");
    if (output == TWBTextMateOutputInsertAsSnippet)
        return QStringLiteral("snippet → text after the selection");
    if (output == TWBTextMateOutputReplaceDocument)
        return QStringLiteral("replace the document → replace the selection");
    return {};
}

// The interpreter a "#!" line names when it is not on this machine, else empty.
// "/usr/bin/env ruby -w" names "ruby", looked up in PATH; an absolute path must be an
// executable file.
QString missingInterpreter(const QString &firstLine)
{
    const QStringList words
        = firstLine.mid(2).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    const QString program = words.first();
    if (QFileInfo(program).fileName() == u"env") {
        for (const QString &word : words.mid(1)) {
            if (word.startsWith(QLatin1Char('-')) || word.contains(QLatin1Char('=')))
                continue;
            return QStandardPaths::findExecutable(word).isEmpty() ? word : QString();
        }
        return {};
    }
    const QFileInfo file(program);
    return file.isFile() && file.isExecutable() ? QString() : program;
}

// The cause alone: the caller's message names the bundle or file being read.
Error commandFailure(const QString &cause, const QString &path = {})
{
    return TWBError(cause).withFilePath(path);
}

// A failure of the file system, as a command failure.
Result<void> asCommandFailure(const Result<void> &done)
{
    if (done)
        return {};
    return commandFailure(done.error().localizedDescription(), done.error().filePath());
}

// The mode must not depend on the umask.
Result<void> makeFolder(const QString &path)
{
    return asCommandFailure(FileSystem::makeFolder(path, kCreatedMode));
}

Result<void> writeScript(const QString &path, const QByteArray &text)
{
    return asCommandFailure(FileSystem::createNewFile(path, kCreatedMode, text));
}

} // namespace

QString TWBTextMateOutputForLocation(const QString &outputLocation, const QString &outputFormat)
{
    if (outputLocation == u"newWindow")
        return outputFormat == u"html" ? TWBTextMateOutputShowAsHTML
                                       : TWBTextMateOutputOpenAsNewDocument;
    if (outputLocation == u"toolTip")
        return TWBTextMateOutputShowAsTooltip;
    if (outputLocation == u"replaceInput" || outputLocation == u"replaceSelection")
        return TWBTextMateOutputReplaceSelectedText;
    if (outputLocation == u"replaceDocument")
        return TWBTextMateOutputReplaceDocument;
    if (outputLocation == u"afterInput")
        return TWBTextMateOutputAfterSelectedText;
    if (outputLocation == u"atCaret")
        return outputFormat == u"snippet" ? TWBTextMateOutputInsertAsSnippet
                                          : TWBTextMateOutputAfterSelectedText;
    if (outputLocation == u"discard")
        return TWBTextMateOutputDiscard;
    return {};
}

QString TWBEncodedKeyEquivalentFromTextMate(const QString &keyEquivalent)
{
    if (keyEquivalent.isEmpty())
        return keyEquivalent;
    QString encoded = keyEquivalent;
    if (endsInUpperCaseLetter(encoded) && !encoded.contains(VLKeyEquivalentEncodedStringShift))
        encoded = VLKeyEquivalentLowerCase(VLKeyEquivalentEncodedStringShift + encoded);

    // The last character is the key even when it is itself a modifier mark ("@@").
    qsizetype prefixLength = 0;
    while (prefixLength < encoded.size() - 1 && kModifierOrder.contains(encoded.at(prefixLength)))
        ++prefixLength;
    if (prefixLength == 0)
        return encoded;
    const QStringView prefix = QStringView(encoded).left(prefixLength);
    QString ordered;
    for (const QChar modifier : kModifierOrder) {
        if (prefix.contains(modifier))
            ordered += modifier;
    }
    return ordered + encoded.mid(prefixLength);
}

PlistDictionaryRef TWBCommandRecordFromTextMateCommand(const PlistDictionaryRef &textMateCommand)
{
    if (!textMateCommand || !textMateCommand->value(TWBTextMateKeyCommand).isString())
        return {};
    PlistDictionaryRef record = textMateCommand->shallowCopy();

    if (textMateCommand->contains(TWBTextMateKeyBeforeRunningCommand)) {
        const QString saving = textMateCommand->string(TWBTextMateKeyBeforeRunningCommand);
        record->remove(TWBTextMateKeyBeforeRunningCommand);
        if (saving == TWBTextMateSaveModifiedFiles)
            record->set(TaviScriptPlugInKeyPreprocess, TaviScriptProcessingTypeSaveAll);
        else if (saving == TWBTextMateSaveActiveFile)
            record->set(TaviScriptPlugInKeyPreprocess, TaviScriptProcessingTypeSave);
    }

    const QString fallbackInput = textMateCommand->string(TaviScriptPlugInKeyFallbackInput);
    if (fallbackInput == TaviScriptPlugInInputTypeScope)
        record->set(TaviScriptPlugInKeyFallbackInput, TaviScriptPlugInInputTypeDocument);

    const PlistValue output = textMateOutput(textMateCommand);
    if (output.isString())
        record->set(TaviScriptPlugInKeyOutput, rewrittenOutput(output.toString()));

    record->remove(TWBTextMateKeyTabTrigger);
    record->remove(TWBTextMateKeyScope);
    record->remove(TWBTextMateKeyCommand);
    record->set(TaviScriptPlugInKeyScript, kScriptFileName);

    const PlistValue keyEquivalent = textMateCommand->value(TaviScriptPlugInKeyKeyEquivalent);
    if (keyEquivalent.isString()) {
        record->set(TaviScriptPlugInKeyKeyEquivalent,
            TWBEncodedKeyEquivalentFromTextMate(keyEquivalent.toString()));
    }
    return record;
}

Result<void> addTMCommand(const PlistDictionaryRef &textMateCommand, const QString &supportFolder,
    const PlistArrayRef &siblings, const QString &commandsFolder, const QStringList &leaveOut)
{
    const PlistDictionaryRef record = TWBCommandRecordFromTextMateCommand(textMateCommand);
    if (!record)
        return commandFailure(QStringLiteral("the command has no command text"));
    const PlistValue uuid = record->value(TaviScriptPlugInKeyUUID);
    if (!uuid.isString() || !TWBIsSinglePathComponent(uuid.toString()))
        return commandFailure(
            QStringLiteral("the command's uuid “%1” cannot name a folder").arg(uuid.toString()));

    const QString working
        = commandsFolder.isEmpty() ? vl_chewableItemsFolderCreate() : commandsFolder;
    if (working.isEmpty())
        return commandFailure(vl_chewableItemsFolderProblem());
    const QString folder = working + QLatin1Char('/') + uuid.toString();
    // Also when the folder is there already: it is not ours to touch.
    if (Result<void> made = makeFolder(folder); !made)
        return made;

    const QString scriptPath = folder + QLatin1Char('/') + kScriptFileName;
    const QString supportFilesPath = folder + QLatin1Char('/') + TaviScriptPlugInSupportFilesFolder;
    const QByteArray script = textMateCommand->string(TWBTextMateKeyCommand).toUtf8();
    const QFileInfo support(supportFolder);
    Result<void> done = writeScript(scriptPath, script);
    if (done && !supportFolder.isEmpty() && support.isDir() && !support.isSymLink()) {
        // Sample bundles may be installed read-only; the copies are the user's to edit.
        if (const Result<void> copied = FileCopy::copyTree(supportFolder, supportFilesPath);
            !copied)
            done = commandFailure(copied.error().localizedDescription(), supportFolder);
        else
            done = asCommandFailure(FileSystem::makeOwnerWritable(supportFilesPath));
        // Copied whole, then these taken out of the copy: never followed, never the source's.
        for (const QString &entry : leaveOut) {
            if (!done)
                break;
            done = asCommandFailure(
                FileSystem::removeTree(FileSystem::joined(supportFilesPath, entry)));
        }
    } else if (done) {
        done = makeFolder(supportFilesPath);
    }
    if (!done) {
        // This call made the folder, so nobody else has anything in it.
        QDir(folder).removeRecursively();
        return done;
    }
    if (siblings)
        siblings->append(record);
    return {};
}

QList<TWBTextMateWarning> TWBTextMateCommandWarnings(const PlistDictionaryRef &textMateCommand)
{
    QList<TWBTextMateWarning> warnings;
    if (!textMateCommand)
        return warnings;
    const QString name = textMateCommand->string(TaviScriptPlugInKeyName);
    const QString uuid = textMateCommand->string(TaviScriptPlugInKeyUUID);
    auto warn = [&](TWBTextMateWarningKind kind, const QString &detail = QString()) {
        warnings.append({ name, uuid, kind, detail });
    };

    const QString script = textMateCommand->string(TWBTextMateKeyCommand);
    if (script.contains(QStringLiteral("TM_SUPPORT_PATH")))
        warn(TWBTextMateWarningKind::GlobalSupportPath);
    if (!script.startsWith(QStringLiteral("#!"))) {
        warn(TWBTextMateWarningKind::NoInterpreterLine);
    } else {
        const QString interpreter = missingInterpreter(script.section(QLatin1Char('\n'), 0, 0));
        if (!interpreter.isEmpty())
            warn(TWBTextMateWarningKind::MissingInterpreter, interpreter);
    }
    if (const QString trigger = textMateCommand->string(TWBTextMateKeyTabTrigger);
        !trigger.isEmpty())
        warn(TWBTextMateWarningKind::TabTriggerDropped, trigger);
    if (const QString scope = textMateCommand->string(TWBTextMateKeyScope); !scope.isEmpty())
        warn(TWBTextMateWarningKind::ScopeDropped, scope);
    if (const QString mapping = approximatedOutput(textMateOutput(textMateCommand).toString());
        !mapping.isEmpty())
        warn(TWBTextMateWarningKind::OutputMapped, mapping);
    return warnings;
}

// twb import: a TextMate bundle or command file into a plug-in bundle.

#include "TwbCommand.h"

#include "FileSystem.h"
#include "PlugInDocumentModel.h"
#include "TWBDocumentTypes.h"
#include "TaviScriptPlugInKeys.h"
#include "TextMateImport.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kName = QStringLiteral("import");
// Imports of more commands than this show how far they are, when someone is watching.
constexpr int kProgressThreshold = 5;

QString helpText()
{
    return QStringLiteral(
               "Usage: twb import [--json] SOURCE -o OUT.taviplugin --bundle-id ID --version V\n"
               "                  [--author NAME] [--description TEXT] [--force]\n\n"
               "Converts a TextMate bundle (.tmbundle) or command file (.tmCommand) into a "
               "plug-in\n"
               "bundle: the bundle's commands arranged as its main menu shows them, each with its\n"
               "script and a copy of the bundle's support folder.\n\n"
               "Options:\n"
               "  -o, --output OUT       the plug-in to write (its name ends in .taviplugin)\n"
               "  --author NAME          the plug-in's author (default: the bundle's contact "
               "name)\n"
               "  --description TEXT     what it does (default: the bundle's description or name)\n"
               "  --bundle-id ID         its bundle identifier (required)\n"
               "  --version VERSION      its version (required)\n"
               "  --force                replace OUT if it exists (only once the new one is "
               "complete)\n"
               "  --json                 print one JSON object instead of text\n"
               "  -h, --help             print this help\n\n")
        + twbExitStatusHelp(QStringLiteral("every command imported and the plug-in written"),
            QStringLiteral("some commands could not be converted (the plug-in "
                           "is written\n     without them), or none could "
                           "(nothing is written)"));
}

// A bundle's description is often a snippet of HTML; a plug-in's is plain text.
QString plainText(const QString &html)
{
    if (!html.contains(QLatin1Char('<')) && !html.contains(QLatin1Char('&')))
        return html.simplified();
    QString text = html;
    text.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral(" "));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text.simplified();
}

int countCommands(const PlistArrayRef &list)
{
    int count = 0;
    for (const PlistValue &item : *list) {
        const PlistDictionaryRef record = item.toDictionary();
        if (!record)
            continue;
        if (record->contains(TaviScriptPlugInKeyChildren))
            count += countCommands(record->value(TaviScriptPlugInKeyChildren).toArray());
        else
            ++count;
    }
    return count;
}

// "twb import: 12/30 commands", rewritten in place on a terminal.
class ProgressLine
{
public:
    ProgressLine() : m_enabled(::isatty(STDERR_FILENO) == 1) { }
    ~ProgressLine() { finish(); }

    void report(int tried, int total)
    {
        m_total = total;
        if (!m_enabled || total <= kProgressThreshold)
            return;
        const QByteArray line
            = QStringLiteral("\rtwb %1: %2/%3 commands").arg(kName).arg(tried).arg(total).toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        m_shown = true;
    }
    void finish()
    {
        if (m_shown)
            std::fputc('\n', stderr);
        m_shown = false;
    }
    int total() const { return m_total; }

private:
    bool m_enabled;
    bool m_shown = false;
    int m_total = 0;
};

} // namespace

int twbImport(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption output(
        { QStringLiteral("o"), QStringLiteral("output") }, {}, QStringLiteral("OUT"));
    const QCommandLineOption author(QStringLiteral("author"), {}, QStringLiteral("NAME"));
    const QCommandLineOption description(QStringLiteral("description"), {}, QStringLiteral("TEXT"));
    const QCommandLineOption bundleIdentifier(
        QStringLiteral("bundle-id"), {}, QStringLiteral("ID"));
    const QCommandLineOption version(QStringLiteral("version"), {}, QStringLiteral("VERSION"));
    const QCommandLineOption force(QStringLiteral("force"), QString());
    const QCommandLineOption json(QStringLiteral("json"), QString());
    const QCommandLineOption help({ QStringLiteral("h"), QStringLiteral("help") }, QString());
    parser.addOptions(
        { output, author, description, bundleIdentifier, version, force, json, help });

    if (!parser.parse(QStringList(QStringLiteral("twb ") + kName) + arguments)) {
        twbError(kName, parser.errorText());
        twbUsageHint(kName);
        return TwbExitUsage;
    }
    if (parser.isSet(help)) {
        twbPrint(helpText());
        return TwbExitFine;
    }
    const QStringList sources = parser.positionalArguments();
    if (sources.size() != 1) {
        twbError(kName,
            sources.isEmpty() ? QStringLiteral("no SOURCE given")
                              : QStringLiteral("give one SOURCE only"));
        twbUsageHint(kName);
        return TwbExitUsage;
    }
    const QString source = sources.first();
    const QFileInfo sourceInfo(source);
    if (const QString problem = twbInputProblem(source); !problem.isEmpty()) {
        twbError(kName, QStringLiteral("%1: %2").arg(source, problem));
        return TwbExitUsage;
    }
    const QString type = sourceInfo.isDir() ? TWBTMBundleType : TWBTMCommandType;

    const QString destination = parser.value(output);
    if (destination.isEmpty()) {
        twbError(kName, QStringLiteral("no plug-in to write: give -o OUT.taviplugin"));
        return TwbExitUsage;
    }
    if (QFileInfo(destination).suffix() != TaviPlugInExtension) {
        twbError(kName,
            QStringLiteral("%1: a plug-in's name must end in .%2")
                .arg(destination, TaviPlugInExtension));
        return TwbExitUsage;
    }
    if (FileSystem::exists(destination) && !parser.isSet(force)) {
        twbError(kName, QStringLiteral("%1 exists; give --force to replace it").arg(destination));
        return TwbExitUsage;
    }

    // The identity is settled before anything is imported, so a missing field costs nothing.
    std::optional<TWBTextMateBundleInformation> information;
    if (type == TWBTMBundleType)
        information = TWBReadTextMateBundleInformation(source);
    QString authorText = parser.value(author);
    if (!parser.isSet(author) && information)
        authorText = information->contactName.simplified();
    QString descriptionText = parser.value(description);
    if (!parser.isSet(description) && information) {
        descriptionText = plainText(information->description);
        if (descriptionText.isEmpty())
            descriptionText = information->name.simplified();
    }
    const QString identifierText = parser.value(bundleIdentifier);
    const QString versionText = parser.value(version);

    QStringList missing;
    if (authorText.isEmpty())
        missing.append(information ? QStringLiteral("--author (the bundle names no contact)")
                                   : QStringLiteral("--author"));
    if (descriptionText.isEmpty())
        missing.append(information ? QStringLiteral("--description (the bundle has none)")
                                   : QStringLiteral("--description"));
    if (identifierText.isEmpty())
        missing.append(QStringLiteral("--bundle-id"));
    if (versionText.isEmpty())
        missing.append(QStringLiteral("--version"));
    if (!missing.isEmpty()) {
        for (const QString &flag : std::as_const(missing))
            twbError(kName, QStringLiteral("missing %1").arg(flag));
        return TwbExitUsage;
    }
    if (identifierText == TaviScriptPlugInTemplateIdentifier) {
        twbError(kName,
            QStringLiteral("--bundle-id: %1 is the template's own identifier; "
                           "give the plug-in one of its own")
                .arg(identifierText));
        return TwbExitUsage;
    }

    // Nobody edits the result next, so the commands are converted straight into the new
    // bundle, staged beside OUT by the workbench's own safe save: each file is written
    // once, and an existing OUT is swapped out only once the new bundle is complete.
    ProgressLine progress;
    const QString absoluteSource = sourceInfo.absoluteFilePath();
    PlugInBundleContent content;
    content.commands = PlistArray::create();
    content.identity = { authorText, descriptionText, identifierText, versionText };
    const auto convert = [&](const QString &resources, QString *failure) {
        const bool converted = TWBReadTextMate(
            absoluteSource, type, content.commands, failure,
            [&progress](int tried, int total) { progress.report(tried, total); }, resources);
        if (converted && !content.commands->isEmpty())
            return true;
        if (failure && failure->isEmpty())
            *failure = QStringLiteral("%1: no command could be imported").arg(absoluteSource);
        return false;
    };
    Error error;
    QString detail;
    bool readFailed = false;
    const bool written = PlugInDocumentModel::writeNewPlugIn(absoluteSource,
        QFileInfo(destination).absoluteFilePath(), content, convert, &error, &detail, &readFailed);
    progress.finish();
    if (!written) {
        twbError(kName, error.localizedRecoverySuggestion());
        if (!detail.isEmpty())
            twbError(kName, detail);
        // Nothing to import is a problem with the source; otherwise OUT could not be written.
        return readFailed ? TwbExitProblems : TwbExitUsage;
    }

    const int imported = countCommands(content.commands);
    const int tried = type == TWBTMBundleType ? qMax(progress.total(), imported) : 1;
    const int status = imported < tried ? TwbExitProblems : TwbExitFine;
    if (parser.isSet(json)) {
        QJsonObject object;
        object.insert("source", source);
        object.insert("output", destination);
        object.insert("imported", imported);
        object.insert("tried", tried);
        object.insert("ok", status == TwbExitFine);
        twbPrintJson(object);
    } else if (imported < tried) {
        twbPrint(QStringLiteral("%1: %2 of %3 commands imported; the others could not be "
                                "converted\n")
                     .arg(destination)
                     .arg(imported)
                     .arg(tried));
    } else {
        twbPrint(QStringLiteral("%1: %2 %3 imported\n")
                     .arg(destination)
                     .arg(imported)
                     .arg(imported == 1 ? QStringLiteral("command") : QStringLiteral("commands")));
    }
    return status;
}

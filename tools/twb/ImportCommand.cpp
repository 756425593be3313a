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

// This one constant feeds the parser's program name, the error and hint calls and the progress
// line, so they all name the same command.
const QString kName = QStringLiteral("import");
// Imports of more commands than this show how far they are, when someone is watching.
constexpr int kProgressThreshold = 5;

// The options part is written by hand rather than generated by the parser, so a new option has to
// be added here as well as in twbImport. The two phrases handed to twbExitStatusHelp carry their
// own line breaks and indents and need wrapping again when reworded.
QString helpText()
{
    return QStringLiteral(
               "Usage: twb import [--json] SOURCE -o OUT.taviplugin --bundle-id ID --version V\n"
               "                  [--author NAME] [--description TEXT] [--force]\n"
               "                  [--include-unlisted] [--flatten-nested]\n\n"
               "Converts a TextMate bundle (.tmbundle) or command file (.tmCommand) into a "
               "plug-in\n"
               "bundle: the bundle's commands arranged as its main menu shows them, each with its\n"
               "script and a copy of the bundle's support folder. It then reports every command\n"
               "left out and why, what the plug-in cannot carry (snippets, macros, grammars,\n"
               "...) and what may not run as it did.\n\n"
               "Options:\n"
               "  -o, --output OUT       the plug-in to write (its name ends in .taviplugin)\n"
               "  --author NAME          the plug-in's author (default: the bundle's contact "
               "name)\n"
               "  --description TEXT     what it does (default: the bundle's description or name)\n"
               "  --bundle-id ID         its bundle identifier (required)\n"
               "  --version VERSION      its version (required)\n"
               "  --force                replace OUT if it exists (only once the new one is "
               "complete)\n"
               "  --include-unlisted     also import the commands the menu does not list, into a\n"
               "                         submenu \"Other Commands\"\n"
               "  --flatten-nested       put the commands of nested submenus into their\n"
               "                         top-level submenu\n"
               "  --json                 print one JSON object instead of text\n"
               "  -h, --help             print this help\n\n")
        + twbExitStatusHelp(QStringLiteral("every command the menu's rules take imported and the "
                                           "plug-in\n     written (commands left out by "
                                           "those rules are reported)"),
            QStringLiteral("some commands could not be converted (the plug-in "
                           "is written\n     without them), or none could "
                           "(nothing is written)"));
}

// "twb import: 12/30 commands", rewritten in place on a terminal.
class ProgressLine
{
public:
    // Whether standard error is a terminal is settled once, here. Redirected to a file or a pipe,
    // the object stays silent, so no carriage returns end up in a log.
    ProgressLine() : m_enabled(::isatty(STDERR_FILENO) == 1) { }
    // Ends an open progress line on any way out of the scope. After an explicit finish() this does
    // nothing, because m_shown is already false.
    ~ProgressLine() { finish(); }

    void report(int tried, int total)
    {
        // Stored before the early return, so total() is right even when nothing is drawn.
        m_total = total;
        // The threshold itself is still silent: a total of 5 prints nothing, a total of 6 prints
        // from the first report on.
        if (!m_enabled || total <= kProgressThreshold)
            return;
        // The leading carriage return moves back to the start of the line, so each report
        // overwrites the one before. Nothing erases old text, which works while a new line is at
        // least as long as the last: going from 9/30 to 10/30 only grows it.
        const QByteArray line
            = QStringLiteral("\rtwb %1: %2/%3 commands").arg(kName).arg(tried).arg(total).toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        // The text has no newline, so it is pushed out explicitly in case the stream is buffered.
        std::fflush(stderr);
        m_shown = true;
    }
    // Writes the newline that report() leaves out, and only if something was drawn. Call it before
    // printing other messages, or they would continue on the progress line.
    void finish()
    {
        if (m_shown)
            std::fputc('\n', stderr);
        m_shown = false;
    }
    int total() const { return m_total; }

private:
    bool m_enabled;
    // True while an unfinished progress line stands on the terminal.
    bool m_shown = false;
    int m_total = 0;
};

} // namespace

// Works in stages: parse, check the arguments, settle the identity, convert and write, then
// report. Each check before the write returns on failure, so a wrong call leaves the destination
// untouched. Usage mistakes and an unwritable destination give TwbExitUsage, while trouble with
// the source's content gives TwbExitProblems.
int twbImport(const QStringList &arguments)
{
    QCommandLineParser parser;
    // The descriptions are empty because helpText() supplies the help. The third argument, the
    // value name, is what makes an option take a value; those declared without one are plain
    // flags.
    const QCommandLineOption output(
        { QStringLiteral("o"), QStringLiteral("output") }, {}, QStringLiteral("OUT"));
    const QCommandLineOption author(QStringLiteral("author"), {}, QStringLiteral("NAME"));
    const QCommandLineOption description(QStringLiteral("description"), {}, QStringLiteral("TEXT"));
    const QCommandLineOption bundleIdentifier(
        QStringLiteral("bundle-id"), {}, QStringLiteral("ID"));
    const QCommandLineOption version(QStringLiteral("version"), {}, QStringLiteral("VERSION"));
    const QCommandLineOption force(QStringLiteral("force"), QString());
    const QCommandLineOption includeUnlisted(QStringLiteral("include-unlisted"), QString());
    const QCommandLineOption flattenNested(QStringLiteral("flatten-nested"), QString());
    const QCommandLineOption json(QStringLiteral("json"), QString());
    const QCommandLineOption help({ QStringLiteral("h"), QStringLiteral("help") }, QString());
    parser.addOptions({ output, author, description, bundleIdentifier, version, force,
        includeUnlisted, flattenNested, json, help });

    // The parser skips the first list element as the program name, so one is put in front; without
    // it the first real argument would be lost. parse() hands errors back to this function,
    // whereas process() would end the program itself.
    if (!parser.parse(QStringList(QStringLiteral("twb ") + kName) + arguments)) {
        twbError(kName, parser.errorText());
        twbUsageHint(kName);
        return TwbExitUsage;
    }
    // Tested before the SOURCE count, so "--help" works alone. An unknown option beside it is
    // still an error, since parsing comes first.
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
    const QString destination = parser.value(output);
    // A missing -o and an empty value both read as an empty string and are refused alike.
    if (destination.isEmpty()) {
        twbError(kName, QStringLiteral("no plug-in to write: give -o OUT.taviplugin"));
        return TwbExitUsage;
    }
    // suffix() is the part after the last dot, so "my.tool.taviplugin" passes. The comparison is
    // case-sensitive.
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
    // A failure is only remembered here: type becomes empty, and the error kept in typed is
    // reported after the remaining usage checks.
    const Result<QString> typed = TWBTextMateTypeOfPath(source);
    const QString type = typed.valueOr(QString());

    // The identity is settled before anything is imported, so a missing field costs nothing.
    std::optional<TWBTextMateBundleInformation> information;
    // Only a bundle has this information. For a single command file the optional stays unset, so
    // author and description must come from the options.
    if (type == TWBTMBundleType)
        information = TWBReadTextMateBundleInformation(source);
    QString authorText = parser.value(author);
    // The test is whether the option was given, not whether it has text. An explicit empty
    // --author is therefore reported as missing instead of being replaced by the bundle's contact.
    if (!parser.isSet(author) && information)
        authorText = information->plugInAuthor();
    QString descriptionText = parser.value(description);
    if (!parser.isSet(description) && information) {
        descriptionText = information->plugInDescription();
    }
    const QString identifierText = parser.value(bundleIdentifier);
    const QString versionText = parser.value(version);

    // Gaps are collected first and reported together, so one run names every missing field. The
    // wording tells whether a bundle was consulted and had nothing to offer.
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

    // Read, but not TextMate material: told after the usage checks, whose status is higher.
    if (!typed) {
        twbError(kName,
            QStringLiteral("%1: %2").arg(source, typed.error().localizedRecoverySuggestion()));
        return TwbExitProblems;
    }

    TWBTextMateImportOptions options;
    options.includeUnlisted = parser.isSet(includeUnlisted);
    options.flattenNested = parser.isSet(flattenNested);
    ProgressLine progress;
    // Holds a reference to the local progress object, so these options must not be used after this
    // function returns.
    options.progress = [&progress](int tried, int total) { progress.report(tried, total); };
    // Filled through a pointer during the conversion and read after the write, on success and on
    // failure.
    TWBTextMateImportReport report;
    // Nobody edits the result next, so the commands are converted straight into the new
    // bundle, staged beside OUT by the workbench's own safe save: each file is written
    // once, and an existing OUT is swapped out only once the new bundle is complete. The
    // report is the same as for an import into the working folder.
    const QString absoluteSource = sourceInfo.absoluteFilePath();
    PlugInBundleContent content;
    // Starts empty and is filled by the import; convert relies on that when it takes an empty
    // array to mean that nothing was imported.
    content.commands = PlistArray::create();
    // The fields are set by position and are all strings, so a swapped pair would compile without
    // complaint.
    content.identity = { authorText, descriptionText, identifierText, versionText };
    // Passed to writeNewPlugIn, which supplies the folder the commands go into. An import that
    // succeeds but yields no command is turned into a failure, so that no empty plug-in is
    // written. If some commands were left out but at least one came through, it counts as success
    // and the report tells the rest.
    const auto convert = [&](const QString &resources) -> Result<void> {
        options.commandsFolder = resources;
        const Result<void> converted
            = TWBImportTextMate(absoluteSource, type, content.commands, options, &report);
        if (converted && !content.commands->isEmpty())
            return {};
        return FileSystem::failure(converted
                ? QStringLiteral("%1: no command could be imported").arg(absoluteSource)
                : converted.error().localizedRecoverySuggestion());
    };
    const Result<void> written = PlugInDocumentModel::writeNewPlugIn(
        absoluteSource, QFileInfo(destination).absoluteFilePath(), content, convert);
    // Closes the progress line before any error or result is printed.
    progress.finish();
    // The import was given the absolute path; the report names the source as the user typed it.
    report.source = source;
    if (!written) {
        const Error &error = written.error();
        const QString detail = error.detail();
        twbError(kName, error.localizedRecoverySuggestion());
        // The message carries the cause already when the source could not be read.
        if (!detail.isEmpty() && !error.localizedRecoverySuggestion().contains(detail))
            twbError(kName, detail);
        if (error.code() != PlugInDocumentModel::SourceReadFailed)
            return TwbExitUsage; // OUT could not be written
        // Nothing to import is a problem with the source; what was left out, and why, is
        // said even though nothing was written.
        for (const QString &line : report.details())
            twbError(kName, line);
        return TwbExitProblems;
    }

    // Left out by the import's rules is reported, not a failure; a command the rules take
    // that could not be converted is.
    const int status = report.ok() ? TwbExitFine : TwbExitProblems;
    if (parser.isSet(json)) {
        QJsonObject object = report.toJson();
        // insert() replaces a value already stored under the key, so both paths appear as given on
        // the command line.
        object.insert("source", source);
        object.insert("output", destination);
        twbPrintJson(object);
    } else {
        // Both values go into one arg() call, which substitutes them in a single pass. A path
        // containing "%2" would otherwise be taken for a placeholder by a second call.
        QString text = QStringLiteral("%1: %2\n").arg(destination, report.summary());
        for (const QString &line : report.details())
            text += QStringLiteral("  %1\n").arg(line);
        twbPrint(text);
    }
    // The status was settled before the output format was chosen, so text and JSON runs end alike.
    return status;
}

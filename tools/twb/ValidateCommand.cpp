// twb validate: what is wrong with plug-in bundles, for scripts and continuous builds.

#include "TwbArguments.h"
#include "TwbCommand.h"
#include "TwbInputReport.h"

#include "PlugInBundleValidator.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// Serves both as the prefix of error messages and as the name in the "twb help validate" hint.
const QString kCommand = QStringLiteral("validate");

QString helpText()
{
    return QStringLiteral(
               "Usage: twb validate [--json] PLUGIN...\n\n"
               "Checks each plug-in bundle for what the workbench would refuse to open (a missing\n"
               "or malformed Info.plist, another principal class, a uuid or script name that is "
               "not\n"
               "a single file name, a command folder that is a link or unreadable, repeated "
               "uuids),\n"
               "and for what leaves a plug-in broken: identity keys missing, a command folder or\n"
               "script file missing, an icon mask named but absent. It warns, without counting\n"
               "it as a problem, about a command holding characters that XML 1.0 cannot hold\n"
               "(ESC or ETX in a shortcut), which strict XML readers refuse.\n\n"
               "Options:\n"
               "  --json     print a JSON array, one object per plug-in\n"
               "  -h, --help print this help\n\n")
        + twbExitStatusHelp(QStringLiteral("no problems"),
            QStringLiteral("problems found (a bundle the workbench cannot open "
                           "is one)"));
}

} // namespace

// Answers a request for help or a usage error at once. Otherwise twbReportEachInput does the
// looping, the printing and the exit status, and the function given to it only turns one bundle's
// problems into findings.
int twbValidate(const QStringList &arguments)
{
    const TwbArguments parsed = TwbArguments::parse(arguments);
    // Help is looked at before the error, so "--help --bogus" prints the help and gives 0. With
    // "--bogus --help" parse stops before it reaches the help flag, and the usage error wins.
    if (parsed.help) {
        twbPrint(helpText());
        return TwbExitFine;
    }
    // parse does not count a missing file name as an error, so that case is caught here and gets
    // its own message.
    if (!parsed.error.isEmpty() || parsed.files.isEmpty()) {
        twbError(kCommand,
            parsed.error.isEmpty() ? QStringLiteral("give at least one plug-in") : parsed.error);
        twbUsageHint(kCommand);
        return TwbExitUsage;
    }

    // With a warnings key but the last argument false, a plug-in that has only warnings is still
    // `ok` and leaves the exit status alone.
    return twbReportEachInput(
        kCommand, parsed.files, parsed.json, QStringLiteral("problems"), QStringLiteral("ok"),
        [](const QString &path) {
            // `error` stays empty: twbInputProblem has already found the path readable, so a
            // bundle that cannot be opened is a finding with status 1, not an error with status 2.
            TwbInputFindings findings;
            for (const PlugInBundleProblem &problem : TWBValidatePlugInBundle(path)) {
                QJsonObject entry;
                entry.insert("code", problem.code());
                entry.insert("message", problem.message);
                entry.insert("file", problem.path);
                entry.insert("refusesReading", problem.refusesReading());
                (problem.isWarning() ? findings.warnings : findings.entries).append(entry);
                // Warnings get a text line in the same form as problems; only the JSON keeps the
                // two apart. One arg call fills all three places in a single pass, so a "%2"
                // inside a path stays as it is.
                findings.text
                    += QStringLiteral("%1: %2%3\n")
                           .arg(path, problem.message,
                               problem.refusesReading() ? QStringLiteral(" (cannot be opened)")
                                                        : QString());
            }
            return findings;
        },
        QStringLiteral("warnings"), false);
}

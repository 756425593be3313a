/*
 * Runs the caller's examine function over a list of paths and folds the results into one exit
 * status, one text and one JSON array. Text and JSON are both gathered whatever `json` says, and
 * one of them is printed after the last path. A bad input raises the status but does not end the
 * loop, so the inputs after it are still reported.
 */
#include "TwbInputReport.h"

#include "TwbCommand.h"

#include <QJsonObject>

int twbReportEachInput(const QString &command, const QStringList &paths, bool json,
    const QString &findingsKey, const QString &clean,
    const std::function<TwbInputFindings(const QString &path)> &examine, const QString &warningsKey,
    bool warningsAreProblems)
{
    int status = TwbExitFine;
    QJsonArray results;
    QString text;
    for (const QString &path : paths) {
        TwbInputFindings findings;
        if (const QString problem = twbInputProblem(path); !problem.isEmpty()) {
            findings.error = problem;
            findings.failure = TwbExitUsage;
        } else {
            findings = examine(path);
        }

        QJsonObject result;
        result.insert("path", path);
        if (!findings.error.isEmpty()) {
            twbError(command, QStringLiteral("%1: %2").arg(path, findings.error));
            // The statuses rise with severity, so the maximum keeps the worst: inputs giving 1, 2
            // and 0 end in 2.
            status = qMax(status, findings.failure);
            result.insert("error", findings.error);
            result.insert("ok", false);
            result.insert(findingsKey, QJsonArray());
            if (!warningsKey.isEmpty())
                result.insert(warningsKey, QJsonArray());
        } else {
            text += findings.text;
            const bool problems = !findings.entries.isEmpty()
                || (warningsAreProblems && !findings.warnings.isEmpty());
            // An input with warnings alone gets no clean line, even where its `ok` is true.
            if (findings.entries.isEmpty() && findings.warnings.isEmpty())
                text += QStringLiteral("%1: %2\n").arg(path, clean);
            if (problems)
                status = qMax(status, int(TwbExitProblems));
            result.insert("error", QJsonValue::Null);
            result.insert("ok", !problems);
            result.insert(findingsKey, findings.entries);
            if (!warningsKey.isEmpty())
                result.insert(warningsKey, findings.warnings);
        }
        results.append(result);
    }
    if (json)
        twbPrintJson(results);
    else
        twbPrint(text);
    return status;
}

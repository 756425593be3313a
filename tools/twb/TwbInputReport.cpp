#include "TwbInputReport.h"

#include "TwbCommand.h"

#include <QJsonObject>

int twbReportEachInput(const QString &command, const QStringList &paths, bool json,
    const QString &findingsKey, const QString &clean,
    const std::function<TwbInputFindings(const QString &path)> &examine)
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
            status = qMax(status, findings.failure);
            result.insert("error", findings.error);
            result.insert("ok", false);
            result.insert(findingsKey, QJsonArray());
        } else {
            text += findings.text;
            if (findings.entries.isEmpty())
                text += QStringLiteral("%1: %2\n").arg(path, clean);
            else
                status = qMax(status, int(TwbExitProblems));
            result.insert("error", QJsonValue::Null);
            result.insert("ok", findings.entries.isEmpty());
            result.insert(findingsKey, findings.entries);
        }
        results.append(result);
    }
    if (json)
        twbPrintJson(results);
    else
        twbPrint(text);
    return status;
}

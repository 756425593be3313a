#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <functional>

// What examining one input of a per-input report came to: either an error (the input
// could not be examined at all) or the findings, each a JSON entry and a line of text.
struct TwbInputFindings
{
    QString error; // non-empty: nothing was examined
    int failure = 0; // the exit status an error gives
    QJsonArray entries;
    QString text; // one "PATH: ..." line per entry
    // Findings that are only warnings (for reports that give them): they change the exit
    // status only when the report treats warnings as problems.
    QJsonArray warnings;
};

// The report "twb validate" and "twb check" both give: every input examined in turn, one
// JSON object per input (path, error, ok and the findings under `findingsKey`, the same
// fields whatever became of it) or the text lines, "PATH: CLEAN" for an input with no
// findings. An input that cannot be read is an error without examining it. Errors go to
// stderr as they happen. Gives the highest exit status of all the inputs.
//
// With a `warningsKey`, every JSON object carries the warnings under it too, and the
// input is clean only without findings and warnings; warnings count as findings for the
// exit status and `ok` only when `warningsAreProblems`.
int twbReportEachInput(const QString &command, const QStringList &paths, bool json,
    const QString &findingsKey, const QString &clean,
    const std::function<TwbInputFindings(const QString &path)> &examine,
    const QString &warningsKey = QString(), bool warningsAreProblems = false);

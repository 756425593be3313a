#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>

// One subcommand of the twb tool. Each lives in its own .cpp file and is listed once in
// TwbCommands.cpp.
struct TwbCommand
{
    QString name;
    QString synopsis; // its arguments, for "twb --help"
    QString summary; // one line for "twb --help"
    // Runs with the arguments after the subcommand's name; gives the exit status.
    std::function<int(const QStringList &arguments)> run;
};

// Exit statuses shared by every subcommand. Where several inputs give different ones, the
// highest wins.
enum TwbExitStatus {
    TwbExitFine = 0,
    TwbExitProblems = 1, // the input was read and something is wrong with it
    TwbExitUsage = 2, // bad arguments, an input that is not there or cannot be read, an
                      // output that cannot be written
};

// The "Exit status" paragraph of a subcommand's help, in the same words for every one.
QString twbExitStatusHelp(const QString &fine, const QString &problems);

// Why `path`, given as an input, cannot be read at all (missing, a dangling link, no
// permission); empty when it can. Such inputs exit with TwbExitUsage.
QString twbInputProblem(const QString &path);

// Every subcommand, in the order "twb --help" lists them.
const QList<TwbCommand> &twbCommands();

// Output helpers. Messages go to stderr as "twb <command>: <text>"; results to stdout.
void twbPrint(const QString &text); // stdout, as is
void twbError(const QString &command, const QString &text);
// After a usage error: where the command's options are described (stderr, so that stdout
// stays empty for whoever parses it).
void twbUsageHint(const QString &command);
void twbPrintJson(const QJsonValue &value);

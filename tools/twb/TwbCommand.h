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
    QString summary; // one line for "twb --help"
    // Runs with the arguments after the subcommand's name; gives the exit status.
    std::function<int(const QStringList &arguments)> run;
};

// Exit statuses shared by every subcommand.
enum TwbExitStatus {
    TwbExitFine = 0,
    TwbExitProblems = 1, // the input was read and something is wrong with it
    TwbExitUsage = 2, // bad arguments, or a file that could not be read at all
};

// Every subcommand, in the order "twb --help" lists them.
const QList<TwbCommand> &twbCommands();

// Output helpers. Messages go to stderr as "twb <command>: <text>"; results to stdout.
void twbPrint(const QString &text); // stdout, as is
void twbError(const QString &command, const QString &text);
void twbPrintJson(const QJsonValue &value);

#pragma once

#include <QString>
#include <QStringList>

// The arguments every subcommand takes: --json, --help and file names ("--" ends the
// options). Anything else starting with "-" is a usage error.
struct TwbArguments
{
    bool json = false;
    bool help = false;
    QStringList files;
    QString error; // set when the arguments are not usable

    static TwbArguments parse(const QStringList &arguments);
    // Takes out every `flag` before "--", for the options only some subcommands know;
    // true when there was one.
    static bool takeFlag(QStringList &arguments, const QString &flag);
};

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
};

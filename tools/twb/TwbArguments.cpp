/*
 * Sorts an argument list into flags, file names and an error in one pass, and lets a caller take
 * out flags of its own. takeFlag has to run before parse, which stops with an error at an option
 * it does not know.
 */
#include "TwbArguments.h"

TwbArguments TwbArguments::parse(const QStringList &arguments)
{
    TwbArguments parsed;
    bool options = true;
    for (const QString &argument : arguments) {
        if (options && argument == QLatin1String("--")) {
            options = false;
        } else if (options && argument == QLatin1String("--json")) {
            parsed.json = true;
        } else if (options
            && (argument == QLatin1String("--help") || argument == QLatin1String("-h"))) {
            parsed.help = true;
        } else if (options && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            // A lone "-" has size 1, so it does not come here but counts as a file name.
            parsed.error = QStringLiteral("unknown option \"%1\"").arg(argument);
            return parsed;
        } else {
            parsed.files.append(argument);
        }
    }
    return parsed;
}

bool TwbArguments::takeFlag(QStringList &arguments, const QString &flag)
{
    bool found = false;
    // The index stays put after a removal, because the next argument has moved into that place.
    for (qsizetype i = 0; i < arguments.size();) {
        if (arguments.at(i) == QLatin1String("--"))
            break;
        if (arguments.at(i) == flag) {
            arguments.removeAt(i);
            found = true;
        } else {
            ++i;
        }
    }
    return found;
}

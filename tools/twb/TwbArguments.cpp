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
            parsed.error = QStringLiteral("unknown option \"%1\"").arg(argument);
            return parsed;
        } else {
            parsed.files.append(argument);
        }
    }
    return parsed;
}

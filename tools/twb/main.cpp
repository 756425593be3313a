// twb: the workbench's plug-in model from the command line, without windows.

#include "TwbCommand.h"

#include "VelmoCore.h"

#include <QCoreApplication>

namespace {

QString usage()
{
    QString text = QStringLiteral("Usage: twb COMMAND [OPTIONS] [ARGUMENTS]\n\n"
                                  "Works on Tavi script plug-in bundles (.taviplugin).\n\n"
                                  "Commands:\n");
    for (const TwbCommand &command : twbCommands())
        text += QStringLiteral("  %1  %2\n").arg(command.name.leftJustified(10), command.summary);
    text += QStringLiteral("\nRun \"twb COMMAND --help\" for a command's options.\n"
                           "Exit status: 0 fine, 1 problems found, 2 usage or I/O error.\n");
    return text;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("twb"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TWB_VERSION));

    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        twbError({}, QStringLiteral("no command given\n") + usage());
        return TwbExitUsage;
    }
    const QString name = arguments.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h")
        || name == QLatin1String("help")) {
        twbPrint(usage());
        return TwbExitFine;
    }
    if (name == QLatin1String("--version")) {
        twbPrint(QStringLiteral("twb %1\n").arg(QCoreApplication::applicationVersion()));
        return TwbExitFine;
    }
    for (const TwbCommand &command : twbCommands()) {
        if (command.name == name) {
            const int status = command.run(arguments);
            // Reading a plug-in copies its command folders into this run's working folder.
            vl_removeChewableItemsFolder();
            return status;
        }
    }
    twbError({}, QStringLiteral("unknown command \"%1\"\n").arg(name) + usage());
    return TwbExitUsage;
}

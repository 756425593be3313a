// twb: the workbench's plug-in model from the command line, without windows.

#include "TwbCommand.h"

#include "VelmoCore.h"

#include <QCoreApplication>

namespace {

// The commands come from twbCommands, so an entry added there shows up here without a change.
QString usage()
{
    QString text = QStringLiteral("Usage: twb COMMAND [OPTIONS] [ARGUMENTS]\n"
                                  "       twb help [COMMAND]\n\n"
                                  "Works on Tavi script plug-in bundles (.taviplugin) without "
                                  "the workbench's windows.\n\n"
                                  "Commands:\n");
    for (const TwbCommand &command : twbCommands()) {
        text += QStringLiteral("  %1 %2\n      %3\n")
                    .arg(command.name, command.synopsis, command.summary);
    }
    // "help" is written out by hand because main handles it itself and it has no entry in the
    // table.
    text += QStringLiteral("  help [COMMAND]\n      print this help, or a command's\n\n"
                           "Options:\n"
                           "  -h, --help  print this help\n"
                           "  --version   print twb's version\n\n"
                           "Run \"twb help COMMAND\" or \"twb COMMAND --help\" for a command's "
                           "options.\n"
                           "With --json a command prints JSON with sorted keys and fixed field "
                           "names.\n\n");
    text += twbExitStatusHelp(
        QStringLiteral("fine"), QStringLiteral("problems found (see each command's help)"));
    return text;
}

// Gives a pointer into the static table, or null when no name matches exactly, case included.
const TwbCommand *findCommand(const QString &name)
{
    for (const TwbCommand &command : twbCommands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

int runCommand(const TwbCommand &command, const QStringList &arguments)
{
    // The status is held while the working folder is removed, which has to wait until the command
    // is done with it. A command must therefore return its status; calling exit itself would skip
    // the removal. A run that never chose a working folder, such as one that only prints help,
    // does not make one here.
    const int status = command.run(arguments);
    // Reading a plug-in copies its command folders into this run's working folder.
    vl_removeChewableItemsFolder();
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to exist before QCoreApplication::arguments is called below, which needs the application
    // object.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("twb"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TWB_VERSION));

    // The first argument is the program's own name.
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        // Usage that nobody asked for goes to stderr with status 2; the same text asked for with
        // --help goes to stdout with status 0.
        twbError({}, QStringLiteral("no command given\n") + usage());
        return TwbExitUsage;
    }
    const QString name = arguments.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
        twbPrint(usage());
        return TwbExitFine;
    }
    if (name == QLatin1String("help")) {
        if (arguments.isEmpty()) {
            twbPrint(usage());
            return TwbExitFine;
        }
        const TwbCommand *command = findCommand(arguments.first());
        // Too many arguments take precedence in the message: "help bogus show" says that help
        // takes one command, not that "bogus" is unknown.
        if (arguments.size() > 1 || !command) {
            twbError({},
                arguments.size() > 1
                    ? QStringLiteral("help takes one command")
                    : QStringLiteral("no command \"%1\"; the commands are listed by "
                                     "\"twb --help\"")
                          .arg(arguments.first()));
            return TwbExitUsage;
        }
        // Running the command with --help makes "twb help show" and "twb show --help" take the
        // same path, so the help text lives only with the command.
        return runCommand(*command, { QStringLiteral("--help") });
    }
    if (name == QLatin1String("--version")) {
        twbPrint(QStringLiteral("twb %1\n").arg(QCoreApplication::applicationVersion()));
        return TwbExitFine;
    }
    // The names handled above are matched before the table, so an entry called "help" or
    // "--version" in twbCommands would never be reached.
    if (const TwbCommand *command = findCommand(name))
        return runCommand(*command, arguments);
    twbError({}, QStringLiteral("unknown command \"%1\"\n").arg(name) + usage());
    return TwbExitUsage;
}

#include "LocalizedStrings.h"
#include "Resources.h"
#include "TerminationSignals.h"
#include "VLAppDelegate.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavi-workbench"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tavi Workbench"));
    QApplication::setApplicationVersion(QStringLiteral(TWB_VERSION));
    QApplication::setOrganizationName(QStringLiteral("velmo"));
    QApplication::setDesktopFileName(QStringLiteral("com.velmo.TaviWorkbench"));
    QApplication::setWindowIcon(QIcon::fromTheme(
        QStringLiteral("com.velmo.TaviWorkbench"),
        QIcon(TWBResourcePath(QStringLiteral("desktop/com.velmo.TaviWorkbench.svg")))));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        TWBLocalizedString(QStringLiteral("Builds script plug-ins for the Tavi text editor.")));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("files"),
        TWBLocalizedString(QStringLiteral("Plug-ins, Pop packages, TextMate bundles or "
                                          "commands to open.")),
        QStringLiteral("[files...]"));
    parser.process(application);

    VLAppDelegate delegate;
    TerminationSignals signals_;
    QObject::connect(&signals_, &TerminationSignals::terminationRequested, &application,
                     [] { QCoreApplication::quit(); });
    delegate.applicationDidFinishLaunching(parser.positionalArguments());
    return QApplication::exec();
}

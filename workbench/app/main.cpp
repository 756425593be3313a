#include "FirstExpose.h"
#include "LocalizedStrings.h"
#include "TerminationSignals.h"
#include "VLAppDelegate.h"
#include "WorkbenchStyle.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFontDatabase>
#include <QIcon>
#include <QThreadPool>
#include <QWidget>
#include <QWindow>

#include <fontconfig/fontconfig.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

bool hasArgument(int argc, char **argv, std::initializer_list<const char *> names)
{
    for (int i = 1; i < argc; ++i) {
        for (const char *name : names) {
            if (std::strcmp(argv[i], name) == 0)
                return true;
        }
    }
    return false;
}

// Qt gives up with a message about platform plugins; say what is actually wrong.
bool hasDisplay(int argc, char **argv)
{
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        || qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
        || hasArgument(argc, argv, { "-platform", "--platform" });
}

const QString kQuitAfterFirstWindow = QStringLiteral("quit-after-first-window");

// For timing the start-up (scripts/bench): ends the program once its first window (not a
// menu or tool tip) has been exposed, with the same test as the benchmark's reference.
class FirstWindowQuitter : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const auto *window = qobject_cast<QWindow *>(watched);
        if (!m_quitting && event->type() == QEvent::Expose && window && window->isExposed()
            && (window->type() == Qt::Window || window->type() == Qt::Dialog)) {
            m_quitting = true;
            // Queued, so that the window paints its first frame before the loop ends.
            QMetaObject::invokeMethod(
                qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_quitting = false;
};

void describe(QCoreApplication &application)
{
    application.setApplicationName(QStringLiteral("tavi-workbench"));
    application.setApplicationVersion(QStringLiteral(TWB_VERSION));
    application.setOrganizationName(QStringLiteral("velmo"));
}

void setUpParser(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        TWBLocalizedString(QStringLiteral("Builds script plug-ins for the Tavi text editor.")));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(kQuitAfterFirstWindow,
        TWBLocalizedString(QStringLiteral("Quit as soon as the first window is shown "
                                          "(for timing the start-up)."))));
    parser.addPositionalArgument(QStringLiteral("files"),
        TWBLocalizedString(QStringLiteral("Plug-ins, Pop packages, TextMate bundles or "
                                          "commands to open.")),
        QStringLiteral("[files...]"));
}

} // namespace

int main(int argc, char **argv)
{
    // --help and --version answer without a window system.
    if (hasArgument(argc, argv, { "-h", "--help", "--help-all", "-?", "-v", "--version" })) {
        QCoreApplication application(argc, argv);
        describe(application);
        QCommandLineParser parser;
        setUpParser(parser);
        parser.process(application);
        return 0;
    }
    if (!hasDisplay(argc, argv)) {
        std::fputs("tavi-workbench: there is no display to open the workbench on (DISPLAY and "
                   "WAYLAND_DISPLAY are unset).\nThe command-line tool twb works without one: "
                   "twb --help\n",
            stderr);
        return 1;
    }

    // One allocator arena for every thread. The threads of the start (the plug-ins read
    // ahead, the fonts) free most of what they take; in arenas of their own, that memory
    // would stay with them for the rest of the run, out of the window's reach (0.6 MiB with
    // a 1,000-command plug-in open). The price: work on several threads that mostly
    // allocates runs as on one, which here is only reading installed plug-ins that the
    // shortcuts cache does not hold (5,000 and no cache: the window after 350 ms, not 120).
    // twb keeps the default. Set before any thread starts: the allocator fixes its number
    // of arenas when the first thread asks for one.
    mallopt(M_ARENA_MAX, 1);
    VLAppDelegate::readPlugInsAhead(argc, argv);

    // The fonts are read on a thread while the application connects to the display and the
    // window is built; the window's first text waits only for what is left. First
    // fontconfig's configuration and caches (the most of it), which need no application,
    // then Qt's font database, which does and is safe to use from any thread.
    std::jthread fontConfiguration([] { FcInit(); });
    QApplication application(argc, argv);
    describe(application);
    QApplication::setApplicationDisplayName(QStringLiteral("Tavi Workbench"));
    QApplication::setDesktopFileName(QStringLiteral("com.velmo.TaviWorkbench"));
    QCommandLineParser parser;
    setUpParser(parser);
    parser.process(application);
    // Joined (the configuration thread by it) before the application goes.
    const std::jthread fonts([&fontConfiguration] {
        fontConfiguration.join();
        QFontDatabase::families();
    });
    FirstWindowQuitter quitter;
    if (parser.isSet(kQuitAfterFirstWindow))
        application.installEventFilter(&quitter);

    WorkbenchStyle::install();
    VLAppDelegate delegate;
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &delegate,
        &VLAppDelegate::terminationRequested);
    delegate.applicationDidFinishLaunching(parser.positionalArguments());
    // Qt's drawing hands long lines and large fills to the global pool in pieces. The
    // window's are small (the toolbar's lines are most of them), so one thread does them,
    // not one per core, each keeping a stack and an allocator arena for the rest of the
    // run. Set once the plug-ins named at start, read ahead on the pool, are open.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    // The application's icon, once the first window is up: each document window shows an
    // icon of its own, and only the windows after it (dialogs, the About box) show this one.
    QWindow *first = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowHandle()) {
            first = window->windowHandle();
            break;
        }
    }
    TWBRunAfterFirstExpose(
        first, &application, [] { QApplication::setWindowIcon(VLAppDelegate::applicationIcon()); });
    return QApplication::exec();
}

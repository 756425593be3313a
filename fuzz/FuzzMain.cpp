// Set-up shared by the libFuzzer targets: a private scratch folder standing in for the
// user's runtime, data and config folders, so a run never touches the real ones.

#include "FuzzTargets.h"

#include <QCoreApplication>
#include <QDir>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString g_scratch;

void quietMessages(QtMsgType, const QMessageLogContext &, const QString &)
{
    // Every malformed input warns; printing them would slow the run to a crawl.
}

void removeScratch()
{
    if (!g_scratch.isEmpty())
        QDir(g_scratch).removeRecursively();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    char pattern[] = "/tmp/twb-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("twb fuzz: scratch folder");
        std::exit(1);
    }
    g_scratch = QString::fromLocal8Bit(pattern);
    for (const char *name : { "runtime", "data", "config", "cache" }) {
        const QByteArray folder = QByteArray(pattern) + '/' + name;
        QDir().mkpath(QString::fromLocal8Bit(folder));
    }
    ::setenv("XDG_RUNTIME_DIR", (QByteArray(pattern) + "/runtime").constData(), 1);
    ::setenv("XDG_DATA_HOME", (QByteArray(pattern) + "/data").constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (QByteArray(pattern) + "/config").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (QByteArray(pattern) + "/cache").constData(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    ::chmod((QByteArray(pattern) + "/runtime").constData(), 0700);
    std::atexit(removeScratch);
    if (!qEnvironmentVariableIsSet("TWB_FUZZ_VERBOSE"))
        qInstallMessageHandler(quietMessages);

    static QCoreApplication application(*argc, *argv);
    if (!FuzzTargets::setUp(g_scratch + QStringLiteral("/work"))) {
        std::fprintf(stderr, "twb fuzz: cannot prepare %s\n", pattern);
        std::exit(1);
    }
    return 0;
}

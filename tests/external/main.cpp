#include "ExternalTests.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

// One executable for external editing; each test class runs in turn. Home, settings, data
// (the Trash, the desktop's applications) and the working folder lie in one private
// folder, also when the tests are run by hand, and on one file system, so that the Trash
// the tests look at is the one files go to.
int main(int argc, char **argv)
{
    const QString base = qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath());
    QTemporaryDir home(base + QStringLiteral("/external-XXXXXX"));
    if (!home.isValid()) {
        std::fprintf(stderr, "no private folder for the tests\n");
        return 1;
    }
    const QString root = home.path();
    for (const char *sub : { "config", "data", "runtime", "cache" })
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    QFile::setPermissions(
        root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", QFile::encodeName(root));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
    // The system's MIME database, but none of its applications: only the tests' own stub
    // editors can be launched.
    QDir().mkpath(root + QStringLiteral("/system"));
    QFile::link(QStringLiteral("/usr/share/mime"), root + QStringLiteral("/system/mime"));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(root + QStringLiteral("/system")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root + QStringLiteral("/system")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    int failures = 0;
    failures += runExternalEditingTests(argc, argv);
    failures += runLaunchTests(argc, argv);
    failures += runDoubleClickTextFieldTests(argc, argv);
    failures += runSupportFilesTests(argc, argv);
    failures += runExternalWindowTests(argc, argv);
    return failures;
}

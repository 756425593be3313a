#include "TestEnvironment.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *RootVariable = "TWB_TEST_ROOT";

std::string &rootPath()
{
    static std::string path;
    return path;
}

pid_t &ownerProcess()
{
    static pid_t pid = 0;
    return pid;
}

void makeFolder(const std::string &path, mode_t mode = 0700)
{
    ::mkdir(path.c_str(), mode);
}

void removeRoot()
{
    // A forked child that exits must not take its parent's folders with it.
    if (ownerProcess() != ::getpid() || rootPath().empty())
        return;
    std::error_code ignored;
    std::filesystem::path root(rootPath());
    // Tests leave read-only trees behind; give the owner write access back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(root, ignored);
}

// Runs before main(): nothing of the test can have read an environment variable yet.
__attribute__((constructor)) void isolateTestEnvironment()
{
    const char *inherited = std::getenv(RootVariable);
    if (inherited && *inherited && ::access(inherited, W_OK) == 0) {
        rootPath() = inherited; // a helper process started by a test: share its folders
        return;
    }
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/twb-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("twb test environment: mkdtemp");
        std::exit(1);
    }
    rootPath() = pattern;
    ownerProcess() = ::getpid();
    std::atexit(removeRoot);

    const std::string &root = rootPath();
    for (const char *sub : { "config", "data", "runtime", "cache", "tmp", "system" })
        makeFolder(root + '/' + sub);
    // The system's MIME database, but none of the machine's applications, associations or
    // settings: what opens a file is what the test itself sets up.
    ::symlink("/usr/share/mime", (root + "/system/mime").c_str());

    ::setenv(RootVariable, root.c_str(), 1);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root + "/system").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root + "/system").c_str(), 1);
    ::setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    // No desktop daemons: files are read and written directly, settings kept in memory.
    ::setenv("GIO_USE_VFS", "local", 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::unsetenv("DESKTOP_SESSION");
    // A test that wants a session bus starts its own.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    ::setenv("TWB_TESTING", "1", 1);
    ::setenv("QT_QPA_PLATFORM",
        std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "offscreen", 1);
}

} // namespace

namespace TestSupport {

QString testRoot()
{
    return QString::fromStdString(rootPath());
}

} // namespace TestSupport

/*
 * Builds deterministic input files, times code against a child `cp -a`, and turns the measured
 * times into printed ratios. A benchmark's main isolates the environment first, then lets the
 * fixture option end the process early, and only then runs the benchmarks. During the run a
 * console reporter stores one time per benchmark name, and the ratios are looked up in it by those
 * same names afterwards. File helpers report failure by their return value or ignore it; none of
 * them throws on purpose.
 */
#include "BenchSupport.h"
#include "FileSystem.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace BenchSupport {

void isolateEnvironment(const QString &root)
{
    for (const char *name :
        { "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" }) {
        // For example, XDG_CACHE_HOME becomes `root`/xdg_cache_home.
        const QString folder = root + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(folder);
        // Owner-only access is what the XDG rules demand of the runtime folder; Qt checks it.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, QFile::encodeName(folder));
    }
    // No notification reaches the user's session.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

QByteArray text(quint32 seed, int size)
{
    // The upper bound is exclusive, so bytes run from 32 to 126 and never hold a newline. The same
    // seed and size give the same bytes again, which keeps fixtures comparable between runs.
    QRandomGenerator generator(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (char &byte : data)
        byte = char(generator.bounded(32, 127));
    return data;
}

// `body` goes in unescaped, so it must already be well-formed plist XML.
QByteArray plistDocument(const QString &body)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<plist version=\"1.0\">\n%1</plist>\n")
        .arg(body)
        .toUtf8();
}

bool copyWithCp(const QStringList &sources, const QString &destination)
{
    std::vector<std::string> words = { "cp", "-a" };
    for (const QString &source : sources)
        words.push_back(QFile::encodeName(source).toStdString());
    words.push_back(QFile::encodeName(destination).toStdString());
    // Pointers are taken only once `words` is complete: a later push_back could move the strings
    // and leave these dangling.
    std::vector<char *> arguments;
    for (std::string &word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    pid_t child = 0;
    int status = 0;
    return posix_spawnp(&child, "cp", nullptr, nullptr, arguments.data(), environ) == 0
        && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void removeTree(const QString &path)
{
    std::error_code ignored;
    std::filesystem::remove_all(
        std::filesystem::path(QFile::encodeName(path).toStdString()), ignored);
}

void timeCpInto(benchmark::State &state, const QStringList &sources, const QString &destination)
{
    for (auto _ : state) {
        state.PauseTiming();
        // The folder must exist before cp starts: with a single source, cp would otherwise make
        // `destination` the copy itself instead of copying into it.
        QDir().mkpath(destination);
        state.ResumeTiming();
        const bool copied = copyWithCp(sources, destination);
        state.PauseTiming();
        // Removal comes before the check, so a failed copy leaves no partial tree behind either.
        removeTree(destination);
        if (!copied) {
            state.SkipWithError("cp -a failed");
            break;
        }
        state.ResumeTiming();
    }
}

void backdate(const QString &root)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const fs::path top(QFile::encodeName(root).toStdString());
    for (fs::recursive_directory_iterator it(top, ignored), end; it != end; it.increment(ignored)) {
        // Setting the time follows links, so a link would change its target, possibly outside
        // `root`.
        if (!it->is_symlink(ignored))
            fs::last_write_time(it->path(), past, ignored);
    }
}

void RatioReporter::ReportRuns(const std::vector<Run> &runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        if (run.error_occurred)
            continue;
        // Repeated runs: the median, which one disturbed repetition does not move.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        // With five repetitions reported as aggregates, mean, median and deviation arrive as
        // separate runs and only the median is stored. The key is the bare function name, without
        // suffixes such as the repetition count, so callers can look up the name they registered.
        if ((run.run_type == Run::RT_Iteration && run.iterations > 0) || median)
            m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
}

double RatioReporter::time(const std::string &name) const
{
    const auto found = m_times.find(name);
    return found == m_times.end() ? 0.0 : found->second;
}

void printRatio(const RatioReporter &reporter, const std::string &name,
    const std::string &reference, const char *label)
{
    const double measured = reporter.time(name);
    const double base = reporter.time(reference);
    // A benchmark filtered out or failed has time 0, so no line is printed and nothing is divided
    // by zero. Times of 30 and 20 print 1.50.
    if (measured > 0 && base > 0)
        std::printf("%s = %.2f\n", label, measured / base);
}

void repeatInRealTime(benchmark::internal::Benchmark *registered)
{
    // Real time is needed because cp works in a child process, whose CPU time is not counted as
    // this one's.
    registered->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

int runWithRatio(int &argc, char **argv, const std::string &name, const std::string &reference,
    const char *label)
{
    return runWithRatios(argc, argv, { { name, reference, label } });
}

int runWithRatios(int &argc, char **argv, const std::vector<Ratio> &ratios)
{
    // Initialize takes the options it knows out of argv; whatever remains is reported as
    // unrecognised.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const Ratio &ratio : ratios)
        printRatio(reporter, ratio.name, ratio.reference, ratio.label);
    return 0;
}

// `*status` is set only when the result is true: 0 for a made fixture, 1 when `make` returns an
// empty path, 2 when the folder argument is missing.
bool handleWriteFixture(int &argc, char **argv, QString (*make)(const QString &folder), int *status)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--write-fixture") != 0)
            continue;
        if (i + 1 >= argc) {
            std::fprintf(stderr, "--write-fixture needs a folder\n");
            *status = 2;
            return true;
        }
        const QString folder = QDir(QFile::decodeName(argv[i + 1])).absolutePath();
        QDir().mkpath(folder);
        const QString made = make(folder);
        // What making it handed to the removal thread must be gone before the caller's
        // environment folder is.
        FileSystem::waitForRemovals();
        if (made.isEmpty()) {
            *status = 1;
            return true;
        }
        std::printf("%s\n", QFile::encodeName(made).constData());
        *status = 0;
        return true;
    }
    return false;
}

} // namespace BenchSupport

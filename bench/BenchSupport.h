#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// What the benchmarks share: a private environment, fixture files, the `cp -a`
// reference and the ratio printed at the end of a run.
namespace BenchSupport {

// Points the working folder, the settings and the host's plug-ins folder into `root`, so a
// run neither reads nor leaves anything of the user's. Call before anything else.
void isolateEnvironment(const QString &root);

bool writeFile(const QString &path, const QByteArray &data);
// Printable bytes, different for every seed.
QByteArray text(quint32 seed, int size);
QByteArray plistDocument(const QString &body);

// `cp -a SOURCE... DESTINATION` as a child process; true when it exited with 0.
bool copyWithCp(const QStringList &sources, const QString &destination);
void removeTree(const QString &path);
// The `cp -a` reference as a benchmark's loop: each iteration copies `sources` into the
// empty folder `destination`, which is removed again outside the timing.
void timeCpInto(benchmark::State &state, const QStringList &sources, const QString &destination);
// Puts the modification times of everything below `root` an hour back.
void backdate(const QString &root);

// Keeps each benchmark's time per iteration (the median where runs are repeated), by name.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override;
    // 0 when the benchmark did not run.
    double time(const std::string &name) const;

private:
    std::map<std::string, double> m_times;
};

// "NAME / REFERENCE = R.RR" when both ran.
void printRatio(const RatioReporter &reporter, const std::string &name,
    const std::string &reference, const char *label);

// Millisecond real time, five repetitions reported by their aggregates only: for
// BENCHMARK(...)->Apply(repeatInRealTime), so every model benchmark is measured alike.
void repeatInRealTime(benchmark::internal::Benchmark *registered);

// Runs the registered benchmarks as the command line selects, then prints
// "LABEL = R.RR" of NAME over REFERENCE; the process's exit status (2 for an unknown option).
int runWithRatio(int &argc, char **argv, const std::string &name, const std::string &reference,
    const char *label);
// The same with several ratios, each NAME over REFERENCE as LABEL.
struct Ratio
{
    std::string name;
    std::string reference;
    const char *label;
};
int runWithRatios(int &argc, char **argv, const std::vector<Ratio> &ratios);

// Handles "--write-fixture DIR" (the fixture is made there and its path printed, for the
// whole-process timings): true when the option was given, *status being the exit status.
bool handleWriteFixture(
    int &argc, char **argv, QString (*make)(const QString &folder), int *status);

} // namespace BenchSupport

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// What the model benchmarks share: a private environment, fixture files, the `cp -a`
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

// Handles "--write-fixture DIR" (the fixture is made there and its path printed, for the
// whole-process timings): true when the option was given, *status being the exit status.
bool handleWriteFixture(int &argc, char **argv, QString (*make)(const QString &folder),
                        int *status);

} // namespace BenchSupport

// Reading the desktop's shortcuts through the desktop-settings helper, as the workbench
// does (posix_spawn, DesktopSettings::stringKeys), against the same run through QProcess,
// from a process holding 40 MiB as the workbench does with a plug-in open (forking copies
// its page tables; posix_spawn does not). Prints each one's time per read and their ratio.
// The desktop's own schemas are read, or none when they are not installed.

#include "DesktopSettings.h"
#include "DesktopShortcutSet.h"

#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void spawned(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(DesktopSettings::stringKeys(DesktopShortcutSet::gnomeSchemas()));
}

void throughQProcess(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess helper;
        helper.setStandardInputFile(QProcess::nullDevice());
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(DesktopSettings::helperPath(),
            QStringList { QStringLiteral("values") } + DesktopShortcutSet::gnomeSchemas());
        if (!helper.waitForFinished(3000) || helper.exitCode() != 0) {
            state.SkipWithError("the helper did not run");
            return;
        }
        benchmark::DoNotOptimize(helper.readAllStandardOutput());
    }
}

class Reporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                (std::strstr(run.benchmark_name().c_str(), "QProcess") ? qprocess : spawn)
                    = run.GetAdjustedRealTime();
        }
    }
    double spawn = 0;
    double qprocess = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // What a workbench with a plug-in open holds, touched so that it is resident.
    std::vector<char> ballast(40 << 20);
    for (std::size_t i = 0; i < ballast.size(); i += 4096)
        ballast[i] = char(i);
    benchmark::DoNotOptimize(ballast.data());

    benchmark::RegisterBenchmark("desktop settings read, posix_spawn", spawned)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
    benchmark::RegisterBenchmark("desktop settings read, QProcess", throughQProcess)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.spawn > 0 && reporter.qprocess > 0) {
        std::printf("desktop settings read, posix_spawn / QProcess: %.2f ms / %.2f ms = %.2f\n",
            reporter.spawn, reporter.qprocess, reporter.spawn / reporter.qprocess);
    }
    return 0;
}

// Importing a TextMate bundle copies its "Support" folder once per command, so a big
// bundle is mostly file copying. This measures the import of 30 commands sharing a
// 200-file support folder against `cp -a` of the same data, and prints the ratio.

#include "BenchSupport.h"
#include "TextMateBundle.h"
#include "VelmoCore.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kCommandCount = 30;
constexpr int kSupportFolders = 10;
constexpr int kFilesPerFolder = 20; // 200 support files

QString commandUUID(int n)
{
    return QStringLiteral("BE0C0000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

using BenchSupport::plistDocument;
using BenchSupport::writeFile;

// A bundle as big real ones are: scripts, libraries and some binary data, from a few
// hundred bytes to some tens of kilobytes each (about 3 MB in all).
struct Fixture
{
    QTemporaryDir place;
    QString bundle;
    QString sameData; // what the import makes, laid out for `cp -a`
    QString runtime;

    Fixture()
    {
        bundle = place.filePath("Big.tmbundle");
        QDir().mkpath(bundle + "/Commands");
        QRandomGenerator generator(2024);
        for (int folder = 0; folder < kSupportFolders; ++folder) {
            const QString path = QStringLiteral("%1/Support/lib%2").arg(bundle).arg(folder);
            QDir().mkpath(path);
            for (int file = 0; file < kFilesPerFolder; ++file) {
                QByteArray data(int(generator.bounded(200, 30000)), Qt::Uninitialized);
                for (char &byte : data)
                    byte = char(generator.bounded(32, 127));
                writeFile(QStringLiteral("%1/file%2.rb").arg(path).arg(file), data);
            }
        }
        QString items;
        for (int n = 0; n < kCommandCount; ++n) {
            writeFile(QStringLiteral("%1/Commands/c%2.tmCommand").arg(bundle).arg(n),
                plistDocument(QStringLiteral("<dict><key>command</key><string>#!/bin/sh\n"
                                             "exec \"$TM_BUNDLE_SUPPORT/lib0/file0.rb\"\n"
                                             "</string><key>name</key><string>C%1</string>"
                                             "<key>output</key><string>showAsHTML</string>"
                                             "<key>uuid</key><string>%2</string></dict>\n")
                                  .arg(n)
                                  .arg(commandUUID(n))));
            items += QStringLiteral("<string>%1</string>").arg(commandUUID(n));
        }
        writeFile(bundle + "/info.plist",
            plistDocument(QStringLiteral("<dict><key>mainMenu</key><dict><key>items</key>"
                                         "<array>%1</array></dict><key>name</key>"
                                         "<string>Big</string></dict>\n")
                              .arg(items)));

        // The working folder on the same file system as the copy below.
        runtime = place.filePath("runtime");
        QDir().mkpath(runtime);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));

        // The same files the import makes, to be copied by `cp -a`: import once and keep it.
        const PlistArrayRef commands = PlistArray::create();
        (void)TWBReadTextMateBundle(bundle, commands);
        sameData = place.filePath("same-data");
        QDir().rename(vl_chewableItemsFolderCreate(), sameData);
    }
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

void emptyWorkingFolder()
{
    vl_emptyChewableItemsFolder();
}

void importBundle(benchmark::State &state)
{
    Fixture &data = fixture();
    emptyWorkingFolder();
    for (auto _ : state) {
        const PlistArrayRef commands = PlistArray::create();
        if (!TWBReadTextMateBundle(data.bundle, commands) || commands->size() != kCommandCount)
            state.SkipWithError("the import failed");
        state.PauseTiming();
        emptyWorkingFolder();
        state.ResumeTiming();
    }
}

void copyWithCp(benchmark::State &state)
{
    Fixture &data = fixture();
    const QString destination = data.place.filePath("cp-copy");
    QDir(destination).removeRecursively();
    for (auto _ : state) {
        if (!BenchSupport::copyWithCp({ data.sameData }, destination))
            state.SkipWithError("cp -a failed");
        state.PauseTiming();
        QDir(destination).removeRecursively();
        state.ResumeTiming();
    }
}

BENCHMARK(importBundle)
    ->Name("import 30 commands x 200 support files")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(copyWithCp)->Name("cp -a of the same data")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    BenchSupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double import = reporter.time("import 30 commands x 200 support files");
    const double copy = reporter.time("cp -a of the same data");
    if (import > 0 && copy > 0)
        std::printf("import / cp -a = %.2f (aim: at most 1.50)\n", import / copy);
    benchmark::Shutdown();
    return 0;
}

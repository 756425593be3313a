// Reading long property lists: a binary array of 10,000 and of 100,000 booleans, and the
// same 100,000 in XML. Reading must stay linear in the list's length (once it took 11 s
// for the 100,000 because each item was fetched by its index): the run fails when ten
// times the items take more than 20 times as long, or when the binary list reads more
// than five times slower than the XML one.

#include "BenchSupport.h"
#include "Plist.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kShort = 10000;
constexpr int kLong = 100000;

QByteArray bigEndian(quint64 value, int width)
{
    QByteArray bytes(width, '\0');
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        bytes[i] = char(value & 0xFF);
    return bytes;
}

// An array of `count` booleans, each an object of its own; references and offsets four
// bytes wide.
QByteArray binaryList(int count)
{
    QByteArray data = "bplist00";
    QList<quint64> offsets;
    offsets.append(quint64(data.size()));
    data += char(0xAF);
    data += char(0x12) + bigEndian(quint64(count), 4);
    for (int i = 0; i < count; ++i)
        data += bigEndian(quint64(i + 1), 4);
    for (int i = 0; i < count; ++i) {
        offsets.append(quint64(data.size()));
        data += char(i % 2 ? 0x09 : 0x08);
    }
    const quint64 table = quint64(data.size());
    for (const quint64 offset : offsets)
        data += bigEndian(offset, 4);
    data += QByteArray(6, '\0');
    data += char(4);
    data += char(4);
    data += bigEndian(quint64(offsets.size()), 8) + bigEndian(0, 8) + bigEndian(table, 8);
    return data;
}

QByteArray xmlList(int count)
{
    QByteArray data = "<plist version=\"1.0\"><array>";
    for (int i = 0; i < count; ++i)
        data += i % 2 ? "<true/>" : "<false/>";
    return data + "</array></plist>";
}

void read(benchmark::State &state, const QByteArray &data, int count)
{
    for (auto _ : state) {
        const Result<PlistValue> value = Plist::readData(data);
        if (!value || value->toArray()->size() != count) {
            state.SkipWithError("the list did not read");
            return;
        }
        benchmark::DoNotOptimize(value);
    }
}

void BM_BinaryShort(benchmark::State &state)
{
    read(state, binaryList(kShort), kShort);
}

void BM_BinaryLong(benchmark::State &state)
{
    read(state, binaryList(kLong), kLong);
}

void BM_XmlLong(benchmark::State &state)
{
    read(state, xmlList(kLong), kLong);
}

BENCHMARK(BM_BinaryShort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryLong)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlLong)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BenchSupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double shortList = reporter.time("BM_BinaryShort");
    const double longList = reporter.time("BM_BinaryLong");
    const double xml = reporter.time("BM_XmlLong");
    if (shortList <= 0 || longList <= 0 || xml <= 0)
        return 0; // a filter left one out: nothing to compare
    std::printf("ten times the items take %.1fx as long; binary reads at %.2fx the XML time\n",
        longList / shortList, longList / xml);
    if (longList / shortList > 20 || longList / xml > 5) {
        std::fprintf(stderr, "FAIL: reading long lists is not linear\n");
        return 1;
    }
    return 0;
}

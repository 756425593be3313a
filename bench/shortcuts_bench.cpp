// Checking a document's shortcuts against thousands of installed plug-ins. A document of
// 1,000 commands is checked against 5,000 installed plug-ins of 10 commands each, once
// with the plain scan (host set lookup, then a walk over every installed command tree,
// then over the document's own tree, per command) and once with ShortcutChecker, which
// indexes the installed shortcuts once per cache build. Both must give the same flags;
// the ratio of their times is printed, and the run fails when it is below 20.

#include "BenchSupport.h"
#include "HostShortcutSet.h"
#include "InstalledPlugIns.h"
#include "Plist.h"
#include "ShortcutChecker.h"
#include "TaviScriptPlugInKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Sizes add up as 5,000 × 10 = 50,000 installed commands, and 100 + 45 × 20 = 1,000 in the
// document.
constexpr int kInstalledPlugIns = 5000;
constexpr int kCommandsPerPlugIn = 10;
constexpr int kTopLevelCommands = 100;
constexpr int kSubmenus = 45;
constexpr int kCommandsPerSubmenu = 20; // 1,000 commands in all
constexpr double kRequiredRatio = 20.0;

// The name doubles as the UUID, so names must differ between commands: "P7C3" for installed ones,
// "D42" for the document's. A null shortcut leaves the key out, while an empty but non-null one is
// stored as an empty string. Testing isEmpty() here would merge the two cases.
PlistDictionaryRef command(const QString &name, const QString &shortcut)
{
    auto record = PlistDictionary::create(
        { { TaviScriptPlugInKeyName, name }, { TaviScriptPlugInKeyUUID, name } });
    if (!shortcut.isNull())
        record->set(TaviScriptPlugInKeyKeyEquivalent, shortcut);
    return record;
}

// Builds in memory all that the checks work on: host set, installed entries, their index and the
// document. The constructor's random draws come from one sequence, so adding, removing or
// reordering a draw changes everything generated after it.
struct Fixture
{
    std::shared_ptr<const HostShortcutSet> host;
    PlistArrayRef installedEntries = PlistArray::create();
    std::shared_ptr<const InstalledPlugIns> installed;
    PlistArrayRef document = PlistArray::create();
    QString documentPath;

    Fixture()
    {
        const Result<HostShortcutSet> read
            = HostShortcutSet::readFile(QStringLiteral(TWB_HOST_SHORTCUTS));
        // A list that cannot be read leaves an empty set. The reason is printed and the run goes
        // on, with no command flagged on the host's account.
        host = std::make_shared<const HostShortcutSet>(read.valueOr(HostShortcutSet()));
        if (host->isEmpty())
            std::fprintf(stderr, "host shortcut list: %s\n",
                qPrintable(read.error().localizedDescription()));

        // A fixed seed, with plain remainders instead of the standard distributions, whose results
        // differ between library implementations: every run gets the same shortcuts.
        std::mt19937 random(4242);
        const auto chance = [&random](int percent) { return int(random() % 100) < percent; };
        // Shortcuts authors commonly pick: taken many times over by 5,000 plug-ins.
        QStringList common;
        QStringList keys;
        for (char c = 'a'; c <= 'z'; ++c)
            keys.append(QString(QChar(c)));
        for (char c = '0'; c <= '9'; ++c)
            keys.append(QString(QChar(c)));
        for (const char c : { ',', '.', '/', ';', '[', ']', '-', '=' })
            keys.append(QString(QChar(c)));
        // Twelve keys, 0xF704 to 0xF70F, which bring the list to 26 + 10 + 8 + 12 = 56.
        for (int f = 0; f < 12; ++f)
            keys.append(QString(QChar(0xF704 + f)));
        // Seven prefixes times 56 keys make 392 shortcuts. About 30% of the 50,000 installed
        // commands draw from them, so each is taken by some 38 commands on average.
        for (const char *prefix : { "@", "$@", "~@", "^@", "~^@", "$~@", "$^@" })
            for (const QString &key : keys)
                common.append(QLatin1String(prefix) + key);
        // Shortcuts nobody installed uses; the plain scan walks every plug-in for them.
        QStringList rare;
        // None of these prefixes occurs in the common list, so no combination can be in both.
        for (const char *prefix : { "$~^@", "~^", "$~^", "$^", "$~" })
            for (const QString &key : keys)
                rare.append(QLatin1String(prefix) + key);
        // Here the prefixes are shared with the common list, but the keys go on where that one
        // stopped, from 0xF710 to 0xF726, which keeps the two lists apart.
        for (int f = 12; f < 35; ++f)
            for (const char *prefix : { "@", "~@", "^@" })
                rare.append(QLatin1String(prefix) + QChar(0xF704 + f));
        // The list must not be empty, since its size is the divisor.
        const auto pick = [&random](const QStringList &list) {
            return list.at(qsizetype(random() % list.size()));
        };

        for (int p = 0; p < kInstalledPlugIns; ++p) {
            auto commands = PlistArray::create();
            auto sub = PlistArray::create();
            for (int c = 0; c < kCommandsPerPlugIn; ++c) {
                // Commands 0 to 5 stay at the top level and 6 to 9 go into the submenu, so a walk
                // over a plug-in has to descend. The other 70% get a null shortcut and so no key
                // at all.
                const auto record = command(
                    QStringLiteral("P%1C%2").arg(p).arg(c), chance(30) ? pick(common) : QString());
                (c < 6 ? commands : sub)->append(record);
            }
            commands->append(
                PlistDictionary::create({ { TaviScriptPlugInKeyName, QStringLiteral("More") },
                    { TaviScriptPlugInKeyChildren, sub } }));
            installedEntries->append(PlistDictionary::create(
                { { TWBKeyPath, QStringLiteral("/plugins/P%1.taviplugin").arg(p) },
                    { TaviScriptPlugInKeyCommands, commands } }));
        }

        // Out of 100 commands about 15 have no shortcut key, 15 an empty one, 40 a rare shortcut
        // and 30 a common one: a draw of 29 gives an empty string, 30 a rare one, 70 a common one.
        const auto documentCommand = [&](int n) {
            const int kind = int(random() % 100);
            QString shortcut;
            if (kind < 15)
                shortcut = QString();
            else if (kind < 30)
                shortcut = QStringLiteral("");
            else if (kind < 70)
                shortcut = pick(rare);
            else
                shortcut = pick(common);
            return command(QStringLiteral("D%1").arg(n), shortcut);
        };
        // Counts on through both loops, so the top level holds D0 to D99 and the submenus D100 to
        // D999.
        int n = 0;
        for (int c = 0; c < kTopLevelCommands; ++c)
            document->append(documentCommand(n++));
        for (int s = 0; s < kSubmenus; ++s) {
            auto children = PlistArray::create();
            for (int c = 0; c < kCommandsPerSubmenu; ++c)
                children->append(documentCommand(n++));
            document->append(
                PlistDictionary::create({ { TaviScriptPlugInKeyName, QStringLiteral("S%1").arg(s) },
                    { TaviScriptPlugInKeyChildren, children } }));
        }

        // The document is itself installed (an earlier save): its copy must be passed over.
        documentPath = QStringLiteral("/plugins/P%1.taviplugin").arg(kInstalledPlugIns / 2);
        // A deep copy, because the checks write their flags into the document's records: the
        // installed plug-in P2500 must keep records of its own that these writes do not reach.
        installedEntries->at(kInstalledPlugIns / 2)
            .toDictionary()
            ->set(TaviScriptPlugInKeyCommands, PlistValue(document).deepCopy());
        // Comes last, so that the index is made from the entries with P2500's commands already
        // replaced.
        installed = InstalledPlugIns::fromEntries(installedEntries);
    }
};

// Built on the first call and shared from then on by the agreement check, the benchmarks and the
// fixture writer. They all work on the same document, so whoever changes a shortcut must put it
// back.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

// The plain scan, step by step as the format describes it.
bool plainShortcutIn(
    const QString &s, const PlistArrayRef &list, const PlistDictionaryRef &excluded)
{
    // A command without a shortcut conflicts with nothing, and a missing command list holds no
    // match.
    if (s.isEmpty() || !list)
        return false;
    for (const PlistValue &value : *list) {
        const PlistDictionaryRef record = value.toDictionary();
        // With a null `excluded` no record is left out, as null records are already skipped by the
        // first test.
        if (!record || record == excluded)
            continue;
        // A record with children counts as a submenu: only what is below it is compared, and a
        // shortcut on the record itself is ignored.
        if (record->contains(TaviScriptPlugInKeyChildren)) {
            if (plainShortcutIn(s, record->value(TaviScriptPlugInKeyChildren).toArray(), excluded))
                return true;
            continue;
        }
        // The text is compared as it stands, so the same modifiers in another order, "$@k" against
        // "@$k", are no match.
        const QString k = record->value(TaviScriptPlugInKeyKeyEquivalent).toString();
        if (!k.isEmpty() && s == k)
            return true;
    }
    return false;
}

// Flags each command of the tree by asking the host set first, then the installed plug-ins, then
// the document itself, and stops at the first match. The result does not depend on flags from an
// earlier pass, so the benchmark can repeat it without clearing them.
void plainValidate(const Fixture &f, const PlistArrayRef &list)
{
    for (const PlistValue &value : *list) {
        const PlistDictionaryRef record = value.toDictionary();
        if (!record)
            continue;
        if (record->contains(TaviScriptPlugInKeyChildren)) {
            plainValidate(f, record->value(TaviScriptPlugInKeyChildren).toArray());
            continue;
        }
        const QString s = record->value(TaviScriptPlugInKeyKeyEquivalent).toString();
        bool conflict = !s.isEmpty() && f.host->contains(s);
        if (!conflict) {
            for (const PlistValue &entryValue : *f.installedEntries) {
                const PlistDictionaryRef entry = entryValue.toDictionary();
                // Without this, each command that has a shortcut would clash with its own saved
                // copy in P2500.
                if (!f.documentPath.isEmpty() && f.documentPath == entry->string(TWBKeyPath))
                    continue;
                if (plainShortcutIn(s, entry->value(TaviScriptPlugInKeyCommands).toArray(),
                        PlistDictionaryRef())) {
                    conflict = true;
                    break;
                }
            }
        }
        // Searches from the root of the document, not from `list`, to find a clash between
        // different submenus. The record itself is left out, or it would match its own shortcut.
        // Two commands sharing a shortcut both end up flagged.
        if (!conflict)
            conflict = plainShortcutIn(s, f.document, record);
        // Written for false as well, so a missing flag means the command was not visited.
        record->set(TaviScriptPlugInKeyKeyEquivalentConflict, conflict);
    }
}

// Gives one number per command in tree order: 1 for a conflict, 0 for none, -1 when the flag is
// missing. Submenus add nothing. Two results can be compared position by position as long as the
// tree keeps its shape.
void collectFlags(const PlistArrayRef &list, std::vector<int> &flags)
{
    for (const PlistValue &value : *list) {
        const PlistDictionaryRef record = value.toDictionary();
        if (record->contains(TaviScriptPlugInKeyChildren))
            collectFlags(record->value(TaviScriptPlugInKeyChildren).toArray(), flags);
        else
            flags.push_back(record->contains(TaviScriptPlugInKeyKeyEquivalentConflict)
                    ? int(record->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool())
                    : -1);
    }
}

// Clears submenu records too, though collectFlags does not look at flags there.
void clearFlags(const PlistArrayRef &list)
{
    for (const PlistValue &value : *list) {
        const PlistDictionaryRef record = value.toDictionary();
        record->remove(TaviScriptPlugInKeyKeyEquivalentConflict);
        if (record->contains(TaviScriptPlugInKeyChildren))
            clearFlags(record->value(TaviScriptPlugInKeyChildren).toArray());
    }
}

// Same flags from both, on every command; also says how many are flagged.
bool flagsAgree()
{
    Fixture &f = fixture();
    std::vector<int> plain, indexed;
    clearFlags(f.document);
    plainValidate(f, f.document);
    collectFlags(f.document, plain);
    // Without clearing again, a command the indexed check passed over would still carry the plain
    // scan's flag and seem to agree. Now it reads as -1 and the comparison fails.
    clearFlags(f.document);
    ShortcutChecker(f.host, f.installed).validateShortcuts(f.document, f.documentPath);
    collectFlags(f.document, indexed);
    int flagged = 0;
    // Compares with 1 instead of adding the flags up, as a -1 would lower the count.
    for (const int flag : plain)
        flagged += flag == 1;
    std::printf("%zu commands, %d flagged, %lld installed plug-ins, %lld host shortcuts\n",
        plain.size(), flagged, qlonglong(f.installed->size()), qlonglong(f.host->size()));
    if (plain != indexed) {
        std::fprintf(stderr, "FAIL: the indexed check and the plain scan disagree\n");
        return false;
    }
    // Agreement says little when all answers are the same, so the fixture must yield both kinds.
    if (flagged == 0 || flagged == int(plain.size())) {
        std::fprintf(stderr, "FAIL: the fixture flags all or nothing\n");
        return false;
    }
    return true;
}

void BM_PlainScan(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state)
        plainValidate(f, f.document);
}

void BM_IndexedCheck(benchmark::State &state)
{
    Fixture &f = fixture();
    // Made outside the loop, so the time covers the checks alone, against an index that already
    // exists.
    const ShortcutChecker checker(f.host, f.installed);
    for (auto _ : state)
        checker.validateShortcuts(f.document, f.documentPath);
}

// The index is built once per save cycle; this charges one build to every check.
void BM_IndexBuildAndCheck(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        const auto installed = InstalledPlugIns::fromEntries(f.installedEntries);
        ShortcutChecker(f.host, installed).validateShortcuts(f.document, f.documentPath);
    }
}

// What a document does after any change: the tree indexed and every command checked.
void BM_WholeDocumentCheck(benchmark::State &state)
{
    Fixture &f = fixture();
    const ShortcutChecker checker(f.host, f.installed);
    for (auto _ : state)
        ShortcutTreeCheck(checker, f.document, f.documentPath).validateAll();
}

// What it does after one shortcut edit: the commands sharing the old or the new shortcut.
void BM_RecheckAfterOneEdit(benchmark::State &state)
{
    Fixture &f = fixture();
    const ShortcutChecker checker(f.host, f.installed);
    ShortcutTreeCheck check(checker, f.document, f.documentPath);
    // This is D50, a top-level command.
    const PlistDictionaryRef edited = f.document->at(kTopLevelCommands / 2).toDictionary();
    const QString first = edited->string(TaviScriptPlugInKeyKeyEquivalent);
    // One of the common combinations, the prefix "~^@" with the key "k".
    const QString second = QStringLiteral("~^@k");
    bool toggle = false;
    for (auto _ : state) {
        const QString previous = toggle ? second : first;
        // The record changes first, then the check is told what it held before. In the first pass
        // `previous` is `first` and the record gets `second`; the next pass goes back the other
        // way.
        edited->set(TaviScriptPlugInKeyKeyEquivalent, toggle ? first : second);
        toggle = !toggle;
        benchmark::DoNotOptimize(check.shortcutChanged(edited, previous));
    }
    // Restores the shared document for the benchmarks that run after this one. After an odd number
    // of passes `toggle` is true and the record held `second`, which is then the previous value to
    // report.
    edited->set(TaviScriptPlugInKeyKeyEquivalent, first);
    check.shortcutChanged(edited, toggle ? second : first);
}

// All five use the same unit because the reporter stores times in the benchmark's own unit, and
// main divides them by one another without converting.
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeDocumentCheck)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecheckAfterOneEdit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexedCheck)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexBuildAndCheck)->Unit(benchmark::kMicrosecond);

// Prints the usual console table and also keeps one time per benchmark, from which main works out
// the ratios after the run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // A failed run stores no time, so main treats that benchmark as if it had been
            // filtered out.
            if (run.error_occurred)
                continue;
            const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            // With repetitions, each one overwrites the last and the mean, reported after them, is
            // what stays; median and deviation are passed over. The key is the bare function name,
            // without the suffixes the console shows, so main can look it up as "BM_PlainScan".
            if (run.run_type == Run::RT_Iteration || mean)
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }

    std::map<std::string, double> times;
};

// Writes the least a bundle needs here: an empty Resources folder and an Info.plist with the
// principal class and the commands. The folders come first, since the list is written inside
// Contents.
bool writeInfo(const QString &bundle, const PlistArrayRef &commands)
{
    if (!QDir().mkpath(bundle + QStringLiteral("/Contents/Resources")))
        return false;
    auto info = PlistDictionary::create();
    info->set(TaviPrincipalClassKey, TaviScriptPlugInPrincipalClass);
    info->set(TaviScriptPlugInKeyCommands, commands);
    return Plist::writeFile(bundle + QStringLiteral("/Contents/Info.plist"), info).ok();
}

// The same plug-ins on disk, for the whole-process timing of "twb check": FOLDER/Plug-ins
// holds the 5,000 installed ones, FOLDER/Document.taviplugin the document (without command
// folders, which a check does not need). Gives the document's path.
QString writeFixture(const QString &folder)
{
    Fixture &f = fixture();
    const QString plugIns = folder + QStringLiteral("/Plug-ins");
    for (const PlistValue &value : *f.installedEntries) {
        const PlistDictionaryRef entry = value.toDictionary();
        // Keeps only the last part of the made-up path: "/plugins/P7.taviplugin" becomes
        // FOLDER/Plug-ins/P7.taviplugin.
        const QString name = QFileInfo(entry->string(TWBKeyPath)).fileName();
        if (!writeInfo(plugIns + QLatin1Char('/') + name,
                entry->value(TaviScriptPlugInKeyCommands).toArray()))
            return {};
    }
    const QString document = folder + QStringLiteral("/Document.taviplugin");
    return writeInfo(document, f.document) ? document : QString();
}

} // namespace

int main(int argc, char **argv)
{
    int status = 0;
    // Handled before flagsAgree() runs, so the document is written without conflict flags.
    if (BenchSupport::handleWriteFixture(argc, argv, writeFixture, &status))
        return status;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // A ratio means nothing if the two checks answer differently, so this comes before any timing.
    // It also builds the fixture, which keeps that work out of the measured times.
    if (!flagsAgree())
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Gives 0 for a benchmark without a stored time; the tests below rely on this to avoid
    // dividing by it.
    const auto time = [&reporter](const char *name) {
        const auto found = reporter.times.find(name);
        return found == reporter.times.end() ? 0.0 : found->second;
    };
    const double plain = time("BM_PlainScan");
    const double indexed = time("BM_IndexedCheck");
    const double built = time("BM_IndexBuildAndCheck");
    const double whole = time("BM_WholeDocumentCheck");
    const double oneEdit = time("BM_RecheckAfterOneEdit");
    // Printed for information: missing this goal does not change the exit status.
    if (whole > 0 && oneEdit > 0)
        std::printf(
            "re-check after one edit / whole check = %.4f (goal at most 0.1)\n", oneEdit / whole);
    if (plain <= 0 || indexed <= 0)
        return 0; // a filter left one of them out: nothing to compare
    std::printf("indexed check is %.1fx faster than the plain scan", plain / indexed);
    if (built > 0)
        std::printf(" (%.1fx with the index built every time)", plain / built);
    std::printf("\n");
    // Only this ratio decides the result: 40,000 µs against 1,000 µs is 40x and passes, against
    // 2,500 µs it is 16x and fails.
    if (plain / indexed < kRequiredRatio) {
        std::fprintf(stderr, "FAIL: below the required %.0fx\n", kRequiredRatio);
        return 1;
    }
    return 0;
}

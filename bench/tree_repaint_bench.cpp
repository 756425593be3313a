// The command tree's repaint after one shortcut edit, against the whole tree's redraw after
// any other change. A plug-in of 50 submenus of 20 commands, all open, in a tree view of
// about 20 rows: after an edit only the rows of the commands sharing the old or the new
// shortcut are redrawn, so the view asks the model for what of them is in view; after a
// whole reload it asks for every row in view. Both the time and the rows asked are given.

#include "CommandTreeModel.h"
#include "TaviScriptPlugInKeys.h"

#include <QApplication>
#include <QSet>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

class CountingModel : public CommandTreeModel
{
public:
    using CommandTreeModel::CommandTreeModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        rows.insert(index.internalPointer());
        return CommandTreeModel::data(index, role);
    }
    mutable QSet<const void *> rows;
};

struct Fixture
{
    PlistArrayRef commands = PlistArray::create();
    QList<PlistDictionaryRef> sharing; // the edited command and those with its shortcut
    std::unique_ptr<CountingModel> model;
    std::unique_ptr<QTreeView> view;

    Fixture()
    {
        for (int s = 0; s < 50; ++s) {
            auto children = PlistArray::create();
            for (int c = 0; c < 20; ++c) {
                const int n = s * 20 + c;
                auto record = PlistDictionary::create(
                    { { TaviScriptPlugInKeyName, QStringLiteral("Command %1").arg(n) },
                        { TaviScriptPlugInKeyUUID, QStringLiteral("U%1").arg(n) },
                        { TaviScriptPlugInKeyKeyEquivalent,
                            QStringLiteral("~^@%1").arg(QChar('a' + n % 26)) } });
                // Three commands share one shortcut, one in view and two far below.
                if (n == 3 || n == 500 || n == 900) {
                    record->set(TaviScriptPlugInKeyKeyEquivalent, QStringLiteral("$~^@z"));
                    sharing.append(record);
                }
                children->append(record);
            }
            commands->append(PlistDictionary::create(
                { { TaviScriptPlugInKeyName, QStringLiteral("Menu %1").arg(s) },
                    { TaviScriptPlugInKeyChildren, children } }));
        }
        model = std::make_unique<CountingModel>(commands);
        view = std::make_unique<QTreeView>();
        view->setModel(model.get());
        view->expandAll();
        view->resize(600, 400);
        view->show();
        paint();
    }

    void paint()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_WholeTreeRedraw(benchmark::State &state)
{
    Fixture &f = fixture();
    qsizetype rows = 0;
    for (auto _ : state) {
        f.model->rows.clear();
        f.model->reload();
        f.paint();
        rows = f.model->rows.size();
    }
    state.counters["rows asked"] = double(rows);
}

void BM_RedrawAfterOneEdit(benchmark::State &state)
{
    Fixture &f = fixture();
    qsizetype rows = 0;
    for (auto _ : state) {
        f.model->rows.clear();
        f.model->refreshRecords(f.sharing);
        f.paint();
        rows = f.model->rows.size();
    }
    state.counters["rows asked"] = double(rows);
}

// Select all and delete, with the tree in an open view: the whole tree taken out at once.
// At 1,000 and at 5,000 commands, to show that it grows as the tree does.
void BM_DeleteEverything(benchmark::State &state)
{
    const int submenus = int(state.range(0)) / 20;
    for (auto _ : state) {
        state.PauseTiming();
        auto commands = PlistArray::create();
        QList<PlistDictionaryRef> all;
        for (int s = 0; s < submenus; ++s) {
            auto children = PlistArray::create();
            auto menu = PlistDictionary::create({ { TaviScriptPlugInKeyName, QStringLiteral("M") },
                { TaviScriptPlugInKeyChildren, children } });
            all.append(menu);
            for (int c = 0; c < 20; ++c) {
                auto record = PlistDictionary::create(
                    { { TaviScriptPlugInKeyName, QStringLiteral("C%1").arg(c) } });
                children->append(record);
                all.append(record);
            }
            commands->append(menu);
        }
        CommandTreeModel model(commands);
        QTreeView view;
        view.setModel(&model);
        view.expandAll();
        view.resize(600, 400);
        view.show();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        model.removeRecords(all);
        QCoreApplication::processEvents();
    }
}

BENCHMARK(BM_DeleteEverything)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeTreeRedraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawAfterOneEdit)->Unit(benchmark::kMicrosecond);

class Reporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double whole = reporter.times["BM_WholeTreeRedraw"];
    const double edit = reporter.times["BM_RedrawAfterOneEdit"];
    if (whole > 0 && edit > 0)
        std::printf("redraw after one edit / whole redraw = %.4f\n", edit / whole);
    // The view goes before the application does.
    fixture().view.reset();
    fixture().model.reset();
    return 0;
}

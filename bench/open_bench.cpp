// Opening a plug-in of 1,000 commands (50 submenus of 20), as the workbench and `twb show`
// do: the model reads the bundle, checks its records, copies every command folder into the
// working folder and checks the shortcuts. The reference is the work no open can skip:
// parsing the Info.plist and `cp -a` of the 1,000 command folders (an open takes working
// copies so that outside editors can change them while the bundle stays as it is).
//
// Saving the same plug-in again after one script was edited, against `cp -a` of the
// bundle: a save writes only what changed since the last one, takes the unchanged files
// over from the version it replaces, and builds on the tree the save before replaced.

#include "BenchSupport.h"
#include "FileSystem.h"

#include "Plist.h"
#include "PlugInDocumentModel.h"
#include "TWBCommandTree.h"
#include "TWBDocumentTypes.h"
#include "TaviScriptPlugInKeys.h"
#include "VelmoCore.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int kCommandsPerSubmenu = 20;
// 1,000 commands; `--commands N` with --write-fixture makes a plug-in of another size
// (rounded to whole submenus) for the window's freeze probe.
int submenuCount = 50;

const std::string kOpen = "open a plug-in of 1,000 commands";
const std::string kReference = "Info.plist read + cp -a of 1,000 command folders";
const std::string kSave = "save of 1,000 commands after one script edit";
const std::string kSaveReference = "cp -a of the plug-in";

QString commandUUID(int n)
{
    return QStringLiteral("0BE00000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Every command has a script of 1 to 2 KB and one support file, the way small plug-ins
// look; a third of them have shortcuts.
QString makePlugIn(const QString &folder)
{
    const QString path = folder
        + (submenuCount == 50
                ? QStringLiteral("/Thousand.taviplugin")
                : QStringLiteral("/Commands%1.taviplugin").arg(submenuCount * kCommandsPerSubmenu));
    BenchSupport::removeTree(path);
    static const char *const shortcuts[] = { "@j", "", "~^k", "", "$@7", "" };
    static const char *const inputs[] = { "selection", "document", "line", "none" };
    PlugInDocumentModel document;
    const QString working = vl_chewableItemsFolderCreate(true);
    int n = 0;
    for (int s = 0; s < submenuCount; ++s) {
        const PlistArrayRef children = PlistArray::create();
        for (int c = 0; c < kCommandsPerSubmenu; ++c, ++n) {
            const QString uuid = commandUUID(n);
            const QString commandFolder = working + QLatin1Char('/') + uuid;
            const QString support
                = commandFolder + QLatin1Char('/') + TaviScriptPlugInSupportFilesFolder;
            QDir().mkpath(support);
            const QString script = QStringLiteral("command%1.sh").arg(n);
            if (!BenchSupport::writeFile(commandFolder + QLatin1Char('/') + script,
                    "#!/bin/sh\n" + BenchSupport::text(n, 1000 + n % 1000))
                || !BenchSupport::writeFile(
                    support + QStringLiteral("/helper.txt"), BenchSupport::text(n + 7919, 500)))
                return {};
            children->append(PlistDictionary::create(
                { { TaviScriptPlugInKeyName, QStringLiteral("Command %1").arg(n) },
                    { TaviScriptPlugInKeyUUID, uuid }, { TaviScriptPlugInKeyScript, script },
                    { TaviScriptPlugInKeyKeyEquivalent, QString::fromLatin1(shortcuts[n % 6]) },
                    { TaviScriptPlugInKeyInput, QString::fromLatin1(inputs[n % 4]) },
                    { TaviScriptPlugInKeyFallbackInput, TaviScriptPlugInInputTypeLine },
                    { TaviScriptPlugInKeyOutput, TaviScriptPlugInOutputTypeReplaceSelectedText },
                    { TaviScriptPlugInKeyPreprocess, TaviScriptProcessingTypeNone },
                    { TaviScriptPlugInKeyPostprocess, TaviScriptProcessingTypeNone } }));
        }
        document.commands()->append(
            PlistDictionary::create({ { TaviScriptPlugInKeyName, QStringLiteral("Menu %1").arg(s) },
                { TaviScriptPlugInKeyChildren, children } }));
    }
    // Written long ago, as a plug-in opened for editing usually was.
    BenchSupport::backdate(working);
    document.setAuthor(QStringLiteral("Bench"));
    document.setDescription(QStringLiteral("A plug-in of 1,000 commands"));
    document.setBundleIdentifier(QStringLiteral("com.example.bench.thousand"));
    document.setVersion(QStringLiteral("1.0"));
    if (const Result<void> saved = document.saveToPath(path); !saved) {
        std::fprintf(stderr, "save: %s\n", qPrintable(saved.error().detail()));
        return {};
    }
    return path; // the document's working copies go with it
}

struct Fixture
{
    QTemporaryDir place;
    QString plugIn;
    QString infoPlist;
    QStringList commandFolders;

    Fixture()
    {
        plugIn = makePlugIn(place.path());
        const QString resources = plugIn + QStringLiteral("/Contents/Resources");
        infoPlist = plugIn + QStringLiteral("/Contents/Info.plist");
        const PlistDictionaryRef info = Plist::readDictionaryFile(infoPlist).valueOr(nullptr);
        if (!info)
            return;
        for (const QString &uuid :
            TWBCommandUUIDs(info->value(TaviScriptPlugInKeyCommands).toArray()))
            commandFolders.append(resources + QLatin1Char('/') + uuid);
    }
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

void openPlugIn(benchmark::State &state)
{
    Fixture &data = fixture();
    for (auto _ : state) {
        auto document = std::make_unique<PlugInDocumentModel>();
        const Result<void> read = document->readFromPath(data.plugIn, TWBTaviPlugInType);
        state.PauseTiming();
        const QString detail = read.error().detail();
        const bool complete = read && TWBCommandUUIDs(document->commands()).size() == 1000;
        document.reset(); // closing removes the working copies
        if (!complete) {
            state.SkipWithError(qPrintable(QStringLiteral("open: ") + detail));
            break;
        }
        state.ResumeTiming();
    }
}

void readAndCopy(benchmark::State &state)
{
    Fixture &data = fixture();
    const QString destination = data.place.filePath(QStringLiteral("copies"));
    for (auto _ : state) {
        state.PauseTiming();
        QDir().mkpath(destination);
        state.ResumeTiming();
        const PlistDictionaryRef info = Plist::readDictionaryFile(data.infoPlist).valueOr(nullptr);
        const bool copied = info && BenchSupport::copyWithCp(data.commandFolders, destination);
        state.PauseTiming();
        BenchSupport::removeTree(destination);
        if (!copied) {
            state.SkipWithError("Info.plist read or cp -a failed");
            break;
        }
        state.ResumeTiming();
    }
}

void saveAfterOneEdit(benchmark::State &state)
{
    Fixture &data = fixture();
    const QString saved = data.place.filePath(QStringLiteral("Saved.taviplugin"));
    PlugInDocumentModel document;
    Result<void> ready = document.readFromPath(data.plugIn, TWBTaviPlugInType);
    if (ready)
        ready = document.saveToPath(saved);
    if (!ready) {
        state.SkipWithError(
            qPrintable(QStringLiteral("open and first save: ") + ready.error().detail()));
        return;
    }
    const QString script = vl_chewableItemsFolderCreate(true) + QLatin1Char('/') + commandUUID(500)
        + QStringLiteral("/command500.sh");
    int edits = 0;
    // As in the workbench, the version a save replaces is kept, locked, as the next save's
    // staging folder; what that save leaves of it goes afterwards, on the save's thread.
    SafeSave::Leftover leftover;
    for (auto _ : state) {
        state.PauseTiming();
        const bool edited = BenchSupport::writeFile(
            script, "#!/bin/sh\n" + BenchSupport::text(quint32(++edits), 1500));
        state.ResumeTiming();
        Result<PlugInSave> save = document.prepareSave(saved);
        const Result<void> written = save ? save->run(&leftover) : Result<void>(save.error());
        state.PauseTiming();
        if (save)
            document.finishSave(*save, written.ok());
        leftover.trim();
        state.ResumeTiming();
        if (!edited || !written) {
            state.SkipWithError(qPrintable(QStringLiteral("save: ") + written.error().detail()));
            break;
        }
    }
}

void copyPlugIn(benchmark::State &state)
{
    Fixture &data = fixture();
    BenchSupport::timeCpInto(state, { data.plugIn }, data.place.filePath(QStringLiteral("copies")));
}

} // namespace

BENCHMARK(openPlugIn)->Name(kOpen)->Apply(BenchSupport::repeatInRealTime);
BENCHMARK(readAndCopy)->Name(kReference)->Apply(BenchSupport::repeatInRealTime);
BENCHMARK(saveAfterOneEdit)->Name(kSave)->Apply(BenchSupport::repeatInRealTime);
BENCHMARK(copyPlugIn)->Name(kSaveReference)->Apply(BenchSupport::repeatInRealTime);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir environment;
    BenchSupport::isolateEnvironment(environment.path());

    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--commands") == 0)
            submenuCount = std::max(
                1, (std::atoi(argv[i + 1]) + kCommandsPerSubmenu - 1) / kCommandsPerSubmenu);
    }
    int status = 0;
    if (BenchSupport::handleWriteFixture(argc, argv, makePlugIn, &status))
        return status;

    const int result = BenchSupport::runWithRatios(argc, argv,
        { { kOpen, kReference, "open / (Info.plist read + cp -a)" },
            { kSave, kSaveReference, "save after one edit / cp -a of the plug-in" } });
    // Closed documents leave their working copies to the removal thread; they must be gone
    // before the environment folder is.
    FileSystem::waitForRemovals();
    return result;
}

// Importing a large TextMate bundle into a plug-in document and saving it, as the
// workbench's import command and `twb import` do: the bundle is read into the model (every
// command gets its own copy of the bundle's support folder in the working folder), then
// saved through the safe save (template copied, every command folder copied into the new
// bundle, Info.plist written, the bundle swapped in). The reference is `cp -a` of the saved
// bundle: the same files, the same bytes, written once.

#include "BenchSupport.h"

#include "PlugInDocumentModel.h"
#include "TWBDocumentTypes.h"
#include "TextMateImport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

constexpr int kCommandCount = 100;
constexpr int kSupportFolders = 5;
constexpr int kFilesPerFolder = 10; // 50 support files, copied for each of 100 commands

const std::string kImportSave = "import and save, 100 commands x 50 support files";
const std::string kCopy = "cp -a of the saved plug-in";

QString commandUUID(int n)
{
    return QStringLiteral("BE0C0000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Scripts and libraries of a few hundred bytes to 8 KB (about 200 KB of support files).
QString makeBundle(const QString &folder)
{
    const QString bundle = folder + QStringLiteral("/Large.tmbundle");
    BenchSupport::removeTree(bundle);
    QDir().mkpath(bundle + QStringLiteral("/Commands"));
    quint32 seed = 1;
    for (int f = 0; f < kSupportFolders; ++f) {
        const QString path = QStringLiteral("%1/Support/lib%2").arg(bundle).arg(f);
        QDir().mkpath(path);
        for (int n = 0; n < kFilesPerFolder; ++n) {
            const int size = 200 + int((seed * 2654435761u) % 7800);
            if (!BenchSupport::writeFile(QStringLiteral("%1/file%2.rb").arg(path).arg(n),
                    BenchSupport::text(seed++, size)))
                return {};
        }
    }
    static const char *const shortcuts[] = { "@j", "^~k", "$@u", "", "~@9" };
    QString items;
    for (int n = 0; n < kCommandCount; ++n) {
        const QString body
            = QStringLiteral("<dict><key>command</key><string>#!/bin/sh\n"
                             "exec ruby \"$TM_BUNDLE_SUPPORT/lib%1/file0.rb\" %2\n</string>"
                             "<key>input</key><string>selection</string>"
                             "<key>fallbackInput</key><string>line</string>"
                             "<key>keyEquivalent</key><string>%3</string>"
                             "<key>name</key><string>Command %2</string>"
                             "<key>output</key><string>replaceSelectedText</string>"
                             "<key>uuid</key><string>%4</string></dict>\n")
                  .arg(n % kSupportFolders)
                  .arg(n)
                  .arg(QLatin1String(shortcuts[n % 5]))
                  .arg(commandUUID(n));
        if (!BenchSupport::writeFile(QStringLiteral("%1/Commands/c%2.tmCommand")
                                         .arg(bundle)
                                         .arg(n, 3, 10, QLatin1Char('0')),
                BenchSupport::plistDocument(body)))
            return {};
        items += QStringLiteral("<string>%1</string>").arg(commandUUID(n));
    }
    const QString info = QStringLiteral("<dict><key>contactName</key><string>Bench</string>"
                                        "<key>description</key><string>A large bundle</string>"
                                        "<key>mainMenu</key><dict><key>items</key><array>%1"
                                        "</array></dict><key>name</key><string>Large</string>"
                                        "</dict>\n")
                             .arg(items);
    if (!BenchSupport::writeFile(
            bundle + QStringLiteral("/info.plist"), BenchSupport::plistDocument(info)))
        return {};
    return bundle;
}

// Imports `bundle` and saves it at `destination`; the document is gone afterwards, with
// its working copies. Empty on success, else what failed.
QString importAndSave(const QString &bundle, const QString &destination,
    std::unique_ptr<PlugInDocumentModel> *keep = nullptr)
{
    auto document = std::make_unique<PlugInDocumentModel>();
    if (const Result<void> read = document->readCommandsFrom(bundle,
            [&](const PlistArrayRef &commands) {
                return TWBImportTextMate(bundle, TWBTMBundleType, commands);
            });
        !read)
        return QStringLiteral("import: ") + read.error().detail();
    document->setAuthor(QStringLiteral("Bench"));
    document->setDescription(QStringLiteral("A large bundle"));
    document->setBundleIdentifier(QStringLiteral("com.example.bench.large"));
    document->setVersion(QStringLiteral("1.0"));
    if (const Result<void> saved = document->saveToPath(destination); !saved)
        return QStringLiteral("save: ") + saved.error().detail();
    if (keep)
        *keep = std::move(document);
    return {};
}

struct Fixture
{
    QTemporaryDir place;
    QString bundle;
    QString saved; // made once, the reference's source

    Fixture()
    {
        bundle = makeBundle(place.path());
        saved = place.filePath(QStringLiteral("Saved.taviplugin"));
        const QString failure = importAndSave(bundle, saved);
        if (!failure.isEmpty())
            std::fprintf(stderr, "fixture: %s\n", qPrintable(failure));
    }
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

void importSave(benchmark::State &state)
{
    Fixture &data = fixture();
    const QString destination = data.place.filePath(QStringLiteral("Imported.taviplugin"));
    for (auto _ : state) {
        std::unique_ptr<PlugInDocumentModel> document;
        const QString failure = importAndSave(data.bundle, destination, &document);
        state.PauseTiming();
        document.reset(); // closing the document removes its working copies
        BenchSupport::removeTree(destination);
        if (!failure.isEmpty()) {
            state.SkipWithError(qPrintable(failure));
            break;
        }
        state.ResumeTiming();
    }
}

void copySaved(benchmark::State &state)
{
    Fixture &data = fixture();
    BenchSupport::timeCpInto(state, { data.saved }, data.place.filePath(QStringLiteral("copies")));
}

} // namespace

BENCHMARK(importSave)->Name(kImportSave)->Apply(BenchSupport::repeatInRealTime);
BENCHMARK(copySaved)->Name(kCopy)->Apply(BenchSupport::repeatInRealTime);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir environment;
    BenchSupport::isolateEnvironment(environment.path());

    int status = 0;
    if (BenchSupport::handleWriteFixture(argc, argv, makeBundle, &status))
        return status;

    return BenchSupport::runWithRatio(argc, argv, kImportSave, kCopy, "import and save / cp -a");
}

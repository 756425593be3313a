// The child process of the kill test: saves a plug-in of many commands over an existing
// bundle, as the workbench does, and can be killed at any moment of it.
//
//   reliability_save_helper [--again] DESTINATION GENERATION COUNT [KILL_STEP [FAILED_STEP...]]
//
// Every command's script and support file carry the generation, so the test can tell a
// complete bundle of one generation from a mixture. "ready" is printed just before the
// save starts. With KILL_STEP (a SafeSave::Step number), the process kills itself just
// before that step of the safe save; each FAILED_STEP fails with EINVAL first (the swap
// refused as on a file system without it, so the two-rename path runs, and so on). With
// --again those apply to the second save only.

#include "PlugInDocumentModel.h"
#include "SafeSave.h"
#include "TWBTemplateBundle.h"
#include "TaviScriptPlugInKeys.h"
#include "VelmoCore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    // --again: the previous generation is saved first, unkilled, and the killed save then
    // builds on the staging folder that save kept, as the workbench's next save does.
    const bool again = arguments.size() > 1 && arguments.at(1) == QLatin1String("--again");
    if (again)
        arguments.removeAt(1);
    if (arguments.size() < 4) {
        std::fprintf(stderr,
            "usage: reliability_save_helper [--again] DESTINATION GENERATION COUNT "
            "[STEP]\n");
        return 2;
    }
    const QString destination = arguments.at(1);
    const QString generation = arguments.at(2);
    const int count = arguments.at(3).toInt();
    vl_sweepStaleChewableFolders(); // as the workbench does at start
    TWBSetTemplateBundlePath(QStringLiteral(TWB_FIXTURES_DIR "/bundles/Template.taviplugin"));

    PlugInDocumentModel document;
    document.setAuthor(QStringLiteral("Kill test"));
    document.setDescription(QStringLiteral("Saved while being killed"));
    document.setBundleIdentifier(QStringLiteral("com.example.killtest"));
    const QString working = vl_chewableItemsFolderCreate();
    // Enough bytes per command that the save takes a while to copy.
    const QByteArray padding = QByteArray("#").repeated(4096) + '\n';
    const auto makeCopies = [&](const QString &made) {
        document.setVersion(made);
        for (int i = 0; i < count; ++i) {
            const QString uuid = QStringLiteral("CMD-%1").arg(i);
            const QString folder = working + QLatin1Char('/') + uuid;
            const QByteArray mark
                = QStringLiteral("generation %1 command %2\n").arg(made).arg(i).toUtf8();
            if (!QDir().mkpath(folder + QStringLiteral("/Support Files"))
                || !writeFile(folder + QStringLiteral("/run.sh"), "#!/bin/sh\n# " + mark + padding)
                || !writeFile(folder + QStringLiteral("/Support Files/data.txt"), mark))
                return false;
        }
        return true;
    };
    if (!makeCopies(again ? QString::number(generation.toInt() - 1) : generation)) {
        std::fprintf(stderr, "cannot make the working copies\n");
        return 2;
    }
    for (int i = 0; i < count; ++i) {
        auto record = PlistDictionary::create();
        record->set(TaviScriptPlugInKeyName, QStringLiteral("Command %1").arg(i));
        record->set(TaviScriptPlugInKeyUUID, QStringLiteral("CMD-%1").arg(i));
        record->set(TaviScriptPlugInKeyScript, QStringLiteral("run.sh"));
        document.commands()->append(record);
    }

    SafeSave::Leftover kept;
    const auto save = [&] { return document.saveToPath(destination, again ? &kept : nullptr); };
    const auto report = [](const Result<void> &saved) {
        std::fprintf(stderr, "save failed: %s %s\n",
            qPrintable(saved.error().localizedDescription()), qPrintable(saved.error().detail()));
        return 1;
    };
    if (again) {
        if (const Result<void> saved = save(); !saved)
            return report(saved);
        if (kept.path().isEmpty() || !makeCopies(generation)) {
            std::fprintf(stderr, "the first save kept nothing to build on\n");
            return 2;
        }
    }

    if (arguments.size() > 4) {
        const int killAt = arguments.at(4).toInt();
        QList<int> failed;
        for (const QString &step : arguments.mid(5))
            failed.append(step.toInt());
        SafeSave::setFaultHook([killAt, failed](SafeSave::Step step) {
            if (int(step) == killAt)
                std::raise(SIGKILL);
            return failed.contains(int(step)) ? EINVAL : 0;
        });
    }
    std::printf("ready\n");
    std::fflush(stdout);
    if (const Result<void> saved = save(); !saved)
        return report(saved);
    std::printf("saved\n");
    std::fflush(stdout);
    kept.remove();
    vl_removeChewableItemsFolder();
    return 0;
}

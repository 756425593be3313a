#include "PlugInBundleReader.h"
#include "PlugInDocumentModel.h"
#include "ResultCheck.h"
#include "SafeSave.h"
#include "TWBDocumentTypes.h"
#include "TaviScriptPlugInKeys.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

// A save killed with SIGKILL at any moment leaves the bundle it replaces intact and
// readable (or, between the two renames of the fallback path, kept aside where the next
// open or save puts it back), never a mixture of two versions.
class TestKill : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedAtEachStep_data();
    void killedAtEachStep();
    void killedAfterVariedDelays_data();
    void killedAfterVariedDelays();
    void stubOfAStagingFolderIsCleared();
    void cleanup();

private:
    enum class Ending { Killed, Finished, Failed };
    // Runs the helper saving generation `generation`; with killDelay >= 0 it is killed that
    // many microseconds after it starts saving. Gives how it ended. With m_again, that save
    // builds on the staging folder an unkilled save of the generation before kept.
    Ending save(int generation, const QStringList &extra = {}, qint64 killDelay = -1,
        qint64 *elapsed = nullptr);
    // The generation of the complete bundle at the destination, or -1 (with a message) when
    // it is missing, unreadable or a mixture.
    int bundleGeneration(QString *problem) const;
    // The staging folders beside the destination.
    QStringList leftovers() const;
    // After a kill: the destination holds generation old or new, complete, directly or once
    // an open has recovered it.
    void verifyAfterKill(int old, int attempted);

    QTemporaryDir m_temp;
    QString m_destination;
    int m_generation = 0; // of the bundle at the destination
    bool m_again = false;
    int m_killsLandedBeforeSwap = 0;
    int m_killsLandedAfterSwap = 0;
    int m_recoveredOnOpen = 0;
};

namespace {

constexpr int kCommands = 150;

} // namespace

void TestKill::initTestCase()
{
    QVERIFY(m_temp.isValid());
    QVERIFY(QFileInfo(QStringLiteral(TWB_SAVE_HELPER)).isExecutable());
    m_destination = m_temp.filePath(QStringLiteral("Killed.taviplugin"));
    QCOMPARE(save(1), Ending::Finished);
    m_generation = 1;
    QString problem;
    QVERIFY2(bundleGeneration(&problem) == 1, qPrintable(problem));
}

void TestKill::cleanup()
{
    if (QTest::currentTestFailed())
        return;
    // The next save, unkilled, recovers whatever is left and leaves nothing beside.
    m_again = false;
    const int next = m_generation + 1;
    QCOMPARE(save(next), Ending::Finished);
    m_generation = next;
    QString problem;
    QVERIFY2(bundleGeneration(&problem) == next, qPrintable(problem));
    const QStringList left = leftovers();
    for (const QString &name : left) {
        QDirIterator it(m_temp.filePath(name),
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        QStringList entries;
        while (it.hasNext() && entries.size() < 8)
            entries.append(it.next().mid(m_temp.path().size()));
        qWarning("left: %s", qPrintable(entries.join(QLatin1Char(' '))));
        QFile recorded(m_temp.filePath(name + QStringLiteral("/destination")));
        if (recorded.open(QIODevice::ReadOnly))
            qWarning("recorded: '%s'", recorded.readAll().constData());
    }
    QCOMPARE(left, QStringList());
}

TestKill::Ending TestKill::save(
    int generation, const QStringList &extra, qint64 killDelay, qint64 *elapsed)
{
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(TWB_SAVE_HELPER),
        (m_again ? QStringList { QStringLiteral("--again") } : QStringList())
            + QStringList { m_destination, QString::number(generation), QString::number(kCommands) }
            + extra);
    if (!helper.waitForStarted(30000))
        return Ending::Failed;
    // Wait for "ready": everything before it is set-up, not the save.
    QByteArray output;
    while (!output.contains("ready\n") && helper.waitForReadyRead(30000))
        output += helper.readAllStandardOutput();
    QElapsedTimer timer;
    timer.start();
    if (killDelay >= 0) {
        QThread::usleep(quint64(killDelay));
        ::kill(pid_t(helper.processId()), SIGKILL);
    }
    helper.waitForFinished(60000);
    if (elapsed)
        *elapsed = timer.nsecsElapsed() / 1000;
    if (helper.exitStatus() == QProcess::CrashExit)
        return Ending::Killed;
    return helper.exitCode() == 0 ? Ending::Finished : Ending::Failed;
}

int TestKill::bundleGeneration(QString *problem) const
{
    const Result<PlugInBundleData> bundle = PlugInBundleReader::read(m_destination);
    if (!bundle) {
        *problem = QStringLiteral("unreadable: ") + bundle.error().localizedRecoverySuggestion();
        return -1;
    }
    const int generation = bundle->version.value_or(QString()).toInt();
    if (bundle->commands->size() != kCommands) {
        *problem = QStringLiteral("%1 commands").arg(bundle->commands->size());
        return -1;
    }
    const QDir resources(bundle->resourcesPath);
    for (int i = 0; i < kCommands; ++i) {
        const QString folder = QStringLiteral("CMD-%1").arg(i);
        const QByteArray mark
            = QStringLiteral("generation %1 command %2\n").arg(generation).arg(i).toUtf8();
        QFile script(resources.filePath(folder + QStringLiteral("/run.sh")));
        QFile support(resources.filePath(folder + QStringLiteral("/Support Files/data.txt")));
        if (!script.open(QIODevice::ReadOnly) || !support.open(QIODevice::ReadOnly)
            || !script.readAll().contains(mark) || support.readAll() != mark) {
            *problem = QStringLiteral("%1 is not of generation %2").arg(folder).arg(generation);
            return -1;
        }
    }
    return generation;
}

QStringList TestKill::leftovers() const
{
    return QDir(m_temp.path())
        .entryList({ QStringLiteral(".Killed.taviplugin.saving-*") },
            QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

void TestKill::verifyAfterKill(int old, int attempted)
{
    QString problem;
    int found = -1;
    if (QFileInfo::exists(m_destination)) {
        found = bundleGeneration(&problem);
    } else {
        // Only between the two renames of the fallback path: opening puts the kept
        // version back.
        QVERIFY2(!leftovers().isEmpty(), "the bundle is gone and nothing was kept");
        PlugInDocumentModel document;
        Error error;
        QVERIFY2(succeeded(document.readFromPath(m_destination, TWBTaviPlugInType), error),
            qPrintable(error.localizedRecoverySuggestion()));
        ++m_recoveredOnOpen;
        found = bundleGeneration(&problem);
    }
    QVERIFY2(found == old || found == attempted,
        qPrintable(QStringLiteral("found %1 (%2) after a kill saving %3 over %4")
                       .arg(found)
                       .arg(problem)
                       .arg(attempted)
                       .arg(old)));
    (found == old ? m_killsLandedBeforeSwap : m_killsLandedAfterSwap)++;
    m_generation = found;
}

void TestKill::killedAtEachStep_data()
{
    using Step = SafeSave::Step;
    QTest::addColumn<bool>("again"); // building on the staging folder the last save kept
    QTest::addColumn<int>("killedAt");
    QTest::addColumn<QList<int>>("failed"); // steps that fail first, to reach the others
    QTest::addColumn<bool>("replaced"); // whether the new version is in place by then

    const auto step = [](Step s) { return int(s); };
    for (const bool again : { false, true }) {
        const auto row = [again](const char *name) {
            return &QTest::newRow(
                qPrintable(QStringLiteral("%1%2").arg(again ? "again: " : "", name)));
        };
        *row("making the staging folder")
            << again << step(Step::MakeStagingFolder) << QList<int> {} << false;
        if (again)
            *row("setting the replaced version aside")
                << again << step(Step::SetAsideReplaced) << QList<int> {} << false;
        *row("before the swap") << again << step(Step::Exchange) << QList<int> {} << false;
        *row("before removing the old") << again << step(Step::RemoveOld) << QList<int> {} << true;
        const QList<int> noSwap { step(Step::Exchange) };
        *row("fallback: moving the old aside")
            << again << step(Step::MoveOldAside) << noSwap << false;
        *row("fallback: between the two renames")
            << again << step(Step::MoveNewIntoPlace) << noSwap << false;
        *row("fallback: putting the old back")
            << again << step(Step::RestoreOld)
            << QList<int> { step(Step::Exchange), step(Step::MoveNewIntoPlace) } << false;
        *row("fallback: before removing the old")
            << again << step(Step::RemoveOld) << noSwap << true;
        *row("clearing the staging folder")
            << again << step(Step::ClearStaging) << QList<int> {} << true;
    }
}

void TestKill::killedAtEachStep()
{
    QFETCH(bool, again);
    QFETCH(int, killedAt);
    QFETCH(QList<int>, failed);
    QFETCH(bool, replaced);
    QStringList extra { QString::number(killedAt) };
    for (int step : failed)
        extra.append(QString::number(step));
    const int old = m_generation;
    m_again = again;
    QCOMPARE(save(old + 1, extra), Ending::Killed);
    verifyAfterKill(old, old + 1);
    QCOMPARE(m_generation, replaced ? old + 1 : old);
}

void TestKill::killedAfterVariedDelays_data()
{
    QTest::addColumn<bool>("again");
    QTest::newRow("new staging folder") << false;
    QTest::newRow("building on the kept one") << true;
}

void TestKill::killedAfterVariedDelays()
{
    QFETCH(bool, again);
    m_again = again;
    m_killsLandedBeforeSwap = m_killsLandedAfterSwap = m_recoveredOnOpen = 0;
    // How long an unkilled save takes from "ready", then kills spread over that time and
    // a little past it.
    qint64 duration = 0;
    const int first = m_generation + 1;
    QCOMPARE(save(first, {}, -1, &duration), Ending::Finished);
    m_generation = first;
    QVERIFY(duration > 0);

    // A loaded machine can make the measured save slower than the later ones, so that
    // most kills come after the save; then the delays are halved and the round repeated,
    // rather than the test depending on how busy the machine is.
    constexpr int kPoints = 40;
    constexpr int kRounds = 4;
    int killed = 0;
    for (int round = 0; round < kRounds && killed <= kPoints / 4; ++round) {
        killed = 0;
        for (int point = 0; point < kPoints; ++point) {
            // Up to 1.25 times the save in the first round.
            const qint64 delay = (duration >> round) * point / (kPoints - 8);
            const int old = m_generation;
            const Ending ending = save(old + 1, {}, delay);
            QVERIFY(ending != Ending::Failed);
            if (ending == Ending::Killed)
                ++killed;
            verifyAfterKill(old, old + 1);
            if (QTest::currentTestFailed())
                return;
        }
    }
    qInfo("save of %d commands: %lld us; %d of %d runs killed; old version kept %d times, "
          "new version in place %d times, recovered on open %d times",
        kCommands, duration, killed, kPoints, m_killsLandedBeforeSwap, m_killsLandedAfterSwap,
        m_recoveredOnOpen);
    QVERIFY(killed > kPoints / 4); // the kills landed inside the save, not after it
}

void TestKill::stubOfAStagingFolderIsCleared()
{
    // What a kill between creating the staging folder's name file and writing the name
    // leaves: the next save or open clears it (timed kills hit this now and then).
    const QString stub = m_temp.filePath(QStringLiteral(".Killed.taviplugin.saving-Stub01"));
    QVERIFY(QDir().mkpath(stub));
    QFile name(stub + QStringLiteral("/destination"));
    QVERIFY(name.open(QIODevice::WriteOnly));
    name.close();
    // What an earlier removal, killed after taking the name file first, left.
    const QString marker = m_temp.filePath(QStringLiteral(".Killed.taviplugin.saving-Stub02"));
    QVERIFY(QDir().mkpath(marker));
    QFile complete(marker + QStringLiteral("/complete"));
    QVERIFY(complete.open(QIODevice::WriteOnly));
    complete.close();
    // A folder holding more than that is left alone: it may be someone else's.
    const QString other = m_temp.filePath(QStringLiteral(".Killed.taviplugin.saving-Other1"));
    QVERIFY(QDir().mkpath(other + QStringLiteral("/new")));
    QFile otherName(other + QStringLiteral("/destination"));
    QVERIFY(otherName.open(QIODevice::WriteOnly));
    otherName.close();

    SafeSave::recoverInterruptedSave(m_destination);
    QCOMPARE(leftovers(), QStringList { QFileInfo(other).fileName() });
    QVERIFY(QDir(other).removeRecursively());
}

QTEST_GUILESS_MAIN(TestKill)
#include "tst_kill.moc"

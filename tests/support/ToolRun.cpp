/*
 * Runs a program to its end and gathers its exit status and output, reading the output only after
 * a normal exit. A run that timed out or crashed keeps status -1 and empty output.
 */
#include "ToolRun.h"

#include <QProcess>

namespace TestSupport {

ToolRun runTool(const QString &program, const QStringList &arguments,
    const QProcessEnvironment &environment, int milliseconds)
{
    QProcess process;
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ToolRun run;
    run.finished = process.waitForFinished(milliseconds);
    if (!run.finished) {
        process.kill();
        // Waits for the killed process to be reaped before QProcess is destroyed.
        process.waitForFinished();
        return run;
    }
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    if (run.crashed)
        return run;
    run.status = process.exitCode();
    run.outBytes = process.readAllStandardOutput();
    run.out = QString::fromUtf8(run.outBytes);
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace TestSupport

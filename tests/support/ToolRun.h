#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace TestSupport {

// How a command-line program ended, as the tests that run the built tools read it.
struct ToolRun
{
    int status = -1; // -1: it did not finish within the time limit, or it crashed
    bool finished = false; // within the time limit
    bool crashed = false;
    QByteArray outBytes; // standard output exactly as written, for byte-for-byte checks
    QString out; // the same, decoded
    QString err;
};

// Runs `program` to its end (a minute at most, or `milliseconds`) with `environment`, or the
// test's own environment when that is empty; one that does not end by then is killed.
ToolRun runTool(const QString &program, const QStringList &arguments,
    const QProcessEnvironment &environment = {}, int milliseconds = 60000);

} // namespace TestSupport

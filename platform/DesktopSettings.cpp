/*
 * Answers both public queries by running the helper program and decoding what it prints. The mode
 * and the names asked for go out as arguments; run() collects stdout under a deadline and a size
 * limit, parse() turns the NUL-terminated fields into entries, and read() joins the two, turning a
 * failure into a logged warning and an empty list. The public functions then reshape the entries
 * into values or summaries. A call blocks its thread until the helper has ended or been stopped.
 */
#include "DesktopSettings.h"

#include "FileSystem.h"
#include "Modules.h"
#include "desktop/DesktopSettingsFormat.h"

#include <QFile>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

namespace Format = DesktopSettingsFormat;
using Clock = std::chrono::steady_clock;

// More than the desktop's settings could ever fill; a helper writing past it is not ours.
constexpr qsizetype outputLimit = 4 * 1024 * 1024;

Error failure(const QString &cause)
{
    return FileSystem::failure(QStringLiteral("The desktop's settings could not be read: %1 %2")
                                   .arg(DesktopSettings::helperPath(), cause));
}

// Rounds up, so 0.4 ms left gives 1 and zero means the deadline has really passed. Clamped at zero
// because poll() takes a negative timeout as "wait for ever".
int remainingMilliseconds(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return int(std::max<qint64>(0, left.count()));
}

// Reaps the child; false when it is still running at the deadline. It closed its output
// and is on its way out: its pidfd says when it has gone, without polling on a timer.
bool reap(pid_t child, int *status, Clock::time_point deadline)
{
    const int exited = int(::syscall(SYS_pidfd_open, child, 0));
    for (;;) {
        // Asked before the clock is looked at, so a child that has already exited counts as reaped
        // even with no time left.
        const pid_t done = ::waitpid(child, status, WNOHANG);
        if (done == child)
            break;
        // The child cannot be waited for (ECHILD, say, where SIGCHLD is ignored). The -1 tells
        // run() that its exit status is lost.
        if (done < 0 && errno != EINTR) {
            *status = -1;
            break;
        }
        const int left = remainingMilliseconds(deadline);
        if (left == 0) {
            if (exited >= 0)
                ::close(exited);
            return false;
        }
        if (exited >= 0) {
            pollfd gone { exited, POLLIN, 0 };
            ::poll(&gone, 1, left);
        } else {
            ::poll(nullptr, 0, 1); // a kernel without pidfds
        }
    }
    if (exited >= 0)
        ::close(exited);
    return true;
}

// Called only while the child is not yet reaped, so the pid is still its own. The wait after the
// kill keeps it from staying behind as a zombie.
void stop(pid_t child)
{
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
}

// Runs the helper with `arguments` (an argument vector, never a shell), stdin on
// /dev/null and stderr shared, and gives what it wrote on stdout once it exited cleanly.
Result<QByteArray> run(const QStringList &arguments)
{
    const QString path = DesktopSettings::helperPath();
    if (!FileSystem::exists(path))
        return failure(QStringLiteral("does not exist"));
    const QByteArray program = QFile::encodeName(path);
    std::vector<QByteArray> held { program };
    for (const QString &argument : arguments)
        held.push_back(argument.toUtf8());
    // These pointers lead into the buffers of `held`, which must therefore be complete before this
    // loop and outlive the spawn.
    std::vector<char *> argv;
    for (QByteArray &argument : held)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipe[2];
    // Close-on-exec keeps both ends out of programs that other threads start meanwhile; a write
    // end held there would delay the end of file awaited below. The copy that dup2 makes on the
    // child's stdout does not carry the flag.
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return failure(
            QStringLiteral("could not be started: %1").arg(FileSystem::errnoText(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A child inherits its parent's blocked and ignored signals. An empty mask and the default
    // SIGPIPE let the helper die when it writes to a pipe already closed here.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int spawned
        = ::posix_spawn(&child, program.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe[1]);
    // posix_spawn() returns the error number instead of setting errno, so `spawned` itself goes
    // into the message.
    if (spawned != 0) {
        ::close(pipe[0]);
        return failure(
            QStringLiteral("could not be started: %1").arg(FileSystem::errnoText(spawned)));
    }

    // One deadline covers both the reading and the wait for the exit, so the two together share
    // the limit.
    const Clock::time_point deadline = Clock::now() + DesktopSettings::timeLimit;
    // Divided as a double: 3000 ms reads "3", and a limit of 1500 ms would read "1.5", not "1".
    const QString late = QStringLiteral("did not answer within %1 seconds; it was stopped")
                             .arg(double(DesktopSettings::timeLimit.count()) / 1000);
    QByteArray output;
    char buffer[16384];
    // Reads until end of file, which can come only because the parent's own write end was closed
    // above.
    for (;;) {
        pollfd readable { pipe[0], POLLIN, 0 };
        const int ready = ::poll(&readable, 1, remainingMilliseconds(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            ::close(pipe[0]);
            stop(child);
            return failure(late);
        }
        const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        output.append(buffer, got);
        // Checked after the append, so `output` passes the limit by at most one buffer: 4194304
        // bytes are accepted, 4194305 are not.
        if (output.size() > outputLimit) {
            ::close(pipe[0]);
            stop(child);
            return failure(
                QStringLiteral("wrote more than %1 bytes; it was stopped").arg(outputLimit));
        }
    }
    ::close(pipe[0]);
    // End of file says only that stdout was closed; the exit status still decides whether the
    // output counts.
    int status = 0;
    if (!reap(child, &status, deadline)) {
        stop(child);
        return failure(late);
    }
    // Must come before the wait macros, which would read a made-up status out of this marker.
    if (status == -1)
        return failure(QStringLiteral("ended, but how could not be read"));
    if (WIFSIGNALED(status))
        return failure(QStringLiteral("was ended by signal %1").arg(WTERMSIG(status)));
    if (WEXITSTATUS(status) != 0)
        return failure(QStringLiteral("failed with exit status %1").arg(WEXITSTATUS(status)));
    return output;
}

// One key as the helper reported it. The fields after the key fill `values` or `summary`; what is
// not sent stays empty.
struct Entry
{
    QString schema;
    QString key;
    QStringList values;
    QString summary;
};

// The helper's output, all of it or nothing: a field out of place, text that is not UTF-8
// or an end that never came make the whole of it unusable.
Result<QList<Entry>> parse(const QByteArray &output)
{
    const auto malformed = [](const QString &what) {
        return failure(QStringLiteral("wrote output it should not (%1)").arg(what));
    };
    QList<Entry> entries;
    QString schema;
    qsizetype at = 0;
    bool ended = false;
    bool first = true;
    while (at < output.size()) {
        if (ended)
            return malformed(QStringLiteral("more after its end"));
        const char tag = output.at(at);
        // Refuses two cases at once: a first field that is no header (true != false) and a header
        // anywhere later (false != true).
        if (first != (tag == Format::Header))
            return malformed(QStringLiteral("no header of its format first"));
        first = false;
        // A field is a tag byte, its text and a NUL. With the tag at 0 and the text "abc", the NUL
        // is at 4, the text is the 3 bytes from 1, and the next field starts at 5.
        const qsizetype nul = output.indexOf('\0', at);
        if (nul < 0)
            return malformed(QStringLiteral("it was cut short"));
        // Stateless, so a character cut off by the field's end is an error here and not kept for
        // more input.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(QByteArrayView(output).sliced(at + 1, nul - at - 1));
        if (decoder.hasError())
            return malformed(QStringLiteral("text that is not UTF-8"));
        at = nul + 1;
        switch (tag) {
        case Format::Header:
            if (text != QLatin1String(Format::Version))
                return malformed(QStringLiteral("format \"%1\", not \"%2\"")
                                     .arg(text, QLatin1String(Format::Version)));
            break;
        case Format::Schema:
            schema = text;
            break;
        case Format::Key:
            if (schema.isEmpty())
                return malformed(QStringLiteral("a key outside a schema"));
            entries.append(Entry { schema, text, {}, {} });
            break;
        case Format::Value:
        case Format::Summary:
            // The last entry has another schema when a new schema has begun but no key has
            // followed. Without this check the value would land on the previous schema's key.
            if (entries.isEmpty() || entries.last().schema != schema)
                return malformed(QStringLiteral("a value without its key"));
            if (tag == Format::Value)
                entries.last().values.append(text);
            else
                entries.last().summary = text;
            break;
        case Format::End:
            ended = true;
            break;
        default:
            return malformed(QStringLiteral("an unknown field"));
        }
    }
    // Empty output never enters the loop and is refused here too.
    if (!ended)
        return malformed(QStringLiteral("it was cut short"));
    return entries;
}

// Says why the desktop's settings read as none, once for each cause.
void tell(const Error &error)
{
    // Shared by all threads and keyed by the whole message, so exit statuses 1 and 2 get a warning
    // each. The lock spans look-up and insertion, so two threads failing alike log one line.
    static QMutex lock;
    static QSet<QString> told;
    const QString text = error.localizedDescription();
    const QMutexLocker locker(&lock);
    if (!told.contains(text)) {
        told.insert(text);
        qWarning("%s; the desktop's own shortcuts are not checked", qPrintable(text));
    }
}

// An empty list can mean a failure or simply nothing found; callers cannot tell which.
QList<Entry> read(const QStringList &arguments)
{
    Result<QList<Entry>> entries = [&]() -> Result<QList<Entry>> {
        const Result<QByteArray> output = run(arguments);
        if (!output)
            return output.error();
        return parse(*output);
    }();
    if (!entries) {
        tell(entries.error());
        return {};
    }
    return std::move(*entries);
}

} // namespace

namespace DesktopSettings {

QString helperPath()
{
    return TWBModulesDirectory() + QLatin1Char('/') + QLatin1String(Format::ProgramName);
}

QList<StringsKey> stringKeys(const QStringList &schemaIds)
{
    QList<StringsKey> keys;
    // With no schema to ask about, no process is started.
    if (schemaIds.isEmpty())
        return keys;
    for (Entry &entry : read(QStringList { QLatin1String(Format::ValuesMode) } + schemaIds))
        keys.append(
            StringsKey { std::move(entry.schema), std::move(entry.key), std::move(entry.values) });
    return keys;
}

QStringList keySummaries(const QList<SchemaKey> &keys)
{
    // Sized before anything can fail, so the result has one element for each key asked, empty ones
    // if the helper gives nothing.
    QStringList summaries(keys.size());
    if (keys.isEmpty())
        return summaries;
    QStringList arguments { QLatin1String(Format::SummariesMode) };
    // Flattened into pairs: two keys become four arguments after the mode.
    for (const SchemaKey &key : keys)
        arguments << key.first << key.second;
    // Looked up by schema and key, so the result follows the order asked whatever order the helper
    // answers in, and a key asked twice gets its summary twice.
    QHash<SchemaKey, QString> found;
    for (Entry &entry : read(arguments))
        found.insert(SchemaKey { entry.schema, entry.key }, std::move(entry.summary));
    for (qsizetype i = 0; i < keys.size(); ++i)
        summaries[i] = found.value(keys.at(i));
    return summaries;
}

} // namespace DesktopSettings

#include "TwbCommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

int twbShow(const QStringList &arguments);
int twbValidate(const QStringList &arguments);
int twbImport(const QStringList &arguments);
int twbCheck(const QStringList &arguments);

const QList<TwbCommand> &twbCommands()
{
    static const QList<TwbCommand> commands = {
        { QStringLiteral("show"), QStringLiteral("[--json] PLUGIN"),
            QStringLiteral("print a plug-in's identity and command tree"), twbShow },
        { QStringLiteral("validate"), QStringLiteral("[--json] PLUGIN..."),
            QStringLiteral("report what is wrong with plug-in bundles"), twbValidate },
        { QStringLiteral("check"), QStringLiteral("[--json] [--plugins-dir DIR] PLUGIN..."),
            QStringLiteral("report shortcuts already taken by the host or installed plug-ins"),
            twbCheck },
        { QStringLiteral("import"),
            QStringLiteral("[--json] SOURCE -o OUT.taviplugin --bundle-id ID --version V"),
            QStringLiteral("make a plug-in from a TextMate bundle or command"), twbImport },
    };
    return commands;
}

QString twbExitStatusHelp(const QString &fine, const QString &problems)
{
    return QStringLiteral("Exit status:\n"
                          "  0  %1\n"
                          "  1  %2\n"
                          "  2  usage error, an input that is not there or cannot be read, or\n"
                          "     an output that cannot be written\n")
        .arg(fine, problems);
}

QString twbInputProblem(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (::stat(name.constData(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? QStringLiteral("no such file or folder")
                                                   : QString::fromLocal8Bit(std::strerror(errno));
    const int access = S_ISDIR(status.st_mode) ? R_OK | X_OK : R_OK;
    if (::access(name.constData(), access) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

void twbPrint(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void twbError(const QString &command, const QString &text)
{
    const QString prefix
        = command.isEmpty() ? QStringLiteral("twb: ") : QStringLiteral("twb %1: ").arg(command);
    const QByteArray bytes = (prefix + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

void twbUsageHint(const QString &command)
{
    twbError(command, QStringLiteral("run \"twb help %1\" for its options").arg(command));
}

void twbPrintJson(const QJsonValue &value)
{
    const QJsonDocument document
        = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    twbPrint(QString::fromUtf8(document.toJson(QJsonDocument::Indented)));
}

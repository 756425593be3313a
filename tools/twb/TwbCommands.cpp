#include "TwbCommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int twbShow(const QStringList &arguments);
int twbValidate(const QStringList &arguments);
int twbImport(const QStringList &arguments);
int twbCheck(const QStringList &arguments);

const QList<TwbCommand> &twbCommands()
{
    static const QList<TwbCommand> commands = {
        {QStringLiteral("show"),
         QStringLiteral("print a plug-in's identity and command tree"), twbShow},
        {QStringLiteral("validate"),
         QStringLiteral("report what is wrong with plug-in bundles"), twbValidate},
        {QStringLiteral("import"),
         QStringLiteral("make a plug-in from a TextMate bundle or command"), twbImport},
        {QStringLiteral("check"),
         QStringLiteral("report shortcuts already taken by the host or installed plug-ins"),
         twbCheck},
    };
    return commands;
}

void twbPrint(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void twbError(const QString &command, const QString &text)
{
    const QString prefix = command.isEmpty() ? QStringLiteral("twb: ")
                                             : QStringLiteral("twb %1: ").arg(command);
    const QByteArray bytes = (prefix + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

void twbPrintJson(const QJsonValue &value)
{
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray())
                                                   : QJsonDocument(value.toObject());
    twbPrint(QString::fromUtf8(document.toJson(QJsonDocument::Indented)));
}

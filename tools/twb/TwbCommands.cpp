/*
 * Holds the table that main.cpp lists and dispatches from, together with the input check and the
 * output functions the subcommands share. Text for people goes through twbPrint or twbError, which
 * spell unprintable characters as code point names, while twbPrintJson spells them as JSON
 * escapes; all three end in writeRaw, which sends UTF-8. twbInputProblem answers with a text and
 * not a status, so the caller sets the exit status itself.
 */
#include "TwbCommand.h"

#include "FileSystem.h"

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
    // Built on the first call and kept until the program ends, so the pointers that findCommand in
    // main.cpp takes into the list stay valid.
    static const QList<TwbCommand> commands = {
        { QStringLiteral("show"), QStringLiteral("[--json] [--symbols] PLUGIN"),
            QStringLiteral("print a plug-in's identity and command tree"), twbShow },
        { QStringLiteral("validate"), QStringLiteral("[--json] PLUGIN..."),
            QStringLiteral("report what is wrong with plug-in bundles"), twbValidate },
        { QStringLiteral("check"),
            QStringLiteral("[--json] [--symbols] [--suggest] [--strict] [--plugins-dir DIR] "
                           "PLUGIN..."),
            QStringLiteral("report shortcuts already taken by the host, installed plug-ins or "
                           "the desktop"),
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
    // stat follows links, so a dangling link gives ENOENT and reads as missing. ENOTDIR means that
    // an earlier part of the path is not a folder.
    if (::stat(name.constData(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? QStringLiteral("no such file or folder")
                                                   : FileSystem::errnoText(errno);
    // A folder needs search permission besides read: with read alone its names could be listed but
    // the files in it not opened.
    const int access = S_ISDIR(status.st_mode) ? R_OK | X_OK : R_OK;
    if (::access(name.constData(), access) != 0)
        return FileSystem::errnoText(errno);
    return {};
}

namespace {

// Characters that must never reach a terminal or a reader raw: control characters (but the
// line break and the tab) and private-use codes. A hostile bundle's names could otherwise
// carry terminal escapes, and the key strings of function keys would show as boxes.
bool isUnprintable(char32_t code)
{
    if (code == '\n' || code == '\t')
        return false;
    const QChar::Category category = QChar::category(code);
    return category == QChar::Other_Control || category == QChar::Other_PrivateUse;
}

// Each unprintable character replaced by what `spell` makes of it.
template<typename Spell> QString replaceUnprintable(const QString &text, Spell spell)
{
    QString result;
    result.reserve(text.size());
    // Going by code point and not by QChar keeps surrogate pairs whole, so a private-use character
    // above U+FFFF is recognised and replaced once.
    for (const char32_t code : text.toUcs4()) {
        if (isUnprintable(code))
            result += spell(code);
        else
            result += QString::fromUcs4(&code, 1);
    }
    return result;
}

QString readableText(const QString &text)
{
    return replaceUnprintable(text, [](char32_t code) {
        // Padded to at least four hex digits and then upper-cased: ESC, code 27, becomes "U+001B".
        return QStringLiteral("U+%1").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper();
    });
}

void writeRaw(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

} // namespace

void twbPrint(const QString &text)
{
    writeRaw(stdout, readableText(text));
}

void twbError(const QString &command, const QString &text)
{
    // main.cpp passes an empty command for errors that belong to no subcommand.
    const QString prefix
        = command.isEmpty() ? QStringLiteral("twb: ") : QStringLiteral("twb %1: ").arg(command);
    writeRaw(stderr, readableText(prefix + text) + QLatin1Char('\n'));
}

void twbUsageHint(const QString &command)
{
    twbError(command, QStringLiteral("run \"twb help %1\" for its options").arg(command));
}

void twbPrintJson(const QJsonValue &value)
{
    // Whatever is not an array is written as an object, and toObject gives an empty one for a
    // string, a number or null, so only arrays and objects keep their content here.
    const QJsonDocument document
        = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    // Outside strings JSON holds no such characters, and inside one an escape is the same
    // value, so readers get exactly what is stored.
    const QString json = QString::fromUtf8(document.toJson(QJsonDocument::Indented));
    writeRaw(stdout, replaceUnprintable(json, [](char32_t code) {
        QString escaped;
        for (const QChar unit : QString::fromUcs4(&code, 1))
            escaped += QStringLiteral("\\u%1").arg(unit.unicode(), 4, 16, QLatin1Char('0'));
        return escaped;
    }));
}

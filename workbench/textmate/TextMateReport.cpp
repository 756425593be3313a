#include "TextMateReport.h"

#include <QJsonArray>

namespace {

QString counted(int count, const QString &singular, const QString &plural)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? singular : plural);
}

QJsonValue stringOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QString displayName(const QString &name, const QString &uuid)
{
    if (!name.isEmpty())
        return name;
    return uuid.isEmpty() ? QStringLiteral("(unnamed)") : uuid;
}

} // namespace

bool TWBTextMateLeftOut::isFailure() const
{
    return reason != TWBTextMateLeftOutReason::NotInMenu
        && reason != TWBTextMateLeftOutReason::NestedSubmenu;
}

QString TWBTextMateLeftOut::code() const
{
    switch (reason) {
    case TWBTextMateLeftOutReason::NotInMenu:
        return QStringLiteral("not-in-menu");
    case TWBTextMateLeftOutReason::NestedSubmenu:
        return QStringLiteral("nested-submenu");
    case TWBTextMateLeftOutReason::NoCommandText:
        return QStringLiteral("no-command-text");
    case TWBTextMateLeftOutReason::OpenElsewhere:
        return QStringLiteral("open-in-another-window");
    case TWBTextMateLeftOutReason::UnusableUUID:
        return QStringLiteral("unusable-uuid");
    case TWBTextMateLeftOutReason::NotConverted:
        break;
    }
    return QStringLiteral("not-converted");
}

QString TWBTextMateLeftOut::message() const
{
    switch (reason) {
    case TWBTextMateLeftOutReason::NotInMenu:
        return QStringLiteral("not in the main menu");
    case TWBTextMateLeftOutReason::NestedSubmenu:
        return QStringLiteral("inside a submenu of a submenu (%1)").arg(detail);
    case TWBTextMateLeftOutReason::NoCommandText:
        return QStringLiteral("no command text");
    case TWBTextMateLeftOutReason::OpenElsewhere:
        return QStringLiteral("its uuid is already open in the window “%1”").arg(detail);
    case TWBTextMateLeftOutReason::UnusableUUID:
        return QStringLiteral("its uuid “%1” cannot name a folder").arg(uuid);
    case TWBTextMateLeftOutReason::NotConverted:
        break;
    }
    return QStringLiteral("could not be converted: %1").arg(detail);
}

QString TWBTextMateWarning::code() const
{
    switch (kind) {
    case TWBTextMateWarningKind::GlobalSupportPath:
        return QStringLiteral("global-support-path");
    case TWBTextMateWarningKind::NoInterpreterLine:
        return QStringLiteral("no-interpreter-line");
    case TWBTextMateWarningKind::MissingInterpreter:
        return QStringLiteral("missing-interpreter");
    case TWBTextMateWarningKind::TabTriggerDropped:
        return QStringLiteral("tab-trigger-dropped");
    case TWBTextMateWarningKind::ScopeDropped:
        return QStringLiteral("scope-dropped");
    case TWBTextMateWarningKind::LinkLeftOut:
        return QStringLiteral("link-left-out");
    case TWBTextMateWarningKind::OutputMapped:
        break;
    }
    return QStringLiteral("output-mapped");
}

QString TWBTextMateWarning::message() const
{
    switch (kind) {
    case TWBTextMateWarningKind::GlobalSupportPath:
        return QStringLiteral("the script uses TM_SUPPORT_PATH, the editor's global support "
                              "folder, which the plug-in does not carry");
    case TWBTextMateWarningKind::NoInterpreterLine:
        return QStringLiteral("the script has no “#!” line naming its interpreter");
    case TWBTextMateWarningKind::MissingInterpreter:
        return QStringLiteral("the script's interpreter “%1” is not on this machine").arg(detail);
    case TWBTextMateWarningKind::TabTriggerDropped:
        return QStringLiteral("its tab trigger “%1” was dropped").arg(detail);
    case TWBTextMateWarningKind::ScopeDropped:
        return QStringLiteral("its scope selector “%1” was dropped").arg(detail);
    case TWBTextMateWarningKind::LinkLeftOut:
        return QStringLiteral("the symbolic link “%1” leads out of the bundle's Support folder "
                              "and was left out")
            .arg(detail);
    case TWBTextMateWarningKind::OutputMapped:
        break;
    }
    return QStringLiteral("its output was mapped to a nearer kind: %1").arg(detail);
}

QList<TWBTextMateNotCarried> TWBTextMateNotCarriedKinds()
{
    return {
        { QStringLiteral("snippets"), QStringLiteral("snippet"), QStringLiteral("snippets") },
        { QStringLiteral("macros"), QStringLiteral("macro"), QStringLiteral("macros") },
        { QStringLiteral("grammars"), QStringLiteral("grammar"), QStringLiteral("grammars") },
        { QStringLiteral("preferences"), QStringLiteral("preference item"),
            QStringLiteral("preference items") },
        { QStringLiteral("dragCommands"), QStringLiteral("drag command"),
            QStringLiteral("drag commands") },
        { QStringLiteral("templates"), QStringLiteral("template"), QStringLiteral("templates") },
    };
}

TWBTextMateImportReport TWBTextMateImportReport::about(const QString &source)
{
    TWBTextMateImportReport report;
    report.source = source;
    report.notCarried = TWBTextMateNotCarriedKinds();
    return report;
}

int TWBTextMateImportReport::tried() const
{
    int failed = 0;
    for (const TWBTextMateLeftOut &entry : leftOut)
        failed += entry.isFailure() ? 1 : 0;
    return imported + failed;
}

bool TWBTextMateImportReport::ok() const
{
    return tried() == imported;
}

bool TWBTextMateImportReport::isQuiet() const
{
    for (const TWBTextMateNotCarried &kind : notCarried) {
        if (kind.count > 0)
            return false;
    }
    return leftOut.isEmpty() && warnings.isEmpty();
}

namespace {

QString notCarriedText(const QList<TWBTextMateNotCarried> &kinds)
{
    QStringList parts;
    for (const TWBTextMateNotCarried &kind : kinds) {
        if (kind.count > 0)
            parts.append(counted(kind.count, kind.singular, kind.plural));
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString TWBTextMateImportReport::summary() const
{
    int byRule = 0;
    for (const TWBTextMateLeftOut &entry : leftOut)
        byRule += entry.isFailure() ? 0 : 1;
    const int failed = tried() - imported;

    QStringList parts { QStringLiteral("%1 imported")
                            .arg(counted(
                                imported, QStringLiteral("command"), QStringLiteral("commands"))) };
    if (byRule > 0)
        parts.append(QStringLiteral("%1 left out by the menu's rules").arg(byRule));
    if (failed > 0)
        parts.append(QStringLiteral("%1 could not be converted").arg(failed));
    if (const QString uncarried = notCarriedText(notCarried); !uncarried.isEmpty())
        parts.append(QStringLiteral("not carried: %1").arg(uncarried));
    if (!warnings.isEmpty())
        parts.append(
            counted(int(warnings.size()), QStringLiteral("warning"), QStringLiteral("warnings")));
    return parts.join(QStringLiteral("; ")) + QLatin1Char('.');
}

QStringList TWBTextMateImportReport::details() const
{
    QStringList lines;
    for (const TWBTextMateLeftOut &entry : leftOut) {
        lines.append(QStringLiteral("%1: %2 — %3")
                         .arg(entry.isFailure() ? QStringLiteral("Not converted")
                                                : QStringLiteral("Left out"),
                             displayName(entry.name, entry.uuid), entry.message()));
    }
    if (const QString uncarried = notCarriedText(notCarried); !uncarried.isEmpty())
        lines.append(QStringLiteral("Not carried: %1").arg(uncarried));
    for (const TWBTextMateWarning &warning : warnings) {
        if (warning.command.isEmpty() && warning.uuid.isEmpty())
            lines.append(QStringLiteral("Warning: %1").arg(warning.message()));
        else
            lines.append(QStringLiteral("Warning: %1 — %2")
                             .arg(displayName(warning.command, warning.uuid), warning.message()));
    }
    return lines;
}

QString TWBTextMateImportReport::text() const
{
    QString result = name.isEmpty() ? summary() : QStringLiteral("%1: %2").arg(name, summary());
    result += QLatin1Char('\n');
    for (const QString &line : details())
        result += QStringLiteral("  %1\n").arg(line);
    return result;
}

QJsonObject TWBTextMateImportReport::toJson() const
{
    QJsonArray leftOutArray;
    for (const TWBTextMateLeftOut &entry : leftOut) {
        QJsonObject object;
        object.insert("name", entry.name);
        object.insert("uuid", entry.uuid);
        object.insert("reason", entry.code());
        object.insert("detail", stringOrNull(entry.detail));
        object.insert("message", entry.message());
        object.insert("failed", entry.isFailure());
        leftOutArray.append(object);
    }
    QJsonObject notCarriedObject;
    for (const TWBTextMateNotCarried &kind : notCarried)
        notCarriedObject.insert(kind.key, kind.count);
    QJsonArray warningArray;
    for (const TWBTextMateWarning &warning : warnings) {
        QJsonObject object;
        object.insert("command", warning.command);
        object.insert("uuid", warning.uuid);
        object.insert("code", warning.code());
        object.insert("detail", stringOrNull(warning.detail));
        object.insert("message", warning.message());
        warningArray.append(object);
    }
    QJsonObject object;
    object.insert("name", name);
    object.insert("imported", imported);
    object.insert("tried", tried());
    object.insert("ok", ok());
    object.insert("leftOut", leftOutArray);
    object.insert("notCarried", notCarriedObject);
    object.insert("warnings", warningArray);
    return object;
}

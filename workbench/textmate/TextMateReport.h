#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// What a TextMate import did: the commands it imported, every command it left out and why,
// what the plug-in format cannot carry, and what may not run as it did in TextMate. The
// command-line tool and the workbench both show this report, so both doors tell the same
// story.

// Why a command of the bundle is not in the plug-in. The first two are the import's rules
// (the plug-in takes the bundle's menu as it shows, one level of submenus); the others
// are commands the rules take that could not be converted.
enum class TWBTextMateLeftOutReason {
    NotInMenu,
    NestedSubmenu,
    NoCommandText,
    OpenElsewhere,
    UnusableUUID,
    NotConverted,
};

// Which kind of risk a warning names.
enum class TWBTextMateWarningKind {
    GlobalSupportPath,
    NoInterpreterLine,
    MissingInterpreter,
    TabTriggerDropped,
    ScopeDropped,
    OutputMapped,
    // Of the bundle, not of one command: a symbolic link leading out of its Support folder
    // (or a Support that is such a link), which the plug-in could not carry.
    LinkLeftOut,
};

struct TWBTextMateLeftOut
{
    QString name; // the command's name, as the bundle has it
    QString uuid;
    TWBTextMateLeftOutReason reason = TWBTextMateLeftOutReason::NotConverted;
    // The submenu it sits in (NestedSubmenu), the window holding its uuid (OpenElsewhere),
    // what went wrong (NotConverted); empty otherwise.
    QString detail;

    bool isFailure() const;
    QString code() const;
    QString message() const; // "inside a submenu of a submenu (Tools ▸ Nested)"
};

struct TWBTextMateWarning
{
    QString command; // the command's name; empty, as the uuid, for the bundle's own
    QString uuid;
    TWBTextMateWarningKind kind = TWBTextMateWarningKind::NoInterpreterLine;
    QString detail; // the interpreter, the dropped value, the mapping, the link

    QString code() const;
    QString message() const;
};

// Bundle contents the plug-in format has no place for, in the order the report lists them.
struct TWBTextMateNotCarried
{
    QString key; // JSON field: "snippets", "macros", ...
    QString singular; // "snippet"
    QString plural; // "snippets"
    int count = 0;
};

struct TWBTextMateImportReport
{
    QString source; // the bundle or command file, as given
    QString name; // the bundle's name, else the file's name without its extension
    int imported = 0;
    QList<TWBTextMateLeftOut> leftOut;
    QList<TWBTextMateNotCarried> notCarried; // every kind, zero counts included
    QList<TWBTextMateWarning> warnings;

    // An empty report about `source`, every kind of the uncarried counted at zero.
    static TWBTextMateImportReport about(const QString &source);

    // Commands the rules take, converted or not.
    int tried() const;
    // Every command the rules take was converted.
    bool ok() const;
    // Nothing beyond the count: nothing left out, nothing uncarried, no warning.
    bool isQuiet() const;

    // One sentence: "4 commands imported; 2 left out by the menu's rules; 2 could not be
    // converted; not carried: 3 snippets, 1 macro; 1 warning."
    QString summary() const;
    // One line per left-out command, then a line for what is not carried, then one line
    // per warning.
    QStringList details() const;
    // The summary and the details, as text to paste.
    QString text() const;

    // The report's fixed JSON fields (the command-line tool adds its own): "imported",
    // "tried", "ok", "name", "leftOut", "notCarried", "warnings".
    QJsonObject toJson() const;
};

// The kinds of bundle contents that are not commands, with a zero count each.
QList<TWBTextMateNotCarried> TWBTextMateNotCarriedKinds();

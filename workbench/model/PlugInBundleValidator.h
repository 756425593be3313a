#pragma once

#include <QList>
#include <QString>

// Everything wrong with a plug-in bundle on disk: what the reader refuses, in its own
// words (the workbench's open says the same), and what it would accept but leaves the
// plug-in broken or unsaveable (identity missing, command
// folders or scripts missing, repeated uuids, an icon mask named but absent).
struct PlugInBundleProblem
{
    enum class Kind {
        NotABundle, // no folder or no readable Info.plist dictionary
        NotAScriptPlugIn, // wrong principal class
        UnsafeRecord, // a record the reader refuses (uuid, script, structure)
        UnsafeIconMaskName, // icon mask name that is not a single file name
        UnusableCommandFolder, // a link or a file in place of a command folder, or unreadable
        IdentityMissing, // author, description, identifier or version missing or empty
        TemplateIdentifier, // the bundle identifier is still the template's
        CommandFolderMissing,
        ScriptMissing,
        DuplicateUUID,
        IconMaskMissing,
        // A warning only: a command holds characters XML 1.0 cannot hold (ESC, ETX), kept
        // as the format always stored them, but strict XML readers refuse the file.
        CharactersStrictXmlRefuses,
    };

    Kind kind;
    QString message; // one line, naming the key, record or file
    QString path; // the file concerned (the Info.plist, a command folder, a script)

    // True for the kinds the reader refuses to open.
    bool refusesReading() const;
    // True for what leaves the plug-in usable, only worth knowing.
    bool isWarning() const { return kind == Kind::CharactersStrictXmlRefuses; }
    // A stable name for scripts ("unsafe-record", "script-missing", ...).
    QString code() const;
};

// The problems of the bundle at `path`, in a stable order; empty for a sound bundle. A
// bundle the reader refuses has that one problem. Nothing is copied or written.
QList<PlugInBundleProblem> TWBValidatePlugInBundle(const QString &path);

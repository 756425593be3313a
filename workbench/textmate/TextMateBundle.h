#pragma once

#include "PlistValue.h"
#include "Result.h"
#include "TextMateReport.h"

#include <QString>

#include <functional>
#include <optional>

// Reading TextMate bundles and single TextMate command files into a command tree. Each
// read appends to the given list and makes the commands' folders in the working folder,
// or in the options' `commandsFolder` when one is given (a new bundle's resources, for an
// import that nobody edits next); the caller empties the tree beforehand and, when a read
// fails, removes the folders of what the list then holds, as after any failed read.

// Called after each command the read has tried, converted or not; total is the number the
// read will try, so a caller can decide whether progress is worth showing.
using TWBTextMateProgress = std::function<void(int tried, int total)>;

// What a caller can ask of a read beyond the import's rules.
struct TWBTextMateImportOptions
{
    // Commands the main menu does not list go into a submenu "Other Commands" at the end,
    // under a name no other item of the resulting plug-in has: none of the import's, at
    // any depth, and none of `namesTaken`.
    bool includeUnlisted = false;
    // The names the receiving plug-in has already, at any depth (an import into it).
    QStringList namesTaken;
    // Commands of a submenu inside a submenu go into their top-level submenu, where the
    // inner submenu stood.
    bool flattenNested = false;
    // The name of the window whose document holds this command uuid already; empty when
    // none does. Such a command is left out and the report names the window.
    std::function<QString(const QString &uuid)> windowHoldingUUID;
    // True for a uuid the receiving document has already: the command gets a fresh one.
    std::function<bool(const QString &uuid)> isUUIDTaken;
    TWBTextMateProgress progress;
    // Where the commands' folders are made; the working folder when empty.
    QString commandsFolder;
};

// A ".tmbundle" folder (or any folder holding an info.plist and a "Commands" folder): its
// commands arranged as its main menu says (one level of submenus; separators, missing
// commands and empty submenus left out), or all at the top level when it has no main menu.
// Every command gets its own copy of the bundle's "Support" folder. True when at least one
// command converted; the error names the bundle and the cause. The report, when given,
// says what was imported, left out, not carried, and what may not run as it did.
Result<void> TWBReadTextMateBundle(const QString &bundlePath, const PlistArrayRef &commands,
    const TWBTextMateImportOptions &options = {}, TWBTextMateImportReport *report = nullptr);

// A single command file (".tmCommand" or a property list holding one command). A command
// without a uuid gets a fresh one.
Result<void> TWBReadTextMateCommand(const QString &path, const PlistArrayRef &commands,
    const TWBTextMateImportOptions &options = {}, TWBTextMateImportReport *report = nullptr);

// What a bundle says about itself in its info.plist; fields it lacks are empty.
struct TWBTextMateBundleInformation
{
    QString name;
    QString contactName;
    QString description;

    // The identity an imported plug-in gets by default: the contact name as its author,
    // the description as plain text (a bundle's is often a snippet of HTML), else the
    // bundle's name, as its description.
    QString plugInAuthor() const;
    QString plugInDescription() const;
};
// Absent when the path is not a folder with a readable info.plist.
std::optional<TWBTextMateBundleInformation> TWBReadTextMateBundleInformation(
    const QString &bundlePath);

// A folder the import reads as a bundle: one holding an info.plist and a "Commands"
// folder, whatever its name ends in.
bool TWBIsTextMateBundleFolder(const QString &path);

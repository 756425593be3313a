#pragma once

#include "FileCopy.h"
#include "PlistValue.h"

#include <QList>
#include <QString>
#include <QStringList>

// Operations on whole command trees and their folders. A record is a submenu exactly when
// it has "children"; every command has a folder named by its "uuid".

bool TWBIsSubmenu(const PlistDictionaryRef &record);

// The entries of a command list that are records, in order; none for a missing list. Walks
// of a tree read from disk skip anything else (the record checks report it).
QList<PlistDictionaryRef> TWBCommandRecords(const PlistArrayRef &records);

// What a copy does with a command whose source folder does not exist: a read gives it an
// empty folder (0755); a save fails, since the command's files are gone.
enum class TWBMissingFolder { MakeEmpty, Fail };

// Copies each command's folder source/uuid to destination/uuid, several at a time on all
// cores. A command whose source folder does not exist is handled as `missing` says. A
// source that exists but is not a plain, readable folder, and a destination that exists
// already, are failures: no further copy is started, the folders these copies made are
// removed again (what stood in the way stays), and the error names the path and the reason
// of the first failure in tree order. An empty tree succeeds.
//
// With `unchanged` set, each file of source/uuid that is the same as its namesake in the
// folder/uuid there is taken from there, shared as `sharing` allows
// (FileCopy::copyTreeTakingUnchanged): a save takes the files that did not change from the
// version it replaces. With `reusable` too, each reusable/uuid folder is moved into place
// and brought in line instead of a new one being made (the command folders of a tree an
// earlier save replaced).
struct TWBUnchangedFolders
{
    QString folder;
    FileCopy::Sharing *sharing = nullptr;
    QString reusable;
};
Result<void> TWBWriteCommandItemsToPath(const PlistArrayRef &records, const QString &source,
    const QString &destination, TWBMissingFolder missing = TWBMissingFolder::MakeEmpty,
    const TWBUnchangedFolders &unchanged = {});
// The same for the commands of these uuids, in this order; a uuid that cannot name a
// folder stops the copies there, as an unusable record does.
Result<void> TWBWriteCommandFoldersToPath(const QStringList &uuids, const QString &source,
    const QString &destination, TWBMissingFolder missing = TWBMissingFolder::MakeEmpty,
    const TWBUnchangedFolders &unchanged = {});

// The names of the commands (depth first) whose folder source/uuid does not exist.
QStringList TWBCommandsWithoutFolders(const PlistArrayRef &records, const QString &source);

// The entries in the commands' folders below `source` that no copy can carry (named pipes,
// sockets, devices), each as "“file” of the command “name”", for messages.
QStringList TWBSpecialFilesInCommandFolders(const PlistArrayRef &records, const QString &source);

// One sentence for the user about the commands of TWBCommandsWithoutFolders, or about the
// entries of TWBSpecialFilesInCommandFolders; empty for an empty list.
QString TWBMissingFoldersMessage(const QStringList &commandNames);
QString TWBSpecialFilesMessage(const QStringList &entries);

// Appends fresh records to destination: a command as a new record with the same keys and
// values, a submenu as a new record with only "name" and a new "children" list filled the
// same way. Anything in the list that is not a record is left out.
void TWBCopyCommandsToArray(const PlistArrayRef &records, const PlistArrayRef &destination);

// Removes the working-folder folders of the given records and, for submenus without a
// uuid of their own, of their descendants. Links are removed, never followed; failures
// are ignored.
void TWBDeleteCommandFiles(const PlistArrayRef &records);

// A copy of a command under a fresh uuid, its working-folder folder copied along. A
// submenu is copied deeply: a new submenu with only "name" and a "children" list of
// duplicates, so every command at every depth gets a fresh uuid and folder. The caller names
// and places the result. When a folder cannot be copied (a file in it that no copy can
// carry, a working folder that cannot be written), the error names the file and the cause,
// and no folder made for the duplicate is left. Null for a null record.
Result<PlistDictionaryRef> TWBDuplicateCommand(const PlistDictionaryRef &record);
// The duplicates of every record of a list, in order; all of them or, on a failure, none.
Result<PlistArrayRef> TWBDuplicateCommands(const PlistArrayRef &records);

// Every command uuid of the tree, at any depth, in tree order (repeats kept).
QStringList TWBCommandUUIDs(const PlistArrayRef &records);
// Every name of the tree, commands and submenus, at any depth, in tree order.
QStringList TWBCommandNames(const PlistArrayRef &records);

// What makes a tree unsafe or unreadable as a plug-in's command list: a uuid or script
// that is not a single path component (it names a file in the command's folder and the
// folder in the working folder), a missing uuid, a "children" that is not a list, an entry
// that is not a record.
struct TWBCommandRecordProblem
{
    enum class Kind { NotAList, NotARecord, MissingUUID, UnsafeUUID, UnsafeScript };
    Kind kind;
    QString name; // the record's "name", when it has one
    QString value; // the offending uuid or script
    QString describe() const;
};
// `commands` is an Info.plist "commands" value; absent is an empty tree.
QList<TWBCommandRecordProblem> TWBCheckCommandRecords(const PlistValue &commands);

/*
 * Walks command trees, held as nested property lists, and keeps the folders on disk in step with
 * them: copying, duplicating, deleting and checking. The walks are recursive and depth first,
 * telling a submenu from a command by TWBIsSubmenu and mostly skipping non-records through
 * TWBCommandRecords. A tree copy first flattens the tree into a list of uuids, then copies those
 * folders in parallel and undoes its work if one fails. Copying takes its source and destination
 * from the caller, while duplicating and deleting act on the working folder. A uuid is checked to
 * be a single path component before a folder is copied or removed by it.
 */
#include "TWBCommandTree.h"

#include "FileCopy.h"
#include "FileSystem.h"
#include "LocalizedStrings.h"
#include "ParallelFor.h"
#include "TWBCommandFiles.h"
#include "TaviScriptPlugInKeys.h"
#include "VelmoCore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using FileSystem::joined;

// Copies one command's folder; runs on several threads at once, so it touches only its own two
// paths and whatever `unchanged` shares. The source is examined before anything is written, and
// each refusal names the source path.
Result<void> copyCommandFolder(const QString &uuid, const QString &source,
    const QString &destination, TWBMissingFolder missing, const TWBUnchangedFolders &unchanged)
{
    const QString from = joined(source, uuid);
    const QString to = joined(destination, uuid);
    // The status is that of the entry itself, not of a link's target. On failure errno holds the
    // reason and must be read before any other system call can change it.
    const std::optional<struct stat> status = FileSystem::linkStatus(from);
    if (!status) {
        // The mode is the format's, whatever the umask says.
        if (errno == ENOENT && missing == TWBMissingFolder::MakeEmpty)
            return FileSystem::makeFolder(to, 0755);
        return FileSystem::systemError(from, errno);
    }
    // A link in place of the folder would carry whatever it points at into the copy, and
    // the editor would later write through it.
    if (!S_ISDIR(status->st_mode))
        return FileSystem::failure(QStringLiteral("%1: not a folder").arg(from));
    // An unreadable folder is not an empty one: copying nothing would lose its files at
    // the next save.
    if (::access(QFile::encodeName(from).constData(), R_OK | X_OK) != 0)
        return FileSystem::systemError(from, errno);
    // Without a sharing object the other two fields of `unchanged` are ignored and every file is
    // copied plainly.
    if (!unchanged.sharing)
        return FileCopy::copyTree(from, to);
    // An empty base folder is passed on as an empty path; joined with the uuid it would look like
    // a real folder to take files from.
    return FileCopy::copyTreeTakingUnchanged(from,
        unchanged.folder.isEmpty() ? QString() : joined(unchanged.folder, uuid), to,
        *unchanged.sharing,
        unchanged.reusable.isEmpty() ? QString() : joined(unchanged.reusable, uuid));
}

// Unlike collectCommands, this keeps any uuid that is a string, even one that cannot name a
// folder, so callers must check before building paths from the result.
void collectUUIDs(const PlistArrayRef &records, QStringList &uuids)
{
    for (const PlistDictionaryRef &record : TWBCommandRecords(records)) {
        if (TWBIsSubmenu(record))
            collectUUIDs(record->value(TaviScriptPlugInKeyChildren).toArray(), uuids);
        else if (record->value(TaviScriptPlugInKeyUUID).isString())
            uuids.append(record->string(TaviScriptPlugInKeyUUID));
    }
}

// A submenu's name goes in before those of its children, which gives the order in which the tree
// reads from top to bottom.
void collectNames(const PlistArrayRef &records, QStringList &names)
{
    for (const PlistDictionaryRef &record : TWBCommandRecords(records)) {
        names.append(record->string(TaviScriptPlugInKeyName));
        if (TWBIsSubmenu(record))
            collectNames(record->value(TaviScriptPlugInKeyChildren).toArray(), names);
    }
}

// Adds to `problems` and carries on after each one, so a single pass reports everything wrong in
// the tree. Only a list that is not a list ends its own level, as there is nothing in it to walk.
void checkRecords(const PlistValue &list, QList<TWBCommandRecordProblem> &problems)
{
    using Kind = TWBCommandRecordProblem::Kind;
    const PlistArrayRef records = list.toArray();
    if (!records) {
        problems.append({ Kind::NotAList, {}, {} });
        return;
    }
    for (const PlistValue &value : *records) {
        const PlistDictionaryRef record = value.toDictionary();
        if (!record) {
            problems.append({ Kind::NotARecord, {}, {} });
            continue;
        }
        const QString name = record->string(TaviScriptPlugInKeyName);
        // A submenu is judged by its children alone; a uuid or script it may carry is not checked.
        if (TWBIsSubmenu(record)) {
            checkRecords(record->value(TaviScriptPlugInKeyChildren), problems);
            continue;
        }
        const PlistValue uuid = record->value(TaviScriptPlugInKeyUUID);
        if (uuid.isAbsent())
            problems.append({ Kind::MissingUUID, name, {} });
        else if (!uuid.isString() || !TWBIsSinglePathComponent(uuid.toString()))
            problems.append({ Kind::UnsafeUUID, name, uuid.toString() });
        const PlistValue script = record->value(TaviScriptPlugInKeyScript);
        // A command may have no script: absent and "" both pass. Otherwise the value must be a
        // string and one path component, so "run.sh" passes, while "../run.sh" and a number are
        // reported.
        if (!script.isAbsent() && !(script.isString() && script.toString().isEmpty())
            && !(script.isString() && TWBIsSinglePathComponent(script.toString())))
            problems.append({ Kind::UnsafeScript, name, script.toString() });
    }
}

} // namespace

bool TWBIsSubmenu(const PlistDictionaryRef &record)
{
    return record && record->contains(TaviScriptPlugInKeyChildren);
}

QList<PlistDictionaryRef> TWBCommandRecords(const PlistArrayRef &records)
{
    QList<PlistDictionaryRef> dictionaries;
    if (!records)
        return dictionaries;
    for (const PlistValue &value : *records) {
        if (PlistDictionaryRef record = value.toDictionary())
            dictionaries.append(record);
    }
    return dictionaries;
}

Result<void> TWBWriteCommandItemsToPath(const PlistArrayRef &records, const QString &source,
    const QString &destination, TWBMissingFolder missing, const TWBUnchangedFolders &unchanged)
{
    // The uuids in tree order, up to the first that cannot name a folder.
    QStringList uuids;
    QString refusal;
    // A std::function because the lambda calls itself for submenus. False means an unusable uuid
    // was met, and each level hands it up at once, so nothing after that record in tree order is
    // collected.
    const std::function<bool(const PlistArrayRef &)> collect = [&](const PlistArrayRef &list) {
        for (const PlistDictionaryRef &record : TWBCommandRecords(list)) {
            if (TWBIsSubmenu(record)) {
                if (!collect(record->value(TaviScriptPlugInKeyChildren).toArray()))
                    return false;
                continue;
            }
            const QString uuid = record->string(TaviScriptPlugInKeyUUID);
            // Readers refuse such trees before they get here; this keeps any other caller
            // from copying a whole folder or writing beside the destination.
            if (!TWBIsSinglePathComponent(uuid)) {
                refusal = QStringLiteral("command \"%1\": unusable uuid \"%2\"")
                              .arg(record->string(TaviScriptPlugInKeyName), uuid);
                return false;
            }
            uuids.append(uuid);
        }
        return true;
    };
    // The result is not needed here: `refusal` tells whether the walk stopped, and the uuids
    // gathered before that point are still copied.
    collect(records);
    Result<void> copied
        = TWBWriteCommandFoldersToPath(uuids, source, destination, missing, unchanged);
    // A failed copy is reported ahead of the refusal, since it concerns a command earlier in the
    // tree. When only the refusal remains, the folders already copied stay in the destination.
    if (copied && !refusal.isEmpty())
        return FileSystem::failure(refusal);
    return copied;
}

Result<void> TWBWriteCommandFoldersToPath(const QStringList &uuids, const QString &source,
    const QString &destination, TWBMissingFolder missing, const TWBUnchangedFolders &unchanged)
{
    // Up to the first uuid that cannot name a folder, as for a tree.
    qsizetype usable = 0;
    while (usable < uuids.size() && TWBIsSinglePathComponent(uuids.at(usable)))
        ++usable;

    // The folders are copied on up to eight cores: each is a few small files, so the time
    // goes to the file system's work per file, which the threads share. More threads only
    // wait on the one destination folder (a plug-in of 1,000 commands opened in 131 to
    // 159 ms on eight threads, 172 to 224 on fifteen). Once one fails no other is started;
    // the failure reported is the first in tree order (copies already under way when one
    // fails go on, and may fail earlier in the tree).
    std::mutex failureLock;
    // Starts above every valid index, so the first failure to arrive is recorded whatever its
    // place.
    qsizetype failedAt = usable;
    std::optional<Error> failure;
    // One byte per folder, so threads can set different entries without the lock. A
    // std::vector<bool> packs its entries into shared words, and such writes would race.
    std::vector<char> made(static_cast<size_t>(usable), 0);
    // The lambda works on locals of this function by reference, so the loop must not return before
    // every call has finished. False from a call asks for no further ones.
    TWBParallelFor(usable, 16, 8, [&](qsizetype i) {
        Result<void> copied
            = copyCommandFolder(uuids.at(i), source, destination, missing, unchanged);
        if (copied) {
            made[size_t(i)] = 1;
            return true;
        }
        // A failure without a text would tell the user nothing, so it is replaced by one that
        // names the destination folder.
        Error error = copied.error().localizedDescription().isEmpty()
            ? FileSystem::failure(joined(destination, uuids.at(i)))
            : copied.error();
        const std::lock_guard<std::mutex> locked(failureLock);
        // Threads finish in any order, so the lowest index wins: if folder 5 fails first and
        // folder 2 later, 2 replaces 5, and a later failure of 7 changes nothing.
        if (i < failedAt) {
            failedAt = i;
            failure = std::move(error);
        }
        return false;
    });

    if (failure) {
        // Only what these copies made goes: a folder that stood in the way is not ours.
        for (size_t i = 0; i < made.size(); ++i) {
            if (made[i])
                (void)FileSystem::removeTree(joined(destination, uuids.at(qsizetype(i))));
        }
        return *failure;
    }
    // With uuids "a", "..", "b", `usable` is 1: "a" has been copied and stays, "b" was not tried,
    // and the error names "..".
    if (usable < uuids.size())
        return FileSystem::failure(
            QStringLiteral("unusable command uuid \"%1\"").arg(uuids.at(usable)));
    return {};
}

namespace {

// Every command (not submenu) of the tree with a usable uuid, depth first.
void collectCommands(const PlistArrayRef &records, QList<PlistDictionaryRef> &commands)
{
    // Leaving out uuids that cannot name a folder means the two callers below can join each one to
    // `source` and stay inside it.
    for (const PlistDictionaryRef &record : TWBCommandRecords(records)) {
        if (TWBIsSubmenu(record))
            collectCommands(record->value(TaviScriptPlugInKeyChildren).toArray(), commands);
        else if (TWBIsSinglePathComponent(record->string(TaviScriptPlugInKeyUUID)))
            commands.append(record);
    }
}

QString quotedList(const QStringList &items)
{
    QStringList quoted;
    for (const QString &item : items)
        quoted.append(QStringLiteral("“%1”").arg(item));
    return quoted.join(QStringLiteral(", "));
}

} // namespace

QStringList TWBCommandsWithoutFolders(const PlistArrayRef &records, const QString &source)
{
    QList<PlistDictionaryRef> commands;
    collectCommands(records, commands);
    QStringList names;
    for (const PlistDictionaryRef &command : std::as_const(commands)) {
        const QString folder = joined(source, command->string(TaviScriptPlugInKeyUUID));
        // Only a folder that does not exist counts. One that is there but cannot be read, or is a
        // link, is left for copyCommandFolder to refuse with its own reason. errno is read
        // directly after the call that set it.
        if (!FileSystem::linkStatus(folder) && errno == ENOENT)
            names.append(command->string(TaviScriptPlugInKeyName));
    }
    return names;
}

QStringList TWBSpecialFilesInCommandFolders(const PlistArrayRef &records, const QString &source)
{
    QList<PlistDictionaryRef> commands;
    collectCommands(records, commands);
    QStringList entries;
    for (const PlistDictionaryRef &command : std::as_const(commands)) {
        const QString folder = joined(source, command->string(TaviScriptPlugInKeyUUID));
        // Qt lists pipes, sockets and devices only with the System flag, and dot files only with
        // Hidden. Links to folders are not entered, because FollowSymlinks is not given, so the
        // walk stays within the command's folder.
        QDirIterator it(folder,
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const std::optional<struct stat> status = FileSystem::linkStatus(path);
            // An entry that vanished since it was listed is passed over. Links count as ordinary
            // here, whatever they point at, since the status is the link's own.
            if (!status || S_ISREG(status->st_mode) || S_ISDIR(status->st_mode)
                || S_ISLNK(status->st_mode))
                continue;
            // The path is given relative to the command's folder, as in "Support Files/pipe",
            // because the uuid in the full path means nothing to a user.
            entries.append(QStringLiteral("“%1” of the command “%2”")
                               .arg(QDir(folder).relativeFilePath(path),
                                   command->string(TaviScriptPlugInKeyName)));
        }
    }
    return entries;
}

QString TWBMissingFoldersMessage(const QStringList &commandNames)
{
    if (commandNames.isEmpty())
        return {};
    // One name gives "the command “Sort”", two give "the commands “Sort”, “Wrap”"; that phrase
    // fills the %1 of the sentence.
    return TWBLocalizedFormat(QStringLiteral("The files of %1 are gone from the working folder "
                                             "(deleted, or cleaned away as temporary files); "
                                             "the plug-in on disk was left as it was."),
        (commandNames.size() == 1 ? QStringLiteral("the command ")
                                  : QStringLiteral("the commands "))
            + quotedList(commandNames));
}

QString TWBSpecialFilesMessage(const QStringList &entries)
{
    if (entries.isEmpty())
        return {};
    return TWBLocalizedFormat(QStringLiteral("%1: named pipes, sockets and devices cannot be "
                                             "part of a plug-in."),
        entries.join(QStringLiteral(", ")));
}

void TWBCopyCommandsToArray(const PlistArrayRef &records, const PlistArrayRef &destination)
{
    if (!records || !destination)
        return;
    for (const PlistValue &value : *records) {
        const PlistDictionaryRef record = value.toDictionary();
        if (!record)
            continue;
        if (!TWBIsSubmenu(record)) {
            // Shallow: setting a key in the new record leaves the old one alone, but nested lists
            // or dictionaries may still be common to both.
            destination->append(record->shallowCopy());
            continue;
        }
        auto submenu = PlistDictionary::create();
        submenu->set(TaviScriptPlugInKeyName, record->value(TaviScriptPlugInKeyName));
        auto children = PlistArray::create();
        // The list is attached while still empty and filled on the next line, which relies on the
        // submenu holding this same list and not a copy of it.
        submenu->set(TaviScriptPlugInKeyChildren, children);
        TWBCopyCommandsToArray(record->value(TaviScriptPlugInKeyChildren).toArray(), children);
        destination->append(submenu);
    }
}

void TWBDeleteCommandFiles(const PlistArrayRef &records)
{
    for (const PlistDictionaryRef &record : TWBCommandRecords(records)) {
        // The uuid is tested before the children, so for a submenu that has one, only the folder
        // of that uuid is removed and its descendants keep theirs.
        if (record->contains(TaviScriptPlugInKeyUUID)) {
            const QString uuid = record->string(TaviScriptPlugInKeyUUID);
            // An empty or ".." uuid names no command folder (never the working folder itself
            // or its parent).
            const QString folder = TWBCommandFolderPathForUUID(uuid);
            if (!folder.isEmpty())
                (void)FileSystem::removeTree(folder);
        } else if (TWBIsSubmenu(record)) {
            TWBDeleteCommandFiles(record->value(TaviScriptPlugInKeyChildren).toArray());
        }
    }
}

Result<PlistDictionaryRef> TWBDuplicateCommand(const PlistDictionaryRef &record)
{
    // Null in, null out, and counted as success; TWBDuplicateCommands relies on this to drop
    // entries that are not records.
    if (!record)
        return PlistDictionaryRef();
    if (TWBIsSubmenu(record)) {
        Result<PlistArrayRef> children
            = TWBDuplicateCommands(record->value(TaviScriptPlugInKeyChildren).toArray());
        // Nothing to clean up here: TWBDuplicateCommands has already removed the folders it made
        // before it returns an error.
        if (!children)
            return children.error();
        auto submenu = PlistDictionary::create();
        submenu->set(TaviScriptPlugInKeyName, record->value(TaviScriptPlugInKeyName));
        submenu->set(TaviScriptPlugInKeyChildren, *children);
        return submenu;
    }
    // The new uuid goes into the copy only, so the original record still points at its own folder.
    PlistDictionaryRef copy = record->shallowCopy();
    const QString uuid = VLUUID::UUID().stringValue();
    copy->set(TaviScriptPlugInKeyUUID, uuid);
    const QString oldUUID = record->string(TaviScriptPlugInKeyUUID);
    // A record whose old uuid cannot name a folder still gets a duplicate with a fresh uuid, but
    // no folder is made for it.
    if (TWBIsSinglePathComponent(oldUUID)) {
        // A duplicate without the files would pass for a whole one. A failed copy leaves
        // nothing of itself.
        const QString folder = vl_chewableItemsFolderCreate(true);
        if (Result<void> copied = FileCopy::copyTree(joined(folder, oldUUID), joined(folder, uuid));
            !copied)
            return copied.error();
    }
    return copy;
}

Result<PlistArrayRef> TWBDuplicateCommands(const PlistArrayRef &records)
{
    auto copies = PlistArray::create();
    if (!records)
        return copies;
    for (const PlistValue &value : *records) {
        Result<PlistDictionaryRef> copy = TWBDuplicateCommand(value.toDictionary());
        if (!copy) {
            // The copies hold only fresh uuids, and copied submenus hold none, so this reaches
            // every command in them and removes only folders made by this call. If the third of
            // three commands fails, the folders of the first two go.
            TWBDeleteCommandFiles(copies);
            return copy.error();
        }
        if (*copy)
            copies->append(*copy);
    }
    return copies;
}

QStringList TWBCommandUUIDs(const PlistArrayRef &records)
{
    QStringList uuids;
    collectUUIDs(records, uuids);
    return uuids;
}

QStringList TWBCommandNames(const PlistArrayRef &records)
{
    QStringList names;
    collectNames(records, names);
    return names;
}

QList<TWBCommandRecordProblem> TWBCheckCommandRecords(const PlistValue &commands)
{
    QList<TWBCommandRecordProblem> problems;
    if (!commands.isAbsent())
        checkRecords(commands, problems);
    return problems;
}

QString TWBCommandRecordProblem::describe() const
{
    const QString who
        = name.isEmpty() ? QStringLiteral("a command") : QStringLiteral("command \"%1\"").arg(name);
    switch (kind) {
    case Kind::NotAList:
        return QStringLiteral("a command list (\"commands\" or \"children\") is not a list");
    case Kind::NotARecord:
        return QStringLiteral("an entry of a command list is not a record");
    case Kind::MissingUUID:
        return QStringLiteral("%1 has no uuid").arg(who);
    case Kind::UnsafeUUID:
        // The two-argument arg() fills both places in one pass, so a "%2" inside a command's name
        // stays as it is and does not take the value.
        return QStringLiteral("%1 has a uuid that is not a single file name: \"%2\"")
            .arg(who, value);
    case Kind::UnsafeScript:
        return QStringLiteral("%1 has a script name that is not a single file name: \"%2\"")
            .arg(who, value);
    }
    return {};
}

#include "PlugInDocumentModel.h"

#include "DistributedNotificationCenter.h"
#include "FileCopy.h"
#include "FileSystem.h"
#include "LocalizedStrings.h"
#include "ParallelFor.h"
#include "PlugInBundleReader.h"
#include "SafeSave.h"
#include "ShortcutChecker.h"
#include "TWBCommandFiles.h"
#include "TWBCommandTree.h"
#include "TWBDocumentTypes.h"
#include "TWBError.h"
#include "TWBIconMask.h"
#include "TWBTemplateBundle.h"
#include "TaviScriptPlugInKeys.h"
#include "VelmoCore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QString kBundleLoadErrorMsg = QStringLiteral("BundleLoadErrorMsg");
const QString kCocoaPlugInLoadErrorMsg = QStringLiteral("CocoaPlugInLoadErrorMsg");
const QString kWriteToURLErrorMsg = QStringLiteral("WriteToURLErrorMsg");
const QString kRequiredIdentityInfoErrorMsg = QStringLiteral("RequiredIdentityInfoErrorMsg");
const QString kWorkingFolderErrorMsg = QStringLiteral("WorkingFolderErrorMsg");
const QString kNoWorkingFolderErrorMsg = QStringLiteral("NoWorkingFolderErrorMsg");
const QString kBundleLinkErrorMsg = QStringLiteral("BundleLinkErrorMsg");

QList<PlugInDocumentModel *> &registry()
{
    static QList<PlugInDocumentModel *> documents;
    return documents;
}

using FileSystem::joined;

// A private folder inside the working folder for one read; its dot name cannot be a uuid
// any document holds.
Result<QString> makeScratchFolder(const QString &purpose)
{
    const QString working = vl_chewableItemsFolderCreate(true);
    if (working.isEmpty())
        return FileSystem::failure(vl_chewableItemsFolderProblem());
    const QString path
        = joined(working, QStringLiteral(".%1-%2").arg(purpose, VLUUID::UUID().stringValue()));
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        return FileSystem::systemError(path, errno);
    return path;
}

// The command folders a document holds, moved aside while a read runs so that the read
// can be undone by moving them back.
class ParkedFolders
{
public:
    ParkedFolders() = default;
    ParkedFolders(const ParkedFolders &) = delete;
    ParkedFolders &operator=(const ParkedFolders &) = delete;
    ~ParkedFolders() { restore(); }

    Result<void> park(const QSet<QString> &uuids)
    {
        const QString working = vl_chewableItemsFolderCreate(true);
        for (const QString &uuid : uuids) {
            const QString folder = joined(working, uuid);
            if (!TWBIsSinglePathComponent(uuid) || !FileSystem::exists(folder))
                continue;
            if (m_folder.isEmpty()) {
                Result<QString> made = makeScratchFolder(QStringLiteral("held"));
                if (!made) {
                    restore();
                    return made.error();
                }
                m_folder = *made;
            }
            // Never over something that appeared there meanwhile: a folder renamed onto an
            // empty one would replace it.
            Result<void> moved = FileSystem::renameNoReplace(folder, joined(m_folder, uuid));
            if (!moved) {
                restore();
                return moved;
            }
            m_uuids.append(uuid);
        }
        return {};
    }

    void restore()
    {
        const QString working = vl_chewableItemsFolderCreate(true);
        for (const QString &uuid : std::as_const(m_uuids))
            (void)FileSystem::renameNoReplace(joined(m_folder, uuid), joined(working, uuid));
        m_uuids.clear();
        discard();
    }

    // The folders parked last go on another thread: a read of a thousand commands is not
    // held up by removing the thousand it replaced.
    void discard()
    {
        if (!m_folder.isEmpty())
            FileSystem::removeTreeLater(m_folder);
        m_folder.clear();
        m_uuids.clear();
    }

private:
    QString m_folder;
    QStringList m_uuids;
};

// Moves every entry of `staging` into the working folder; on failure moves back what it
// had moved.
Result<void> placeStagedFolders(const QString &staging)
{
    const QString working = vl_chewableItemsFolderCreate(true);
    const QStringList entries = QDir(staging).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    QStringList placed;
    for (const QString &entry : entries) {
        Result<void> moved
            = FileSystem::renameNoReplace(joined(staging, entry), joined(working, entry));
        if (!moved) {
            for (const QString &back : std::as_const(placed))
                (void)FileSystem::renameNoReplace(joined(working, back), joined(staging, back));
            return moved;
        }
        placed.append(entry);
    }
    return {};
}

QString messageArgument(const QString &path)
{
    return QFileInfo(QDir::cleanPath(path)).completeBaseName();
}

void logFailure(const char *what, const QString &path, const QString &detail)
{
    if (VLDebugLoggingIsEnabled())
        qCDebug(lcVelmo).noquote() << what << path << detail;
}

// What a failed read tells the user, the same for every way of reading.
Error readFailure(const QString &path, const QString &messageKey, QString reason)
{
    if (reason.isEmpty())
        reason = QStringLiteral("%1: could not be read").arg(path);
    logFailure("reading failed:", path, reason);
    // The message names the file and says what failed where ("path: cause"), whether the
    // bundle or the working folder is at fault.
    const QString message
        = TWBLocalizedFormat(messageKey, messageArgument(path)) + QLatin1Char(' ') + reason;
    return TWBError(message).withDetail(reason).withFilePath(path);
}

// A copy of `bundle`'s command folders into `ours` (the working folder or a staging folder
// in it) that failed: a failure on our side (no room, no permission) is said as such, not
// as a damaged bundle.
Error copyFailure(const QString &bundle, const QString &ours, const Error &error)
{
    const QString reason = error.localizedDescription();
    return readFailure(
        bundle, reason.startsWith(ours) ? kWorkingFolderErrorMsg : kBundleLoadErrorMsg, reason);
}

// Records holding only a uuid, one for each of `uuids` not in `leaveOut`: what a copy of
// those command folders needs.
PlistArrayRef uuidRecords(const QStringList &uuids, const QSet<QString> &leaveOut = {})
{
    PlistArrayRef records = PlistArray::create();
    for (const QString &uuid : uuids) {
        if (!leaveOut.contains(uuid))
            records->append(PlistDictionary::create({ { TaviScriptPlugInKeyUUID, uuid } }));
    }
    return records;
}

// What a failed save tells the user: the write's message, with what the safe save's own
// steps say became of the previous version.
Error saveFailure(const QString &destination, Error saveError, QString writeDetail)
{
    if (saveError.domain() != TWBErrorDomain) {
        logFailure("saving failed:", destination, saveError.displayText());
        if (writeDetail.isEmpty())
            writeDetail = saveError.localizedRecoverySuggestion();
        QString message = TWBLocalizedFormat(kWriteToURLErrorMsg, messageArgument(destination));
        if (!saveError.localizedRecoverySuggestion().isEmpty())
            message += QLatin1Char(' ') + saveError.localizedRecoverySuggestion();
        saveError = TWBError(message);
    }
    return saveError.withDetail(writeDetail).withFilePath(destination);
}

// The reader's checks, and the message its refusal gets.
Result<PlugInBundleData> readBundle(const QString &path)
{
    Result<PlugInBundleData> data = PlugInBundleReader::read(path);
    if (data)
        return data;
    QString messageKey = kBundleLoadErrorMsg;
    if (PlugInBundleReader::failureOf(data.error())
        == PlugInBundleReader::Failure::NotAScriptPlugIn)
        messageKey = kCocoaPlugInLoadErrorMsg;
    if (PlugInBundleReader::failureOf(data.error())
        == PlugInBundleReader::Failure::LinkOutOfCommandFolder)
        messageKey = kBundleLinkErrorMsg;
    return readFailure(path, messageKey, data.error().localizedRecoverySuggestion());
}

} // namespace

PlugInDocumentModel::PlugInDocumentModel(QObject *parent)
    : QObject(parent), m_commands(PlistArray::create())
{
    m_commands->items().reserve(16);
    m_kqPaths.reserve(16);
    registry().append(this);
    m_shortcutRecheck = TWBRegisterShortcutRecheck([this] { validateShortcutsAndReload(); });
}

PlugInDocumentModel::~PlugInDocumentModel()
{
    TWBUnregisterShortcutRecheck(m_shortcutRecheck);
    registry().removeAll(this);
    cleanupTempFolders();
}

QImage PlugInDocumentModel::iconMaskImage() const
{
    if (m_iconMaskToDraw) {
        // Drawn once: a mask that cannot be drawn stays null (the identity tab says why).
        m_iconMaskImage = TWBImageFromIconMaskData(*m_iconMaskToDraw).valueOr(QImage());
        m_iconMaskToDraw.reset();
    }
    return m_iconMaskImage;
}

void PlugInDocumentModel::setIconMaskImage(const QImage &image)
{
    m_iconMaskImage = image;
    m_iconMaskToDraw.reset();
}

QList<PlugInDocumentModel *> PlugInDocumentModel::openDocuments()
{
    return registry();
}

PlugInDocumentModel *PlugInDocumentModel::documentHoldingUUID(
    const QString &uuid, const PlugInDocumentModel *except)
{
    for (PlugInDocumentModel *document : std::as_const(registry())) {
        if (document != except && TWBCommandUUIDs(document->commands()).contains(uuid))
            return document;
    }
    return nullptr;
}

PlugInIdentity PlugInDocumentModel::identityFieldsText() const
{
    if (m_identitySource)
        return m_identitySource();
    PlugInIdentity identity;
    identity.author = m_author.value_or(QString());
    identity.description = m_description.value_or(QString());
    // The identity tab shows the template's own identifier as an empty field, so a plug-in
    // still carrying it must get one of its own before it can be saved.
    const QString identifier = m_bundleIdentifier.value_or(QString());
    identity.bundleIdentifier
        = identifier == TaviScriptPlugInTemplateIdentifier ? QString() : identifier;
    identity.version = m_version.value_or(QString());
    return identity;
}

bool PlugInDocumentModel::requiredIdentityFieldsComplete() const
{
    const PlugInIdentity identity = identityFieldsText();
    return !identity.author.isEmpty() && !identity.description.isEmpty()
        && !identity.bundleIdentifier.isEmpty() && !identity.version.isEmpty();
}

void PlugInDocumentModel::cleanupTempFolders()
{
    // Removing a thousand folders takes a while: they are moved aside at once and removed on
    // the removal thread, so that closing a big plug-in holds nothing up and the same
    // plug-in opened again at once finds its folders' names free.
    const QStringList uuids = TWBCommandUUIDs(m_commands);
    if (uuids.isEmpty())
        return;
    ParkedFolders leaving;
    if (leaving.park(QSet<QString>(uuids.cbegin(), uuids.cend())))
        leaving.discard();
    else
        TWBDeleteCommandFiles(m_commands);
}

void PlugInDocumentModel::validateShortcuts()
{
    checkAllShortcuts(m_filePath);
}

void PlugInDocumentModel::checkAllShortcuts(const QString &documentPath)
{
    m_shortcutCheck
        = std::make_unique<ShortcutTreeCheck>(ShortcutChecker(), m_commands, documentPath);
    m_shortcutCheckPath = documentPath;
    m_shortcutCheck->validateAll();
}

void PlugInDocumentModel::recheckShortcutEdit(
    const PlistDictionaryRef &command, const QString &previous)
{
    if (m_shortcutCheck && m_shortcutCheckPath == m_filePath) {
        const QList<PlistDictionaryRef> touched
            = m_shortcutCheck->shortcutChanged(command, previous);
        if (!touched.isEmpty()) {
            emit shortcutFlagsChanged(touched);
            return;
        }
    }
    validateShortcutsAndReload();
}

void PlugInDocumentModel::forgetShortcutIndex()
{
    m_shortcutCheck.reset();
}

ShortcutConflict PlugInDocumentModel::shortcutConflictFor(const PlistDictionaryRef &command) const
{
    if (m_shortcutCheck && m_shortcutCheckPath == m_filePath)
        return m_shortcutCheck->conflictFor(command);
    return ShortcutChecker().conflictFor(command, m_commands, m_filePath);
}

void PlugInDocumentModel::validateShortcutsAndReload()
{
    validateShortcuts();
    reloadCommandTree();
}

void PlugInDocumentModel::reloadCommandTree()
{
    emit commandTreeChanged();
}

QSet<QString> PlugInDocumentModel::uuidsHeldElsewhere(const QSet<QString> &own) const
{
    // Another document's folder, or one a failed read left behind: either way the name is
    // taken, and copying over it would mix two commands' files. The folder is listed once,
    // rather than looked up for each command.
    QSet<QString> taken;
    const QString working = vl_chewableItemsFolderCreate(true);
    if (!working.isEmpty()) {
        for (const QString &entry : QDir(working).entryList(
                 QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            taken.insert(entry);
    }
    for (const PlugInDocumentModel *document : std::as_const(registry())) {
        if (document != this) {
            for (const QString &uuid : TWBCommandUUIDs(document->commands()))
                taken.insert(uuid);
        }
    }
    return taken - own;
}

Result<void> PlugInDocumentModel::readFromPath(const QString &path, const QString &type)
{
    return readEntry(path, type, nullptr);
}

Result<PlugInWorkingCopies> PlugInDocumentModel::readLeavingCopies(
    const QString &path, const QString &type)
{
    PlugInWorkingCopies copies;
    if (Result<void> read = readEntry(path, type, &copies); !read)
        return read.error();
    return copies;
}

Result<void> PlugInDocumentModel::readEntry(
    const QString &path, const QString &type, PlugInWorkingCopies *later)
{
    Result<void> read;
    if (path.isEmpty()) {
        read = readFailure(path, kBundleLoadErrorMsg, QStringLiteral("no file to read"));
    } else if (const QString problem = vl_chewableItemsFolderProblem(); !problem.isEmpty()) {
        read = readFailure(path, kNoWorkingFolderErrorMsg, problem);
    } else if (type == TWBTaviPlugInType) {
        read = readPlugInBundle(path, later);
    } else {
        read = readFailure(path, kBundleLoadErrorMsg,
            QStringLiteral("%1: documents of type \"%2\" are not plug-ins").arg(path, type));
    }
    return finishRead(std::move(read), path, type);
}

Result<void> PlugInDocumentModel::readCommandsFrom(const QString &path, const CommandMaker &maker)
{
    return finishRead(readMadeCommands(maker, path), path, QString());
}

Result<void> PlugInDocumentModel::finishRead(
    Result<void> read, const QString &path, const QString &type)
{
    if (!read)
        return read;
    // A plug-in opened from the host's plug-ins folder must not conflict with its own
    // installed copy, so the check knows the path being read even before the document
    // layer records it.
    checkAllShortcuts(type == TWBTaviPlugInType ? path : m_filePath);
    reloadCommandTree();
    return {};
}

Result<PlugInBundleData> PlugInDocumentModel::readInPlace(const QString &path)
{
    if (path.isEmpty())
        return readFailure(path, kBundleLoadErrorMsg, QStringLiteral("no file to read"));
    Result<PlugInBundleData> data = readBundle(path);
    if (data)
        TWBValidateShortcuts(data->commands, path);
    return data;
}

Result<void> PlugInDocumentModel::readPlugInBundle(const QString &path, PlugInWorkingCopies *later)
{
    // A save interrupted between its two renames left the previous bundle aside.
    if (!FileSystem::exists(path))
        SafeSave::recoverInterruptedSave(path);

    // The lists the shortcut check takes (Tavi's menus, the installed plug-ins, the
    // desktop's) are read first, while the bundle may still be being read ahead.
    (void)ShortcutChecker();
    const Result<PlugInBundleData> data = readBundle(path);
    if (!data)
        return data.error();
    const auto workingFolderFailure = [&path](const Error &error) {
        return readFailure(path, kWorkingFolderErrorMsg, error.localizedDescription());
    };

    const QStringList own = TWBCommandUUIDs(m_commands);
    const QSet<QString> ownSet(own.begin(), own.end());
    const QSet<QString> heldElsewhere = uuidsHeldElsewhere(ownSet);
    const QStringList uuids = TWBCommandUUIDs(data->commands);
    for (const QString &uuid : uuids) {
        if (heldElsewhere.contains(uuid)) {
            return readFailure(path, kBundleLoadErrorMsg,
                QStringLiteral("%1: command %2 is already open in another document")
                    .arg(path, uuid));
        }
    }

    const auto adopt = [this](const PlugInBundleData &read) {
        m_commands->clear();
        TWBCopyCommandsToArray(read.commands, m_commands);
        m_author = read.author;
        m_description = read.description;
        m_bundleIdentifier = read.bundleIdentifier;
        m_version = read.version;
        m_iconMaskFileName = read.iconMaskFileName;
        m_iconMaskPDFData = read.iconMaskPDFData;
        setIconMaskImage(QImage());
        if (read.iconMaskDrawable)
            m_iconMaskToDraw = read.iconMaskPDFData;
        m_iconMaskTint = read.iconMaskTint;
    };
    // A fresh open has no folders to put aside: its copies go straight into the working
    // folder, later, where the names were found free above (no document holds them).
    if (later && own.isEmpty()) {
        // A working folder that cannot be there is found now, before a window shows.
        const QString working = vl_chewableItemsFolderCreate(true);
        const std::optional<struct stat> folder = FileSystem::linkStatus(working);
        if (!folder || !S_ISDIR(folder->st_mode))
            return workingFolderFailure(FileSystem::systemError(working, folder ? ENOTDIR : errno));
        later->m_bundle = path;
        later->m_resources = data->resourcesPath;
        later->m_workingFolder = working;
        later->m_uuids = uuids;
        adopt(*data);
        return {};
    }

    // Everything is copied before anything of the document changes, so a failure leaves it
    // as it was; only then do the new folders take the place of the old ones.
    // A failure on the working folder's side (no room, no permission) is said as such,
    // not as a damaged bundle.
    const Result<QString> scratch = makeScratchFolder(QStringLiteral("reading"));
    if (!scratch)
        return workingFolderFailure(scratch.error());
    const QString staging = *scratch;
    // A revert keeps the working copies that are the same as the bundle's folders (by
    // FileCopy::sameTree, as a save judges them): only the others are copied and replaced.
    const QString working = vl_chewableItemsFolderCreate(true);
    // Compared on all cores: a revert of a thousand unchanged commands is a thousand walks
    // of two trees.
    std::vector<char> same(size_t(uuids.size()), 0);
    TWBParallelFor(uuids.size(), 16, [&](qsizetype i) {
        const QString &uuid = uuids.at(i);
        same[size_t(i)] = ownSet.contains(uuid) && TWBIsSinglePathComponent(uuid)
            && FileCopy::sameTree(joined(working, uuid), joined(data->resourcesPath, uuid));
        return true;
    });
    QSet<QString> kept;
    for (qsizetype i = 0; i < uuids.size(); ++i) {
        if (same[size_t(i)])
            kept.insert(uuids.at(i));
    }
    const PlistArrayRef copied = kept.isEmpty() ? data->commands : uuidRecords(uuids, kept);
    Result<void> staged = TWBWriteCommandItemsToPath(copied, data->resourcesPath, staging);
    // Working copies of a bundle installed read-only must still take the editor's saves.
    if (staged)
        staged = FileSystem::makeOwnerWritable(staging);
    if (!staged) {
        (void)FileSystem::removeTree(staging);
        return copyFailure(path, staging, staged.error());
    }
    ParkedFolders previous;
    Result<void> placed = previous.park(ownSet - kept);
    if (placed)
        placed = placeStagedFolders(staging);
    if (!placed) {
        (void)FileSystem::removeTree(staging);
        return workingFolderFailure(placed.error()); // `previous` moves the old folders back
    }
    previous.discard();
    (void)FileSystem::removeTree(staging);
    adopt(*data);
    return {};
}

namespace {

std::function<void()> &copiesStartHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void PlugInWorkingCopies::setStartHook(std::function<void()> hook)
{
    copiesStartHook() = std::move(hook);
}

bool PlugInWorkingCopies::isEmpty() const
{
    return m_uuids.isEmpty();
}

Result<void> PlugInWorkingCopies::run() const
{
    if (isEmpty())
        return {};
    if (const std::function<void()> &hook = copiesStartHook())
        hook();
    Result<void> copied = TWBWriteCommandFoldersToPath(m_uuids, m_resources, m_workingFolder);
    if (copied) {
        // Working copies of a bundle installed read-only must still take the editor's saves.
        for (const QString &uuid : m_uuids) {
            copied = FileSystem::makeOwnerWritable(joined(m_workingFolder, uuid));
            if (!copied)
                break;
        }
        // Every folder was made by the copies above: none of them is left half usable.
        if (!copied)
            for (const QString &uuid : m_uuids)
                (void)FileSystem::removeTree(joined(m_workingFolder, uuid));
    }
    if (copied)
        return {};
    return copyFailure(m_bundle, m_workingFolder, copied.error());
}

Result<void> PlugInDocumentModel::readMadeCommands(const CommandMaker &maker, const QString &path)
{
    // The import makes its folders straight in the working folder; the document's own are
    // kept aside meanwhile, so a re-read of the same commands finds their names free and a
    // failed one can put everything back.
    const QStringList own = TWBCommandUUIDs(m_commands);
    ParkedFolders previous;
    if (const Result<void> parked = previous.park(QSet<QString>(own.begin(), own.end())); !parked)
        return readFailure(path, kBundleLoadErrorMsg, parked.error().localizedDescription());
    const PlistArrayRef imported = PlistArray::create();
    const Result<void> made = maker(imported);
    if (!made || imported->isEmpty()) {
        TWBDeleteCommandFiles(imported);
        const Error &error = made.error();
        return readFailure(path, kBundleLoadErrorMsg,
            made ? QStringLiteral("%1: no command could be imported").arg(path)
                : error.localizedRecoverySuggestion().isEmpty()
                ? error.localizedDescription()
                : error.localizedRecoverySuggestion());
    }
    previous.discard();
    m_commands->clear();
    for (const PlistValue &record : std::as_const(*imported))
        m_commands->append(record);
    return {};
}

namespace {

// What a save of `model` writes besides the command folders.
PlugInBundleContent contentOf(const PlugInDocumentModel &model)
{
    PlugInBundleContent content;
    content.commands = model.commands();
    content.identity = model.identityFieldsText();
    content.iconMaskFileName = model.iconMaskFileName();
    content.iconMaskPDFData = model.iconMaskPDFData();
    content.iconMaskTint = model.iconMaskTint();
    return content;
}

Result<void> writeContent(const PlugInBundleContent &content, const QString &working,
    const QString &destination, const TWBUnchangedFolders &unchanged)
{
    // What no save can carry is named by command, and the bundle on disk stays as it was:
    // missing folders are found before anything is written, special files once the copy
    // stopped at one (looking for them first would walk every folder once more).
    QString problem
        = TWBMissingFoldersMessage(TWBCommandsWithoutFolders(content.commands, working));
    QString failure;
    if (problem.isEmpty()) {
        const Result<void> written
            = PlugInBundleWriter::write(content, destination, working, unchanged);
        if (written)
            return {};
        failure = written.error().localizedDescription();
        problem
            = TWBSpecialFilesMessage(TWBSpecialFilesInCommandFolders(content.commands, working));
    }
    if (!problem.isEmpty()) {
        logFailure("writing refused:", destination, problem);
        return TWBError(TWBLocalizedFormat(kWriteToURLErrorMsg, messageArgument(destination))
            + QLatin1Char(' ') + problem)
            .withDetail(problem)
            .withFilePath(destination);
    }
    logFailure("writing failed:", destination, failure);
    // What failed, said in the message too: a working copy that cannot be read is not
    // solved by a writable folder or room on the disk.
    QString message = TWBLocalizedFormat(kWriteToURLErrorMsg, messageArgument(destination));
    if (!failure.isEmpty())
        message += QLatin1Char(' ') + failure;
    return TWBError(message).withDetail(failure).withFilePath(destination);
}

// The command folders of the bundle at `bundle` when they are its own: through a link in
// its place the save would take files that outlive it.
QString ownResourcesFolder(const QString &bundle)
{
    QString path = bundle;
    for (const QString &step : { QStringLiteral("Contents"), QStringLiteral("Resources") }) {
        const std::optional<struct stat> status = FileSystem::linkStatus(path);
        if (!status || !S_ISDIR(status->st_mode))
            return {};
        path = joined(path, step);
    }
    const std::optional<struct stat> status = FileSystem::linkStatus(path);
    return status && S_ISDIR(status->st_mode) ? path : QString();
}

} // namespace

Result<void> PlugInDocumentModel::writeBundle(const QString &destination) const
{
    return writeContent(contentOf(*this), vl_chewableItemsFolderCreate(true), destination, {});
}

Result<PlugInSave> PlugInDocumentModel::prepareSave(const QString &destination) const
{
    if (!requiredIdentityFieldsComplete()) {
        return TWBError(TWBLocalizedString(kRequiredIdentityInfoErrorMsg))
            .withDetail(QStringLiteral("%1: author, description, bundle identifier and version "
                                       "must all be filled in")
                            .arg(destination))
            .withFilePath(destination);
    }
    PlugInSave save;
    save.m_destination = destination;
    save.m_workingFolder = vl_chewableItemsFolderCreate(true);
    save.m_content = contentOf(*this);
    // The save writes its own records, whatever re-checks do to the document's meanwhile.
    save.m_content.commands = PlistValue(m_commands).deepCopy().toArray();
    save.m_content.templatePath = TaviScriptPlugInBaseBundle();
    return save;
}

Result<void> PlugInSave::run(SafeSave::Leftover *leftover) const
{
    // What did not change since the last save is taken from the version being replaced,
    // which goes once the new one is in place: its files may be linked rather than copied.
    FileCopy::Sharing sharing(true);
    const QString previous = ownResourcesFolder(SafeSave::replacedPath(m_destination));
    QString writeDetail;
    const auto write = [&](const QString &path, const QString &reusable) {
        // The command folders of a tree an earlier save replaced are moved into the new one
        // and brought in line: no folder is made for a command that has one there.
        TWBUnchangedFolders unchanged { previous, nullptr,
            reusable.isEmpty() ? QString() : ownResourcesFolder(reusable) };
        if (!unchanged.folder.isEmpty() || !unchanged.reusable.isEmpty())
            unchanged.sharing = &sharing;
        Result<void> bundle = writeContent(m_content, m_workingFolder, path, unchanged);
        if (!bundle)
            writeDetail = bundle.error().detail();
        return bundle;
    };
    Result<void> written = leftover ? SafeSave::writeReusing(m_destination, write, *leftover)
                                    : SafeSave::writeSafely(m_destination,
                                        [&](const QString &path) { return write(path, {}); });
    if (!written)
        written = saveFailure(m_destination, written.error(), writeDetail);
    return written;
}

void PlugInDocumentModel::finishSave(const PlugInSave &save, bool written)
{
    didSave(written ? QFileInfo(save.destination()).absoluteFilePath() : QString());
}

Result<void> PlugInDocumentModel::writeToPath(const QString &destination, SafeSave::Leftover *kept)
{
    Result<PlugInSave> save = prepareSave(destination);
    if (!save)
        return save.error();
    Result<void> written = save->run(kept);
    finishSave(*save, written.ok());
    return written;
}

Result<void> PlugInDocumentModel::writeNewPlugIn(const QString &source, const QString &destination,
    const PlugInBundleContent &content, const PlugInBundleWriter::CommandFolderWriter &fill)
{
    bool fillFailed = false;
    QString failure;
    const Result<void> written
        = SafeSave::writeSafely(destination, [&](const QString &path) -> Result<void> {
              const auto filling = [&](const QString &resources) {
                  Result<void> filled = fill(resources);
                  fillFailed = !filled;
                  // The records carry the conflict flags a read gives them.
                  if (!fillFailed)
                      TWBValidateShortcuts(content.commands, destination);
                  return filled;
              };
              const Result<void> bundle = PlugInBundleWriter::write(content, path, filling);
              if (bundle)
                  return {};
              failure = bundle.error().localizedDescription();
              return TWBError(
                  TWBLocalizedFormat(fillFailed ? kBundleLoadErrorMsg : kWriteToURLErrorMsg,
                      messageArgument(fillFailed ? source : destination)));
          });
    if (!written) {
        if (fillFailed) {
            const Error read = readFailure(source, kBundleLoadErrorMsg, failure);
            return TWBError(read.localizedRecoverySuggestion(), SourceReadFailed)
                .withDetail(read.detail())
                .withFilePath(read.filePath());
        }
        return saveFailure(destination, written.error(), failure);
    }
    TWBPlugInDocumentDidSave(0);
    DistributedNotificationCenter::postNotification(
        TaviScriptPlugInDidChangeNotification, QFileInfo(destination).absoluteFilePath());
    return {};
}

Result<void> PlugInDocumentModel::saveToPath(const QString &destination, SafeSave::Leftover *kept)
{
    if (Result<void> written = writeToPath(destination, kept); !written)
        return written;
    m_filePath = QFileInfo(destination).absoluteFilePath();
    return {};
}

void PlugInDocumentModel::didSave(const QString &savedPath)
{
    // Drops the installed plug-ins' commands (this one may be among them), then has every
    // other open plug-in document re-check against the list read anew. The host hears only
    // of a bundle that was written, by the path it was written to, wherever the document
    // itself still points.
    TWBPlugInDocumentDidSave(m_shortcutRecheck);
    if (!savedPath.isEmpty())
        DistributedNotificationCenter::postNotification(
            TaviScriptPlugInDidChangeNotification, savedPath);
    m_identityHasBeenEdited = false;
}

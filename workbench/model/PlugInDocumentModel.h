#pragma once

#include "Error.h"
#include "PlistValue.h"
#include "PlugInBundleReader.h"
#include "PlugInBundleWriter.h"
#include "Result.h"
#include "SafeSave.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The shortcut checks the model keeps; the model's users need not see the shortcuts layer.
struct ShortcutConflict;
class ShortcutTreeCheck;

class PlugInDocumentModel;

// One save's work, taken by PlugInDocumentModel::prepareSave on the main thread and run on
// any thread. It holds its own copies of what it writes (the records, the identity, the
// icon mask, the folders it uses), so the document may be read, redrawn and re-checked
// meanwhile; it must not be edited, since the working copies are read as they are.
class PlugInSave
{
public:
    // The safe save: the bundle written beside the destination and swapped in, the
    // previous version untouched on failure. The command folders that are the same as in
    // the version being replaced are taken from it rather than copied again. On failure
    // the error carries the message for the user and a detail for the log. With
    // `leftover`, the previous version is left there to remove or to keep for the next save
    // of the same destination, which then builds the new version from it, making no
    // folders anew (see SafeSave::writeReusing).
    Result<void> run(SafeSave::Leftover *leftover = nullptr) const;
    QString destination() const { return m_destination; }

private:
    friend class PlugInDocumentModel;
    QString m_destination;
    QString m_workingFolder;
    PlugInBundleContent m_content;
};

// The working copies an open leaves to be made once its window shows: the bundle's command
// folders, copied straight into the working folder. Taken by
// PlugInDocumentModel::readLeavingCopies on the main thread and run on any thread; it holds
// its own list of what it copies and touches nothing of the document.
class PlugInWorkingCopies
{
public:
    // On failure the folders it made are removed again (what stood in the way stays), the
    // bundle is as it was, and the error's message names the folder and the cause, as a
    // failed read's does.
    Result<void> run() const;
    bool isEmpty() const;
    // Tests hold the copies at their start, on the copies' thread.
    static void setStartHook(std::function<void()> hook);

private:
    friend class PlugInDocumentModel;
    QString m_bundle;
    QString m_resources;
    QString m_workingFolder;
    QStringList m_uuids; // of the commands whose folders are copied, in tree order
};

// The model side of a plug-in document: its command tree, identity and icon mask, the
// command folders it keeps in the working folder, and reading and saving plug-in bundles.
// It has no window; the editor's document wraps one, and the command-line tool and the
// tests drive it directly. Everything runs on the main thread.
class PlugInDocumentModel : public QObject
{
    Q_OBJECT

public:
    explicit PlugInDocumentModel(QObject *parent = nullptr);
    // Removes the working-folder folders of the tree it holds.
    ~PlugInDocumentModel() override;

    // Every plug-in document model alive, in creation order: the one registry of open
    // plug-in documents. A window's document is the model's parent.
    static QList<PlugInDocumentModel *> openDocuments();
    // The document other than `except` whose tree holds the command `uuid`; null when none.
    static PlugInDocumentModel *documentHoldingUUID(
        const QString &uuid, const PlugInDocumentModel *except = nullptr);

    // The top-level command list. The same list object for the document's whole life:
    // reads refill it, views may keep it.
    PlistArrayRef commands() const { return m_commands; }

    // Where the document's file is, as the document layer knows it; empty while untitled.
    QString filePath() const { return m_filePath; }
    void setFilePath(const QString &path) { m_filePath = path; }

    // Identity data as read from the bundle or set by the identity tab; absent until then.
    std::optional<QString> author() const { return m_author; }
    void setAuthor(const std::optional<QString> &value) { m_author = value; }
    std::optional<QString> description() const { return m_description; }
    void setDescription(const std::optional<QString> &value) { m_description = value; }
    std::optional<QString> bundleIdentifier() const { return m_bundleIdentifier; }
    void setBundleIdentifier(const std::optional<QString> &value) { m_bundleIdentifier = value; }
    std::optional<QString> version() const { return m_version; }
    void setVersion(const std::optional<QString> &value) { m_version = value; }

    std::optional<QString> iconMaskFileName() const { return m_iconMaskFileName; }
    void setIconMaskFileName(const std::optional<QString> &value) { m_iconMaskFileName = value; }
    std::optional<QByteArray> iconMaskPDFData() const { return m_iconMaskPDFData; }
    void setIconMaskPDFData(const std::optional<QByteArray> &value) { m_iconMaskPDFData = value; }
    // Null when there is none or it cannot be drawn. A mask read from the bundle is drawn
    // here, when first asked for.
    QImage iconMaskImage() const;
    void setIconMaskImage(const QImage &image);
    TWBTint iconMaskTint() const { return m_iconMaskTint; } // invalid: absent
    void setIconMaskTint(const TWBTint &tint) { m_iconMaskTint = tint; }

    bool identityHasBeenEdited() const { return m_identityHasBeenEdited; }
    void setIdentityHasBeenEdited(bool edited) { m_identityHasBeenEdited = edited; }

    // The working copies being watched for changes (kept by the editor's watcher).
    QSet<QString> &kqPaths() { return m_kqPaths; }

    // The identity a save writes: what the identity tab shows. Without a source set, the
    // stored values as the tab would show them (absent as empty, the template's own bundle
    // identifier as empty).
    using IdentitySource = std::function<PlugInIdentity()>;
    void setIdentitySource(IdentitySource source) { m_identitySource = std::move(source); }
    PlugInIdentity identityFieldsText() const;
    // True when author, description, bundle identifier and version each hold a character
    // (white space counts).
    bool requiredIdentityFieldsComplete() const;

    // The read entry, also used to revert: plug-in bundles (TWBTaviPlugInType) only. On
    // failure the document is left exactly as it was, tree and working copies included,
    // and the error holds the message for the user, its detail what exactly went wrong.
    Result<void> readFromPath(const QString &path, const QString &type);
    // The read entry for a window that shows before the working copies are there: on a
    // document that holds no commands yet (a fresh open), the bundle is read and checked
    // in place as readFromPath checks it and the copies are left to what it returns, which
    // the caller runs before anything reads or writes a working copy (a failure there
    // leaves the document's tree without folders: it is to be closed). On a document that
    // holds commands (a revert), readFromPath, leaving nothing to do.
    Result<PlugInWorkingCopies> readLeavingCopies(const QString &path, const QString &type);

    // A plug-in bundle opened for a report, as the read entry opens it (the same checks,
    // the same messages, the shortcut flags the window would show) but in place: its
    // command folders stay in the bundle, nothing is copied, moved or removed, and no
    // document is made. On failure, the read entry's error.
    static Result<PlugInBundleData> readInPlace(const QString &path);

    // Reads commands that `maker` converts from elsewhere (TextMate material, which the
    // callers read through the TextMate import) into a fresh list, making their folders in
    // the working folder, as the read entry reads: the tree is replaced only when the maker
    // gave at least one command, else the document stays as it was. `path` names the
    // source in messages.
    using CommandMaker = std::function<Result<void>(const PlistArrayRef &commands)>;
    Result<void> readCommandsFrom(const QString &path, const CommandMaker &maker);

    // The save entry, for every kind of save: checks the identity, writes the bundle
    // beside `destination` and swaps it in (the previous file stays untouched on failure),
    // then, whatever the write gave, has the other open documents re-check their shortcuts
    // and posts "TaviScriptPlugInDidChangeNotification" with filePath() as it is now. The
    // document layer records the new location afterwards; filePath() is not changed here.
    // With `kept`, the save builds on and keeps a staging folder as PlugInSave::run does.
    Result<void> writeToPath(const QString &destination, SafeSave::Leftover *kept = nullptr);
    // The save entry in its parts, for a save that runs away from the main thread: the
    // identity check and a copy of what the save writes (the error when the identity is
    // incomplete), then PlugInSave::run on any thread, then finishSave on the main thread
    // with what run gave (the re-checks and the notification).
    Result<PlugInSave> prepareSave(const QString &destination) const;
    void finishSave(const PlugInSave &save, bool written);
    // A new plug-in made without a document, for imports that nobody edits next: the safe
    // save (staged beside `destination`, then swapped in) with `fill` putting each
    // command's folder straight into the staged bundle's resources and its record into
    // content.commands, so every file is written once and no working copy is made. When
    // `fill` fails nothing is written and the error is the read entry's for `source`, with
    // the code SourceReadFailed; any other failure has the save entry's message. The
    // records get the shortcut flags a read sets. A plug-in written is announced with its
    // path, as after every save.
    static constexpr int SourceReadFailed = 2;
    static Result<void> writeNewPlugIn(const QString &source, const QString &destination,
        const PlugInBundleContent &content, const PlugInBundleWriter::CommandFolderWriter &fill);
    // Save and Save As without a document layer: the save entry, then the new location.
    Result<void> saveToPath(const QString &destination, SafeSave::Leftover *kept = nullptr);
    // The bundle write: a complete bundle at `destination`, where nothing exists yet.
    Result<void> writeBundle(const QString &destination) const;

    // Removes the working-folder folders of the current tree.
    void cleanupTempFolders();

    // Recomputes the conflict flags of the whole tree, then asks the views to redraw.
    virtual void validateShortcutsAndReload();
    void validateShortcuts();
    // After the shortcut of one command of the tree went from `previous` to what its
    // record holds: re-checks only the commands holding either shortcut and tells the
    // views which records to redraw. The whole check and redraw when the tree changed
    // since the last check, or the document's path did.
    void recheckShortcutEdit(const PlistDictionaryRef &command, const QString &previous);
    // The tree's commands were added, removed or moved: the next check is a whole one.
    void forgetShortcutIndex();
    // Who holds a command's shortcut, from the last check's index when there is one.
    ShortcutConflict shortcutConflictFor(const PlistDictionaryRef &command) const;

signals:
    // The tree was replaced or its flags recomputed: views re-read it.
    void commandTreeChanged();
    // Only these records' flags may have changed: views redraw them.
    void shortcutFlagsChanged(const QList<PlistDictionaryRef> &records);

protected:
    // Called where the tree must be redrawn; emits commandTreeChanged().
    virtual void reloadCommandTree();

private:
    // With `later`, a fresh open's copies are left to it.
    Result<void> readPlugInBundle(const QString &path, PlugInWorkingCopies *later = nullptr);
    Result<void> readEntry(const QString &path, const QString &type, PlugInWorkingCopies *later);
    Result<void> readMadeCommands(const CommandMaker &maker, const QString &path);
    Result<void> finishRead(Result<void> read, const QString &path, const QString &type);
    // The uuids another document holds or whose folder is in the working folder, but for
    // `own`.
    QSet<QString> uuidsHeldElsewhere(const QSet<QString> &own) const;
    // The whole check, keeping its index for the edits that follow.
    void checkAllShortcuts(const QString &documentPath);
    // savedPath: the bundle written; empty when the write failed.
    void didSave(const QString &savedPath);

    PlistArrayRef m_commands;
    QString m_filePath;
    std::optional<QString> m_author;
    std::optional<QString> m_description;
    std::optional<QString> m_bundleIdentifier;
    std::optional<QString> m_version;
    std::optional<QString> m_iconMaskFileName;
    std::optional<QByteArray> m_iconMaskPDFData;
    mutable QImage m_iconMaskImage;
    mutable std::optional<QByteArray> m_iconMaskToDraw; // read, not drawn yet
    TWBTint m_iconMaskTint;
    bool m_identityHasBeenEdited = false;
    QSet<QString> m_kqPaths;
    IdentitySource m_identitySource;
    quint64 m_shortcutRecheck = 0;
    std::unique_ptr<ShortcutTreeCheck> m_shortcutCheck;
    QString m_shortcutCheckPath;
};

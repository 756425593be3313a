#pragma once

#include "Error.h"
#include "Result.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

#include <sys/stat.h>

// The file operations the workbench shares: each done one way, none following a link it
// was not asked to follow. Failures come back as an Error in FileSystem::ErrorDomain whose
// code is the errno and whose description names the path and the system's reason.
namespace FileSystem {

inline const QString ErrorDomain = QStringLiteral("TWBFileSystemErrorDomain");

// The system's text for an errno value.
QString errnoText(int error);
// The error for a system call that failed on `path` with `error`.
Error systemError(const QString &path, int error);
// A failure told by its text alone ("path: what is wrong"), in the same domain.
Error failure(const QString &text);

// Whether a folder listing's entry is "." or "..", which no walk of a tree follows.
bool isDotOrDotDot(const char *name);

// folder + "/" + name; empty for an empty folder, so that a path inside no folder never
// falls back to one inside "/".
QString joined(const QString &folder, const QString &name);
// The absolute form of `path` without "." and ".." steps; links are not resolved.
QString cleanAbsolutePath(const QString &path);

// Who a file is and when it last changed, from its stat: a rewrite in place changes its
// change time, a replacement its inode.
struct FileStamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    qint64 changedSeconds = 0;
    qint64 changedNanoseconds = 0;
    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};
FileStamp stampOf(const struct stat &status);
// Whether a file with this stamp, seen at `now`, may be taken as it was when stamped later
// on: its times lie far enough in the past that a further change will show in them (a
// second change within the file system's clock tick would leave them as they were).
bool isSettled(const FileStamp &stamp, std::chrono::system_clock::time_point now);
// For tests: how old a file's times must be to count as settled (default two seconds).
void setSettleTime(std::chrono::milliseconds age);

// True for anything at `path`, a dangling link included (lstat).
bool exists(const QString &path);
// What lstat says about `path`; empty when nothing is there (errno says why).
std::optional<struct stat> linkStatus(const QString &path);

// Makes the folder `path` with exactly `mode` (whatever the umask), owned by us rather
// than by a set-group-ID parent's group. EEXIST when anything is at `path` already.
Result<void> makeFolder(const QString &path, mode_t mode);
// Makes the file `path` holding `contents`, with exactly `mode`, owned by us. O_EXCL: an
// existing file, or a link planted in its place, is never opened. On failure nothing is
// left at `path`.
Result<void> createNewFile(const QString &path, mode_t mode, const QByteArray &contents = {});

// The bytes of the plain file at `path` (not a link), which must be ours and at most
// `maximumSize` bytes long: for files only we write, such as caches, where anything else
// found there is not to be believed.
Result<QByteArray> readOwnFile(const QString &path, qint64 maximumSize);

// Moves `from` to `to`, never replacing what is at `to` (renameat2 with RENAME_NOREPLACE).
// Where the kernel or the file system lacks that flag, it looks first and then renames,
// which leaves a short window in which something appearing at `to` would be replaced.
// 0 once moved, else the errno: EEXIST when the name is taken, EXDEV across file systems.
int renameNoReplaceAt(int fromFolder, const char *from, int toFolder, const char *to);
Result<void> renameNoReplace(const QString &from, const QString &to);

// Removes `path` and, for a folder, everything in it, without following links; folders
// without write permission (copied from a read-only template) are opened up first.
// Nothing at `path` is success.
Result<void> removeTree(const QString &path);
// The same for the entry `name` of the open folder `folder`; 0 or the errno.
int removeTreeAt(int folder, const char *name);
// removeTree on a thread of its own, for trees nothing needs any more and nobody else
// knows by this name (undo history dropped, a read's old working copies), so that
// thousands of files go without holding up the caller. Trees given while another is being
// removed wait their turn. At the process's end what has not been started is left where
// it is: give only paths inside the working folder, which the quit or the next start's
// sweep clears.
void removeTreeLater(const QString &path);
// A removal of another kind run on that thread in turn (one that must also release what it
// holds, say); waitForRemovals waits for it too.
void removeLater(std::function<void()> removal);
// Waits until every tree given to removeTreeLater so far is gone.
void waitForRemovals();

// Gives the owner write permission (and, on folders, search permission) on `path` and
// everything below it, links left alone: copies of material installed read-only (the
// template bundle, sample files in /usr/share) must be editable and saveable.
Result<void> makeOwnerWritable(const QString &path);

// Copies the bytes of the file at `source` (links followed) into a new file at
// `destination` with permissions `mode`. O_EXCL: nothing already there, not even a planted
// link, is written through or replaced. On failure nothing is left at `destination`.
Result<void> copyIntoNewFile(const QString &source, const QString &destination, mode_t mode);

} // namespace FileSystem

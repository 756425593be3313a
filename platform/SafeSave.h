#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Replacing a file or a directory bundle so that a failure at any point leaves the previous
// version as it was. The new version is written into a private staging folder beside the
// destination (same file system), then swapped in with one rename; only then is the old
// version removed. Used by the document layer and by the command-line tool alike.
namespace SafeSave {

// Writes the new version at `path`, where nothing exists yet. The last path component of
// `path` is the destination's own name.
using WriteFunction = std::function<Result<void>(const QString &path)>;

// Like WriteFunction, with `reusable`: a tree an earlier save of the same destination
// replaced, which nothing needs any more, for the writer to build the new version from
// (moving its parts into `path` rather than making them anew); empty when there is none.
// What the writer leaves of it goes with the staging folder.
using ReusingWriteFunction
    = std::function<Result<void>(const QString &path, const QString &reusable)>;

// What a save leaves behind once the new version is in place: its staging folder with the
// previous version in it, kept locked (recovery leaves it alone) until it is removed, by
// remove() or when this goes. Removing thousands of files takes a while; a caller that
// need not wait for it takes it and removes it later, on any thread. Kept instead, it is
// the next save's staging folder (see writeReusing). Not for use on two threads at once.
class Leftover
{
public:
    Leftover() = default;
    Leftover(Leftover &&other) noexcept;
    Leftover &operator=(Leftover &&other) noexcept;
    Leftover(const Leftover &) = delete;
    Leftover &operator=(const Leftover &) = delete;
    ~Leftover() { remove(); }
    void remove();
    // Removes what the last save left of the tree it reused, keeping the rest.
    void trim();
    // The staging folder held, or empty.
    QString path() const;

private:
    friend Result<void> writeStaged(
        const QString &, const ReusingWriteFunction &, Leftover *, bool);
    // Still the folder this made and locked, at its place.
    bool isOurs() const;
    QByteArray m_path;
    // The destination whose replaced version lies in the staging folder as a save leaves
    // it, ready to be reused; empty otherwise.
    QByteArray m_destination;
    int m_lock = -1;
};

// Success once the new version is in place. On failure the destination is untouched, the
// partial new version is removed, and the error says what failed (the writer's own error
// when the writer failed). With `leftover`, the previous version is left there to remove
// rather than removed before the call returns.
Result<void> writeSafely(
    const QString &destination, const WriteFunction &write, Leftover *leftover = nullptr);

// writeSafely for a destination saved again and again: `kept` holds what the last save
// left, and when that is a staging folder of this same destination, still ours and still
// in place, the new version is staged there and `write` gets the tree it holds as
// `reusable`; else a new staging folder is made and what `kept` held is removed (on
// FileSystem's removal thread, once the save succeeded). On success
// `kept` holds the staging folder with the version just replaced, locked, for the next save;
// on failure nothing is kept. A folder that is not ours is never removed.
Result<void> writeReusing(
    const QString &destination, const ReusingWriteFunction &write, Leftover &kept);

// The item a save at `destination` replaces (and removes once the new version is in
// place): what a link there points at, else the path itself.
QString replacedPath(const QString &destination);

// Clears what an interrupted save left beside `destination`. When the destination itself is
// missing, the previous version kept aside (or, for a first save, a completely written new
// one) is put back at its place. True when something was put back. Staging folders of a
// save still running in another process are left alone.
bool recoverInterruptedSave(const QString &destination);

// The steps a fault hook can make fail.
enum class Step {
    MakeStagingFolder,
    Exchange, // the one-rename swap of new and old
    MoveOldAside, // fallback where the swap is refused: old to the staging folder,
    MoveNewIntoPlace, //   new to the destination,
    RestoreOld, //   old back if that failed
    RemoveOld,
    ClearStaging, // the staging folder emptied but for its name file, which goes last
    SetAsideReplaced, // a kept staging folder's replaced version set aside to build from
};

// For tests: called before each step; a non-zero result is taken as the errno with which
// the step fails. An empty hook removes it.
using FaultHook = std::function<int(Step step)>;
void setFaultHook(FaultHook hook);

} // namespace SafeSave

#pragma once

#include "Result.h"

#include <QList>
#include <QString>

#include <atomic>

// Copies of files and folder trees that keep permissions and times. The data moves inside
// the kernel: a reflink where the file system shares blocks, else copy_file_range, and a
// plain read/write loop only where neither works. Nothing is done per file beyond what the
// copy needs.
namespace FileCopy {

// Copies source (a regular file, a symbolic link or a folder with everything in it) to
// destination, which must not exist yet. Symbolic links are copied as links, never
// followed. A socket, device or pipe anywhere in the tree fails the copy (never left out in
// silence), and set-user-ID and set-group-ID bits are not carried over. A failure names the
// path that failed and why, and whatever this call had created at destination is removed again.
Result<void> copyTree(const QString &source, const QString &destination);

// How a copy may share the files it takes from a previous version instead of writing their
// bytes: a reflink where the file system offers one (the copy is independent from then on),
// else, where `mayHardLink` allows, a hard link to a file that has no other name and is
// ours, else a plain copy. Hard links are only for a previous version that is removed once
// the copy is done (the version a save replaces): while both exist, an edit of one in place
// would change the other. One object serves every copy of a save, on any thread, and
// remembers a refused reflink so that it is tried once.
class Sharing
{
public:
    explicit Sharing(bool mayHardLink) : m_mayHardLink(mayHardLink) { }
    bool mayHardLink() const { return m_mayHardLink; }
    bool reflinkRefused() const { return m_reflinkRefused.load(std::memory_order_relaxed); }
    void refuseReflink() { m_reflinkRefused.store(true, std::memory_order_relaxed); }

private:
    const bool m_mayHardLink;
    std::atomic<bool> m_reflinkRefused { false };
};
// copyTree of the folder `source`, except that each file the same as its namesake at the
// same place below `previous` (as sameTree judges files) is taken from there, shared as
// `sharing` allows; everything else, folders and links included, comes from `source`. One
// walk compares and copies. A missing `previous`, or a link in place of one of its folders,
// gives nothing to take there; files of `source` are never hard-linked.
//
// With `reusable`, a folder an earlier copy made (the staging of a version a save replaced)
// that nothing else needs: when it is a folder of ours alone (owned by us, writable by nobody
// else, on the destination's file system, not a link), it is moved to `destination` and
// brought in line instead of a new tree being made. An entry that already is the right file
// (the one of `previous` a hard link would take) stays; anything else there is removed and
// made anew, so no file is ever written in place, and a folder that is not ours alone is
// replaced. Links are never followed. On failure the moved folder goes as a copy would.
Result<void> copyTreeTakingUnchanged(const QString &source, const QString &previous,
    const QString &destination, Sharing &sharing, const QString &reusable = {});

// True when `a` and `b` are folders (not links to them) holding the same entries as a copy
// leaves them: the same names and kinds, permission bits, sizes and modification times to
// the nanosecond, and links with the same targets. No file's contents are read, so a
// change that keeps the size and puts the modification time back is not seen. `b` is
// taken for a copy of `a`: a file of `a` changed less than a second before its copy in
// `b` was made (its change time) counts as changed, since the clock of file times moves
// in ticks and a write in the tick of the copy would leave the time as it was.
bool sameTree(const QString &a, const QString &b);

// A symbolic link found inside a tree that points out of it.
struct LinkOut
{
    QString link; // the link's path
    QString target; // what it says it points at
};

// The symbolic links at or below root whose target lies outside root: an absolute target
// always does (a copy of the tree would still point at the original place), a relative one
// when it leads out, spelled out or through other links. A copy keeps such links, so an
// editor opening the copied file would write through to whatever they point at.
QList<LinkOut> linksLeavingTree(const QString &root);

} // namespace FileCopy

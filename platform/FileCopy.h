#pragma once

#include <QList>
#include <QString>

// Copies of files and folder trees that keep permissions and times. The data moves inside
// the kernel: a reflink where the file system shares blocks, else copy_file_range, and a
// plain read/write loop only where neither works. Nothing is done per file beyond what the
// copy needs.
namespace FileCopy {

// Copies source (a regular file, a symbolic link or a folder with everything in it) to
// destination, which must not exist yet. Symbolic links are copied as links, never
// followed. A socket, device or pipe anywhere in the tree fails the copy (never left out in
// silence), and set-user-ID and set-group-ID bits are not carried over. On failure *error says
// which path failed and why, and whatever this call had created at destination is removed again.
bool copyTree(const QString &source, const QString &destination, QString *error = nullptr);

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

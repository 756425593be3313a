#pragma once

#include "FileSystem.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

#include <sys/stat.h>

// What the installed list needs of each bundle of a plug-ins folder (the first command
// holding each shortcut), kept between runs in the user's cache folder so that a check
// reads only the Info.plists that changed since. An entry is used only while the file it
// was read from has the same device, inode, size, modification and change time; a file
// changed within the last moments is not kept at all, as a second change within the file
// system's clock tick would leave all of those as they were. The cache is never the only
// copy of anything: a cache file that is missing, damaged, foreign or unreadable is passed
// over and written anew.
namespace InstalledShortcutsCache {

// The stat of an Info.plist that an entry is valid for.
using FileSystem::FileStamp;
using FileSystem::stampOf;

// One command holding a shortcut: the shortcut normalised, and the record's name and uuid
// when it has them as strings.
struct Holder
{
    QString shortcut;
    std::optional<QString> name;
    std::optional<QString> uuid;
    friend bool operator==(const Holder &, const Holder &) = default;
};

// One bundle, by its file name in the folder. A bundle whose Info.plist is not a plug-in's
// (malformed, no command list) is kept as unusable, so that it is not read again either.
struct Bundle
{
    FileStamp stamp;
    bool usable = false;
    QList<Holder> holders;
    friend bool operator==(const Bundle &, const Bundle &) = default;
};

using Bundles = QHash<QString, Bundle>;

// The cache file for a plug-ins folder: "installed-shortcuts/<hash of its path>" in
// "tavi-workbench" of $XDG_CACHE_HOME (~/.cache when unset). Empty when there is no
// cache folder to use.
QString pathFor(const QString &folder);

// The entries kept for `folder` in `cacheFile`; empty when the file is missing, not a
// plain file of ours, damaged or made for another folder.
Bundles read(const QString &cacheFile, const QString &folder);
// Replaces the cache file with these entries (through a staging copy swapped in, private
// to the user); a failure only leaves the cache as it was.
void write(const QString &cacheFile, const QString &folder, const Bundles &bundles);

// The encoded form, for the two above and for tests.
QByteArray encode(const QString &folder, const Bundles &bundles);
std::optional<Bundles> decode(const QByteArray &data, const QString &folder);

// Whether a file with this stamp, seen at `now`, may be kept; for tests, how old its times
// must be (default two seconds).
using FileSystem::isSettled;
using FileSystem::setSettleTime;

} // namespace InstalledShortcutsCache

/*
 * Makes a private copy of a file or folder and ties its lifetime to a Resource object.
 * resourceWithSourcePath settles the name, follows a link given as the source, refuses what cannot
 * be copied, and then fills a fresh folder under the shared working folder. The path kept by the
 * object drives the rest: the name is its last component, renaming moves the item within its
 * folder, and destruction removes that folder. Failures come back as errors that carry a readable
 * reason and the path concerned.
 */
#include "Resource.h"

#include "FileCopy.h"
#include "FileSystem.h"
#include "LocalizedStrings.h"
#include "TWBError.h"
#include "VelmoCore.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>

namespace {

// A refusal: the reason as the message, and the item concerned.
Error refusal(const QString &reason, const QString &path)
{
    return TWBError(reason).withFilePath(path);
}

} // namespace

bool Resource::isValidFilename(const QString &name)
{
    // Names such as "a/b" would reach into another folder, and a NUL would end the name early in
    // system calls. "..." passes, being an ordinary name.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

Result<ResourceRef> Resource::resourceWithSourcePath(const QString &sourcePath)
{
    // Cleaning drops a trailing slash, so "/art/icons/" yields the name "icons" instead of an
    // empty one. The root "/" still has no name and is refused below.
    const QFileInfo source(QDir::cleanPath(sourcePath));
    const QString name = source.fileName();
    if (!isValidFilename(name)) {
        return refusal(TWBLocalizedFormat(QStringLiteral("“%1” cannot be a resource name."), name),
            sourcePath);
    }
    QString copyFrom = source.absoluteFilePath();
    // The name stays that of the link while the content comes from its target: a link "logo.png"
    // to "v2.png" gives a working copy called "logo.png". The canonical path is empty when the
    // target is missing.
    if (source.isSymLink()) {
        copyFrom = source.canonicalFilePath();
        if (copyFrom.isEmpty()) {
            return refusal(TWBLocalizedFormat(QStringLiteral("“%1” is a link to an item that "
                                                             "does not exist."),
                               name),
                sourcePath);
        }
    }
    const QFileInfo item(copyFrom);
    if (!item.exists()) {
        return refusal(
            TWBLocalizedFormat(QStringLiteral("“%1” does not exist."), name), sourcePath);
    }
    // Sockets, pipes and devices exist but have no content to copy, so they stop here.
    if (!item.isFile() && !item.isDir()) {
        return refusal(TWBLocalizedFormat(QStringLiteral("“%1” is not a file or a folder."), name),
            sourcePath);
    }

    // A link kept in the working copy would have the editor write through to its target.
    if (const QList<FileCopy::LinkOut> out = FileCopy::linksLeavingTree(copyFrom); !out.isEmpty()) {
        QStringList named;
        for (const FileCopy::LinkOut &link : out)
            named.append(QDir::toNativeSeparators(link.link));
        return refusal(
            TWBLocalizedFormat(QStringLiteral("“%1” was not added: it holds links to files "
                                              "outside it, and editing them would change "
                                              "those files. Links:"),
                name)
                + QLatin1Char(' ') + named.join(QStringLiteral(", ")),
            sourcePath);
    }
    const QString workingFolder = vl_chewableItemsFolderCreate(true);
    if (workingFolder.isEmpty()) {
        return refusal(vl_chewableItemsFolderProblem(), sourcePath);
    }
    // The fresh identifier lets two resources share a file name without meeting on disk. mkdir
    // makes one level only, so the working folder must already exist.
    const QString folder = workingFolder + QLatin1Char('/') + VLUUID::UUID().stringValue();
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0) {
        // The working folder's trouble (no room, no permission), named with its folder.
        return refusal(TWBLocalizedFormat(QStringLiteral("No working copy of “%1” could be "
                                                         "made in the working folder"),
                           name)
                + QStringLiteral(" “%1”: %2.")
                      .arg(QDir::toNativeSeparators(workingFolder), FileSystem::errnoText(errno)),
            sourcePath);
    }
    // Owned from here on, so a failure below removes the folder again.
    ResourceRef resource(new Resource(folder + QLatin1Char('/') + name));
    // The path is set before anything is there, so when the copy stops halfway the early return
    // drops the last reference and the destructor clears the partial tree.
    if (const Result<void> copied = FileCopy::copyTree(copyFrom, resource->m_path); !copied) {
        return refusal(copied.error().localizedDescription(), sourcePath);
    }
    // A resource added from read-only material is still the user's to edit.
    if (const Result<void> writable = FileSystem::makeOwnerWritable(resource->m_path); !writable) {
        return refusal(writable.error().localizedDescription(), sourcePath);
    }
    return resource;
}

Resource::~Resource()
{
    (void)FileSystem::removeTree(QFileInfo(m_path).path()); // a failure is ignored
}

QString Resource::filename() const
{
    return QFileInfo(m_path).fileName();
}

Result<void> Resource::setFilename(const QString &name)
{
    // Keeping the name counts as success, before the checks and without touching the disk.
    if (name == filename())
        return {};
    if (!isValidFilename(name)) {
        return refusal(TWBLocalizedFormat(QStringLiteral("“%1” cannot be a resource name. A "
                                                         "name cannot contain “/” or be “.” "
                                                         "or “..”."),
                           name),
            m_path);
    }
    const QString newPath = QFileInfo(m_path).path() + QLatin1Char('/') + name;
    // Never over an item that appears under the new name meanwhile.
    const Result<void> renamed = FileSystem::renameNoReplace(m_path, newPath);
    // This case gets its own message because the user can solve it by choosing another name.
    if (!renamed && renamed.error().code() == EEXIST) {
        return refusal(
            TWBLocalizedFormat(QStringLiteral("An item named “%1” already exists."), name), m_path);
    }
    if (!renamed) {
        // Both values go into one arg call, so a "%2" inside the file name is not taken for a
        // placeholder.
        return refusal(TWBLocalizedString(QStringLiteral("“%1” could not be renamed: %2"))
                           .arg(filename(), FileSystem::errnoText(renamed.error().code())),
            m_path);
    }
    // The path changes only after the rename succeeded, so it still names the item after a
    // failure.
    m_path = newPath;
    return {};
}

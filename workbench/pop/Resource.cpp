#include "Resource.h"

#include "FileCopy.h"
#include "FileSystem.h"
#include "LocalizedStrings.h"
#include "VelmoCore.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>

namespace {

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

} // namespace

bool Resource::isValidFilename(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

ResourceRef Resource::resourceWithSourcePath(const QString &sourcePath, QString *error)
{
    const QFileInfo source(QDir::cleanPath(sourcePath));
    const QString name = source.fileName();
    if (!isValidFilename(name)) {
        setError(
            error, TWBLocalizedFormat(QStringLiteral("“%1” cannot be a resource name."), name));
        return nullptr;
    }
    QString copyFrom = source.absoluteFilePath();
    if (source.isSymLink()) {
        copyFrom = source.canonicalFilePath();
        if (copyFrom.isEmpty()) {
            setError(error,
                TWBLocalizedFormat(QStringLiteral("“%1” is a link to an item that "
                                                  "does not exist."),
                    name));
            return nullptr;
        }
    }
    const QFileInfo item(copyFrom);
    if (!item.exists()) {
        setError(error, TWBLocalizedFormat(QStringLiteral("“%1” does not exist."), name));
        return nullptr;
    }
    if (!item.isFile() && !item.isDir()) {
        setError(
            error, TWBLocalizedFormat(QStringLiteral("“%1” is not a file or a folder."), name));
        return nullptr;
    }

    // A link kept in the working copy would have the editor write through to its target.
    if (const QList<FileCopy::LinkOut> out = FileCopy::linksLeavingTree(copyFrom); !out.isEmpty()) {
        QStringList named;
        for (const FileCopy::LinkOut &link : out)
            named.append(QDir::toNativeSeparators(link.link));
        setError(error,
            TWBLocalizedFormat(QStringLiteral("“%1” was not added: it holds links to files "
                                              "outside it, and editing them would change "
                                              "those files. Links:"),
                name)
                + QLatin1Char(' ') + named.join(QStringLiteral(", ")));
        return nullptr;
    }
    const QString workingFolder = vl_chewableItemsFolderCreate(true);
    if (workingFolder.isEmpty()) {
        setError(error, vl_chewableItemsFolderProblem());
        return nullptr;
    }
    const QString folder = workingFolder + QLatin1Char('/') + VLUUID::UUID().stringValue();
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0) {
        // The working folder's trouble (no room, no permission), named with its folder.
        setError(error,
            TWBLocalizedFormat(QStringLiteral("No working copy of “%1” could be "
                                              "made in the working folder"),
                name)
                + QStringLiteral(" “%1”: %2.")
                      .arg(QDir::toNativeSeparators(workingFolder), FileSystem::errnoText(errno)));
        return nullptr;
    }
    // Owned from here on, so a failure below removes the folder again.
    ResourceRef resource(new Resource(folder + QLatin1Char('/') + name));
    QString copyError;
    if (!FileCopy::copyTree(copyFrom, resource->m_path, &copyError)) {
        setError(error, copyError);
        return nullptr;
    }
    // A resource added from read-only material is still the user's to edit.
    if (const Result<void> writable = FileSystem::makeOwnerWritable(resource->m_path); !writable) {
        setError(error, writable.error().localizedDescription());
        return nullptr;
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

bool Resource::setFilename(const QString &name, QString *error)
{
    if (name == filename())
        return true;
    if (!isValidFilename(name)) {
        setError(error,
            TWBLocalizedFormat(QStringLiteral("“%1” cannot be a resource name. A "
                                              "name cannot contain “/” or be “.” "
                                              "or “..”."),
                name));
        return false;
    }
    const QString newPath = QFileInfo(m_path).path() + QLatin1Char('/') + name;
    // Never over an item that appears under the new name meanwhile.
    const Result<void> renamed = FileSystem::renameNoReplace(m_path, newPath);
    if (!renamed && renamed.error().code() == EEXIST) {
        setError(
            error, TWBLocalizedFormat(QStringLiteral("An item named “%1” already exists."), name));
        return false;
    }
    if (!renamed) {
        setError(error,
            TWBLocalizedString(QStringLiteral("“%1” could not be renamed: %2"))
                .arg(filename(), FileSystem::errnoText(renamed.error().code())));
        return false;
    }
    m_path = newPath;
    return true;
}

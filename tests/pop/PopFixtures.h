/*
 * Prepares and inspects the files that the Pop tests work on. A test lays out its input with
 * writeFile and propertiesXml, then compares snapshots taken before and after an operation to show
 * what changed on disk, or that nothing did. Listing the working folder serves the same end for
 * the copies that open documents hold.
 */
#pragma once

#include "VelmoCore.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

// Files, trees and the working folder, for the Pop tests.
namespace PopFixtures {

inline QString fixture(const QString &name)
{
    return QStringLiteral(TWB_FIXTURES_DIR "/pop/") + name;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened from comparing equal to an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Everything under `root` (links not followed): relative path to kind, mode and content.
inline QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        struct stat st = {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        // In octal the mode holds the file type as well as the permissions: a plain file with mode
        // 644 gives 100644.
        QByteArray entry = QByteArray::number(st.st_mode, 8) + ' ';
        if (info.isSymLink())
            entry += "link " + QFile::encodeName(info.symLinkTarget());
        else if (S_ISDIR(st.st_mode))
            entry += "dir";
        else if (S_ISREG(st.st_mode))
            entry += readFile(path);
        else
            entry += "special"; // never opened: a pipe would block
        tree.insert(QDir(root).relativeFilePath(path), entry);
    }
    return tree;
}

inline QString workingFolder()
{
    return vl_chewableItemsFolderCreate(true);
}

// The working folder's entries other than its lock: what the open documents hold.
inline QStringList workingEntries()
{
    QStringList entries
        = QDir(workingFolder())
              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // The lock exists whether or not a document is open, so it would spoil comparisons with an
    // empty list.
    entries.removeAll(QStringLiteral(".instance-lock"));
    entries.sort();
    return entries;
}

inline QByteArray propertiesXml(const QByteArray &dictionaryBody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
        + dictionaryBody + "</dict>\n</plist>\n";
}

} // namespace PopFixtures

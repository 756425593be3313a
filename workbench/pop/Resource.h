#pragma once

#include "Result.h"

#include <QString>

#include <memory>

class Resource;
// Resources are shared between the document's list, the table and the undo history, so a
// removed resource (and its working copy) lives on while an undo can still put it back.
using ResourceRef = std::shared_ptr<Resource>;

// One resource file of a Pop document. It is only ever used through its working copy:
// (working folder)/(fresh identifier)/(file name), a folder of its own that holds nothing
// else. Destroying the resource removes the working copy and that folder.
class Resource
{
public:
    // A new resource whose working copy is a copy of the file or folder at `sourcePath`
    // (everything in a folder included; links inside a folder stay links). A link given
    // as the source itself is copied as what it points to, so that editing the working
    // copy never reaches the original. On failure the error's message says why.
    static Result<ResourceRef> resourceWithSourcePath(const QString &sourcePath);

    ~Resource();
    Resource(const Resource &) = delete;
    Resource &operator=(const Resource &) = delete;

    QString path() const { return m_path; }
    QString filename() const;
    // Renames the working copy inside its own folder. Nothing changes on failure.
    Result<void> setFilename(const QString &name);

    // A name that stays one entry of "Contents": one path component, not "." or "..".
    static bool isValidFilename(const QString &name);

private:
    explicit Resource(QString path) : m_path(std::move(path)) { }

    QString m_path;
};

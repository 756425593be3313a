#pragma once

#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <functional>

class Document;

// One row of the document controller's types table: a type name, how files of the type are
// recognised, and the document class that reads them.
struct DocumentType
{
    QString name; // what readFromPath and writeToPath are given
    QString displayName; // shown in the file dialogs' filters
    QStringList extensions; // without the dot; matched without regard to case
    bool isPackage = false; // a folder that is one document, not a place to browse
    bool isWritable = true; // documents can be saved in this type (false: read only)
    const QMetaObject *documentClass = nullptr;
    std::function<Document *()> makeDocument;
    // For a type that is not read as a document of its own (material imported into a new
    // untitled document): makes, adds and shows that document, and tells the user of a
    // failure itself; null when nothing opened. Unset: the document class reads the file.
    std::function<Document *(const QString &path)> open;

    template<class DocumentClass> void setDocumentClass()
    {
        documentClass = &DocumentClass::staticMetaObject;
        makeDocument = [] { return new DocumentClass; };
    }

    bool hasExtension(const QString &suffix) const
    {
        return !suffix.isEmpty() && extensions.contains(suffix, Qt::CaseInsensitive);
    }
};

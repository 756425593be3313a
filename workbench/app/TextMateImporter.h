#pragma once

#include "TextMateBundle.h"
#include "TextMateReport.h"

#include <QObject>
#include <QPointer>
#include <QString>

class Document;
class DocumentController;
class Error;
class PlugInDocument;
class QWidget;

// The workbench's two doors into TextMate material: File ▸ Import TextMate… makes a new
// plug-in of a bundle or command file, Plug-in ▸ Import Commands… adds one's commands to
// an open plug-in. Both read through the same import as twb import, with the same options,
// and show its report afterwards.
class TextMateImporter : public QObject
{
    Q_OBJECT

public:
    explicit TextMateImporter(DocumentController *documents, QObject *parent = nullptr);

    // The open panel, starting in the last folder used (else the TextMate bundles folder,
    // else home), with the import's two options as check boxes; then the import. With a
    // document, into that document.
    void runPanel(PlugInDocument *into = nullptr);

    // A new untitled plug-in titled with the bundle's name, its identity filled in from the
    // bundle as twb import fills it; shown only when the read succeeded. Null on failure,
    // which is reported and leaves no document.
    Document *importAsNewDocument(
        const QString &path, const TWBTextMateImportOptions &options = {});
    // Adds the commands at the end of `document`'s tree as one undoable step; a command
    // whose uuid the document has already gets a fresh one. False when nothing was added.
    bool importIntoDocument(PlugInDocument *document, const QString &path,
        const TWBTextMateImportOptions &options = {});

    // A plug-in that did not open because another window holds its commands: says so,
    // names the window and offers to show it. False when that is not why.
    bool presentIfHeldElsewhere(const QString &plugInPath);

private:
    void presentOpenElsewhere(const QString &name, PlugInDocument *holder, QWidget *window);
    // The plug-in documents open (not closing), from the one registry.
    static QList<PlugInDocument *> openPlugIns();
    // The open plug-in whose tree holds `uuid`, other than `except`.
    PlugInDocument *holderOf(const QString &uuid, const PlugInDocument *except) const;
    TWBTextMateImportOptions withHolders(
        TWBTextMateImportOptions options, const PlugInDocument *except) const;
    // A failed import: the window holding its commands when that is why, else the error.
    void presentFailure(const QString &path, const Error &error,
        const TWBTextMateImportReport &report, QWidget *window);
    void showReport(const TWBTextMateImportReport &report, QWidget *window);
    // The window of the first command left out because another window holds it.
    PlugInDocument *firstHolder(const TWBTextMateImportReport &report) const;

    DocumentController *m_documents = nullptr;
};

/*
 * Brings TextMate bundles and command files into plug-in documents, as a new untitled one or added
 * to an open one. runPanel collects a path and two options for importAsNewDocument or
 * importIntoDocument; both find the type, let TWBImportTextMate fill in a report, and end in
 * showReport or presentFailure. A command may be open in one plug-in at a time, so both give the
 * import a lookup that names the window holding a uuid. firstHolder later turns such a name in the
 * report back into a document.
 */
#include "TextMateImporter.h"

#include "Alert.h"
#include "DocumentController.h"
#include "ImportReportDialog.h"
#include "LocalizedStrings.h"
#include "Plist.h"
#include "PlugInDocument.h"
#include "PlugInDocumentModel.h"
#include "TWBCommandTree.h"
#include "TWBDocumentTypes.h"
#include "TWBError.h"
#include "TaviScriptPlugInKeys.h"
#include "TextMateImport.h"
#include "VelmoCore.h"

#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QPushButton>

namespace {

// Where TextMate keeps the user's bundles, when there is such a folder.
QString textMateBundlesFolder()
{
    const QString bundles = vl_findFolderWithType(VLFolderType::ApplicationSupport)
        + QStringLiteral("/TextMate/Bundles");
    return QFileInfo(bundles).isDir() ? bundles : QDir::homePath();
}

QString failedText(const QString &path)
{
    return TWBLocalizedFormat(
        QStringLiteral("“%1” could not be imported."), QFileInfo(path).fileName());
}

void bringForward(Document *document)
{
    if (QMainWindow *window = document ? document->mainWindow() : nullptr) {
        window->show();
        window->raise();
        window->activateWindow();
    }
}

} // namespace

TextMateImporter::TextMateImporter(DocumentController *documents, QObject *parent)
    : QObject(parent), m_documents(documents)
{
}

void TextMateImporter::runPanel(PlugInDocument *into)
{
    FilePanelRequest request;
    request.mode = FilePanelRequest::Open;
    request.window = into ? into->mainWindow() : nullptr;
    request.title = TWBLocalizedString(
        into ? QStringLiteral("Import Commands") : QStringLiteral("Import TextMate Commands"));
    request.directory
        = m_documents->hasLastDirectory() ? m_documents->lastDirectory() : textMateBundlesFolder();
    request.folderKind = FolderKind::Import;
    for (const QString &name : { TWBTMBundleType, TWBTMCommandType, TWBXMLPlistType }) {
        // A type the document controller does not know is left out of the panel's list.
        if (const std::optional<DocumentType> type = m_documents->documentType(name))
            request.types << *type;
    }
    request.allowsMultipleSelection = false;
    // A bundle is any folder holding an info.plist and a "Commands" folder.
    request.isDocumentFolder
        = [](const QString &folder) { return TWBIsTextMateBundleFolder(folder); };
    // The check boxes and the callback share these two flags, so they are held by shared pointers
    // and not as locals that would end with this method. The callback reads them once a path has
    // been chosen.
    const auto unlisted = std::make_shared<bool>(false);
    const auto nested = std::make_shared<bool>(false);
    request.checkBoxes = {
        { TWBLocalizedString(QStringLiteral("Also import commands that are not in the menu")),
            unlisted },
        { TWBLocalizedString(
              QStringLiteral("Put commands of nested submenus into their top-level submenu")),
            nested },
    };
    QPointer<TextMateImporter> self(this);
    QPointer<PlugInDocument> target(into);
    // Remembered separately because a null target alone would be ambiguous. If the document goes
    // away while the panel is open, the callback imports nothing instead of making a new plug-in
    // nobody asked for.
    const bool intoDocument = into != nullptr;
    m_documents->runFilePanel(
        request, [self, target, intoDocument, unlisted, nested](const QStringList &paths) {
            if (!self || paths.isEmpty())
                return;
            TWBTextMateImportOptions options;
            options.includeUnlisted = *unlisted;
            options.flattenNested = *nested;
            if (!intoDocument)
                self->importAsNewDocument(paths.constFirst(), options);
            else if (target)
                self->importIntoDocument(target, paths.constFirst(), options);
        });
}

// Passing the importing document as except keeps its own commands from counting as open elsewhere;
// null searches every plug-in that is not closing.
PlugInDocument *TextMateImporter::holderOf(const QString &uuid, const PlugInDocument *except) const
{
    for (PlugInDocument *plugIn : openPlugIns()) {
        if (plugIn != except && TWBCommandUUIDs(plugIn->commands()).contains(uuid))
            return plugIn;
    }
    return nullptr;
}

QList<PlugInDocument *> TextMateImporter::openPlugIns()
{
    QList<PlugInDocument *> open;
    for (PlugInDocument *plugIn : PlugInDocument::openDocuments()) {
        // A closing document may still be registered, but it no longer blocks its commands from
        // being opened in another window.
        if (!plugIn->isClosing())
            open.append(plugIn);
    }
    return open;
}

// Adds the lookup the import asks about each uuid: the display name of the window holding it, or
// an empty string when it is free. The lookup compares except by address and does not dereference
// it.
TWBTextMateImportOptions TextMateImporter::withHolders(
    TWBTextMateImportOptions options, const PlugInDocument *except) const
{
    QPointer<const TextMateImporter> self(this);
    options.windowHoldingUUID = [self, except](const QString &uuid) {
        const PlugInDocument *holder = self ? self->holderOf(uuid, except) : nullptr;
        return holder ? holder->displayName() : QString();
    };
    return options;
}

// The report identifies a holder only by text, so the entry's detail is compared with the display
// names of the open plug-ins. Null means that nothing was left out for this reason, or that no
// open window has that name any more.
PlugInDocument *TextMateImporter::firstHolder(const TWBTextMateImportReport &report) const
{
    for (const TWBTextMateLeftOut &entry : report.leftOut) {
        if (entry.reason != TWBTextMateLeftOutReason::OpenElsewhere)
            continue;
        for (PlugInDocument *plugIn : openPlugIns()) {
            if (plugIn->displayName() == entry.detail)
                return plugIn;
        }
    }
    return nullptr;
}

void TextMateImporter::presentFailure(
    const QString &path, const Error &error, const TWBTextMateImportReport &report, QWidget *window)
{
    // The other window explains the failure only when nothing at all was imported; otherwise the
    // error itself is shown.
    if (PlugInDocument *holder = firstHolder(report); holder && report.imported == 0) {
        presentOpenElsewhere(QFileInfo(path).fileName(), holder, window);
        return;
    }
    // The recovery suggestion usually carries the cause, so it is preferred, with the plain
    // description as a fallback. The report's details follow after a blank line.
    QString why = error.localizedRecoverySuggestion().isEmpty()
        ? error.localizedDescription()
        : error.localizedRecoverySuggestion();
    const QStringList details = report.details();
    if (!details.isEmpty())
        why += QStringLiteral("\n\n") + details.join(QLatin1Char('\n'));
    // Domain and code are kept from the original error; only its texts are replaced, so that the
    // headline names the chosen file.
    Alert::presentError(Error(error.domain(), error.code(), failedText(path), why), window);
}

void TextMateImporter::presentOpenElsewhere(
    const QString &name, PlugInDocument *holderDocument, QWidget *window)
{
    // Not damaged, not missing: its commands are open elsewhere, and a command can be open
    // in one window at a time.
    QPointer<PlugInDocument> holder(holderDocument);
    QMessageBox *box = Alert::make(window, QMessageBox::Warning,
        TWBLocalizedString(
            QStringLiteral("The commands of “%1” are already open in the window “%2”."))
            .arg(name, holder->displayName()),
        TWBLocalizedString(
            QStringLiteral("A command can be open in one window at a time. To add them to a "
                           "plug-in again, use Plug-in ▸ Import Commands… in that plug-in: "
                           "they get new identifiers.")));
    box->setObjectName(QStringLiteral("openElsewhereAlert"));
    box->setStandardButtons(QMessageBox::Open | QMessageBox::Ok);
    box->button(QMessageBox::Open)
        ->setText(TWBLocalizedFormat(QStringLiteral("Show “%1”"), holder->displayName()));
    box->setDefaultButton(QMessageBox::Open);
    box->setEscapeButton(QMessageBox::Ok);
    // The holder may be closed while the alert is up. The QPointer is then null, and bringForward
    // does nothing with null.
    Alert::open(box, [holder](QMessageBox::StandardButton button) {
        if (button == QMessageBox::Open)
            bringForward(holder);
    });
}

bool TextMateImporter::presentIfHeldElsewhere(const QString &plugInPath)
{
    // Only a folder with the plug-in extension is looked into. A property list that cannot be
    // read, or has no command array, also gives false, so the caller can go on to report its own
    // reason.
    const QFileInfo bundle(plugInPath);
    if (!bundle.isDir() || bundle.suffix() != TaviPlugInExtension)
        return false;
    const PlistDictionaryRef information
        = Plist::readDictionaryFile(plugInPath + QStringLiteral("/Contents/Info.plist"))
              .valueOr(nullptr);
    const PlistArrayRef commands
        = information ? information->value(TaviScriptPlugInKeyCommands).toArray() : nullptr;
    if (!commands)
        return false;
    // The first command found in an open window decides which window is named, even if others are
    // held by different windows.
    for (const QString &uuid : TWBCommandUUIDs(commands)) {
        if (PlugInDocument *holder = holderOf(uuid, nullptr)) {
            presentOpenElsewhere(bundle.fileName(), holder, nullptr);
            return true;
        }
    }
    return false;
}

void TextMateImporter::showReport(const TWBTextMateImportReport &report, QWidget *window)
{
    // Without a holder the dialog gets an empty name. The pointer is guarded because the window
    // may be gone by the time the dialog asks to show it.
    QPointer<PlugInDocument> holder(firstHolder(report));
    ImportReportDialog::showIfNeeded(report, window, holder ? holder->displayName() : QString(),
        [holder] { bringForward(holder); });
}

Document *TextMateImporter::importAsNewDocument(
    const QString &path, const TWBTextMateImportOptions &options)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    TWBTextMateImportReport report;
    const Result<QString> typed = TWBTextMateTypeOfPath(absolute);
    if (!typed) {
        presentFailure(path, typed.error(), report, nullptr);
        return nullptr;
    }
    const QString type = *typed;
    // The document is read before it joins the open ones, so a failed import leaves none.
    Result<std::unique_ptr<Document>> untitled = m_documents->makeUntitledDocument({});
    std::unique_ptr<Document> made = untitled ? std::move(untitled).value() : nullptr;
    auto *plugIn = qobject_cast<PlugInDocument *>(made.get());
    if (!plugIn) {
        presentFailure(path, untitled.error(), report, nullptr);
        return nullptr;
    }
    // No document is exempt here: a command held by any open plug-in counts as open elsewhere.
    const TWBTextMateImportOptions withWindows = withHolders(options, nullptr);
    const Result<void> read
        = plugIn->readCommandsFrom(absolute, [&](const PlistArrayRef &commands) {
              return TWBImportTextMate(absolute, type, commands, withWindows, &report);
          });
    if (!read) {
        presentFailure(path, read.error(), report, nullptr);
        return nullptr;
    }
    // The identity twb import would give it, and the bundle's name for the window and the
    // first save.
    if (type == TWBTMBundleType) {
        if (const auto information = TWBReadTextMateBundleInformation(absolute)) {
            // Empty values are skipped, so the new document keeps whatever author and description
            // it started with.
            if (const QString author = information->plugInAuthor(); !author.isEmpty())
                plugIn->model()->setAuthor(author);
            if (const QString description = information->plugInDescription();
                !description.isEmpty())
                plugIn->model()->setDescription(description);
        }
    }
    // Author, description and name are all set before the change count is cleared, so that none of
    // them leaves the new window marked as edited.
    if (!report.name.isEmpty())
        plugIn->setUntitledName(report.name);
    // The import stays untitled: its first save asks where to write the plug-in.
    plugIn->updateChangeCount(Document::ChangeCleared);
    m_documents->setLastDirectory(QFileInfo(absolute).absolutePath());
    // Ownership passes to the controller here, so the code below works through the returned
    // pointer. The window is made next and the report comes last, because it needs that window as
    // its parent.
    Document *added = m_documents->addDocument(std::move(made));
    added->makeWindowControllers();
    added->showWindows();
    showReport(report, added->mainWindow());
    return added;
}

bool TextMateImporter::importIntoDocument(
    PlugInDocument *document, const QString &path, const TWBTextMateImportOptions &options)
{
    QWidget *window = document->mainWindow();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    TWBTextMateImportReport report;
    const Result<QString> typed = TWBTextMateTypeOfPath(absolute);
    if (!typed) {
        presentFailure(path, typed.error(), report, window);
        return false;
    }
    const QString type = *typed;
    // The target itself is exempt from the open-elsewhere lookup. Its own uuids go through
    // isUUIDTaken instead, which leads to a fresh identifier and not to a command being left out.
    TWBTextMateImportOptions into = withHolders(options, document);
    const QStringList own = TWBCommandUUIDs(document->commands());
    into.isUUIDTaken = [own](const QString &uuid) { return own.contains(uuid); };
    into.namesTaken = TWBCommandNames(document->commands());
    // The commands are gathered in a separate array and reach the document only after a successful
    // read, so a failed import leaves its tree untouched.
    const PlistArrayRef imported = PlistArray::create();
    const Result<void> read = TWBImportTextMate(absolute, type, imported, into, &report);
    // A read that succeeds but yields no commands is handled as a failure too, since there is
    // nothing to add.
    if (!read || imported->isEmpty()) {
        TWBDeleteCommandFiles(imported);
        // What failed, then why: the import's message names the file and the cause.
        QString text = TWBLocalizedFormat(
            QStringLiteral("The commands of “%1” could not be read."), QFileInfo(path).fileName());
        // With an empty but successful read there is no error to quote; the text stays at its
        // first sentence, and presentFailure adds the report's details.
        if (!read)
            text += QLatin1Char(' ') + read.error().localizedRecoverySuggestion();
        presentFailure(path, TWBError(text), report, window);
        return false;
    }
    m_documents->setLastDirectory(QFileInfo(absolute).absolutePath());
    document->addImportedCommands(imported);
    showReport(report, window);
    return true;
}

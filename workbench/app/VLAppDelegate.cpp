/*
 * Ties the application together: it creates the document controller, menus, importer and updater,
 * connects them, and runs start-up and shutdown. Start-up prepares defaults and the working folder
 * before it opens the files given, falls back to a new plug-in when none opened, and leaves the
 * update check for last. Shutdown can be reached from aboutToQuit and from the destructor, but
 * does its work once: documents first, then pending removals, then the working folder.
 * m_everyDocument serves that step, as it also holds documents that are closed but not yet
 * deleted.
 */
#include "VLAppDelegate.h"

#include "AboutBox.h"
#include "Alert.h"
#include "ApplicationMenus.h"
#include "DeferredIcon.h"
#include "Document.h"
#include "DocumentController.h"
#include "FileSystem.h"
#include "LocalizedStrings.h"
#include "PlugInBundleReader.h"
#include "PlugInDocument.h"
#include "PlugInDocumentWindow.h"
#include "Resources.h"
#include "TWBDocumentTypes.h"
#include "TWBError.h"
#include "TWBTemplateBundle.h"
#include "TWPreferencesController.h"
#include "TaviScriptPlugInKeys.h"
#include "TextMateImporter.h"
#include "UpdateController.h"
#include "VelmoCore.h"
#include "WindowPlacement.h"
#include "WorkbenchDocumentTypes.h"
#include "WorkbenchMenus.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QUrl>
#include <QWidget>
#include <QWindow>

namespace {

} // namespace

VLAppDelegate::VLAppDelegate(QObject *parent)
    : QObject(parent), m_documents(new DocumentController(this)),
      m_applicationMenus(new ApplicationMenus(m_documents, this)),
      m_updates(new UpdateController(this)), m_importer(new TextMateImporter(m_documents, this))
{
    // File ▸ Open of TextMate material is the import's door, report and identity included.
    TWBRegisterDocumentTypes(
        m_documents, [this](const QString &path) { return m_importer->importAsNewDocument(path); });
    // A plug-in whose commands another window holds is not damaged: say which window.
    m_documents->setOpenErrorPresenter([this](const Error &, const QString &path) {
        return m_importer->presentIfHeldElsewhere(path);
    });
    m_menus = new WorkbenchMenus(m_documents, m_applicationMenus, this);
    connect(m_menus->action(WorkbenchMenus::NewPlugInAction), &QAction::triggered, this,
        &VLAppDelegate::newPlugInDocument);
    connect(m_menus->action(WorkbenchMenus::NewPopAction), &QAction::triggered, this,
        &VLAppDelegate::newPopDocument);
    connect(m_menus->action(WorkbenchMenus::ImportTextMateAction), &QAction::triggered, this,
        &VLAppDelegate::importTextMateCommands);
    connect(m_menus->action(WorkbenchMenus::PreferencesAction), &QAction::triggered, this,
        &VLAppDelegate::showPreferences);
    connect(m_menus->action(WorkbenchMenus::AboutAction), &QAction::triggered, this,
        &VLAppDelegate::showAboutBox);
    connect(m_menus->action(WorkbenchMenus::HelpAction), &QAction::triggered, this,
        &VLAppDelegate::showHelp);
    connect(m_documents, &DocumentController::documentAdded, this,
        [this](Document *document) { m_everyDocument.append(document); });
    // Drops only the entries whose document has been deleted, which a QPointer shows as null. A
    // document that is removed but still alive stays in the list, so that
    // applicationWillTerminate() can delete it.
    connect(m_documents, &DocumentController::documentRemoved, this,
        [this] { m_everyDocument.removeAll(nullptr); });
    connect(m_documents, &DocumentController::documentWindowAdded, this,
        [this](Document *document, QMainWindow *window) {
            WindowPlacement::placeDocumentWindow(window, QApplication::activeWindow());
            auto *plugIn = qobject_cast<PlugInDocument *>(document);
            // Import is wired up only when both casts succeed; windows of other document types are
            // just placed.
            if (auto *plugInWindow = qobject_cast<PlugInDocumentWindow *>(window);
                plugIn && plugInWindow) {
                // The window's signal may outlive the document, so the lambda holds a QPointer and
                // ignores a request once the document is gone.
                QPointer<PlugInDocument> target(plugIn);
                connect(plugInWindow, &PlugInDocumentWindow::importCommandsRequested, this,
                    [this, target] {
                        if (target)
                            m_importer->runPanel(target);
                    });
            }
        });
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this,
            &VLAppDelegate::applicationWillTerminate);
}

VLAppDelegate::~VLAppDelegate()
{
    // Covers a delegate that is destroyed without the application having quit; after aboutToQuit
    // the call returns at once.
    applicationWillTerminate();
    // The box is created without a parent, so nobody else deletes it. If it is already gone, the
    // QPointer gives null and delete does nothing.
    delete m_aboutBox.data();
}

void VLAppDelegate::awakeFromNib()
{
    // Runs once, however often it is called: emptying the folder a second time would take the
    // working files of open documents.
    if (m_awake)
        return;
    m_awake = true;
    TWPreferencesController::registerDefaults();
    // Files left by an earlier run (a crash) go before the first document reads; the
    // folders of other workbenches still running stay.
    vl_emptyChewableItemsFolder();
    vl_sweepStaleChewableFolders();
    // A missing template bundle is only logged, so the workbench still starts and documents can be
    // opened.
    if (TaviScriptPlugInBaseBundle().isEmpty())
        qCWarning(lcVelmo).noquote() << "The template bundle is missing from"
                                     << TWBResourcesDirectory() << "- plug-ins cannot be saved.";
    else if (VLDebugLoggingIsEnabled())
        qCDebug(lcVelmo).noquote() << "Template bundle:" << TaviScriptPlugInBaseBundle();
}

// Starts reading the plug-ins named on the command line before the documents that need them are
// opened. Index 0, the program's own name, is skipped, and so are arguments that begin with a
// dash, even if they end in the plug-in extension. applicationDidFinishLaunching() drops whatever
// was read and not used.
void VLAppDelegate::readPlugInsAhead(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QString argument = QFile::decodeName(argv[i]);
        if (!argument.startsWith(QLatin1Char('-'))
            && argument.endsWith(QLatin1Char('.') + TaviPlugInExtension))
            PlugInBundleReader::readAhead(argument);
    }
}

QIcon VLAppDelegate::applicationIcon()
{
    // The lookup is passed as a function instead of being done here. The theme's icon is
    // preferred, with the SVG from our resources as the fallback.
    return TWBDeferredIcon([] {
        return QIcon::fromTheme(QStringLiteral("com.velmo.TaviWorkbench"),
            QIcon(TWBResourcePath(QStringLiteral("desktop/com.velmo.TaviWorkbench.svg"))));
    });
}

void VLAppDelegate::applicationDidFinishLaunching(const QStringList &files)
{
    awakeFromNib();
    for (const QString &file : files)
        m_documents->openRecentDocument(file); // opens and shows, or alerts
    // Has to follow the loop above, since opening the files is what uses the reads made ahead.
    PlugInBundleReader::dropReadsAhead();
    // Asks the controller instead of looking at files: when each of the files failed to open, the
    // user still gets a window.
    if (m_documents->documents().isEmpty())
        newPlugInDocument();
    // The first document window that already has a native handle is the one the update check waits
    // for. With none, first stays null and the check does not wait.
    QWindow *first = nullptr;
    for (Document *document : m_documents->documents()) {
        if (QMainWindow *window = document->mainWindow(); window && window->windowHandle()) {
            first = window->windowHandle();
            break;
        }
    }
    m_updates->checkAtStartupOnceShown(first);
}

void VLAppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    // Set before any work, so that a call arriving while documents are being closed returns at
    // once.
    m_terminated = true;
    // Documents go first, those already closed but not yet deleted (Quit closes them just
    // before the event loop ends) included: each removes its own working copies on the
    // way, which would bring the folder back after it was removed.
    for (const QPointer<Document> &document : std::as_const(m_everyDocument)) {
        if (!document)
            continue;
        // A document that is already closing must not be closed again; it only has to be deleted.
        if (!document->isClosing())
            document->close();
        // Deleted directly, because deleteLater() needs an event loop and that has ended or is
        // about to. The documents' own clean-up is thus over before the folder is removed.
        delete document.data();
    }
    // The undo history and old working copies handed to the removal thread lie in it too.
    FileSystem::waitForRemovals();
    vl_removeChewableItemsFolder();
}

// The shared path of the New commands: a failure is shown to the user and nothing is returned, so
// callers cannot tell whether a document was made.
void VLAppDelegate::newDocumentOfType(const QString &type)
{
    if (const Result<Document *> made = m_documents->openUntitledDocument(type, true); !made)
        presentError(
            made.error(), TWBLocalizedString(QStringLiteral("A new document could not be made.")));
}

void VLAppDelegate::newPlugInDocument()
{
    newDocumentOfType(TWBTaviPlugInType);
}

void VLAppDelegate::newPopDocument()
{
    newDocumentOfType(TWBTaviPopType);
}

void VLAppDelegate::importTextMateCommands()
{
    m_importer->runPanel();
}

// No window is passed, so the alert belongs to the application and not to a document.
void VLAppDelegate::presentError(const Error &error, const QString &text)
{
    Alert::presentError(error, nullptr, text);
}

void VLAppDelegate::showPreferences()
{
    // Built on first use and then kept, so later calls show the same window. The menu actions and
    // the position are set once, before it is first shown; reopening does not move it back to the
    // centre.
    if (!m_preferences) {
        m_preferences = std::make_unique<TWPreferencesController>(m_updates);
        m_menus->addWindowActions(m_preferences->window());
        WindowPlacement::centerOver(m_preferences->window(), QApplication::activeWindow());
    }
    m_preferences->showWindow();
}

void VLAppDelegate::terminationRequested()
{
    m_documents->reviewUnsavedDocumentsAndQuit();
}

void VLAppDelegate::showHelp()
{
    // An empty path means that the guide was not found; the message then names the place where it
    // is expected.
    const QString guide = TWBUserGuidePath();
    if (guide.isEmpty()) {
        presentError(TWBError(TWBLocalizedFormat(
                         QStringLiteral("The guide belongs at “%1”. Reinstall Tavi Workbench "
                                        "to bring it back."),
                         TWBUserGuideExpectedPath())),
            TWBLocalizedString(QStringLiteral("The user guide is not installed.")));
        return;
    }
    // The guide is our own page, so the desktop's URL handler (the user's browser) may
    // open it; scripts never go this way.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(guide)))
        presentError(TWBError(TWBLocalizedFormat(
                         QStringLiteral("No application opens “%1”. Open it in a web "
                                        "browser yourself."),
                         guide)),
            TWBLocalizedString(QStringLiteral("The user guide could not be opened.")));
}

void VLAppDelegate::showAboutBox()
{
    // Made on first use, and made anew if the earlier box has been deleted in the meantime, as the
    // QPointer is then null.
    if (!m_aboutBox)
        m_aboutBox = new AboutBox;
    m_aboutBox->show();
    // show() does nothing for a box that is already open behind other windows, so it is also
    // raised and given the focus.
    m_aboutBox->raise();
    m_aboutBox->activateWindow();
}

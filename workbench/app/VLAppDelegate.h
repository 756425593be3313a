#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class AboutBox;
class Document;
class ApplicationMenus;
class DocumentController;
class Error;
class QWidget;
class TWPreferencesController;
class TextMateImporter;
class UpdateController;
class WorkbenchMenus;

// The application's delegate: the work done at start and at quit, and the application's
// own commands. It owns the document controller, the menus and the update component.
class VLAppDelegate : public QObject
{
    Q_OBJECT

public:
    explicit VLAppDelegate(QObject *parent = nullptr);
    // Closes what is still open, then removes the working folder.
    ~VLAppDelegate() override;

    DocumentController *documentController() const { return m_documents; }
    ApplicationMenus *applicationMenus() const { return m_applicationMenus; }
    WorkbenchMenus *menus() const { return m_menus; }
    UpdateController *updateController() const { return m_updates; }
    TextMateImporter *textMateImporter() const { return m_importer; }
    // Absent until the preferences were first shown.
    TWPreferencesController *preferencesController() const { return m_preferences.get(); }

    // Before any document opens: registers the default settings, empties this instance's
    // working folder and removes those of instances no longer running.
    void awakeFromNib();
    // Start-up, then the files given open as documents; with none (or none that opened)
    // a new untitled plug-in. Then the start-up update check.
    void applicationDidFinishLaunching(const QStringList &files);
    // Before anything else of the start: the plug-in bundles named on the command line are
    // read on a thread of their own while the application sets itself up, for their opens.
    static void readPlugInsAhead(int argc, char **argv);
    // The application's icon: the icon theme's, else our own. Looked up in the theme (which
    // reads the theme's index first) when a window first shows it.
    static QIcon applicationIcon();
    // Closes every document and removes the working folder. Runs once; the application's
    // aboutToQuit calls it.
    void applicationWillTerminate();

public slots:
    void newPlugInDocument();
    void newPopDocument();
    // The open panel (in the last folder used, else the TextMate bundles folder, else
    // home); the chosen bundle or command is read into a new plug-in document, shown only
    // when the read succeeded, with the import's report. A failure is reported and leaves
    // no document behind.
    void importTextMateCommands();
    void showPreferences();
    void showAboutBox();
    // SIGTERM, SIGINT or SIGHUP: quits as the Quit command does, so edited documents are
    // offered for saving first instead of the request being refused without a word.
    void terminationRequested();
    // Opens the installed user guide in the user's browser, or says why it cannot.
    void showHelp();

private:
    void newDocumentOfType(const QString &type);
    void presentError(const Error &error, const QString &text);

    DocumentController *m_documents = nullptr; // children of this object
    ApplicationMenus *m_applicationMenus = nullptr;
    WorkbenchMenus *m_menus = nullptr;
    UpdateController *m_updates = nullptr;
    TextMateImporter *m_importer = nullptr;
    std::unique_ptr<TWPreferencesController> m_preferences;
    QPointer<AboutBox> m_aboutBox;
    // Every document the controller took, until it is deleted: closed ones linger until the
    // event loop deletes them.
    QList<QPointer<Document>> m_everyDocument;
    bool m_awake = false;
    bool m_terminated = false;
};

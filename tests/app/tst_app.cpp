/*
 * Drives the workbench through its own menus, keys, panels and alerts, and checks the outcome in
 * documents, on disk and in child processes. initTestCase sets the application's identity and
 * style once, init gives the coming case a fresh folder and cleared settings, and cleanup destroys
 * the delegate and checks that no plug-in model outlives it. In between, launch starts a
 * VLAppDelegate on the given files and waits until its documents are idle, while answerPanelWith
 * swaps the file panel for a canned answer and records the request. Child processes are the real
 * program, the twb tool, or this same binary run as a second instance.
 */
#include "AboutBox.h"
#include "ApplicationMenus.h"
#include "BundleFixtures.h"
#include "CommandInspector.h"
#include "CommandTreeModel.h"
#include "ConflictsPanel.h"
#include "Document.h"
#include "DocumentController.h"
#include "EditActions.h"
#include "FileCopy.h"
#include "FileSystem.h"
#include "HeldWorkingCopies.h"
#include "IdentityTab.h"
#include "ImportReportDialog.h"
#include "ModalWidgets.h"
#include "Plist.h"
#include "PlugInDocument.h"
#include "PlugInDocumentModel.h"
#include "PlugInDocumentToolbar.h"
#include "PlugInDocumentWindow.h"
#include "PopDocument.h"
#include "Resources.h"
#include "ResultCheck.h"
#include "ScriptPreview.h"
#include "Settings.h"
#include "SupportFilesController.h"
#include "TWBDocumentTypes.h"
#include "TWPreferencesController.h"
#include "TakenShortcutsList.h"
#include "TaviScriptPlugInKeys.h"
#include "TerminationSignals.h"
#include "UpdateChecker.h"
#include "UpdateController.h"
#include "VLAppDelegate.h"
#include "VLBaseOutlineView.h"
#include "VelmoCore.h"
#include "WindowPlacement.h"
#include "WorkbenchDocumentTypes.h"
#include "WorkbenchMenus.h"
#include "WorkbenchStyle.h"
#include "WorkingFolderHolder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <csignal>

#include <sys/stat.h>

namespace {

// The uuid of a command in the Sample.taviplugin fixture. Its working copy is a folder of this
// name in the instance's working folder, with upper.sh inside, so several cases look for that path
// to see that the bundle has been opened.
const QString kSampleUUID = QStringLiteral("6F1C2A8E-0B3D-4C59-9E21-1A2B3C4D5E01");
// The uuid of the first command that NoMenu.tmbundle yields. The import keeps it, and a saved
// plug-in uses it as the name of the command's folder under Contents/Resources.
const QString kNoMenuFirstUUID = QStringLiteral("00000000-0000-4000-8000-000000000011");

// Does not check that the fixture exists. failedImportIsReportedAndLeavesNoDocument depends on
// that: it passes names such as "gone.tmCommand" and tests for existence itself.
QString fixture(const QString &name)
{
    return QStringLiteral(TWB_FIXTURES_DIR "/") + name;
}

using TestSupport::click;
using TestSupport::menuAction;
using TestSupport::noModal;
using TestSupport::waitForModal;

// After an import: its report, when it has one, answered; then nothing else may be up.
bool noModalAfterReport()
{
    // The report is optional, and the active modal widget is looked at once, without waiting.
    // Another dialog, such as an error alert, is not accepted here; it stays up, so that modalGone
    // can tell the caller about it.
    if (auto *report = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        report && report->objectName() == u"importReportDialog")
        report->accept();
    return TestSupport::modalGone();
}

// Hidden entries are left out, since QDir::Hidden is not asked for. Cases that look for hidden
// folders beside a bundle list the folder themselves with that flag. A folder that does not exist
// gives an empty list.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}

// Looks among the menu bar's direct children, so a submenu deeper down with the same name is not
// picked up. A null window gives a null menu instead of a crash.
QMenu *menuOf(QMainWindow *window, const QString &name)
{
    return window ? window->menuBar()->findChild<QMenu *>(name, Qt::FindDirectChildrenOnly)
                  : nullptr;
}

// The four identity fields filled in, in the model and in the identity tab, so that a
// save goes ahead.
void fillIdentity(PlugInDocument *document)
{
    // The braced list must deduce a single member-pointer type, so the four setters have to share
    // one signature; a setter with a different parameter type would stop this loop compiling. The
    // same "1" serves as author, description, identifier and version.
    for (auto field : { &PlugInDocumentModel::setAuthor, &PlugInDocumentModel::setDescription,
             &PlugInDocumentModel::setBundleIdentifier, &PlugInDocumentModel::setVersion })
        (document->model()->*field)(QString("1"));
    document->documentWindow()->fillIdentityFields();
}

// Import Commands… belongs to the document's own plug-in menu, so it is looked up in that window's
// menu bar. Import TextMate… is reached through the delegate's menus instead.
QAction *importCommandsAction(PlugInDocument *document)
{
    return menuAction(menuOf(document->mainWindow(), "plugInMenu"), "importCommandsAction");
}

// Views that report the keys the Edit menu sends them.
class KeyRecordingTree : public QTreeWidget
{
public:
    // Combinations in order of arrival, kept until a case clears the list. With simulated key
    // clicks the cases count one combination rather than compare the whole list, because the press
    // of the modifier key can be recorded too.
    QList<QKeyCombination> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Recorded first and then handled by the base class as usual. Without the second step
        // Select All, which reaches the view as a key, would select no rows in
        // editMenuActsOnTheFocusedWidget.
        keys << event->keyCombination();
        QTreeWidget::keyPressEvent(event);
    }
};

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in declaration order. A
// slot whose name ends in _data is not run as a case: it fills the table for the slot without that
// ending, which then runs once per row. The helpers therefore stand in a plain private section,
// where they are not taken for cases.
class TestApp : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase, init and cleanup are names Qt Test reserves: the first runs once before the
    // cases, the other two around each case and each data row.
    void initTestCase();
    void init();
    void cleanup();

    void startUpSweepsBeforeTheFirstDocumentOpens();
    void startsOnAnUntitledPlugInWithTheMenus();
    void filesThatDoNotOpenAreReported();
    void quitClosesDocumentsThenRemovesTheWorkingFolder_data();
    void quitClosesDocumentsThenRemovesTheWorkingFolder();
    void terminationSignalRemovesTheWorkingFolder();
    void terminationSignalOffersEditedDocumentsForSaving();
    void withoutADisplayItSaysSo();
    void treeImagesAreTheStylesOwn_data();
    void treeImagesAreTheStylesOwn();
    void firstWindowLoadsNoImagePlugIn();
    void typesTable_data();
    void typesTable();
    void newDocumentsThroughTheMenus_data();
    void newDocumentsThroughTheMenus();
    void importPanelStartsInTheTextMateBundles_data();
    void importPanelStartsInTheTextMateBundles();
    void importOpensTheCommandsUntitledAndUnedited_data();
    void importOpensTheCommandsUntitledAndUnedited();
    void failedImportIsReportedAndLeavesNoDocument_data();
    void failedImportIsReportedAndLeavesNoDocument();
    void failedSaveNamesTheFileAndTheCause_data();
    void failedSaveNamesTheFileAndTheCause();
    void importThroughTheRealPanel_data();
    void importThroughTheRealPanel();
    void fileOpenOfTextMateMaterialIsTheImport_data();
    void fileOpenOfTextMateMaterialIsTheImport();
    void importGivesTheSameResultAsTwb();
    void importReportDialog();
    void importReportWrapsLongLines();
    void importLeavesOutLinksThatLeadOutOfSupport();
    void importWithNothingToSayShowsNoReport();
    void importOptionsThroughThePanelCheckBoxes();
    void importPanelTakesAnyBundleFolderAndStartsInTheLastFolder();
    void importOfCommandsOpenElsewhereNamesTheWindow();
    void importCommandsIntoTheOpenPlugIn();
    void otherCommandsIsAFreshNameInTheOpenPlugIn();
    void openingAPlugInWhoseCommandsAreOpenElsewhereNamesTheWindow();
    void preferencesOpenedTwiceShowTheSameWindow();
    void quitWithAnEditedDocumentAsks();
    void closeAndQuitKeysWaitForABusyDocument_data();
    void keptSaveFolderGoesWithTheDocument_data();
    void keptSaveFolderGoesWithTheDocument();
    void saveAsLeavesNoKeptFolderBehind();
    void closeAndQuitKeysWaitForABusyDocument();
    void editMenuActsOnTheFocusedWidget();
    void windowMenuListsAndRaisesWindows();
    void aboutBoxShowsNameAndVersion();
    void helpOpensTheGuideInTheBrowser_data();
    void helpOpensTheGuideInTheBrowser();
    void helpWithoutTheGuideSaysWhereItBelongs();
    void newWindowsCascadeInsideTheScreen();
    void editMenuDuplicatesInAPlugInWindow();
    void editMenuEnablesWhatWouldAct_data();
    void editMenuEnablesWhatWouldAct();
    void windowLargerThanTheScreenIsMadeToFit();
    void fieldMnemonicsLeaveTheMenusTheirLetters();
    void updateFeedThatNeverAnswersHoldsUpNothing();
    void toolbarOverflowButtonShowsTheStylesImage();
    void applicationIcon_data();
    void applicationIcon();

private:
    // The delegate as the program starts it, on the given files.
    void launch(const QStringList &files = {});
    QMainWindow *firstWindow();
    // A copy of the Sample plug-in put at `bundle` and opened, its window active and its
    // working copies made; null when any of that fails.
    Document *openSampleCopy(const QString &bundle);
    void answerPanelWith(const QStringList &paths);

    // Null until launch, or a case that must prepare the delegate before start-up, creates it.
    // cleanup resets it, and that closes the case's documents while m_dir still exists.
    std::unique_ptr<VLAppDelegate> m_delegate;
    // Replaced by init, so the old folder and what a case wrote in it go when the next case or row
    // begins. Bundles are copied here before they are opened, which keeps the fixtures unchanged.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The requests the canned panel has answered, oldest first. init empties it; a case that
    // counts the requests of a later step clears it again itself.
    QList<FilePanelRequest> m_panelRequests;
};

// The checks on window titles and the about box expect this display name and this version, so both
// are set before a delegate exists.
void TestApp::initTestCase()
{
    QApplication::setApplicationName("tavi-workbench");
    QApplication::setApplicationDisplayName("Tavi Workbench");
    QApplication::setApplicationVersion(TWB_VERSION);
    QApplication::setOrganizationName("velmo");
    // The style the program runs with.
    WorkbenchStyle::install();
}

// Runs before each data row as well as each case, so a row cannot see the files or settings of the
// row before it.
void TestApp::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_panelRequests.clear();
    // Panels start in the folder last used. Were it to survive from an earlier case,
    // importPanelStartsInTheTextMateBundles would find that folder instead of TextMate's or the
    // home folder.
    Settings::remove(QStringLiteral("LastDocumentFolder"));
    // Two cases create TextMate/Bundles under application support. It is removed here because the
    // row "no TextMate/Bundles" expects the panel to fall back to the home folder.
    QDir(vl_findFolderWithType(VLFolderType::ApplicationSupport) + "/TextMate").removeRecursively();
}

void TestApp::cleanup()
{
    // A check that fails leaves its function at once, possibly with an alert or a panel still up.
    // Being modal, that dialog would keep input from the windows of the next case, so it is
    // deleted here.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox *>(widget) || qobject_cast<QFileDialog *>(widget))
            delete widget;
    }
    m_delegate.reset();
    // openDocuments is shared by the whole process. A model that survived its delegate would be
    // counted by the next case, and several cases rely on the size of this list or on its last
    // entry.
    QVERIFY(PlugInDocumentModel::openDocuments().isEmpty());
}

// An empty list of files starts on one untitled plug-in. A file that fails to open does too, after
// an alert, so callers can read the first document in either case.
void TestApp::launch(const QStringList &files)
{
    m_delegate = std::make_unique<VLAppDelegate>();
    m_delegate->applicationDidFinishLaunching(files);
    // The documents opened make their working copies once their windows show.
    const auto busy = [this] {
        // The list is fetched again at each poll, because documents can be added or closed while
        // the event loop runs.
        const QList<Document *> documents = m_delegate->documentController()->documents();
        return std::any_of(documents.cbegin(), documents.cend(),
            [](const Document *document) { return document->isBusy(); });
    };
    // On a timeout the macro returns from launch, not from the calling case. The failure is
    // recorded, but the caller goes on with documents that may still be busy.
    QTRY_VERIFY(!busy());
}

// Documents are listed in the order they were opened, so this is the window that start-up made.
// Without documents the result is null, which menuOf accepts.
QMainWindow *TestApp::firstWindow()
{
    const QList<Document *> documents = m_delegate->documentController()->documents();
    return documents.isEmpty() ? nullptr : documents.constFirst()->mainWindow();
}

Document *TestApp::openSampleCopy(const QString &bundle)
{
    Error error;
    // The document is opened only if the copy succeeded. An error of the open lands in a local
    // variable and is dropped, so the caller learns that it failed but not why.
    Document *document = FileCopy::copyTree(fixture("bundles/Sample.taviplugin"), bundle)
        ? taken(m_delegate->documentController()->openDocument(bundle, true), error)
        : nullptr;
    // The order matters: the working copies are begun once the window shows, so a document asked
    // before that could answer that it is not busy although its work has not started.
    if (!document || !QTest::qWaitForWindowActive(document->mainWindow())
        || !QTest::qWaitFor([document] { return !document->isBusy(); }))
        return nullptr;
    return document;
}

// Installs a hook that stays until another replaces it, so one call answers later panels of the
// same case with the same paths. An empty list stands for a cancelled panel. The paths are
// captured by value because the hook outlives this call.
void TestApp::answerPanelWith(const QStringList &paths)
{
    m_delegate->documentController()->setFilePanelHook(
        [this, paths](const FilePanelRequest &request, FilePanelCompletion done) {
            // Recorded before the completion runs, and the completion runs within the request. A
            // case can therefore read m_panelRequests straight after triggering a command, without
            // waiting.
            m_panelRequests << request;
            done(paths);
        });
}

// Leftovers of a crashed run sit in this instance's folder and in a stale instance's
// folder; another workbench is running with a document open. Opening a bundle whose
// command has the leftover's uuid only succeeds if the sweep ran first, and its working
// copy must be the bundle's, not the leftover.
void TestApp::startUpSweepsBeforeTheFirstDocumentOpens()
{
    QProcess other;
    // The test binary itself, run as a second instance: main passes this argument to TestSupport
    // instead of running the cases. The child prints its working folder on one line; without
    // waiting for that line the path would be empty and the check below would look in the wrong
    // place.
    other.start(QCoreApplication::applicationFilePath(), { "--hold-working-folder" });
    QVERIFY(other.waitForReadyRead(10000));
    const QString otherFolder = QString::fromUtf8(other.readLine()).trimmed();
    QVERIFY(QFileInfo::exists(otherFolder + "/open-document/script"));

    // The folder this process will work in is made before the delegate starts and filled like the
    // remains of a crash: a command folder with the Sample command's own uuid, and a file lying
    // loose beside it.
    const QString own = vl_chewableItemsFolderCreate();
    QVERIFY(QDir().mkpath(own + '/' + kSampleUUID));
    QFile leftover(own + '/' + kSampleUUID + "/leftover.sh");
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    QFile loose(own + "/loose");
    QVERIFY(loose.open(QIODevice::WriteOnly));
    loose.close();
    // A folder in the place where instances keep theirs, with no running process behind it. The
    // sweep must remove it and yet keep the child's folder, whose process is alive.
    const QString stale = vl_chewableItemsRoot() + "/999999-deadbeef";
    QVERIFY(QDir().mkpath(stale + "/leftover"));

    const QString bundle = m_dir->filePath("Sample.taviplugin");
    QVERIFY(FileCopy::copyTree(fixture("bundles/Sample.taviplugin"), bundle));
    launch({ bundle });

    const QList<Document *> documents = m_delegate->documentController()->documents();
    QCOMPARE(documents.size(), 1);
    QCOMPARE(documents.constFirst()->filePath(), bundle);
    QVERIFY(QTest::qWaitForWindowExposed(documents.constFirst()->mainWindow()));
    // upper.sh can come only from the bundle and leftover.sh only from the remains, so the two
    // checks together show that the folder was cleared and filled again, not merged.
    QVERIFY(QFileInfo::exists(own + '/' + kSampleUUID + "/upper.sh"));
    QVERIFY(!QFileInfo::exists(own + '/' + kSampleUUID + "/leftover.sh"));
    QVERIFY(!QFileInfo::exists(own + "/loose"));
    QVERIFY(!QFileInfo::exists(stale));
    QVERIFY(QFileInfo::exists(otherFolder + "/open-document/script"));
    QVERIFY(noModal());

    // The child goes on holding its folder until its input is closed. That is done last, because
    // the folder has to be in use while the sweep runs and while the checks look at it.
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(10000));
}

void TestApp::startsOnAnUntitledPlugInWithTheMenus()
{
    // A missing working folder is fine: the sweep makes it.
    QDir(vl_chewableItemsRoot()).removeRecursively();
    launch();
    const QList<Document *> documents = m_delegate->documentController()->documents();
    QCOMPARE(documents.size(), 1);
    Document *document = documents.constFirst();
    QVERIFY(document->isUntitled());
    QCOMPARE(document->fileType(), TWBTaviPlugInType);
    QVERIFY(!document->isDocumentEdited());
    // Passing false asks for the path without making the folder, so this shows that start-up made
    // it.
    QVERIFY(QFileInfo(vl_chewableItemsFolderCreate(false)).isDir());

    QMainWindow *window = document->mainWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    // "[*]" is Qt's placeholder, which is shown as an asterisk while the window is marked
    // modified. windowTitle returns it as written.
    QCOMPARE(window->windowTitle(), QString("Untitled[*] — Tavi Workbench"));
    QStringList menus;
    for (QAction *action : window->menuBar()->actions()) {
        if (action->menu())
            menus << action->menu()->objectName();
    }
    QCOMPARE(menus.first(), QString("fileMenu"));
    QCOMPARE(menus.at(1), QString("editMenu"));
    // What stands between the Edit menu and the last two is the window's own affair and is not
    // checked. With six menus, mid(4) gives the fifth and the sixth.
    QCOMPARE(menus.mid(menus.size() - 2), QStringList({ "windowMenu", "helpMenu" }));

    // File holds the document commands with the usual keys, in the usual order.
    QStringList file;
    // Builds one string per item, the object name and then the shortcut if there is one, such as
    // "newPlugInAction Ctrl+N" or plain "RevertAction". A submenu is listed under the menu's name.
    // Separators are skipped, so regrouping the items does not break the comparison, but
    // reordering them does.
    for (QAction *action : menuOf(window, "fileMenu")->actions()) {
        if (action->isSeparator())
            continue;
        // PortableText gives the English key names whatever the language of the desktop; the
        // native form would make the expected list depend on it.
        file << (action->menu() ? action->menu()->objectName() : action->objectName())
                + (action->shortcut().isEmpty()
                        ? QString()
                        : ' ' + action->shortcut().toString(QKeySequence::PortableText));
    }
    QCOMPARE(file,
        QStringList({ "newPlugInAction Ctrl+N", "newPopAction", "OpenAction Ctrl+O",
            "openRecentMenu", "importTextMateAction Ctrl+Shift+I", "SaveAction Ctrl+S",
            "SaveAsAction Ctrl+Shift+S", "RevertAction", "CloseAction Ctrl+W",
            "QuitAction Ctrl+Q" }));
    QMenu *edit = menuOf(window, "editMenu");
    QVERIFY(menuAction(edit, "undoAction"));
    QVERIFY(menuAction(edit, "redoAction"));
    for (const char *name :
        { "cutAction", "copyAction", "pasteAction", "deleteAction", "selectallAction" })
        QVERIFY2(menuAction(edit, name), name);
    QCOMPARE(menuAction(edit, "preferencesAction")->shortcut(), QKeySequence("Ctrl+,"));
    QVERIFY(menuAction(menuOf(window, "helpMenu"), "aboutAction"));
}

void TestApp::filesThatDoNotOpenAreReported()
{
    // A bundle whose Contents folder is empty: it has the extension of a plug-in but no Info.plist
    // to read.
    const QString broken = m_dir->filePath("Broken.taviplugin");
    QVERIFY(QDir().mkpath(broken + "/Contents"));
    launch({ broken });
    // The alert does not hold launch back, because it waits for documents and not for dialogs. The
    // alert is therefore still up here.
    auto *box = waitForModal("errorAlert");
    QVERIFY(box);
    QVERIFY2(box->informativeText().contains("Broken"), qPrintable(box->informativeText()));
    QVERIFY(!box->informativeText().isEmpty());
    click(box, QMessageBox::Ok);
    QTRY_VERIFY(noModal());
    // The user still gets a window to work in.
    const QList<Document *> documents = m_delegate->documentController()->documents();
    QCOMPARE(documents.size(), 1);
    QVERIFY(documents.constFirst()->isUntitled());
}

void TestApp::quitClosesDocumentsThenRemovesTheWorkingFolder_data()
{
    QTest::addColumn<bool>("throughQuit");
    // The first row ends the program with its document open; in the second Quit has closed it
    // already, so terminating must cope with an empty list of documents.
    QTest::newRow("documents still open") << false;
    QTest::newRow("after Quit closed them") << true;
}

void TestApp::quitClosesDocumentsThenRemovesTheWorkingFolder()
{
    QFETCH(bool, throughQuit);
    const QString bundle = m_dir->filePath("Sample.taviplugin");
    QVERIFY(FileCopy::copyTree(fixture("bundles/Sample.taviplugin"), bundle));
    launch({ bundle });
    const QString folder = vl_chewableItemsFolderCreate(false);
    QVERIFY(QFileInfo::exists(folder + '/' + kSampleUUID));
    if (throughQuit) {
        // The spy is made before the trigger, since the Sample document is unedited and Quit is
        // approved within the call, with no question asked.
        QSignalSpy approved(
            m_delegate->documentController(), &DocumentController::terminationApproved);
        menuAction(menuOf(firstWindow(), "fileMenu"), "QuitAction")->trigger();
        QCOMPARE(approved.size(), 1);
    }

    m_delegate->applicationWillTerminate(); // what the application's aboutToQuit runs
    QVERIFY(m_delegate->documentController()->documents().isEmpty());
    QVERIFY(PlugInDocumentModel::openDocuments().isEmpty());
    // Gone, and not made again by a document removing its copies afterwards.
    QVERIFY(!QFileInfo::exists(folder));
    // Closed documents may be waiting for deleteLater. Running those deletions now, and destroying
    // the delegate after them, gives late clean-up its chance to make the folder again before the
    // last check looks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_delegate.reset();
    QVERIFY(!QFileInfo::exists(folder));
}

// The program itself, ended by the session: its working folder goes with it.
void TestApp::terminationSignalRemovesTheWorkingFolder()
{
    // Run as a child process because its whole end is under test: the signal, the exit status and
    // what is left on disk.
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString runtime = m_dir->filePath("runtime");
    QVERIFY(QDir().mkpath(runtime));
    // The XDG base directory specification asks for a runtime folder that its owner alone may use,
    // while mkpath leaves the mode to the umask.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString bundle = m_dir->filePath("Sample.taviplugin");
    QVERIFY(FileCopy::copyTree(fixture("bundles/Sample.taviplugin"), bundle));
    program.start(TWB_APP_BINARY, { bundle });
    QVERIFY(program.waitForStarted(10000));

    const QString root = runtime + "/tavi-workbench";
    QString folder;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The instance's folder name is not known in advance. The runtime folder is new, so
            // exactly one entry in it must be the program's. The poll goes on until upper.sh is
            // there, which shows that the bundle is open; an earlier signal would catch the
            // program still starting.
            const QStringList instances = entries(root);
            if (instances.size() != 1)
                return false;
            folder = root + '/' + instances.constFirst();
            return QFileInfo::exists(folder + '/' + kSampleUUID + "/upper.sh");
        }(),
        10000);
    ::kill(program.processId(), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    // A process killed by the signal's default action would be reported as CrashExit. NormalExit
    // with code 0 shows that the program took the signal as a request and left by its own way out.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(folder));
}

// A quit that the windows refused left the program running with nothing on screen; the
// signal now goes the way of the Quit command.
void TestApp::terminationSignalOffersEditedDocumentsForSaving()
{
    // Must exist before the signal is raised below. The default action of SIGTERM would end the
    // test process itself.
    TerminationSignals termination;
    launch();
    // The connection is made by hand, as launch starts the delegate alone. With the delegate as
    // receiver it ends when cleanup destroys the delegate.
    connect(&termination, &TerminationSignals::terminationRequested, m_delegate.get(),
        &VLAppDelegate::terminationRequested);
    Document *document = m_delegate->documentController()->documents().constFirst();
    // Marks the document as edited without changing its contents, which is enough for the question
    // about unsaved changes.
    document->updateChangeCount(Document::ChangeDone);
    QVERIFY(QTest::qWaitForWindowActive(document->mainWindow()));
    QSignalSpy approved(m_delegate->documentController(), &DocumentController::terminationApproved);

    ::raise(SIGTERM);
    QMessageBox *box = waitForModal("unsavedChangesAlert");
    QVERIFY(box);
    click(box, QMessageBox::Discard);
    QTRY_COMPARE(approved.size(), 1);
    QVERIFY(m_delegate->documentController()->documents().isEmpty());
}

void TestApp::withoutADisplayItSaysSo()
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM has to go along with the two display variables. If the tests themselves run
    // offscreen, the child would inherit the setting and start without a display.
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(name);
    // A runtime folder of its own, so that the missing tavi-workbench entry checked below can be
    // put down to this run.
    environment.insert("XDG_RUNTIME_DIR", m_dir->path());
    program.setProcessEnvironment(environment);
    program.start(TWB_APP_BINARY, {});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(said.contains("no display") && said.contains("twb"), qPrintable(said));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("tavi-workbench"))); // nothing was started

    // The same environment still has no display, so this also shows that the version is printed
    // without one.
    program.start(TWB_APP_BINARY, { "--version" });
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(program.readAllStandardOutput().contains("tavi-workbench " TWB_VERSION));
}

void TestApp::treeImagesAreTheStylesOwn_data()
{
    // For a folder icon the On state is the open folder and Off the closed one, so both images of
    // SP_DirIcon are covered.
    QTest::addColumn<QStyle::StandardPixmap>("which");
    QTest::addColumn<QIcon::State>("state");
    QTest::newRow("folder") << QStyle::SP_DirIcon << QIcon::Off;
    QTest::newRow("open folder") << QStyle::SP_DirIcon << QIcon::On;
    QTest::newRow("file") << QStyle::SP_FileIcon << QIcon::Off;
}

void TestApp::treeImagesAreTheStylesOwn()
{
    QFETCH(QStyle::StandardPixmap, which);
    QFETCH(QIcon::State, state);
    // The installed style is a proxy, and the style beneath it is the reference. If it were not a
    // proxy there would be nothing to compare with, hence the check before the icons are fetched.
    auto *style = qobject_cast<QProxyStyle *>(QApplication::style());
    QVERIFY(style && style->baseStyle());
    const QIcon ours = style->standardIcon(which);
    const QIcon base = style->baseStyle()->standardIcon(which);
    for (int side : { 16, 32, 128 }) {
        for (QIcon::Mode mode : { QIcon::Normal, QIcon::Disabled }) {
            // The device pixel ratio is given as 1.0, so the scale of the screen cannot change the
            // size of the images. They are compared pixel by pixel, in three sizes, normal and
            // disabled.
            const QImage drawn = ours.pixmap(QSize(side, side), 1.0, mode, state).toImage();
            QVERIFY(!drawn.isNull());
            QCOMPARE(drawn, base.pixmap(QSize(side, side), 1.0, mode, state).toImage());
        }
    }
}

void TestApp::firstWindowLoadsNoImagePlugIn()
{
    // A submenu and a command, so that the tree draws a folder and a file.
    const QString bundle = m_dir->filePath("Tree.taviplugin");
    QVERIFY(BundleFixtures::makePlugIn(bundle,
        { BundleFixtures::submenu("Tools", { BundleFixtures::command("Lint", "UUID-LINT") }),
            BundleFixtures::command("Run", "UUID-RUN") }));

    // The dynamic loader names every library it loads.
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // With this variable set, glibc's loader writes the files it handles to standard error, so the
    // child's error output becomes the list to search.
    environment.insert("LD_DEBUG", "files");
    program.setProcessEnvironment(environment);
    program.start(TWB_APP_BINARY, { "--quit-after-first-window", bundle });
    QVERIFY(program.waitForFinished(30000));
    const QByteArray loaded = program.readAllStandardError();
    QCOMPARE(program.exitCode(), 0);
    // Guards the next check: without any loader output the search for a plug-in would find nothing
    // and pass for the wrong reason.
    QVERIFY2(loaded.contains("libQt6Widgets"), "the loader said nothing");
    // Qt keeps its image plug-ins in a folder of this name, so a match means that one was loaded.
    // The failure message is cut from the match to the end of its line and so names the plug-in.
    const qsizetype plugIn = loaded.indexOf("imageformats/");
    QVERIFY2(plugIn < 0, loaded.mid(plugIn, loaded.indexOf('\n', plugIn) - plugIn).constData());
}

void TestApp::typesTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("type");
    // The column "folder" says whether the test makes a folder or an empty file, so each type is
    // recognised from a path of the right kind. Both spellings of the TextMate bundle extension
    // must give the same type.
    QTest::newRow("plug-in") << "A.taviplugin" << true << TWBTaviPlugInType;
    QTest::newRow("TextMate bundle") << "B.tmbundle" << true << TWBTMBundleType;
    QTest::newRow("TextMate bundle, capital B") << "C.tmBundle" << true << TWBTMBundleType;
    QTest::newRow("TextMate command") << "D.tmCommand" << false << TWBTMCommandType;
    QTest::newRow("property list") << "E.plist" << false << TWBXMLPlistType;
    QTest::newRow("Pop package") << "G.pop" << true << TWBTaviPopType;
    QTest::newRow("anything else") << "F.txt" << false << QString();
}

void TestApp::typesTable()
{
    QFETCH(QString, name);
    QFETCH(bool, folder);
    QFETCH(QString, type);
    // A controller of its own, without a delegate: the table under test is what
    // TWBRegisterDocumentTypes puts there.
    DocumentController documents;
    TWBRegisterDocumentTypes(&documents);
    QCOMPARE(documents.defaultType(), TWBTaviPlugInType);
    const QString path = m_dir->filePath(name);
    if (folder) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(documents.typeForContentsOfPath(path), type);
    // An unknown extension gives an empty type name. There is no row to look up for it, so the
    // case ends here.
    if (type.isEmpty())
        return;
    // Whatever TextMate material was read, a save writes a plug-in bundle.
    const std::optional<DocumentType> row = documents.documentType(type);
    QVERIFY(row);
    const bool isPop = type == TWBTaviPopType;
    // TextMate types can be read but not written. Plug-ins and Pops can be written as what they
    // are.
    QCOMPARE(row->isWritable, type == TWBTaviPlugInType || isPop);
    // The document is made directly from the row and no controller takes it over, so the test has
    // to own it.
    std::unique_ptr<Document> document(row->makeDocument());
    document->setFileType(type);
    const QList<DocumentType> writable = documents.writableTypesForDocument(document.get());
    QVERIFY(!writable.isEmpty());
    // The first writable type is the one a save goes for. A document read as "B.tmbundle" must
    // list the plug-in type there, a Pop its own type.
    QCOMPARE(writable.constFirst().name, isPop ? TWBTaviPopType : TWBTaviPlugInType);
}

void TestApp::newDocumentsThroughTheMenus_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("byKey");
    QTest::newRow("plug-in, Ctrl+N") << "newPlugInAction" << TWBTaviPlugInType << true;
    QTest::newRow("plug-in, menu") << "newPlugInAction" << TWBTaviPlugInType << false;
    QTest::newRow("Pop, menu") << "newPopAction" << TWBTaviPopType << false;
}

void TestApp::newDocumentsThroughTheMenus()
{
    QFETCH(QString, action);
    QFETCH(QString, type);
    QFETCH(bool, byKey);
    launch();
    QMainWindow *first = firstWindow();
    QVERIFY(QTest::qWaitForWindowActive(first));
    QAction *item = menuAction(menuOf(first, "fileMenu"), action);
    QVERIFY(item);
    QVERIFY(item->isEnabled());
    // The key is taken from the item itself, so this row shows that whatever shortcut the item
    // carries works. Which shortcut that is, startsOnAnUntitledPlugInWithTheMenus pins down.
    if (byKey)
        QTest::keySequence(first, item->shortcut());
    else
        item->trigger();

    const QList<Document *> documents = m_delegate->documentController()->documents();
    QCOMPARE(documents.size(), 2);
    Document *made = documents.last();
    QCOMPARE(made->fileType(), type);
    QVERIFY(made->isUntitled());
    // Start-up has already used "Untitled". The numbering runs across the types, so a new Pop
    // becomes "Untitled 2" as well.
    QCOMPARE(made->displayName(), QString("Untitled 2"));
    QVERIFY(QTest::qWaitForWindowActive(made->mainWindow()));
    QVERIFY(menuOf(made->mainWindow(), "fileMenu"));
    QVERIFY(noModal());
}

void TestApp::importPanelStartsInTheTextMateBundles_data()
{
    QTest::addColumn<bool>("hasBundlesFolder");
    QTest::newRow("TextMate/Bundles exists") << true;
    QTest::newRow("no TextMate/Bundles") << false;
}

void TestApp::importPanelStartsInTheTextMateBundles()
{
    QFETCH(bool, hasBundlesFolder);
    const QString bundles
        = vl_findFolderWithType(VLFolderType::ApplicationSupport) + "/TextMate/Bundles";
    // Made before the launch and only for the first row. init has removed what an earlier row may
    // have left.
    if (hasBundlesFolder)
        QVERIFY(QDir().mkpath(bundles));
    launch();
    QVERIFY(QTest::qWaitForWindowActive(firstWindow()));
    answerPanelWith({}); // cancelled
    QTest::keyClick(firstWindow(), Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);

    QCOMPARE(m_panelRequests.size(), 1);
    const FilePanelRequest request = m_panelRequests.constFirst();
    QCOMPARE(request.mode, FilePanelRequest::Open);
    // The fallback is the home folder. This holds only with no last folder stored, which init sees
    // to.
    QCOMPARE(request.directory, hasBundlesFolder ? bundles : QDir::homePath());
    QVERIFY(!request.allowsMultipleSelection);
    QStringList extensions;
    // A type can carry several extensions, so they are gathered into one list before the checks.
    // Plug-in bundles must not be on offer, since opening one is not an import.
    for (const DocumentType &type : request.types)
        extensions << type.extensions;
    QVERIFY(extensions.contains("tmbundle"));
    QVERIFY(extensions.contains("tmBundle"));
    QVERIFY(extensions.contains("tmCommand"));
    QVERIFY(!extensions.contains("taviplugin"));
    // Cancelling does nothing.
    QVERIFY(noModal());
    QCOMPARE(m_delegate->documentController()->documents().size(), 1);
}

void TestApp::importOpensTheCommandsUntitledAndUnedited_data()
{
    QTest::addColumn<QString>("material");
    QTest::addColumn<int>("commands");
    QTest::addColumn<QString>("title"); // the bundle's or the command's name
    // The titles come from the name inside the material and not from the file name:
    // NoMenu.tmbundle becomes "No Menu" and WithUUID.tmCommand becomes "With UUID".
    QTest::newRow("bundle") << "textmate/NoMenu.tmbundle" << 2 << "No Menu";
    QTest::newRow("command") << "textmate/WithUUID.tmCommand" << 1 << "With UUID";
    QTest::newRow("command as a property list")
        << "textmate/Sample.tmbundle/Commands/Second.plist" << 1 << "Second";
}

void TestApp::importOpensTheCommandsUntitledAndUnedited()
{
    QFETCH(QString, material);
    QFETCH(int, commands);
    QFETCH(QString, title);
    const QString path = m_dir->filePath(QFileInfo(material).fileName());
    QVERIFY(FileCopy::copyTree(fixture(material), path));
    launch();
    answerPanelWith({ path });
    m_delegate->menus()->action(WorkbenchMenus::ImportTextMateAction)->trigger();

    QVERIFY(noModalAfterReport()); // no alert: the import worked
    const QList<Document *> documents = m_delegate->documentController()->documents();
    QCOMPARE(documents.size(), 2);
    Document *imported = documents.last();
    QVERIFY(imported->isUntitled());
    QVERIFY(!imported->isDocumentEdited());
    QCOMPARE(imported->displayName(), title);
    QVERIFY(imported->mainWindow()->windowTitle().contains(title));
    QVERIFY(QTest::qWaitForWindowActive(imported->mainWindow()));
    // Models are listed as they are made, so the last one belongs to the imported document and the
    // first to the untitled plug-in of start-up.
    PlugInDocumentModel *model = PlugInDocumentModel::openDocuments().last();
    QCOMPARE(model->commands()->size(), commands);
    // Its first save asks where to put a plug-in bundle.
    QCOMPARE(m_delegate->documentController()->writableTypesForDocument(imported).constFirst().name,
        TWBTaviPlugInType);
    // ... proposing the bundle's name.
    auto *plugIn = qobject_cast<PlugInDocument *>(imported);
    QVERIFY(plugIn);
    fillIdentity(plugIn);
    // The import's own request is on record already. Clearing it lets the count of one below stand
    // for the save panel alone, and the empty answer that follows cancels that panel, so nothing
    // is written.
    m_panelRequests.clear();
    answerPanelWith({});
    imported->saveDocument();
    QTRY_COMPARE(m_panelRequests.size(), 1);
    QCOMPARE(m_panelRequests.constFirst().mode, FilePanelRequest::Save);
    QCOMPARE(m_panelRequests.constFirst().suggestedName, title);
}

void TestApp::failedSaveNamesTheFileAndTheCause_data()
{
    QTest::addColumn<bool>("pop");
    // Where the save goes wrong: a folder that is gone, a file where the folder should be,
    // a folder the user cannot write to, or (Pop) a resource whose working copy is gone.
    QTest::addColumn<QString>("fault");
    // The loops make six rows, three faults for each kind of document, named like "Pop, read-only
    // folder". The seventh row exists for Pop alone, since it needs a resource.
    for (const bool pop : { false, true }) {
        const char *kind = pop ? "Pop, " : "plug-in, ";
        for (const char *fault : { "vanished folder", "file for folder", "read-only folder" })
            QTest::addRow("%s%s", kind, fault) << pop << QString::fromLatin1(fault);
    }
    QTest::newRow("Pop, working copy gone") << true << "working copy gone";
}

// The alert of a failed Save As names the file it was to write, says why with the system's
// own words and what to do, and leaves the folders as they were.
void TestApp::failedSaveNamesTheFileAndTheCause()
{
    QFETCH(bool, pop);
    QFETCH(QString, fault);
    // Root is not held back by permission bits, so the save would succeed and the row would fail
    // for a reason that has nothing to do with the code under test.
    if (fault == "read-only folder" && ::geteuid() == 0)
        QSKIP("permissions do not hold back root");
    launch();
    Document *document = nullptr;
    if (pop) {
        m_delegate->newPopDocument();
        // Start-up has made an untitled plug-in, so the Pop is at index 1. value gives null if it
        // is missing, and the check below catches that.
        document = m_delegate->documentController()->documents().value(1);
    } else {
        auto *plugIn = qobject_cast<PlugInDocument *>(
            m_delegate->documentController()->documents().constFirst());
        QVERIFY(plugIn);
        // Needed for plug-ins only: with the identity fields empty the save would not get as far
        // as writing.
        fillIdentity(plugIn);
        document = plugIn;
    }
    QVERIFY(document);
    const QString name = pop ? "Saved.pop" : "Saved.taviplugin";
    QString folder = m_dir->filePath("folder");
    QString cause;
    if (fault == "vanished folder") {
        // The folder is left uncreated. The expected words come from strerror in this process, not
        // from a fixed English text.
        cause = QString::fromLocal8Bit(std::strerror(ENOENT));
    } else if (fault == "file for folder") {
        // A plain file where the save expects a folder: a path that goes on below it fails with
        // ENOTDIR.
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("a file\n");
        cause = QString::fromLocal8Bit(std::strerror(ENOTDIR));
    } else if (fault == "read-only folder") {
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        cause = QString::fromLocal8Bit(std::strerror(EACCES));
    } else {
        // Here the destination is sound and the fault is in the document, so the alert must name
        // the resource. That is why the folder's path is not looked for in this row.
        folder = m_dir->path();
        const QString resource = m_dir->filePath("a.txt");
        QFile file(resource);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("words\n");
        file.close();
        auto *popDocument = qobject_cast<PopDocument *>(document);
        QCOMPARE(popDocument->addResourcesFromPaths({ resource }), 1);
        // This path is the resource's working copy. The original a.txt stays where it is, and so
        // both listings of the folder contain it.
        QVERIFY(QFile::remove(popDocument->objectInResourcesAtIndex(0)->path()));
        cause = "a.txt";
    }
    const QString destination = folder + "/" + name;
    // Lists hidden entries too, so a temporary folder that a failed save left beside the
    // destination would show up as a difference.
    const auto before = [&] {
        return QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const QStringList onDisk = before();

    answerPanelWith({ destination });
    document->saveDocumentAs();
    auto *box = waitForModal("errorAlert");
    QVERIFY(box);
    QVERIFY2(box->text().contains(name), qPrintable(box->text()));
    const QString why = box->informativeText();
    QVERIFY2(why.contains(cause), qPrintable(why));
    if (fault != "working copy gone")
        QVERIFY2(why.contains(folder), qPrintable(why));
    // ... and what to do about it.
    QVERIFY2(why.contains("then") || why.contains("again"), qPrintable(why));
    click(box, QMessageBox::Ok);
    QTRY_VERIFY(noModal());

    QVERIFY(document->isUntitled());
    QVERIFY(!QFileInfo::exists(destination));
    QCOMPARE(before(), onDisk);
    if (fault == "read-only folder") {
        // The listing above covers the temporary folder's top level only, so the read-only folder
        // is looked into separately, hidden entries included.
        QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

void TestApp::failedImportIsReportedAndLeavesNoDocument_data()
{
    QTest::addColumn<QString>("material"); // a fixture, or a file made with this name
    // The door: Import TextMate…, File ▸ Open, or Import Commands… into the open plug-in.
    QTest::addColumn<QString>("door");
    QTest::newRow("not TextMate material") << "notes.txt"
                                           << "import";
    QTest::newRow("malformed command") << "textmate/Malformed.tmCommand"
                                       << "import";
    QTest::newRow("command without text") << "textmate/NoText.tmCommand"
                                          << "import";
    QTest::newRow("hostile uuid") << "textmate/HostileUUID.tmCommand"
                                  << "import";
    QTest::newRow("bundle with nothing to import") << "textmate/Nothing.tmbundle"
                                                   << "import";
    // No fixture has this name and the test does not make one, so the panel hands over a path that
    // does not exist.
    QTest::newRow("vanished file") << "gone.tmCommand"
                                   << "import";
    QTest::newRow("malformed command, File ▸ Open") << "textmate/Malformed.tmCommand"
                                                    << "open";
    QTest::newRow("nothing to import, File ▸ Open") << "textmate/Nothing.tmbundle"
                                                    << "open";
    QTest::newRow("malformed command, into the plug-in") << "textmate/Malformed.tmCommand"
                                                         << "into";
    QTest::newRow("vanished file, into the plug-in") << "gone.tmCommand"
                                                     << "into";
}

void TestApp::failedImportIsReportedAndLeavesNoDocument()
{
    QFETCH(QString, material);
    QFETCH(QString, door);
    const QString path = m_dir->filePath(QFileInfo(material).fileName());
    // Three kinds of material: a fixture is copied, "notes.txt" is written as plain text, and
    // "gone.tmCommand" is left missing.
    if (QFileInfo::exists(fixture(material))) {
        QVERIFY(FileCopy::copyTree(fixture(material), path));
    } else if (material != "gone.tmCommand") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("plain words\n");
    }
    launch();
    Document *untitled = m_delegate->documentController()->documents().constFirst();
    // Taken after the launch, so that what start-up puts in the working folder is part of the
    // picture. An import that fails must leave this list as it was.
    const QStringList workingBefore = entries(vl_chewableItemsFolderCreate());
    answerPanelWith({ path });
    // The three doors are separate commands, but each of them asks the same hook for a path, so
    // one canned answer serves them all.
    if (door == "open")
        m_delegate->applicationMenus()->action(ApplicationMenus::OpenAction)->trigger();
    else if (door == "into")
        importCommandsAction(qobject_cast<PlugInDocument *>(untitled))->trigger();
    else
        m_delegate->menus()->action(WorkbenchMenus::ImportTextMateAction)->trigger();

    auto *box = waitForModal("errorAlert");
    QVERIFY(box);
    QVERIFY2(box->text().contains(QFileInfo(path).fileName()), qPrintable(box->text()));
    QVERIFY(!box->informativeText().isEmpty());
    // The cause, not only that it failed: the file is named in the informative text too.
    if (door == "into")
        QVERIFY2(box->informativeText().contains(path), qPrintable(box->informativeText()));
    click(box, QMessageBox::Ok);
    QTRY_VERIFY(noModal());
    // Compares the document itself and not just the count: the untitled plug-in must still be
    // there, not closed and replaced by another.
    QCOMPARE(m_delegate->documentController()->documents(), QList<Document *>({ untitled }));
    QCOMPARE(PlugInDocumentModel::openDocuments().size(), 1);
    QVERIFY(PlugInDocumentModel::openDocuments().constFirst()->commands()->isEmpty());
    QVERIFY(!untitled->isDocumentEdited());
    QCOMPARE(entries(vl_chewableItemsFolderCreate()), workingBefore);
    // Nothing outside the working folder either.
    QCOMPARE(entries(m_dir->path()),
        QFileInfo::exists(path) ? QStringList({ QFileInfo(path).fileName() }) : QStringList());
}

void TestApp::importThroughTheRealPanel_data()
{
    QTest::addColumn<QString>("material");
    QTest::addColumn<int>("commands");
    QTest::newRow("command file") << "textmate/WithUUID.tmCommand" << 1;
    // A bundle is a folder: the panel picks it instead of going into it.
    QTest::newRow("bundle folder") << "textmate/NoMenu.tmbundle" << 2;
}

// The real panel: the material's name typed into its name field.
void TestApp::importThroughTheRealPanel()
{
    QFETCH(QString, material);
    QFETCH(int, commands);
    const QString bundles
        = vl_findFolderWithType(VLFolderType::ApplicationSupport) + "/TextMate/Bundles";
    const QString name = QFileInfo(material).fileName();
    QVERIFY(QDir().mkpath(bundles));
    // Placed in the folder where the panel starts, so the bare name typed below is enough to find
    // it.
    QVERIFY(FileCopy::copyTree(fixture(material), bundles + '/' + name));
    launch();
    m_delegate->menus()->action(WorkbenchMenus::ImportTextMateAction)->trigger();
    auto *panel = waitForModal<QFileDialog>("documentFileDialog");
    QVERIFY(panel);
    // Compared in canonical form, since one side may have reached the folder through a symbolic
    // link.
    QCOMPARE(QDir(panel->directory()).canonicalPath(), QDir(bundles).canonicalPath());
    QVERIFY(QTest::qWaitForWindowActive(panel));
    // The object name that Qt gives to the name field of its own file dialog. A native dialog of
    // the desktop would have no such child.
    auto *field = panel->findChild<QLineEdit *>("fileNameEdit");
    QVERIFY(field);
    field->setFocus();
    // The key goes to the field, so the focus has to have arrived before the name is set and
    // Return is pressed.
    QTRY_VERIFY(field->hasFocus());
    field->setText(name);
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(m_delegate->documentController()->documents().size(), 2);
    QVERIFY(m_delegate->documentController()->documents().last()->isUntitled());
    QCOMPARE(PlugInDocumentModel::openDocuments().last()->commands()->size(), commands);
    QVERIFY(noModalAfterReport());
}

void TestApp::fileOpenOfTextMateMaterialIsTheImport_data()
{
    QTest::addColumn<QString>("material");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("description");
    QTest::newRow("bundle") << "textmate/Report.tmbundle"
                            << "Report"
                            << "Ann Report"
                            << "A bundle with one of everything the import reports.";
    // A single command carries neither author nor description. The empty strings match the
    // optional values that have been left unset.
    QTest::newRow("command") << "textmate/WithUUID.tmCommand"
                             << "With UUID" << QString() << QString();
}

// File ▸ Open on TextMate material is the import: the same report, identity, title and
// first save.
void TestApp::fileOpenOfTextMateMaterialIsTheImport()
{
    QFETCH(QString, material);
    QFETCH(QString, title);
    QFETCH(QString, author);
    QFETCH(QString, description);
    const QString path = m_dir->filePath(QFileInfo(material).fileName());
    QVERIFY(FileCopy::copyTree(fixture(material), path));
    launch();
    answerPanelWith({ path });
    QAction *open = menuAction(menuOf(firstWindow(), "fileMenu"), "OpenAction");
    QVERIFY(open);
    open->trigger();

    auto *report = waitForModal<QDialog>("importReportDialog");
    QVERIFY(report);
    const QList<Document *> documents = m_delegate->documentController()->documents();
    QCOMPARE(documents.size(), 2);
    auto *imported = qobject_cast<PlugInDocument *>(documents.last());
    QVERIFY(imported);
    // The report belongs to the window of the new document, so the document exists before the
    // report is answered.
    QCOMPARE(report->parentWidget(), imported->mainWindow());
    report->accept();
    QTRY_VERIFY(noModal());
    QVERIFY(imported->isUntitled());
    QVERIFY(!imported->isDocumentEdited());
    QCOMPARE(imported->displayName(), title);
    QVERIFY(imported->mainWindow()->windowTitle().contains(title));
    PlugInDocumentModel *model = imported->model();
    QCOMPARE(model->author().value_or(QString()), author);
    QCOMPARE(model->description().value_or(QString()), description);

    // The first save proposes NAME.taviplugin in the real panel.
    fillIdentity(imported);
    // An empty hook brings the real panel back, since the name it proposes is to be read from its
    // field.
    m_delegate->documentController()->setFilePanelHook({});
    imported->saveDocument();
    auto *panel = waitForModal<QFileDialog>("documentFileDialog");
    QVERIFY(panel);
    auto *field = panel->findChild<QLineEdit *>("fileNameEdit");
    QVERIFY(field);
    // The request carries the title alone, as importOpensTheCommandsUntitledAndUnedited shows. The
    // extension is seen in the real panel only, so it is checked here.
    QTRY_COMPARE(field->text(), title + ".taviplugin");
    // Dismissed without saving: the proposed name was the point, and nothing is written.
    panel->reject();
    QTRY_VERIFY(noModal());
}

namespace {

// The command tree as twb show --json gives it, less what only a save sets.
QJsonArray shownCommands(const QString &plugIn)
{
    // Gives an empty array if twb does not finish, and also if its output is not the JSON
    // expected. Callers must check for empty before comparing two results, or two failures would
    // pass as equal.
    QProcess twb;
    twb.start(QStringLiteral(TWB_BINARY), { "show", "--json", plugIn });
    if (!twb.waitForFinished(30000))
        return {};
    return QJsonDocument::fromJson(twb.readAllStandardOutput())
        .object()
        .value("commands")
        .toArray();
}

// Gives -1 on a timeout, which differs from the exit code the caller expects.
int runTwb(const QStringList &arguments)
{
    QProcess twb;
    twb.start(QStringLiteral(TWB_BINARY), arguments);
    return twb.waitForFinished(30000) ? twb.exitCode() : -1;
}

// The panel's check boxes answered as a user would, then the path chosen.
FilePanelHook answeringWith(const QString &path, bool unlisted, bool nested)
{
    return [=](const FilePanelRequest &request, FilePanelCompletion done) {
        // The boxes are told apart by words in their labels, so a reworded label must be changed
        // here too. The answer is written through each box's pointer before the completion runs,
        // because the import that follows reads its options from there. A box with other words
        // keeps its default.
        for (const FilePanelRequest::CheckBox &box : request.checkBoxes) {
            if (box.text.contains("not in the menu"))
                *box.checked = unlisted;
            else if (box.text.contains("nested"))
                *box.checked = nested;
        }
        done({ path });
    };
}

// Walks the tree depth first, a submenu before its children, and adds two spaces per level. A
// submenu "Menu" holding "Listed" gives "Menu" and "  Listed"; a level further down would have
// four spaces. Cases use the indent to tell top-level entries from nested ones.
QStringList treeNames(const PlistArrayRef &list)
{
    QStringList names;
    for (const PlistValue &item : *list) {
        const PlistDictionaryRef record = item.toDictionary();
        names << record->string("name");
        if (record->contains("children"))
            for (const QString &child : treeNames(record->value("children").toArray()))
                names << "  " + child;
    }
    return names;
}

} // namespace

// Both doors give the same plug-in: the same tree, the same records, the same identity.
void TestApp::importGivesTheSameResultAsTwb()
{
    const QString bundle = m_dir->filePath("Report.tmbundle");
    QVERIFY(FileCopy::copyTree(fixture("textmate/Report.tmbundle"), bundle));
    const QString fromTwb = m_dir->filePath("FromTwb.taviplugin");
    // The two options match the two check boxes answered with true below. An exit code of 1 is
    // expected here although a plug-in is written, since FromTwb.taviplugin is read further on;
    // the code does not mean that the import failed as a whole.
    QCOMPARE(runTwb({ "import", "--include-unlisted", "--flatten-nested", bundle, "-o", fromTwb,
                 "--bundle-id", "com.example.report", "--version", "1" }),
        1);

    launch();
    m_delegate->documentController()->setFilePanelHook(answeringWith(bundle, true, true));
    m_delegate->menus()->action(WorkbenchMenus::ImportTextMateAction)->trigger();
    QTRY_COMPARE(m_delegate->documentController()->documents().size(), 2);
    auto *imported
        = qobject_cast<PlugInDocument *>(m_delegate->documentController()->documents().last());
    QVERIFY(imported);
    auto *report = waitForModal<QDialog>("importReportDialog");
    QVERIFY(report);
    report->accept();
    PlugInDocumentModel *model = imported->model();
    QCOMPARE(model->author().value_or(QString()), QString("Ann Report"));
    QCOMPARE(model->description().value_or(QString()),
        QString("A bundle with one of everything the import reports."));
    // The bundle supplies the author and the description but not these two, so they get the values
    // given to twb on its command line. Different values would make the two plug-ins differ for no
    // reason of the import's.
    model->setBundleIdentifier(QString("com.example.report"));
    model->setVersion(QString("1"));
    imported->documentWindow()->fillIdentityFields();
    const QString fromApp = m_dir->filePath("FromApp.taviplugin");
    Error error;
    QString detail;
    QVERIFY2(succeeded(model->saveToPath(fromApp), error, detail), qPrintable(detail));

    const QJsonArray appCommands = shownCommands(fromApp);
    // Without this check two failed runs of twb would each give an empty array, and the comparison
    // after it would pass.
    QVERIFY(!appCommands.isEmpty());
    QCOMPARE(appCommands, shownCommands(fromTwb));
    const PlistDictionaryRef appInfo
        = Plist::readDictionaryFile(fromApp + "/Contents/Info.plist").valueOr(nullptr);
    const PlistDictionaryRef twbInfo
        = Plist::readDictionaryFile(fromTwb + "/Contents/Info.plist").valueOr(nullptr);
    QVERIFY(appInfo && twbInfo);
    for (const char *key : { "TaviPlugInAuthor", "TaviPlugInDescription" })
        QCOMPARE(appInfo->string(key), twbInfo->string(key));
}

void TestApp::importReportDialog()
{
    const QString bundle = m_dir->filePath("Report.tmbundle");
    QVERIFY(FileCopy::copyTree(fixture("textmate/Report.tmbundle"), bundle));
    launch();
    answerPanelWith({ bundle });
    m_delegate->menus()->action(WorkbenchMenus::ImportTextMateAction)->trigger();
    auto *dialog = waitForModal<QDialog>("importReportDialog");
    QVERIFY(dialog);
    Document *imported = m_delegate->documentController()->documents().last();
    QCOMPARE(dialog->parentWidget(), imported->mainWindow());

    auto *summary = dialog->findChild<QLabel *>("importReportSummary");
    QVERIFY(summary);
    // Only the beginning is compared, up to the snippets; what follows in the summary may go on.
    // The full list of what was not carried is checked among the detail lines below.
    QVERIFY2(summary->text().startsWith("6 commands imported; 3 left out by the menu's rules; "
                                        "2 could not be converted; not carried: 2 snippets"),
        qPrintable(summary->text()));
    auto *details = dialog->findChild<QListWidget *>("importReportDetails");
    QVERIFY(details);
    QStringList lines;
    for (int row = 0; row < details->count(); ++row)
        lines << details->item(row)->text();
    QVERIFY(lines.contains(QString::fromUtf8("Left out: Unlisted — not in the main menu")));
    QVERIFY(lines.contains(QString::fromUtf8(
        "Left out: Deepest — inside a submenu of a submenu (Outer ▸ Middle ▸ Bottom)")));
    QVERIFY(lines.contains(QString::fromUtf8("Not carried: 2 snippets, 1 macro, 1 grammar, 1 "
                                             "preference item, 1 drag command, 1 template")));
    // The button that leads to another window has no place here, as none of the commands is open
    // elsewhere.
    QVERIFY(!dialog->findChild<QPushButton *>("showHolderButton"));

    // Emptied first, so that text from an earlier copy cannot satisfy the checks below.
    QGuiApplication::clipboard()->clear();
    auto *copy = dialog->findChild<QPushButton *>("copyReportButton");
    QVERIFY(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    const QString copied = QGuiApplication::clipboard()->text();
    // The copied text is the bundle's name with the summary, then one detail per line, indented by
    // two spaces.
    QVERIFY2(copied.startsWith("Report: 6 commands imported;"), qPrintable(copied));
    QVERIFY(copied.contains(QString::fromUtf8("\n  Left out: Unlisted — not in the main menu\n")));
    QVERIFY(dialog->isVisible()); // Copy leaves the report up

    QTest::keyClick(dialog, Qt::Key_Return);
    QTRY_VERIFY(noModal());
}

// A long line of the report wraps inside the list instead of running off to the side, and
// Copy still gives it whole.
void TestApp::importReportWrapsLongLines()
{
    // The report is put together by hand and the dialog made on the stack, so neither a delegate
    // nor a bundle on disk is needed.
    TWBTextMateImportReport report = TWBTextMateImportReport::about("/tmp/Long.tmbundle");
    report.name = "Long";
    // Forty words of ten letters with 39 spaces between them make 439 characters, far more than a
    // list 900 pixels wide shows on one line.
    const QString detail = QStringList(40, QStringLiteral("unreadable")).join(' ');
    report.leftOut.append({ "Wide", "00000000-0000-4000-8000-000000000001",
        TWBTextMateLeftOutReason::NotConverted, detail });
    ImportReportDialog dialog(report);
    dialog.resize(900, 400);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QListWidget *details = dialog.detailsList();
    QCOMPARE(details->count(), 1);
    const QString line = details->item(0)->text();
    QVERIFY2(line.contains(detail), qPrintable(line));
    // A maximum of 0 means that there is nothing to scroll to on the right. It is polled because
    // the rows are laid out after the window shows.
    QTRY_COMPARE(details->horizontalScrollBar()->maximum(), 0);
    const QRect rect = details->visualItemRect(details->item(0));
    QVERIFY2(
        rect.width() <= details->viewport()->width(), qPrintable(QString::number(rect.width())));
    // A row at least three text lines high shows that the text wraps. A line shortened to fit
    // would also pass the width check, but would be one line high.
    QVERIFY2(rect.height() >= 3 * details->fontMetrics().height(),
        qPrintable(QString::number(rect.height())));

    // Narrower still: the row grows taller rather than wider.
    dialog.resize(600, 400);
    // The same text in 600 pixels needs more lines than in 900. The row has to be measured again
    // after the resize, not just when the dialog first opens.
    QTRY_VERIFY(details->visualItemRect(details->item(0)).height() > rect.height());
    QCOMPARE(details->horizontalScrollBar()->maximum(), 0);

    QGuiApplication::clipboard()->clear();
    // If the detail is the last line of the copied text, no line break need follow it; the check
    // below accepts both endings.
    QTest::mouseClick(dialog.copyButton(), Qt::LeftButton);
    QVERIFY(QGuiApplication::clipboard()->text().contains("\n  " + line + "\n")
        || QGuiApplication::clipboard()->text().endsWith("\n  " + line));
}

// A link out of the bundle's Support folder is not carried: the report names it, and the
// plug-in saved from the import opens.
void TestApp::importLeavesOutLinksThatLeadOutOfSupport()
{
    const QString bundle = m_dir->filePath("Linked.tmbundle");
    QVERIFY(FileCopy::copyTree(fixture("textmate/NoMenu.tmbundle"), bundle));
    QVERIFY(QDir().mkpath(bundle + "/Support/lib"));
    // Two links with opposite fates: this absolute one leads out of Support and must be left out,
    // while the relative one to "lib" stays inside and must be carried.
    QVERIFY(QFile::link("/etc/hostname", bundle + "/Support/lib/out"));
    QVERIFY(QFile::link("lib", bundle + "/Support/in"));
    launch();
    answerPanelWith({ bundle });
    m_delegate->menus()->action(WorkbenchMenus::ImportTextMateAction)->trigger();
    auto *dialog = waitForModal<QDialog>("importReportDialog");
    QVERIFY(dialog);
    auto *details = dialog->findChild<QListWidget *>("importReportDetails");
    QVERIFY(details);
    QStringList lines;
    for (int row = 0; row < details->count(); ++row)
        lines << details->item(row)->text();
    // The filter must match exactly once, so a warning that is repeated fails as well as one that
    // is missing.
    QVERIFY2(
        lines.filter(QString::fromUtf8("Warning: the symbolic link “Support/lib/out” leads "
                                       "out of the bundle's Support folder"))
                .size()
            == 1,
        qPrintable(lines.join('\n')));
    QTest::keyClick(dialog, Qt::Key_Return);
    QTRY_VERIFY(noModal());

    auto *imported
        = qobject_cast<PlugInDocument *>(m_delegate->documentController()->documents().last());
    QVERIFY(imported);
    fillIdentity(imported);
    const QString saved = m_dir->filePath("Linked.taviplugin");
    const Result<void> written = imported->model()->saveToPath(saved);
    QVERIFY2(written, qPrintable(written.error().localizedRecoverySuggestion()));
    // Reads the saved bundle without making a document of it. The imported document still holds
    // the same command uuids, so opening the bundle beside it would run into the rule for commands
    // open elsewhere.
    const Result<PlugInBundleData> opened = PlugInDocumentModel::readInPlace(saved);
    QVERIFY2(opened, qPrintable(opened.error().localizedRecoverySuggestion()));
    QCOMPARE(opened->commands->size(), 2);
    const QString supportFiles
        = saved + "/Contents/Resources/" + kNoMenuFirstUUID + "/Support Files";
    // The inner link must arrive as a link and not as a copy of the folder it points to.
    QVERIFY(QFileInfo(supportFiles + "/in").isSymLink());
    QVERIFY(QFileInfo(supportFiles + "/lib").isDir());
    // Both checks are needed: exists follows a link, so it would also deny one whose target is
    // missing on this machine.
    QVERIFY(!QFileInfo(supportFiles + "/lib/out").isSymLink());
    QVERIFY(!QFileInfo::exists(supportFiles + "/lib/out"));
}

void TestApp::importWithNothingToSayShowsNoReport()
{
    const QString command = m_dir->filePath("Clean.tmCommand");
    QFile file(command);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A command with the least it needs and with a #! line in its script, so the import has
    // nothing to remark on and no report may appear.
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>name</key><string>Clean</string><key>uuid</key>"
               "<string>00000000-0000-4000-8000-000000000077</string><key>command</key>"
               "<string>#!/bin/sh\necho clean\n</string></dict></plist>\n");
    file.close();
    launch();
    answerPanelWith({ command });
    m_delegate->menus()->action(WorkbenchMenus::ImportTextMateAction)->trigger();
    QTRY_COMPARE(m_delegate->documentController()->documents().size(), 2);
    QVERIFY(noModal());
}

// The real panel, its check boxes clicked.
void TestApp::importOptionsThroughThePanelCheckBoxes()
{
    const QString bundle = m_dir->filePath("ByRule.tmbundle");
    QVERIFY(FileCopy::copyTree(fixture("textmate/ByRule.tmbundle"), bundle));
    // launch is not used, because the last folder has to be set on the controller before start-up.
    // init has cleared the stored one.
    m_delegate = std::make_unique<VLAppDelegate>();
    m_delegate->documentController()->setLastDirectory(m_dir->path());
    m_delegate->applicationDidFinishLaunching({});
    m_delegate->menus()->action(WorkbenchMenus::ImportTextMateAction)->trigger();
    auto *panel = waitForModal<QFileDialog>("documentFileDialog");
    QVERIFY(panel);
    // Starting in the bundle's own folder lets the bare name typed below find it.
    QCOMPARE(QDir(panel->directory()).canonicalPath(), QDir(m_dir->path()).canonicalPath());
    const QList<QCheckBox *> boxes = panel->findChildren<QCheckBox *>();
    QCOMPARE(boxes.size(), 2);
    for (QCheckBox *box : boxes) {
        QVERIFY(!box->isChecked()); // both off by default
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(box->isChecked());
    }
    auto *field = panel->findChild<QLineEdit *>("fileNameEdit");
    QVERIFY(field);
    field->setText("ByRule.tmbundle");
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(m_delegate->documentController()->documents().size(), 2);
    auto *imported
        = qobject_cast<PlugInDocument *>(m_delegate->documentController()->documents().last());
    QVERIFY(imported);
    // Both boxes show their effect: "Nested" has moved up beside "Listed", and "Loose", which the
    // menu does not list, sits under "Other Commands".
    QCOMPARE(treeNames(imported->commands()),
        QStringList({ "Menu", "  Listed", "  Nested", "Other Commands", "  Loose" }));
    // Nothing left out, nothing uncarried, every script with its #! line: no report.
    QVERIFY(noModal());
}

void TestApp::importPanelTakesAnyBundleFolderAndStartsInTheLastFolder()
{
    // A bundle folder without the extension: it has to be recognised by what it contains. Its
    // title then comes from inside, "By Rule", and not from the folder's name.
    const QString bundle = m_dir->filePath("Plain Name");
    QVERIFY(FileCopy::copyTree(fixture("textmate/ByRule.tmbundle"), bundle));
    const QString notABundle = m_dir->filePath("Just a folder");
    // This folder has a Commands folder like a bundle but no info.plist, which the refusal below
    // names as the cause.
    QVERIFY(QDir().mkpath(notABundle + "/Commands"));
    launch();
    answerPanelWith({ bundle });
    m_delegate->menus()->action(WorkbenchMenus::ImportTextMateAction)->trigger();
    QTRY_COMPARE(m_delegate->documentController()->documents().size(), 2);
    QCOMPARE(
        m_delegate->documentController()->documents().last()->displayName(), QString("By Rule"));
    // A copy, because the second import adds to the list of requests.
    const FilePanelRequest first = m_panelRequests.constFirst();
    // isDocumentFolder is a callable that may be empty, so it is tested for being set before it is
    // called.
    QVERIFY(first.isDocumentFolder);
    QVERIFY(first.isDocumentFolder(bundle));
    QVERIFY(!first.isDocumentFolder(notABundle));
    QStringList extensions;
    for (const DocumentType &type : first.types)
        extensions << type.extensions;
    QVERIFY(extensions.contains("tmCommand") && extensions.contains("plist"));
    QVERIFY(noModalAfterReport()); // no alert

    // The next panel starts where this one ended; a folder that is no bundle is refused.
    answerPanelWith({ notABundle });
    m_delegate->menus()->action(WorkbenchMenus::ImportTextMateAction)->trigger();
    QCOMPARE(m_panelRequests.size(), 2);
    // The folder remembered is the one that contains the chosen bundle, not the bundle itself.
    QCOMPARE(m_panelRequests.at(1).directory, m_dir->path());
    auto *box = waitForModal("errorAlert");
    QVERIFY(box);
    QVERIFY2(box->text().contains("Just a folder"), qPrintable(box->text()));
    QVERIFY(box->informativeText().contains("info.plist"));
    click(box, QMessageBox::Ok);
    QCOMPARE(m_delegate->documentController()->documents().size(), 2);
}

void TestApp::importOfCommandsOpenElsewhereNamesTheWindow()
{
    const QString bundle = m_dir->filePath("NoMenu.tmbundle");
    QVERIFY(FileCopy::copyTree(fixture("textmate/NoMenu.tmbundle"), bundle));
    launch();
    answerPanelWith({ bundle });
    m_delegate->menus()->action(WorkbenchMenus::ImportTextMateAction)->trigger();
    QTRY_COMPARE(m_delegate->documentController()->documents().size(), 2);
    Document *first = m_delegate->documentController()->documents().last();
    // The report may or may not appear for this bundle. If it does, it has to be answered before
    // another window can be activated.
    if (auto *report = waitForModal<QDialog>("importReportDialog"))
        report->accept();
    QTRY_VERIFY(noModal());
    QMainWindow *other = m_delegate->documentController()->documents().first()->mainWindow();
    // The other window is brought forward first. Otherwise the imported document's window would be
    // active already, and the last check would prove nothing about the button.
    other->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(other));

    // The same bundle again: not damaged, not missing, but open in "No Menu".
    m_delegate->menus()->action(WorkbenchMenus::ImportTextMateAction)->trigger();
    auto *box = waitForModal("openElsewhereAlert");
    QVERIFY(box);
    QVERIFY2(box->text().contains(QString::fromUtf8("“No Menu”")), qPrintable(box->text()));
    QCOMPARE(m_delegate->documentController()->documents().size(), 2);
    // The button is found by its standard role, Open, although its text names the window. The
    // lookup therefore does not depend on the wording, which is checked on its own.
    QPushButton *show = qobject_cast<QPushButton *>(box->button(QMessageBox::Open));
    QVERIFY(show);
    QCOMPARE(show->text(), QString::fromUtf8("Show “No Menu”"));
    QTest::mouseClick(show, Qt::LeftButton);
    QTRY_VERIFY(noModal());
    QVERIFY(QTest::qWaitForWindowActive(first->mainWindow()));
}

void TestApp::importCommandsIntoTheOpenPlugIn()
{
    const QString bundle = m_dir->filePath("NoMenu.tmbundle");
    QVERIFY(FileCopy::copyTree(fixture("textmate/NoMenu.tmbundle"), bundle));
    launch();
    auto *document
        = qobject_cast<PlugInDocument *>(m_delegate->documentController()->documents().first());
    QVERIFY(document);
    // The same action is triggered twice in this case, and the canned answer stays in place for
    // both.
    QAction *import = importCommandsAction(document);
    QVERIFY(import);
    answerPanelWith({ bundle });
    import->trigger();
    QTRY_COMPARE(document->commands()->size(), 2);
    if (auto *report = waitForModal<QDialog>("importReportDialog"))
        report->accept();
    QTRY_VERIFY(noModal());
    // The panel belongs to the document's own window, unlike an import that opens a new document.
    QCOMPARE(
        m_panelRequests.constFirst().window.data(), static_cast<QWidget *>(document->mainWindow()));
    QCOMPARE(m_delegate->documentController()->documents().size(), 1);
    QVERIFY(document->isDocumentEdited());

    // Again: the uuids are this plug-in's already, so the second copies get fresh ones.
    import->trigger();
    QTRY_COMPARE(document->commands()->size(), 4);
    if (auto *report = waitForModal<QDialog>("importReportDialog"))
        report->accept();
    QTRY_VERIFY(noModal());
    QStringList uuids;
    for (const PlistValue &item : *document->commands())
        uuids << item.toDictionary()->string("uuid");
    // A set drops duplicates, so a size of 4 shows that the four uuids differ. The comparison
    // after it shows that the first two are still the bundle's own.
    QCOMPARE(QSet<QString>(uuids.begin(), uuids.end()).size(), 4);
    QCOMPARE(uuids.mid(0, 2),
        QStringList(
            { "00000000-0000-4000-8000-000000000011", "00000000-0000-4000-8000-000000000012" }));
    for (const QString &uuid : uuids)
        QVERIFY(QFileInfo(vl_chewableItemsFolderCreate() + "/" + uuid + "/script").isFile());

    // One step: Undo takes both new commands and their folders away, Redo brings them back.
    QMainWindow *window = document->mainWindow();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QAction *undo = m_delegate->applicationMenus()->action(ApplicationMenus::UndoAction);
    QAction *redo = m_delegate->applicationMenus()->action(ApplicationMenus::RedoAction);
    // The state of the action follows the window in front and the undo stack, so it is waited for
    // before the trigger; a disabled action would do nothing.
    QTRY_VERIFY(undo->isEnabled());
    QCOMPARE(undo->text(), QString("Undo Import Commands"));
    undo->trigger();
    QCOMPARE(document->commands()->size(), 2);
    // mid(2) holds the uuids of the second import. Their folders must go, while those of the first
    // import must stay.
    for (const QString &uuid : uuids.mid(2))
        QVERIFY(!QFileInfo::exists(vl_chewableItemsFolderCreate() + "/" + uuid));
    QVERIFY(QFileInfo(vl_chewableItemsFolderCreate() + "/" + uuids.at(0) + "/script").isFile());
    QTRY_VERIFY(redo->isEnabled());
    redo->trigger();
    QCOMPARE(document->commands()->size(), 4);
    // The list was taken before the undo, so this also shows that Redo brings the commands back
    // under the same uuids and does not make new ones.
    for (const QString &uuid : uuids)
        QVERIFY(QFileInfo(vl_chewableItemsFolderCreate() + "/" + uuid + "/script").isFile());
}

// Imported into a plug-in that has an "Other Commands" already, the unlisted commands get
// a submenu of a name the plug-in does not have.
void TestApp::otherCommandsIsAFreshNameInTheOpenPlugIn()
{
    const QString bundle = m_dir->filePath("ByRule.tmbundle");
    QVERIFY(FileCopy::copyTree(fixture("textmate/ByRule.tmbundle"), bundle));
    launch();
    auto *document
        = qobject_cast<PlugInDocument *>(m_delegate->documentController()->documents().first());
    QVERIFY(document);
    QAction *import = importCommandsAction(document);
    QVERIFY(import);
    // Unlisted commands are taken in, nested ones are not. It is the unlisted ones that call for
    // the "Other Commands" submenu.
    m_delegate->documentController()->setFilePanelHook(answeringWith(bundle, true, false));
    import->trigger();
    QTRY_COMPARE(document->commands()->size(), 2);
    QVERIFY(noModalAfterReport());
    // treeNames indents children by two spaces, so a pattern anchored at the start of the line
    // matches top-level names only.
    QCOMPARE(treeNames(document->commands()).filter(QRegularExpression("^Other")),
        QStringList({ "Other Commands" }));

    import->trigger();
    // Two more top-level entries, and the submenu already there is not merged with: the newcomer
    // is numbered "Other Commands 2".
    QTRY_COMPARE(document->commands()->size(), 4);
    QVERIFY(noModalAfterReport());
    QCOMPARE(treeNames(document->commands()).filter(QRegularExpression("^Other")),
        QStringList({ "Other Commands", "Other Commands 2" }));
}

// A copy of an open plug-in holds the same command uuids: it is not damaged, and the
// alert says which window has them.
void TestApp::openingAPlugInWhoseCommandsAreOpenElsewhereNamesTheWindow()
{
    const QString original = m_dir->filePath("Original.taviplugin");
    const QString copy = m_dir->filePath("Copy.taviplugin");
    QVERIFY(FileCopy::copyTree(fixture("bundles/Sample.taviplugin"), original));
    QVERIFY(FileCopy::copyTree(fixture("bundles/Sample.taviplugin"), copy));
    launch({ original });
    DocumentController *documents = m_delegate->documentController();
    QCOMPARE(documents->documents().size(), 1);
    Document *holder = documents->documents().constFirst();
    // Taken with the original open, so that the refused copy can be shown to have left no working
    // copies behind.
    const QStringList working = entries(vl_chewableItemsFolderCreate());

    // This way of opening reports its own failure in an alert, whereas openDocument hands the
    // error back to its caller.
    documents->openRecentDocument(copy);
    auto *box = waitForModal("openElsewhereAlert");
    QVERIFY(box);
    QVERIFY2(box->text().contains(QString::fromUtf8("“Copy.taviplugin”")), qPrintable(box->text()));
    QVERIFY2(box->text().contains(QString::fromUtf8("“%1”").arg(holder->displayName())),
        qPrintable(box->text()));
    QVERIFY(!box->text().contains("damaged"));
    QCOMPARE(documents->documents().size(), 1);
    QCOMPARE(entries(vl_chewableItemsFolderCreate()), working);
    QTest::mouseClick(box->button(QMessageBox::Open), Qt::LeftButton);
    QTRY_VERIFY(noModal());
    QVERIFY(QTest::qWaitForWindowActive(holder->mainWindow()));
}

void TestApp::preferencesOpenedTwiceShowTheSameWindow()
{
    launch();
    QMainWindow *window = firstWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    // The controller is made when the preferences are first asked for, so it is null until then.
    QVERIFY(!m_delegate->preferencesController());
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    TWPreferencesController *preferences = m_delegate->preferencesController();
    QVERIFY(preferences);
    QWidget *shown = preferences->window();
    QVERIFY(QTest::qWaitForWindowActive(shown));

    // Closing hides the window but keeps it. The pointers taken above stay valid, and the second
    // opening must give the same two objects.
    shown->close();
    QTRY_VERIFY(!shown->isVisible());
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    menuAction(menuOf(window, "editMenu"), "preferencesAction")->trigger();
    QCOMPARE(m_delegate->preferencesController(), preferences);
    QCOMPARE(preferences->window(), shown);
    QVERIFY(QTest::qWaitForWindowActive(shown));
    int windows = 0;
    // Counts visible top-level windows with the object name of the preferences window. A second
    // one, made by another route, would raise the count to 2.
    for (QWidget *widget : QApplication::topLevelWidgets())
        windows += widget->isVisible() && widget->objectName() == shown->objectName();
    QCOMPARE(windows, 1);

    // Its keys work in it: Close closes it.
    QTest::keyClick(shown, Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(!shown->isVisible());
}

void TestApp::quitWithAnEditedDocumentAsks()
{
    launch();
    Document *document = m_delegate->documentController()->documents().constFirst();
    document->updateChangeCount(Document::ChangeDone);
    QMainWindow *window = document->mainWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QSignalSpy approved(m_delegate->documentController(), &DocumentController::terminationApproved);

    // The first attempt goes by key and is cancelled, the second goes by menu and is followed
    // through, so both ways and both answers are covered.
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    QMessageBox *box = waitForModal("unsavedChangesAlert");
    QVERIFY(box);
    QVERIFY(box->text().contains("Untitled"));
    click(box, QMessageBox::Cancel);
    QTRY_VERIFY(noModal());
    QCOMPARE(approved.size(), 0);
    QCOMPARE(m_delegate->documentController()->documents(), QList<Document *>({ document }));

    // The alert had the focus, so the window is made active again before the menu command is used.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    menuAction(menuOf(window, "fileMenu"), "QuitAction")->trigger();
    box = waitForModal("unsavedChangesAlert");
    QVERIFY(box);
    click(box, QMessageBox::Discard);
    QTRY_COMPARE(approved.size(), 1);
    QVERIFY(m_delegate->documentController()->documents().isEmpty());
}

void TestApp::closeAndQuitKeysWaitForABusyDocument_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Ctrl+W closes") << int(Qt::Key_W);
    QTest::newRow("Ctrl+Q quits") << int(Qt::Key_Q);
}

// A busy document's windows take no keys, but the keys of Close and Quit are not lost:
// they wait for the work, and then go on.
void TestApp::closeAndQuitKeysWaitForABusyDocument()
{
    QFETCH(int, key);
    launch();
    DocumentController *documents = m_delegate->documentController();
    const QString bundle = m_dir->filePath("Busy.taviplugin");
    QVERIFY(FileCopy::copyTree(fixture("bundles/Sample.taviplugin"), bundle));
    // The open's working copies wait on their thread until the test lets them go.
    TestSupport::HeldWorkingCopies held;
    Error error;
    // Opened directly and not with openSampleCopy, which waits until the document is idle; here
    // that moment must not come before release.
    Document *document = taken(documents->openDocument(bundle, true), error);
    QVERIFY2(document, qPrintable(error.displayText()));
    QMainWindow *window = document->mainWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    // Makes sure that the work has begun and is being held. Without it the next line would depend
    // on how fast the other thread starts.
    QVERIFY(held.waitUntilHeld());
    QVERIFY(document->isBusy());
    QSignalSpy approved(documents, &DocumentController::terminationApproved);

    QTest::keyClick(window, Qt::Key(key), Qt::ControlModifier);
    // Checked before the work is released: the key must not have closed the document yet.
    QVERIFY(documents->documents().contains(document));
    held.release();
    QTRY_VERIFY(!documents->documents().contains(document));
    // Quit is approved once, while Close must not lead to a quit even though it removes the
    // document under test.
    QCOMPARE(approved.size(), key == Qt::Key_Q ? 1 : 0);
}

void TestApp::keptSaveFolderGoesWithTheDocument_data()
{
    // The rows are shared with the case for busy documents, since both close by the same two keys.
    closeAndQuitKeysWaitForABusyDocument_data();
}

// A save keeps the version it replaced beside the bundle, hidden, for the next save to build
// on; it is there only while the document is open.
void TestApp::keptSaveFolderGoesWithTheDocument()
{
    QFETCH(int, key);
    launch();
    DocumentController *documents = m_delegate->documentController();
    // A folder of its own inside the temporary one, so that a listing holds the bundle and what
    // the save puts beside it, and nothing else.
    const QDir folder(m_dir->filePath("kept"));
    QVERIFY(QDir().mkpath(folder.path()));
    const QString bundle = folder.filePath("Kept.taviplugin");
    Document *document = openSampleCopy(bundle);
    QVERIFY(document);
    QMainWindow *window = document->mainWindow();
    const auto beside = [&folder] {
        return folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    QStringList kept;
    // The first pass records the listing and the other two compare with it, so a save that made a
    // new hidden folder each time would fail at the second pass.
    for (int save = 0; save < 3; ++save) {
        document->updateChangeCount(Document::ChangeDone);
        QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(!document->isBusy());
        QVERIFY(!document->isDocumentEdited());
        const QStringList entries = beside();
        // One hidden folder and the bundle. The listing is sorted by name and the leading dot
        // sorts first, so the hidden folder is entries.first().
        QCOMPARE(entries.size(), 2);
        QVERIFY(entries.first().startsWith(".Kept.taviplugin.saving-"));
        // One folder, the same from save to save.
        if (save > 0)
            QCOMPARE(entries, kept);
        kept = entries;
    }
    QTest::keyClick(window, Qt::Key(key), Qt::ControlModifier);
    QTRY_VERIFY(!documents->documents().contains(document));
    // In the program this runs as the application quits. The test's application keeps running, so
    // the call is made by hand.
    if (key == Qt::Key_Q)
        m_delegate->applicationWillTerminate();
    // The folder is removed in the background, hence the polling. The bundle itself must remain,
    // and remain readable.
    QTRY_COMPARE(beside(), QStringList { "Kept.taviplugin" });
    QVERIFY(Plist::readDictionaryFile(bundle + "/Contents/Info.plist"));
}

void TestApp::saveAsLeavesNoKeptFolderBehind()
{
    launch();
    DocumentController *documents = m_delegate->documentController();
    const QDir first(m_dir->filePath("first")), second(m_dir->filePath("second"));
    QVERIFY(QDir().mkpath(first.path()) && QDir().mkpath(second.path()));
    const QString bundle = first.filePath("Kept.taviplugin");
    Document *document = openSampleCopy(bundle);
    QVERIFY(document);
    QMainWindow *window = document->mainWindow();
    // Takes the folder as a parameter, since this case watches two places.
    const auto beside = [](const QDir &folder) {
        return folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    // A failed check in here leaves the lambda only; the case goes on with the failure recorded.
    const auto saveWith = [&](Qt::KeyboardModifiers modifiers) {
        document->updateChangeCount(Document::ChangeDone);
        QTest::keyClick(window, Qt::Key_S, modifiers);
        QTRY_VERIFY(!document->isBusy());
        QVERIFY(!document->isDocumentEdited());
    };
    saveWith(Qt::ControlModifier);
    QCOMPARE(beside(first).size(), 2);

    const QString moved = second.filePath("Moved.taviplugin");
    answerPanelWith({ moved });
    saveWith(Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(document->filePath(), moved);
    // The folder kept for the old place goes; the bundle there stays as it was saved.
    FileSystem::waitForRemovals();
    QCOMPARE(beside(first), QStringList { "Kept.taviplugin" });
    QVERIFY(Plist::readDictionaryFile(bundle + "/Contents/Info.plist"));
    // The new place has the bundle alone: nothing was replaced there, so there is no earlier
    // version to keep. The next save replaces one, and the listing grows to 2.
    QCOMPARE(beside(second), QStringList { "Moved.taviplugin" });

    saveWith(Qt::ControlModifier);
    QCOMPARE(beside(second).size(), 2);
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(!documents->documents().contains(document));
    QTRY_COMPARE(beside(second), QStringList { "Moved.taviplugin" });
}

void TestApp::editMenuActsOnTheFocusedWidget()
{
    launch();
    // A bare window without a document shows that the Edit menu goes by the focused widget and not
    // by the kind of window.
    QMainWindow window;
    auto *central = new QWidget(&window);
    auto *field = new QLineEdit(central);
    auto *tree = new KeyRecordingTree;
    tree->setParent(central);
    tree->move(0, 40);
    window.setCentralWidget(central);
    m_delegate->menus()->installMenus(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QMenu *edit = menuOf(&window, "editMenu");
    QVERIFY(edit);

    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClicks(field, "hello world");
    // The commands bring their enabled state up to date when the menu is about to show. Emitting
    // the signal has that effect without opening the menu.
    emit edit->aboutToShow();
    QVERIFY(!menuAction(edit, "cutAction")->isEnabled()); // nothing selected
    menuAction(edit, "selectallAction")->trigger();
    QCOMPARE(field->selectedText(), QString("hello world"));
    emit edit->aboutToShow();
    QVERIFY(menuAction(edit, "cutAction")->isEnabled());
    menuAction(edit, "cutAction")->trigger();
    QCOMPARE(field->text(), QString());
    QVERIFY(menuAction(edit, "pasteAction")->isEnabled()); // the clipboard has text now
    menuAction(edit, "pasteAction")->trigger();
    menuAction(edit, "pasteAction")->trigger();
    QCOMPARE(field->text(), QString("hello worldhello world"));
    // Selects "hello ", six characters counting the space, so that Delete turns "hello worldhello
    // world" into "worldhello world".
    field->setSelection(0, 6);
    menuAction(edit, "deleteAction")->trigger();
    QCOMPARE(field->text(), QString("worldhello world"));

    // A view gets the keys and does its own editing, once it has something to act on.
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    new QTreeWidgetItem(tree, { "first" });
    new QTreeWidgetItem(tree, { "second" });
    tree->setFocus();
    QTRY_VERIFY(tree->hasFocus());
    // The tree may have picked a current row on getting the focus. Clearing the selection gives
    // the state in which Copy and Delete have nothing to act on.
    tree->clearSelection();
    emit edit->aboutToShow();
    QVERIFY(!menuAction(edit, "copyAction")->isEnabled());
    QVERIFY(!menuAction(edit, "deleteAction")->isEnabled());
    QVERIFY(menuAction(edit, "selectallAction")->isEnabled());
    tree->keys.clear();
    QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier); // straight to the view
    // Copy is disabled now, yet the key must still reach the view, and once only.
    QCOMPARE(tree->keys.count(QKeyCombination(Qt::ControlModifier, Qt::Key_C)), 1);

    tree->setCurrentItem(tree->topLevelItem(1));
    emit edit->aboutToShow();
    QVERIFY(menuAction(edit, "copyAction")->isEnabled());
    tree->keys.clear();
    menuAction(edit, "deleteAction")->trigger();
    menuAction(edit, "copyAction")->trigger();
    // Triggered from the menu, the commands send the view just these two combinations, so the
    // whole list can be compared, order included.
    QCOMPARE(tree->keys,
        QList<QKeyCombination>(
            { QKeyCombination(Qt::Key_Delete), QKeyCombination(Qt::ControlModifier, Qt::Key_C) }));
    // Through the command's shortcut the view still sees its key once.
    tree->keys.clear();
    QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
    // With Copy enabled the key could arrive twice, once as typed and once from the command. A
    // count of 1 rules that out.
    QCOMPARE(tree->keys.count(QKeyCombination(Qt::ControlModifier, Qt::Key_C)), 1);
    menuAction(edit, "selectallAction")->trigger();
    QCOMPARE(tree->selectedItems().size(), 2);
}

void TestApp::windowMenuListsAndRaisesWindows()
{
    launch();
    m_delegate->newPlugInDocument();
    const QList<Document *> documents = m_delegate->documentController()->documents();
    QCOMPARE(documents.size(), 2);
    QMainWindow *second = documents.at(1)->mainWindow();
    QVERIFY(QTest::qWaitForWindowActive(second));
    // The second document is marked as edited, but its item is still expected to read "Untitled
    // 2", with no mark of the change in the text.
    documents.at(1)->updateChangeCount(Document::ChangeDone);

    QMenu *menu = menuOf(second, "windowMenu");
    QVERIFY(menu);
    emit menu->aboutToShow();
    QStringList titles;
    QAction *firstItem = nullptr;
    for (QAction *item : menu->actions()) {
        // The items that stand for windows are the checkable ones, and the window in front has the
        // check mark. The menu's other commands are passed over.
        if (!item->isCheckable())
            continue;
        titles << item->text() + (item->isChecked() ? " ✓" : "");
        if (item->text() == "Untitled")
            firstItem = item;
    }
    // Sorted because the order of the windows in the menu is not part of what is checked.
    titles.sort();
    QCOMPARE(titles, QStringList({ "Untitled", "Untitled 2 ✓" }));
    QVERIFY(firstItem);
    firstItem->trigger();
    QVERIFY(QTest::qWaitForWindowActive(documents.at(0)->mainWindow()));
}

void TestApp::aboutBoxShowsNameAndVersion()
{
    launch();
    QVERIFY(QTest::qWaitForWindowActive(firstWindow()));
    menuAction(menuOf(firstWindow(), "helpMenu"), "aboutAction")->trigger();
    AboutBox *about = nullptr;
    // The assignment inside the macro is repeated with each poll, so the pointer is set once the
    // active window is an about box. The extra parentheses mark the assignment as intended.
    QTRY_VERIFY((about = qobject_cast<AboutBox *>(QApplication::activeWindow())));
    QCOMPARE(about->findChild<QLabel *>("aboutName")->text(), QString("Tavi Workbench"));
    QVERIFY(about->findChild<QLabel *>("aboutVersion")->text().contains(TWB_VERSION));
    // Asked again, the same box comes forward.
    m_delegate->showAboutBox();
    int boxes = 0;
    // Adds 1 for each top-level widget that is an about box, hidden ones included, so a second box
    // would be counted even if it were not showing.
    for (QWidget *widget : QApplication::topLevelWidgets())
        boxes += qobject_cast<AboutBox *>(widget) != nullptr;
    QCOMPARE(boxes, 1);
}

// Stands for the desktop's URL handler: records what the workbench asked it to open.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // In order of arrival. A case checks the size as well, so a page opened twice would be
    // noticed.
    QList<QUrl> opened;

public slots:
    // Qt calls the handler by the name given to setUrlHandler as a string. This must stay a slot
    // named "open" that takes a QUrl, in a class with Q_OBJECT.
    void open(const QUrl &url) { opened << url; }
};

void TestApp::helpOpensTheGuideInTheBrowser_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Help menu") << false;
    QTest::newRow("F1") << true;
}

void TestApp::helpOpensTheGuideInTheBrowser()
{
    QFETCH(bool, byKey);
    UrlRecorder browser;
    // Catches "file" URLs for the whole process, so no browser starts.
    QDesktopServices::setUrlHandler("file", &browser, "open");
    launch();
    QMainWindow *window = firstWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QAction *help = menuAction(menuOf(window, "helpMenu"), "helpAction");
    QVERIFY(help);
    QCOMPARE(help->text(), QString("Tavi Workbench &Help"));
    if (byKey)
        QTest::keyClick(window, Qt::Key_F1);
    else
        help->trigger();
    // Taken back while the recorder, a local object, still exists, and before the checks, any of
    // which could end the case.
    QDesktopServices::unsetUrlHandler("file");

    QCOMPARE(browser.opened.size(), 1);
    const QUrl url = browser.opened.constFirst();
    QVERIFY(url.isLocalFile());
    // Only the end of the path is compared, because where the tree is installed or built differs
    // from run to run.
    QVERIFY(url.toLocalFile().endsWith("/share/doc/tavi-workbench/index.html"));
    // The guide is made from the README's usage sections and the twb reference.
    QFile guide(url.toLocalFile());
    QVERIFY(guide.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(guide.readAll());
    QVERIFY(html.contains("<title>Tavi Workbench Help</title>"));
    QVERIFY(html.contains("id=\"using-the-workbench\""));
    QVERIFY(html.contains("id=\"twb-show\""));
    QVERIFY(!html.contains("id=\"layout\"")); // the developers' sections stay out
    QVERIFY(noModal());
}

void TestApp::helpWithoutTheGuideSaysWhereItBelongs()
{
    // Resources of an install whose guide was removed.
    const QString share = m_dir->filePath("share/tavi-workbench");
    QVERIFY(QDir().mkpath(share));
    qputenv("TWB_RESOURCES_DIR", share.toUtf8());
    UrlRecorder browser;
    QDesktopServices::setUrlHandler("file", &browser, "open");
    launch();
    QVERIFY(QTest::qWaitForWindowActive(firstWindow()));
    m_delegate->showHelp();
    auto *box = waitForModal<QMessageBox>();
    // Unset as soon as the alert is up and before the checks. A failed check returns at once and
    // would leave the variable to the cases that follow.
    qunsetenv("TWB_RESOURCES_DIR");
    QDesktopServices::unsetUrlHandler("file");
    QVERIFY(box);
    QCOMPARE(box->text(), QString("The user guide is not installed."));
    QVERIFY(
        box->informativeText().contains(m_dir->filePath("share/doc/tavi-workbench/index.html")));
    QVERIFY(browser.opened.isEmpty());
    click(box, QMessageBox::Ok);
}

void TestApp::newWindowsCascadeInsideTheScreen()
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget first;
    first.resize(200, 150);
    WindowPlacement::placeDocumentWindow(&first, nullptr);
    // With no earlier window to step away from, the first one is centred.
    QCOMPARE(first.geometry().center(), area.center());
    first.show();
    QVERIFY(QTest::qWaitForWindowExposed(&first));

    QWidget second;
    second.resize(200, 150);
    WindowPlacement::placeDocumentWindow(&second, &first);
    // The offset is 28 pixels both ways from the window given as the previous one.
    QCOMPARE(second.pos(), first.pos() + QPoint(28, 28));

    // Near the screen's edge the cascade starts again at the top left.
    first.move(area.right() - 210, area.bottom() - 160);
    WindowPlacement::placeDocumentWindow(&second, &first);
    QCOMPARE(second.pos(), area.topLeft() + QPoint(28, 28));
}

void TestApp::editMenuDuplicatesInAPlugInWindow()
{
    launch();
    auto *document
        = qobject_cast<PlugInDocument *>(m_delegate->documentController()->documents().value(0));
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QMenu *edit = menuOf(window, "editMenu");
    QAction *duplicate = menuAction(edit, "duplicateAction");
    QVERIFY(duplicate);
    const QList<QAction *> items = edit->actions();
    // Duplicate stands directly after Delete in the Edit menu.
    QCOMPARE(items.indexOf(duplicate), items.indexOf(menuAction(edit, "deleteAction")) + 1);
    QCOMPARE(duplicate->shortcut(), QKeySequence("Ctrl+D"));

    // The window's own command, under its rule: a selected row in the focused tree.
    window->actionFor(PlugInDocumentWindow::Action::AddCommand)->trigger();
    // Adding a command leaves its new row selected in the focused tree, so Duplicate is available
    // at once, with no opening of the menu.
    QVERIFY(duplicate->isEnabled());
    duplicate->trigger();
    QCOMPARE(document->commands()->size(), 2);
    window->commandOutlineView()->clearSelection();
    QVERIFY(!duplicate->isEnabled());

    // A Pop window has no commands to duplicate.
    m_delegate->newPopDocument();
    QMainWindow *pop = m_delegate->documentController()->documents().value(1)->mainWindow();
    QVERIFY(pop);
    QVERIFY(menuOf(pop, "editMenu"));
    // The item is absent from a Pop window's Edit menu, not merely disabled.
    QVERIFY(!menuAction(menuOf(pop, "editMenu"), "duplicateAction"));
}

void TestApp::editMenuEnablesWhatWouldAct_data()
{
    QTest::addColumn<bool>("pop");
    QTest::addColumn<QString>("focus");
    // Cut, Copy, Paste and Delete: the letter x, c, p or d when enabled, "-" when not.
    QTest::addColumn<QString>("enabled");
    QTest::newRow("tree, nothing selected") << false << "tree"
                                            << "----";
    QTest::newRow("tree, a row selected") << false << "tree row"
                                          << "-c-d";
    QTest::newRow("support files, nothing selected") << false << "support files"
                                                     << "----";
    QTest::newRow("read-only script preview, text selected") << false << "preview text"
                                                             << "-c--";
    QTest::newRow("read-only script preview, nothing selected") << false << "preview"
                                                                << "----";
    QTest::newRow("identity field, nothing selected") << false << "field"
                                                      << "--p-";
    QTest::newRow("identity field, text selected") << false << "field text"
                                                   << "xcpd";
    QTest::newRow("inspector pop-up") << false << "pop-up"
                                      << "----";
    QTest::newRow("read-only conflicts list, a row selected") << false << "conflicts"
                                                              << "-c--";
    QTest::newRow("Pop: empty stacks table") << true << "stacks"
                                             << "----";
    QTest::newRow("Pop: size field, nothing selected") << true << "field"
                                                       << "--p-";
    QTest::newRow("Pop: size field, text selected") << true << "field text"
                                                    << "xcpd";
}

// Each command of the Edit menu is enabled exactly where it would act on the focused widget,
// with text on the clipboard: no view here takes a cut or a paste.
void TestApp::editMenuEnablesWhatWouldAct()
{
    QFETCH(bool, pop);
    QFETCH(QString, focus);
    QFETCH(QString, enabled);
    launch();
    // Without text on the clipboard Paste would be disabled everywhere, and the rows could not
    // tell a field that accepts it from a view that does not.
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    QMainWindow *window = nullptr;
    QWidget *target = nullptr;
    if (pop) {
        m_delegate->newPopDocument();
        window = m_delegate->documentController()->documents().value(1)->mainWindow();
        QVERIFY(window);
        target = focus == "stacks" ? static_cast<QWidget *>(
                     window->findChild<QTableView *>(QStringLiteral("oIdentifierStackTable")))
                                   : window->findChild<QLineEdit *>(QStringLiteral("oWidthField"));
    } else {
        auto *document = qobject_cast<PlugInDocument *>(
            m_delegate->documentController()->documents().value(0));
        QVERIFY(document);
        auto *plugIn = document->documentWindow();
        window = plugIn;
        // The new command gives the tree a selected row and the inspector something to show. The
        // rows about the tree, the inspector and the conflicts list start from there.
        plugIn->actionFor(PlugInDocumentWindow::Action::AddCommand)->trigger();
        if (focus == "tree")
            plugIn->commandOutlineView()->clearSelection();
        // Covers "tree" and "tree row"; the selection was cleared just above for the first of them
        // only.
        if (focus.startsWith("tree"))
            target = plugIn->commandOutlineView();
        else if (focus == "support files")
            target = plugIn->supportFiles()->resourcesTableView();
        else if (focus.startsWith("preview"))
            target = plugIn->inspector()->scriptPreview()->textView();
        else if (focus == "pop-up")
            target = plugIn->inspector()->inputPopUp();
        else if (focus == "conflicts") {
            // The host's own Save key: the conflicts list shows the command.
            document->commandTreeModel()
                ->recordAt(plugIn->commandOutlineView()->currentIndex())
                ->set(TaviScriptPlugInKeyKeyEquivalent, QStringLiteral("@s"));
            // The record was changed directly and not through the inspector, so the shortcuts have
            // to be checked again before the conflicts list can show the command.
            document->validateShortcutsAndReload();
            QAbstractItemView *list = plugIn->conflictsPanel()->list();
            QTRY_COMPARE(list->model()->rowCount(), 1);
            list->setCurrentIndex(list->model()->index(0, 0));
            target = list;
        } else {
            // The field has to be on the tab in front, since a hidden widget cannot take the
            // focus.
            plugIn->showIdentityTab();
            target = plugIn->identityTab()->authorField();
        }
        if (focus.startsWith("preview")) {
            auto *preview = qobject_cast<QPlainTextEdit *>(target);
            // Text of the test's own, so that there is something to select whatever script the new
            // command starts with.
            preview->setPlainText(QStringLiteral("echo one"));
            QVERIFY(preview->isReadOnly());
        }
    }
    QVERIFY(target);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTRY_VERIFY(target->isVisible());
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    if (auto *field = qobject_cast<QLineEdit *>(target)) {
        // Digits suit the identity field and the size field alike. Typing leaves no selection, so
        // "field" and "field text" differ only in the selectAll that follows.
        QTest::keyClicks(field, QStringLiteral("12"));
        if (focus.endsWith("text"))
            field->selectAll();
    } else if (auto *preview = qobject_cast<QPlainTextEdit *>(target);
               preview && focus.endsWith("text")) {
        // Selected by key, as a user would do it; being read-only does not keep the preview from
        // selecting.
        QTest::keyClick(preview, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(preview->textCursor().hasSelection());
    }

    QMenu *edit = menuOf(window, "editMenu");
    QVERIFY(edit);
    // The menu is really opened here, where other cases emit aboutToShow, so the states are read
    // as a user would see them while the widget has the focus.
    edit->popup(window->mapToGlobal(QPoint(10, 10)));
    QTRY_VERIFY(edit->isVisible());
    QString shown;
    const char *names[] = { "cutAction", "copyAction", "pasteAction", "deleteAction" };
    for (int i = 0; i < 4; ++i) {
        QAction *action = menuAction(edit, QString::fromLatin1(names[i]));
        QVERIFY(action);
        // Each command adds its letter or a dash at its own position. Copy and Delete enabled with
        // the other two disabled gives "-c-d".
        shown += action->isEnabled() ? QStringLiteral("xcpd").at(i) : QLatin1Char('-');
    }
    edit->close();
    QCOMPARE(shown, enabled);
}

void TestApp::windowLargerThanTheScreenIsMadeToFit()
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.resize(area.width() + 400, area.height() + 300);
    WindowPlacement::placeDocumentWindow(&window, nullptr);
    QVERIFY(window.width() <= area.width() && window.height() <= area.height());
    QVERIFY(area.contains(window.geometry()));

    // Never below what its contents need.
    QWidget roomy;
    // The minimum is 10 pixels wider than the screen. The requested width of 400 more is cut back,
    // but stops at the minimum and not at the screen.
    roomy.setMinimumSize(area.width() + 10, 100);
    roomy.resize(area.width() + 400, 200);
    WindowPlacement::placeDocumentWindow(&roomy, nullptr);
    QCOMPARE(roomy.width(), area.width() + 10);

    // One that fits keeps its size.
    QWidget small;
    small.resize(300, 200);
    WindowPlacement::placeDocumentWindow(&small, nullptr);
    QCOMPARE(small.size(), QSize(300, 200));
}

void TestApp::fieldMnemonicsLeaveTheMenusTheirLetters()
{
    // Finds the letter after the first single "&", in lower case: "&File" gives f. "&&" stands for
    // a literal ampersand and is skipped as a pair. The loop stops one short of the end, so an "&"
    // at the very end is not read past, and a text without a mnemonic gives the null QChar.
    const auto mnemonic = [](const QString &text) {
        for (int i = 0; i + 1 < text.size(); ++i) {
            if (text.at(i) != '&')
                continue;
            if (text.at(i + 1) != '&')
                return text.at(i + 1).toLower();
            ++i;
        }
        return QChar();
    };
    launch();
    // With the Pop beside the plug-in of start-up, both kinds of document window are gone through.
    m_delegate->newPopDocument();
    for (Document *document : m_delegate->documentController()->documents()) {
        QMainWindow *window = document->mainWindow();
        QSet<QChar> menus;
        for (QAction *action : window->menuBar()->actions())
            menus.insert(mnemonic(action->text()));
        // A menu without a mnemonic would put the null character in the set; it is not a letter to
        // protect.
        menus.remove(QChar());
        // Makes sure that letters were found at all. With an empty set the check on the labels
        // would pass whatever they contain.
        QVERIFY(menus.contains('w') && menus.contains('h'));
        // Alt and a field's letter must not take the letter of a menu, or one of the two
        // is out of reach.
        for (const QLabel *label : window->findChildren<QLabel *>()) {
            const QChar letter = mnemonic(label->text());
            QVERIFY2(letter.isNull() || !menus.contains(letter), qPrintable(label->text()));
        }
    }
}

void TestApp::updateFeedThatNeverAnswersHoldsUpNothing()
{
    // A feed that nobody writes: opening it for reading would wait for ever.
    const QString fifo = m_dir->filePath("feed.json");
    // Opening a FIFO for reading waits until something opens it for writing, and nothing in this
    // test does.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString feedKey = QString::fromLatin1(TWBUpdateFeedURLKey);
    Settings::setValue(feedKey, fifo);
    // The child process reads the same settings from storage, so the value must be written out
    // before it starts.
    Settings::sync();
    // Removes the setting however the case ends, a failed check included, and writes that out too.
    // Otherwise later cases would check for updates at a path that is gone.
    const auto noFeed = qScopeGuard([&] {
        Settings::remove(feedKey);
        Settings::sync();
    });

    // The program itself, with automatic checks on as for a new user: its first window
    // comes up and it ends as usual.
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(TWB_APP_BINARY, { "--quit-after-first-window" });
    const bool finished = program.waitForFinished(30000);
    // A program that hangs is ended and waited for before the check reports it, so that it is not
    // left running.
    if (!finished) {
        program.kill();
        program.waitForFinished();
    }
    QVERIFY2(finished, "no first window, or no quit");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    // Here, where the check's answer can be seen: the feed is refused by name, and Ctrl+Q
    // quits.
    m_delegate = std::make_unique<VLAppDelegate>();
    QSignalSpy failed(m_delegate->updateController()->checker(), &UpdateChecker::checkFailed);
    m_delegate->applicationDidFinishLaunching({});
    QVERIFY(!m_delegate->updateController()->checker()->isChecking()); // not before the window
    QMainWindow *window = firstWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTRY_COMPARE(failed.size(), 1);
    const QString reason = failed.constFirst().at(0).value<Error>().localizedRecoverySuggestion();
    QVERIFY2(reason.contains(fifo) && reason.contains("not a file"), qPrintable(reason));
    // The check was automatic, so its failure is reported by the signal alone and no alert comes
    // up.
    QVERIFY(!m_delegate->updateController()->currentMessageBox()); // nobody asked
    QSignalSpy approved(m_delegate->documentController(), &DocumentController::terminationApproved);
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    QTRY_COMPARE(approved.size(), 1);
}

void TestApp::toolbarOverflowButtonShowsTheStylesImage()
{
    // A toolbar too narrow for its items shows the overflow button, drawn with the image
    // the style underneath gives.
    QMainWindow host;
    auto *toolbar = new PlugInDocumentToolbar(&host);
    host.addToolBar(toolbar);
    host.setCentralWidget(new QWidget(&host));
    host.resize(120, 100);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // The object name that Qt gives to the extension button of a QToolBar. Qt makes the button
    // itself, so it cannot be reached through the workbench's class.
    auto *overflow = toolbar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    QVERIFY(overflow);
    QTRY_VERIFY(overflow->isVisible());
    auto *style = qobject_cast<QProxyStyle *>(QApplication::style());
    QVERIFY(style && style->baseStyle());
    // The reference comes from the style beneath the proxy, as in treeImagesAreTheStylesOwn.
    const QImage expected = style->baseStyle()
                                ->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton)
                                .pixmap(16)
                                .toImage();
    QVERIFY(!expected.isNull());
    QCOMPARE(overflow->icon().pixmap(16).toImage(), expected);
}

void TestApp::applicationIcon_data()
{
    QTest::addColumn<bool>("inTheme");
    QTest::newRow("our own") << false;
    QTest::newRow("the icon theme's") << true;
}

void TestApp::applicationIcon()
{
    QFETCH(bool, inTheme);
    // An icon theme of the test's own, holding the icon in a colour of its own when asked.
    const QString themes = m_dir->filePath("icons");
    const QString folder = themes + "/twbtest/32x32/apps";
    QVERIFY(QDir().mkpath(folder));
    QFile index(themes + "/twbtest/index.theme");
    QVERIFY(index.open(QIODevice::WriteOnly));
    // An icon theme is recognised by this index file, and an image is found only in a folder
    // listed under Directories, with its size given in that folder's section.
    index.write("[Icon Theme]\nName=twbtest\nDirectories=32x32/apps\n\n"
                "[32x32/apps]\nSize=32\nType=Fixed\n");
    index.close();
    // Plain red cannot be mistaken for the program's own icon, so the comparison shows which of
    // the two was used.
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    if (inTheme)
        QVERIFY(red.save(folder + "/com.velmo.TaviWorkbench.png"));
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    // The search paths and the theme name hold for the whole process. The guard puts them back
    // even if a check ends the case early.
    const auto restore = qScopeGuard([&] {
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(themeName);
    });
    QIcon::setThemeSearchPaths({ themes });
    QIcon::setThemeName(QStringLiteral("twbtest"));

    // A static function, so no delegate is started. In the first row the theme exists but lacks
    // the icon, and the answer must fall back to the SVG among the resources.
    const QImage shown = VLAppDelegate::applicationIcon().pixmap(32).toImage();
    QVERIFY(!shown.isNull());
    const QImage ours
        = QIcon(TWBResourcePath(QStringLiteral("desktop/com.velmo.TaviWorkbench.svg")))
              .pixmap(32)
              .toImage();
    QVERIFY(!ours.isNull());
    if (inTheme)
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), red);
    else
        QCOMPARE(shown, ours);
}

int main(int argc, char **argv)
{
    // Comes before QApplication and Qt Test: as a helper the process just holds its working
    // folder, and Qt Test would reject the argument as unknown.
    if (TestSupport::isWorkingFolderHolder(argc, argv))
        return TestSupport::holdWorkingFolder(argc, argv);
    QApplication app(argc, argv);
    TestApp test;
    // The exit code is the number of failed cases, so 0 means that the run passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app.moc"

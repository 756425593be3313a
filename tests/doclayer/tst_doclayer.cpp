/*
 * Drives the document layer as a user would, with shortcuts, menu actions, typed names and clicked
 * alert buttons, then checks the files on disk, the documents' state and their windows. init()
 * builds a temporary folder, a controller with three document types and the menus before each test
 * or table row, and cleanup() takes them down again. The tests mostly get a document from
 * newTextDocument() or savedTextDocument(), send a key with press(), and answer what appears
 * through waitForModal(), answerSavePanel() and typeName(). Windows are waited for until active,
 * because keys and focus depend on it.
 */
#include "ApplicationMenus.h"
#include "DocumentController.h"
#include "DocumentFileDialog.h"
#include "ModalWidgets.h"
#include "ResultCheck.h"
#include "SafeSave.h"
#include "TestDocuments.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using TestDocuments::readFile;
using TestDocuments::writeFile;

class TestDocumentLayer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newDocumentsAreUntitledAndNumbered();
    void titleMarkerFollowsChangeCount();
    void mergedEditsUndoToSavedState();
    void filePanelHookAnswersPanels();
    void saveOfUntitledAsksForLocation();
    void saveAsRecordsNewLocationAfterSaveEntry();
    void cancelledSavePanelSavesNothing();
    void replacingExistingFileAsks();
    void failedSaveKeepsOldVersion_data();
    void failedSaveKeepsOldVersion();
    void reopenReadsSavedContents();
    void openingTwiceBringsWindowForward();
    void readFailureIsPresented_data();
    void readFailureIsPresented();
    void revertAsksAndRereads();
    void saveOverChangedFileAsks_data();
    void saveOverChangedFileAsks();
    void saveOfVanishedFileOffersSaveOrSaveAs_data();
    void saveOfVanishedFileOffersSaveOrSaveAs();
    void returningToWindowAsksAboutChange();
    void windowGeometryIsKeptPerDocumentType();
    void closeAsksAboutUnsavedChanges_data();
    void closeAsksAboutUnsavedChanges();
    void closingUntitledWithSaveAsksForLocation();
    void closingUnchangedDocumentDoesNotAsk();
    void quitReviewsUnsavedDocuments_data();
    void quitReviewsUnsavedDocuments();
    void undoFollowsActiveDocument();
    void openPanelChoosesPackageFolder_data();
    void openPanelChoosesPackageFolder();
    void savePanelOnAPackageSaysSave();
    void saveAsOverOpenDocumentIsRefused();
    void readOnlyTypeIsSavedElsewhere();
    void openRecentReopensAndClears();

private:
    TextDocument *newTextDocument();
    TextDocument *savedTextDocument(const QString &name, const QString &text);
    void press(Document *document, QKeySequence::StandardKey key);
    void answerSavePanel(const QString &path);
    void typeName(QFileDialog *panel, const QString &text);

    // These live for one test or row: init() fills them and cleanup() releases them, also when a
    // test stopped at a failed check.
    std::unique_ptr<QTemporaryDir> m_dir;
    DocumentController *m_controller = nullptr;
    ApplicationMenus *m_menus = nullptr;
};

namespace {

using TestSupport::click;
using TestSupport::noModal;
using TestSupport::waitForModal;

// Lists entries whose names start with a dot, which is how a save's temporary files would show.
// QDir leaves them out unless Hidden is asked for.
QStringList hiddenLeftovers(const QString &folder)
{
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
        .filter(QRegularExpression("^\\."));
}

} // namespace

void TestDocumentLayer::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_controller = new DocumentController;
    // The new controller has to be the shared one. One left registered by an earlier test would be
    // caught here.
    QCOMPARE(DocumentController::sharedController(), m_controller);

    // newTextDocument() relies on New making a document of this type.
    DocumentType text;
    text.name = "test.text";
    text.displayName = "Text";
    text.extensions = { "txt" };
    text.setDocumentClass<TextDocument>();
    m_controller->addDocumentType(text);

    DocumentType folder;
    folder.name = "test.folder";
    folder.displayName = "Folder Bundle";
    folder.extensions = { "testbundle" };
    // The folder counts as one document: the open panel must choose it rather than go into it.
    folder.isPackage = true;
    folder.setDocumentClass<FolderDocument>();
    m_controller->addDocumentType(folder);

    DocumentType imported;
    imported.name = "test.import";
    imported.displayName = "Imported Text";
    imported.extensions = { "imp" };
    // Read by the same class as plain text but not writable, so saving has to lead to another
    // type. readOnlyTypeIsSavedElsewhere() depends on this.
    imported.isWritable = false;
    imported.setDocumentClass<TextDocument>();
    m_controller->addDocumentType(imported);

    m_menus = new ApplicationMenus(m_controller);
    // Starts from an empty recent list, so the first entry a test finds is its own.
    m_controller->clearRecentDocuments();
    // Panels open in the temporary folder, so names typed without a path land there.
    m_controller->setLastDirectory(m_dir->path());
}

void TestDocumentLayer::cleanup()
{
    // The hook is static and outlives the controller. A test that stopped early would otherwise
    // pass its faults on to the saves of the next one.
    SafeSave::setFaultHook({});
    // The menus were built on the controller and go before it. The folder goes last, once no
    // document or window is left that could use its files.
    delete m_menus;
    delete m_controller;
    TestSupport::deleteTopLevelWidgets();
    m_dir.reset();
}

TextDocument *TestDocumentLayer::newTextDocument()
{
    // A failed QVERIFY returns without a value, which a function with a result cannot do. This
    // helper and the next one return null instead, and the caller verifies the pointer.
    const int before = m_controller->documents().size();
    m_menus->action(ApplicationMenus::NewAction)->trigger();
    if (m_controller->documents().size() != before + 1)
        return nullptr;
    auto *document = qobject_cast<TextDocument *>(m_controller->documents().constLast());
    if (document && !QTest::qWaitForWindowActive(document->mainWindow()))
        return nullptr;
    return document;
}

TextDocument *TestDocumentLayer::savedTextDocument(const QString &name, const QString &text)
{
    // The file is written first and then opened through the controller, so the document starts
    // unedited, with a path and a known version on disk.
    const QString path = m_dir->filePath(name);
    if (!writeFile(path, text.toUtf8()))
        return nullptr;
    Error error;
    auto *document
        = qobject_cast<TextDocument *>(taken(m_controller->openDocument(path, true), error));
    if (document && !QTest::qWaitForWindowActive(document->mainWindow()))
        return nullptr;
    return document;
}

// A shortcut pressed in the document's window, as the user would.
void TestDocumentLayer::press(Document *document, QKeySequence::StandardKey key)
{
    QMainWindow *window = document->mainWindow();
    QVERIFY(window);
    // The shortcut belongs to the active window, and tests with several documents press keys in
    // each in turn, so the window is brought forward first.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    // The keys the menus carry (the platform's, or ours where its theme has none).
    const QList<QKeySequence> keys = ApplicationMenus::standardShortcuts(key);
    QVERIFY2(!keys.isEmpty(), "no key for the command");
    QTest::keySequence(window, keys.constFirst());
}

void TestDocumentLayer::answerSavePanel(const QString &path)
{
    auto *panel = waitForModal<QFileDialog>("documentFileDialog");
    QVERIFY(panel);
    // Open and save panels share one object name; the mode shows that this is the save panel.
    QCOMPARE(panel->acceptMode(), QFileDialog::AcceptSave);
    typeName(panel, path);
}

// The name typed into a panel's name field, then Return.
void TestDocumentLayer::typeName(QFileDialog *panel, const QString &text)
{
    QVERIFY(QTest::qWaitForWindowActive(panel));
    // This is the object name inside Qt's own file dialog. A native dialog of the platform would
    // have no such child to find.
    auto *name = panel->findChild<QLineEdit *>("fileNameEdit");
    QVERIFY(name);
    // In the field with the focus, as when typing: what was picked in the list gives way.
    name->setFocus();
    QTRY_VERIFY(name->hasFocus());
    // A full path works from whatever folder the panel shows; a bare name is taken relative to
    // that folder.
    name->setText(text);
    QTest::keyClick(name, Qt::Key_Return);
}

void TestDocumentLayer::newDocumentsAreUntitledAndNumbered()
{
    TextDocument *first = newTextDocument();
    TextDocument *second = newTextDocument();
    TextDocument *third = newTextDocument();
    QVERIFY(first && second && third);
    QCOMPARE(first->displayName(), QString("Untitled"));
    QCOMPARE(second->displayName(), QString("Untitled 2"));
    QCOMPARE(third->displayName(), QString("Untitled 3"));
    QVERIFY(first->isUntitled());
    QCOMPARE(first->fileType(), QString("test.text"));
    // windowTitle() returns the text with Qt's [*] placeholder still in it; the marker is drawn in
    // its place while the window is modified. The name at the end matches the display name set in
    // main().
    QCOMPARE(first->mainWindow()->windowTitle(), QString("Untitled[*] — Tavi Workbench"));
    QVERIFY(!first->mainWindow()->isWindowModified());
    // The menus are in every document window.
    QVERIFY(second->mainWindow()->menuBar()->findChild<QMenu *>("fileMenu"));

    press(second, QKeySequence::Close);
    // An unedited document closes without a question, and the number it used becomes free again.
    QVERIFY(noModal());
    QCOMPARE(m_controller->documents().size(), 2);
    TextDocument *fourth = newTextDocument();
    QVERIFY(fourth);
    // The lowest free number is reused: with "Untitled" and "Untitled 3" open the new one is 2,
    // although a plain count of the open documents would make it 3.
    QCOMPARE(fourth->displayName(), QString("Untitled 2"));
}

void TestDocumentLayer::titleMarkerFollowsChangeCount()
{
    TextDocument *document = newTextDocument();
    QVERIFY(document);
    QMainWindow *window = document->mainWindow();
    QSignalSpy edited(document, &Document::editedChanged);

    document->replaceText("one");
    QVERIFY(document->isDocumentEdited());
    QVERIFY(window->isWindowModified());
    // One edit must announce the change exactly once, though it passes through both the undo stack
    // and the document.
    QCOMPARE(edited.size(), 1);

    press(document, QKeySequence::Undo);
    QCOMPARE(document->text(), QString());
    QVERIFY(!document->isDocumentEdited());
    QVERIFY(!window->isWindowModified());

    press(document, QKeySequence::Redo);
    QCOMPARE(document->text(), QString("one"));
    QVERIFY(window->isWindowModified());

    // Undoing past a save is an edit again; redoing comes back to the saved state.
    document->updateChangeCount(Document::ChangeCleared);
    QVERIFY(!window->isWindowModified());
    // The saved state is the one after "one" was typed. Undo steps back to the empty text, which
    // differs from it, and redo returns to it.
    press(document, QKeySequence::Undo);
    QVERIFY(document->isDocumentEdited());
    press(document, QKeySequence::Redo);
    QVERIFY(!document->isDocumentEdited());

    // A new edit after undoing past the save leaves the saved state out of reach.
    press(document, QKeySequence::Undo);
    // Pushing a command after an undo drops those that could be redone, and the saved "one" is
    // among them. The undo below brings back the empty text, but that was never the saved one, so
    // the document stays edited.
    document->replaceText("other");
    press(document, QKeySequence::Undo);
    QCOMPARE(document->text(), QString());
    QVERIFY(window->isWindowModified());

    // Changes made outside the undo stack count on their own.
    document->updateChangeCount(Document::ChangeCleared);
    document->updateChangeCount(Document::ChangeDone);
    // Two changes done and one undone leave a count of 1, still edited; the second undone brings
    // it to 0 and the marker goes.
    document->updateChangeCount(Document::ChangeDone);
    document->updateChangeCount(Document::ChangeUndone);
    QVERIFY(window->isWindowModified());
    document->updateChangeCount(Document::ChangeUndone);
    QVERIFY(!window->isWindowModified());
}

void TestDocumentLayer::mergedEditsUndoToSavedState()
{
    // Typing merges into one command, as editors do.
    struct Typing : QUndoCommand
    {
        // QUndoStack tries to merge when the ids are equal and not -1. Returning true from
        // mergeWith() makes it delete the pushed command.
        int id() const override { return 1; }
        bool mergeWith(const QUndoCommand *) override { return true; }
    };
    TextDocument *document = newTextDocument();
    QVERIFY(document);
    QUndoStack *stack = document->createUndoStack();
    stack->push(new Typing);
    // QUndoStack does not merge into a command at its clean index, so marking the save there keeps
    // the second command apart. The third merges into the second, which makes two commands, and a
    // single undo lands on the saved state. Without the mark all three would merge into one.
    document->updateChangeCount(Document::ChangeCleared); // saved here
    stack->push(new Typing);
    stack->push(new Typing); // merged into the one before
    QCOMPARE(stack->count(), 2);
    QVERIFY(document->isDocumentEdited());
    stack->undo();
    QVERIFY(!document->isDocumentEdited());
}

void TestDocumentLayer::filePanelHookAnswersPanels()
{
    QList<FilePanelRequest> requests;
    // The hook takes the place of the panels and answers at once, so no dialog has to be waited
    // for. It refers to the local list, so it must not be called after this function returns.
    m_controller->setFilePanelHook([&](const FilePanelRequest &request, FilePanelCompletion done) {
        requests << request;
        // The same path answers both panels: Save creates the file there, and Open then meets a
        // document that is already open.
        done({ m_dir->filePath("hooked.txt") });
    });
    TextDocument *document = newTextDocument();
    QVERIFY(document);
    document->replaceText("through the hook");
    press(document, QKeySequence::Save);
    QVERIFY(noModal());
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].mode, FilePanelRequest::Save);
    QCOMPARE(requests[0].window.data(), document->mainWindow());
    QCOMPARE(requests[0].suggestedName, QString("Untitled"));
    QCOMPARE(requests[0].directory, m_dir->path());
    QCOMPARE(requests[0].types.value(0).name, QString("test.text"));
    QCOMPARE(readFile(m_dir->filePath("hooked.txt")), QByteArray("through the hook"));

    m_menus->action(ApplicationMenus::OpenAction)->trigger();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[1].mode, FilePanelRequest::Open);
    // Opening offers all three types, the read-only one included.
    QCOMPARE(requests[1].types.size(), 3);
    QVERIFY(requests[1].allowsMultipleSelection);
    // The path chosen is already open: no second document.
    QCOMPARE(m_controller->documents().size(), 1);
}

void TestDocumentLayer::saveOfUntitledAsksForLocation()
{
    TextDocument *document = newTextDocument();
    QVERIFY(document);
    document->replaceText("hello");
    press(document, QKeySequence::Save);
    answerSavePanel(m_dir->filePath("notes")); // the type's extension is added
    // The alerts and panels close through the event loop, so the tests wait for the last one to go
    // before they look at files or state.
    QTRY_VERIFY(noModal());

    const QString path = m_dir->filePath("notes.txt");
    QCOMPARE(readFile(path), QByteArray("hello"));
    QCOMPARE(document->filePath(), path);
    QCOMPARE(document->fileType(), QString("test.text"));
    QCOMPARE(document->displayName(), QString("notes.txt"));
    QVERIFY(!document->isDocumentEdited());
    QCOMPARE(document->mainWindow()->windowTitle(), QString("notes.txt[*] — Tavi Workbench"));
    QVERIFY(!document->mainWindow()->isWindowModified());
    QCOMPARE(m_controller->recentDocumentPaths().value(0), path);
    // The save entry ran while the document was still untitled.
    QCOMPARE(document->recordedPathDuringSave, QString());
    // Exactly one entry, and it is null: the writer ran once, with no earlier version to refer to.
    QCOMPARE(document->originalPaths, QStringList { QString() });

    // Saving again asks nothing and writes in place.
    document->replaceText("hello again");
    press(document, QKeySequence::Save);
    QVERIFY(noModal());
    QCOMPARE(readFile(path), QByteArray("hello again"));
    // Index 1 is the second save. This time the document has a file, which is passed as the
    // original.
    QCOMPARE(document->originalPaths.value(1), path);
    QVERIFY(hiddenLeftovers(m_dir->path()).isEmpty());
}

void TestDocumentLayer::saveAsRecordsNewLocationAfterSaveEntry()
{
    TextDocument *document = savedTextDocument("a.txt", "first");
    QVERIFY(document);
    document->replaceText("second");
    press(document, QKeySequence::SaveAs);
    answerSavePanel(m_dir->filePath("b.txt"));
    // The location changes once the save has succeeded, so waiting for it also waits for the
    // writing.
    QTRY_COMPARE(document->filePath(), m_dir->filePath("b.txt"));

    // During the write the document still had its old path. Were the new one set earlier, a failed
    // save would leave the document pointing at a file that was never written.
    QCOMPARE(document->recordedPathDuringSave, m_dir->filePath("a.txt"));
    QCOMPARE(readFile(m_dir->filePath("a.txt")), QByteArray("first"));
    QCOMPARE(readFile(m_dir->filePath("b.txt")), QByteArray("second"));
    QCOMPARE(document->mainWindow()->windowTitle(), QString("b.txt[*] — Tavi Workbench"));
}

void TestDocumentLayer::cancelledSavePanelSavesNothing()
{
    TextDocument *document = newTextDocument();
    QVERIFY(document);
    document->replaceText("draft");
    press(document, QKeySequence::Save);
    auto *panel = waitForModal<QFileDialog>();
    QVERIFY(panel);
    QTest::keyClick(panel, Qt::Key_Escape);
    QTRY_VERIFY(noModal());
    // Cancelling must leave the document as it was: no path, still edited, and no file created.
    QVERIFY(document->isUntitled());
    QVERIFY(document->isDocumentEdited());
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void TestDocumentLayer::replacingExistingFileAsks()
{
    const QString existing = m_dir->filePath("taken.txt");
    QVERIFY(writeFile(existing, "keep me"));
    TextDocument *document = newTextDocument();
    QVERIFY(document);
    document->replaceText("replacement");

    press(document, QKeySequence::Save);
    answerSavePanel(existing);
    QMessageBox *question = waitForModal("replaceAlert");
    QVERIFY(question);
    QVERIFY(question->text().contains("taken.txt"));
    click(question, QMessageBox::Cancel);
    // Back in the panel; nothing written.
    auto *panel = waitForModal<QFileDialog>();
    QVERIFY(panel);
    QCOMPARE(readFile(existing), QByteArray("keep me"));

    // Cancel in the alert turns down only this name, not the whole save, so the panel takes
    // another answer. Giving the same name must ask again.
    typeName(panel, existing);
    question = waitForModal("replaceAlert");
    QVERIFY(question);
    // Save is the button that agrees to replace the file.
    click(question, QMessageBox::Save);
    QTRY_VERIFY(noModal());
    QCOMPARE(readFile(existing), QByteArray("replacement"));
    QCOMPARE(document->filePath(), existing);
}

void TestDocumentLayer::failedSaveKeepsOldVersion_data()
{
    QTest::addColumn<bool>("bundle");
    QTest::addColumn<int>("faultStep"); // -1: the document's writer fails
    QTest::addColumn<QString>("suggestion");
    // A step of -1 makes the document's own writer fail partway. The other rows let the writer be
    // and make one step of SafeSave report EIO, for which the system's text is "Input/output
    // error".
    QTest::newRow("text writer") << false << -1 << "The disk is full.";
    QTest::newRow("bundle writer") << true << -1 << "The bundle could not be finished.";
    QTest::newRow("text exchange")
        << false << int(SafeSave::Step::Exchange) << "Input/output error";
    QTest::newRow("bundle staging")
        << true << int(SafeSave::Step::MakeStagingFolder) << "Input/output error";
}

void TestDocumentLayer::failedSaveKeepsOldVersion()
{
    QFETCH(bool, bundle);
    QFETCH(int, faultStep);
    QFETCH(QString, suggestion);

    Document *document = nullptr;
    QString content;
    if (bundle) {
        const QString path = m_dir->filePath("old.testbundle");
        QVERIFY(QDir().mkdir(path));
        QVERIFY(writeFile(path + "/content.txt", "old"));
        content = path + "/content.txt";
        Error error;
        auto *folder
            = qobject_cast<FolderDocument *>(taken(m_controller->openDocument(path, true), error));
        QVERIFY(folder);
        folder->content = "new";
        folder->failNextWrite = faultStep < 0;
        // The content was set directly, not through an undo command, so the change has to be
        // counted by hand or the document would not be edited.
        folder->updateChangeCount(Document::ChangeDone);
        document = folder;
    } else {
        auto *text = savedTextDocument("old.txt", "old");
        QVERIFY(text);
        text->replaceText("new text");
        text->failNextWrite = faultStep < 0;
        content = text->filePath();
        document = text;
    }
    // Installed after the document was opened, so it can only affect the save below. Returning 0
    // lets a step go ahead; the chosen step gets EIO.
    if (faultStep >= 0)
        SafeSave::setFaultHook(
            [faultStep](SafeSave::Step step) { return int(step) == faultStep ? EIO : 0; });

    press(document, QKeySequence::Save);
    QMessageBox *alert = waitForModal("errorAlert");
    QVERIFY(alert);
    QCOMPARE(alert->parentWidget(), document->mainWindow()); // a sheet on the window
    QVERIFY2(alert->text().contains("could not be saved"), qPrintable(alert->text()));
    QVERIFY2(alert->informativeText().contains(suggestion), qPrintable(alert->informativeText()));
    click(alert, QMessageBox::Ok);
    QTRY_VERIFY(noModal());

    // A failed save must change nothing: the old content is whole, the edit still counts as
    // unsaved so the user can try again, and no temporary file remains.
    QCOMPARE(readFile(content), QByteArray("old"));
    QVERIFY(document->isDocumentEdited());
    QVERIFY(document->mainWindow()->isWindowModified());
    QCOMPARE(hiddenLeftovers(m_dir->path()), QStringList());
    // The failing writer put "partial" into the folder it was given. Finding it in the bundle
    // would mean the save had written straight over the old version.
    if (bundle)
        QVERIFY(!QFile::exists(m_dir->filePath("old.testbundle/partial")));
}

void TestDocumentLayer::reopenReadsSavedContents()
{
    TextDocument *document = newTextDocument();
    QVERIFY(document);
    document->replaceText("kept");
    const QString path = m_dir->filePath("kept.txt");
    Error error;
    // Saves without a panel. The close below then asks nothing, which shows that this save cleared
    // the edited state.
    QVERIFY(document->saveToPath(path, "test.text", Document::SaveOperation::Save));
    press(document, QKeySequence::Close);
    QVERIFY(noModal());
    // Closed documents are deleted later, through the event loop. Until this one is gone, opening
    // the path could bring back the same object instead of reading the file.
    TestSupport::flushDeletes();
    QVERIFY(m_controller->documents().isEmpty());

    auto *reopened
        = qobject_cast<TextDocument *>(taken(m_controller->openDocument(path, true), error));
    QVERIFY(reopened);
    QCOMPARE(reopened->text(), QString("kept"));
    QCOMPARE(reopened->fileType(), QString("test.text"));
    QVERIFY(!reopened->isDocumentEdited());
    QCOMPARE(reopened->mainWindow()->findChild<QLabel *>("textLabel")->text(), QString("kept"));
    QCOMPARE(reopened->mainWindow()->windowTitle(), QString("kept.txt[*] — Tavi Workbench"));
}

void TestDocumentLayer::openingTwiceBringsWindowForward()
{
    TextDocument *a = savedTextDocument("a.txt", "a");
    TextDocument *b = savedTextDocument("b.txt", "b");
    QVERIFY(a && b);
    // b was opened last and is in front, so finding a active at the end proves that the second
    // opening raised it.
    QVERIFY(QTest::qWaitForWindowActive(b->mainWindow()));

    Error error;
    // Another spelling of the same file is the same document.
    Document *again
        = taken(m_controller->openDocument(m_dir->path() + "/./sub/../a.txt", true), error);
    // The folder "sub" does not exist, so the path has to be tidied as text before it is compared;
    // looking it up on disk would fail.
    QCOMPARE(again, a);
    QCOMPARE(m_controller->documents().size(), 2);
    QVERIFY(QTest::qWaitForWindowActive(a->mainWindow()));
    QCOMPARE(m_controller->currentDocument(), a);
}

void TestDocumentLayer::readFailureIsPresented_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents"); // empty: nothing is made on disk
    QTest::addColumn<QString>("suggestion");
    QTest::newRow("broken text") << "broken.txt" << QByteArray("BROKEN")
                                 << "The text is broken beyond repair.";
    // The "<folder>" marker makes an empty folder with the bundle's extension, so the type is
    // recognised and only the reading fails.
    QTest::newRow("bundle without content")
        << "empty.testbundle" << QByteArray("<folder>") << "The bundle has no content.";
    QTest::newRow("missing file") << "gone.txt" << QByteArray() << "There is no file";
    QTest::newRow("unknown kind") << "picture.png" << QByteArray("png")
                                  << "is not a kind of document";
}

void TestDocumentLayer::readFailureIsPresented()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(QString, suggestion);
    const QString path = m_dir->filePath(name);
    if (contents == "<folder>")
        QVERIFY(QDir().mkdir(path));
    else if (!contents.isEmpty())
        QVERIFY(writeFile(path, contents));

    // openDocument() returns its error to the caller; this way in shows it to the user, which is
    // what the test is about.
    m_controller->openRecentDocument(path);
    QMessageBox *alert = waitForModal("errorAlert");
    QVERIFY(alert);
    QCOMPARE(alert->text(), QString("The document “%1” could not be opened.").arg(name));
    QVERIFY2(alert->informativeText().contains(suggestion), qPrintable(alert->informativeText()));
    // Checked while the alert is still up: a document that could not be read must not be in the
    // list even for that time.
    QVERIFY(m_controller->documents().isEmpty());
    click(alert, QMessageBox::Ok);
    QTRY_VERIFY(noModal());
    if (!contents.isEmpty() && contents != "<folder>")
        QCOMPARE(readFile(path), contents); // nothing on disk is lost
}

void TestDocumentLayer::revertAsksAndRereads()
{
    TextDocument *document = savedTextDocument("revert.txt", "one");
    QVERIFY(document);
    document->replaceText("two");
    QAction *revert = m_menus->action(ApplicationMenus::RevertAction);
    // Refreshes the actions so that the enabled state read next reflects the edit just made.
    m_menus->updateActions();
    QVERIFY(revert->isEnabled());

    revert->trigger();
    QMessageBox *question = waitForModal("revertAlert");
    QVERIFY(question);
    QVERIFY(question->text().contains("revert.txt"));
    click(question, QMessageBox::Cancel);
    QTRY_VERIFY(noModal());
    QCOMPARE(document->text(), QString("two"));
    QVERIFY(document->isDocumentEdited());

    revert->trigger();
    question = waitForModal("revertAlert");
    QVERIFY(question);
    // Yes is the button that reverts; after Cancel above, the text and its edited mark had to
    // stay.
    click(question, QMessageBox::Yes);
    QTRY_VERIFY(noModal());
    QCOMPARE(document->text(), QString("one"));
    QVERIFY(!document->isDocumentEdited());
    QVERIFY(!document->mainWindow()->isWindowModified());
    // The undo history goes with the old text, since its commands would otherwise put "two" back
    // over what was read from disk.
    QCOMPARE(document->undoStack()->count(), 0);
    QCOMPARE(document->mainWindow()->findChild<QLabel *>("textLabel")->text(), QString("one"));
}

void TestDocumentLayer::saveOverChangedFileAsks_data()
{
    QTest::addColumn<bool>("inPlace"); // rewritten in the same file, else renamed over it
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("onDisk");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("edited");
    // The other version is as long as the first one: only the file's identity tells.
    QTest::newRow("renamed over, save anyway")
        << false << int(QMessageBox::Save) << QByteArray("mine") << "mine" << false;
    QTest::newRow("renamed over, revert")
        << false << int(QMessageBox::Reset) << QByteArray("changed!") << "changed!" << false;
    QTest::newRow("renamed over, cancel")
        << false << int(QMessageBox::Cancel) << QByteArray("changed!") << "mine" << true;
    // Writing into the same file keeps its identity, and both texts are 8 bytes long, so neither
    // that nor the size can give the change away.
    QTest::newRow("in place, save anyway")
        << true << int(QMessageBox::Save) << QByteArray("mine") << "mine" << false;
    QTest::newRow("in place, cancel")
        << true << int(QMessageBox::Cancel) << QByteArray("changed!") << "mine" << true;
}

void TestDocumentLayer::saveOverChangedFileAsks()
{
    QFETCH(bool, inPlace);
    QFETCH(int, answer);
    QFETCH(QByteArray, onDisk);
    QFETCH(QString, text);
    QFETCH(bool, edited);
    TextDocument *document = savedTextDocument("shared.txt", "original");
    QVERIFY(document);
    const QString path = document->filePath();
    document->replaceText("mine");
    if (inPlace) {
        QVERIFY(writeFile(path, "changed!"));
    } else {
        QVERIFY(writeFile(path + ".new", "changed!"));
        // std::rename() replaces the target in one step, as many editors do when saving, and the
        // path then leads to a different file. QFile::rename() would refuse because the target
        // exists.
        QCOMPARE(std::rename(qPrintable(path + ".new"), qPrintable(path)), 0);
    }

    press(document, QKeySequence::Save);
    QMessageBox *question = waitForModal("changedOnDiskAlert");
    QVERIFY(question);
    QCOMPARE(question->text(), QString("“shared.txt” was changed by another application."));
    QCOMPARE(question->button(QMessageBox::Save)->text(), QString("Save Anyway"));
    QCOMPARE(question->button(QMessageBox::Reset)->text(), QString("Revert"));
    QCOMPARE(question->button(QMessageBox::Cancel)->text(), QString("Cancel"));
    // The table holds the button as an int, so it is turned back into the enum here.
    click(question, QMessageBox::StandardButton(answer));
    QTRY_VERIFY(noModal());
    QCOMPARE(readFile(path), onDisk);
    QCOMPARE(document->text(), text);
    QCOMPARE(document->isDocumentEdited(), edited);

    // Cancelled, the next save asks again; answered, the version on disk is the one known.
    press(document, QKeySequence::Save);
    question = waitForModal("changedOnDiskAlert", 300);
    // Only a Cancel row may bring the question again. After Save Anyway or Revert, the version on
    // disk is the one the document knows, and this second save passes in silence.
    QCOMPARE(question != nullptr, answer == QMessageBox::Cancel);
    if (question)
        click(question, QMessageBox::Cancel);
    QTRY_VERIFY(noModal());
    QCOMPARE(readFile(path), onDisk);
}

void TestDocumentLayer::saveOfVanishedFileOffersSaveOrSaveAs_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("atOldPlace");
    QTest::addColumn<QByteArray>("atOtherPlace");
    // "<missing>" is what readFile() returns for an absent file, so each row states for both
    // places whether a file exists and what it holds.
    QTest::newRow("save") << int(QMessageBox::Save) << QByteArray("mine")
                          << QByteArray("<missing>");
    QTest::newRow("save as") << int(QMessageBox::SaveAll) << QByteArray("<missing>")
                             << QByteArray("mine");
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << QByteArray("<missing>")
                            << QByteArray("<missing>");
}

void TestDocumentLayer::saveOfVanishedFileOffersSaveOrSaveAs()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, atOldPlace);
    QFETCH(QByteArray, atOtherPlace);
    TextDocument *document = savedTextDocument("gone.txt", "original");
    QVERIFY(document);
    const QString path = document->filePath();
    document->replaceText("mine");
    QVERIFY(QFile::remove(path));

    press(document, QKeySequence::Save);
    QMessageBox *question = waitForModal("documentVanishedAlert");
    QVERIFY(question);
    QVERIFY(question->text().contains("“gone.txt”"));
    QCOMPARE(question->button(QMessageBox::Save)->text(), QString("Save"));
    // QMessageBox has no standard button for saving elsewhere, so SaveAll carries the "Save As…"
    // label and is the value to look for.
    QCOMPARE(question->button(QMessageBox::SaveAll)->text(), QString("Save As…"));
    click(question, QMessageBox::StandardButton(answer));
    // Only this answer leads on to a save panel; waiting for one in the other rows would fail.
    if (answer == QMessageBox::SaveAll)
        answerSavePanel(m_dir->filePath("elsewhere.txt"));
    QTRY_VERIFY(noModal());
    QCOMPARE(readFile(path), atOldPlace);
    QCOMPARE(readFile(m_dir->filePath("elsewhere.txt")), atOtherPlace);
    QCOMPARE(document->isDocumentEdited(), answer == QMessageBox::Cancel);
}

void TestDocumentLayer::returningToWindowAsksAboutChange()
{
    TextDocument *document = savedTextDocument("watched.txt", "original");
    // Opening a second document puts the first one's window in the background, so that activating
    // it again counts as a return.
    TextDocument *other = savedTextDocument("other.txt", "other");
    QVERIFY(document && other);
    QVERIFY(noModal()); // nothing changed: nothing asked
    QVERIFY(writeFile(document->filePath(), "changed!"));

    // No save is involved here: coming back to the window is enough to have the file looked at.
    document->mainWindow()->activateWindow();
    QMessageBox *question = waitForModal("changedOnDiskAlert");
    QVERIFY(question);
    QVERIFY(question->text().contains("“watched.txt”"));
    click(question, QMessageBox::Cancel);
    QTRY_VERIFY(noModal());
    QCOMPARE(document->text(), QString("original"));

    // Declined once, the same change is not asked about on every return.
    other->mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(other->mainWindow()));
    document->mainWindow()->activateWindow();
    // Waiting until the window is active gives the check its chance to run, so the absence of an
    // alert below means something.
    QVERIFY(QTest::qWaitForWindowActive(document->mainWindow()));
    QVERIFY(noModal());

    // A newer change is; Revert reads it.
    QVERIFY(writeFile(document->filePath(), "changed again"));
    other->mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(other->mainWindow()));
    document->mainWindow()->activateWindow();
    question = waitForModal("changedOnDiskAlert");
    QVERIFY(question);
    click(question, QMessageBox::Reset);
    QTRY_VERIFY(noModal());
    QCOMPARE(document->text(), QString("changed again"));
    QVERIFY(!document->isDocumentEdited());
    QCOMPARE(readFile(other->filePath()), QByteArray("other"));
}

void TestDocumentLayer::windowGeometryIsKeptPerDocumentType()
{
    TextDocument *first = newTextDocument();
    QVERIFY(first);
    // A size that no document class sets, unlike the 400 by 300 of TextDocument, can only turn up
    // again if it was remembered.
    first->mainWindow()->resize(517, 333);
    QTRY_COMPARE(first->mainWindow()->size(), QSize(517, 333));
    first->close();
    // The first window has to be gone, so that the second one is opened with none of its kind
    // beside it.
    TestSupport::flushDeletes();

    TextDocument *second = newTextDocument();
    QVERIFY(second);
    QCOMPARE(second->mainWindow()->size(), QSize(517, 333));
    // Another window of the kind, opened while this one is open, is not put on top of it.
    TextDocument *third = newTextDocument();
    QVERIFY(third);
    QCOMPARE(third->mainWindow()->size(), QSize(517, 333));
    QVERIFY(third->mainWindow()->pos() != second->mainWindow()->pos());
    // Another type keeps its own.
    const QString bundle = m_dir->filePath("kept.testbundle");
    QVERIFY(QDir().mkpath(bundle));
    QVERIFY(writeFile(bundle + "/content.txt", "x"));
    Error error;
    Document *folder = taken(m_controller->openDocument(bundle, true), error);
    QVERIFY(folder);
    QVERIFY(QTest::qWaitForWindowExposed(folder->mainWindow()));
    // FolderDocument makes no window of its own and gets the default one. The size remembered for
    // text documents, 517 by 333, must not reach it.
    QCOMPARE(folder->mainWindow()->size(), QSize(640, 480));
}

void TestDocumentLayer::closeAsksAboutUnsavedChanges_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("byWindow"); // the window's close button instead of File > Close
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QByteArray>("onDisk");
    // Only Save changes the file. Don't Save closes and leaves "original" on disk, while Cancel
    // keeps the window open as well.
    QTest::newRow("save") << int(QMessageBox::Save) << false << true << QByteArray("changed");
    QTest::newRow("don't save") << int(QMessageBox::Discard) << false << true
                                << QByteArray("original");
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << false << QByteArray("original");
    QTest::newRow("window, save") << int(QMessageBox::Save) << true << true
                                  << QByteArray("changed");
    QTest::newRow("window, cancel")
        << int(QMessageBox::Cancel) << true << false << QByteArray("original");
}

void TestDocumentLayer::closeAsksAboutUnsavedChanges()
{
    QFETCH(int, answer);
    QFETCH(bool, byWindow);
    QFETCH(bool, closes);
    QFETCH(QByteArray, onDisk);

    TextDocument *document = savedTextDocument("close.txt", "original");
    QVERIFY(document);
    document->replaceText("changed");
    // These guarded pointers turn null on deletion, which is how the test sees whether the close
    // went through. The plain document pointer is used again only if it did not.
    QPointer<QMainWindow> window = document->mainWindow();
    QPointer<Document> alive = document;
    // Both ways of closing must come to the same question; the window's own button may not slip
    // past it.
    if (byWindow)
        window->close();
    else
        press(document, QKeySequence::Close);

    QMessageBox *question = waitForModal("unsavedChangesAlert");
    QVERIFY(question);
    QCOMPARE(question->parentWidget(), window.data());
    QVERIFY(question->text().contains("close.txt"));
    QCOMPARE(question->button(QMessageBox::Discard)->text(), QString("Don't Save"));
    click(question, QMessageBox::StandardButton(answer));
    QTRY_VERIFY(noModal());
    // Carries out the pending deletions, without which the pointers below would not be null yet.
    TestSupport::flushDeletes();

    QCOMPARE(readFile(m_dir->filePath("close.txt")), onDisk);
    QCOMPARE(alive.isNull(), closes);
    QCOMPARE(window.isNull(), closes);
    QCOMPARE(m_controller->documents().size(), closes ? 0 : 1);
    if (!closes) {
        QVERIFY(window->isVisible());
        QVERIFY(document->isDocumentEdited());
    }
}

void TestDocumentLayer::closingUntitledWithSaveAsksForLocation()
{
    TextDocument *document = newTextDocument();
    QVERIFY(document);
    document->replaceText("unsaved");
    press(document, QKeySequence::Close);
    QMessageBox *question = waitForModal("unsavedChangesAlert");
    QVERIFY(question);
    click(question, QMessageBox::Save);
    auto *panel = waitForModal<QFileDialog>();
    QVERIFY(panel);
    // Leaving the panel cancels the close as well. Going on with it would lose the text that the
    // user had just asked to save.
    QTest::keyClick(panel, Qt::Key_Escape); // changed their mind: the document stays
    QTRY_VERIFY(noModal());
    TestSupport::flushDeletes();
    QCOMPARE(m_controller->documents().size(), 1);

    // The abandoned close must leave nothing pending: a second one starts over with the question
    // and this time runs through to the end.
    press(document, QKeySequence::Close);
    question = waitForModal("unsavedChangesAlert");
    QVERIFY(question);
    click(question, QMessageBox::Save);
    answerSavePanel(m_dir->filePath("finally.txt"));
    QTRY_VERIFY(m_controller->documents().isEmpty());
    QCOMPARE(readFile(m_dir->filePath("finally.txt")), QByteArray("unsaved"));
}

void TestDocumentLayer::closingUnchangedDocumentDoesNotAsk()
{
    TextDocument *document = savedTextDocument("plain.txt", "same");
    QVERIFY(document);
    QPointer<QMainWindow> window = document->mainWindow();
    QSignalSpy removed(m_controller, &DocumentController::documentRemoved);
    press(document, QKeySequence::Close);
    QVERIFY(noModal());
    TestSupport::flushDeletes();
    // Exactly one signal: removing a document must not be announced again when it is deleted.
    QCOMPARE(removed.size(), 1);
    QVERIFY(window.isNull());
    QVERIFY(m_controller->documents().isEmpty());
}

void TestDocumentLayer::quitReviewsUnsavedDocuments_data()
{
    QTest::addColumn<int>("edited");
    // The answers, in order: first to the "review?" alert when there is one, then to each
    // document's own question.
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<bool>("quits");
    QTest::addColumn<int>("remaining");
    // An unedited document is open in every row besides the edited ones, so "one, cancel" leaves 2
    // and "two, cancel" leaves 3.
    QTest::newRow("nothing edited") << 0 << QList<int> {} << true << 0;
    QTest::newRow("one, don't save") << 1 << QList<int> { QMessageBox::Discard } << true << 0;
    QTest::newRow("one, cancel") << 1 << QList<int> { QMessageBox::Cancel } << false << 2;
    // With two edited documents a common alert comes first. Discard there drops all changes at
    // once, so no further answers are listed.
    QTest::newRow("two, discard all") << 2 << QList<int> { QMessageBox::Discard } << true << 0;
    QTest::newRow("two, cancel") << 2 << QList<int> { QMessageBox::Cancel } << false << 3;
    // Save on the first alert means review. Discard then closes one edited document and Cancel
    // stops at the other, so of 3 documents 2 remain and the program does not quit.
    QTest::newRow("two, review, then cancel")
        << 2 << QList<int> { QMessageBox::Save, QMessageBox::Discard, QMessageBox::Cancel } << false
        << 2;
}

void TestDocumentLayer::quitReviewsUnsavedDocuments()
{
    QFETCH(int, edited);
    QFETCH(QList<int>, answers);
    QFETCH(bool, quits);
    QFETCH(int, remaining);

    QVERIFY(savedTextDocument("clean.txt", "clean"));
    for (int i = 0; i < edited; ++i) {
        TextDocument *document = savedTextDocument(QString("edited%1.txt").arg(i), "x");
        QVERIFY(document);
        document->replaceText("changed");
    }
    // Quitting shows as this signal, so the test can observe it while its own process keeps
    // running.
    QSignalSpy approved(m_controller, &DocumentController::terminationApproved);
    // The clean document was opened first, so the command comes from a window that has nothing to
    // save itself.
    press(m_controller->documents().constFirst(), QKeySequence::Quit);
    for (int answer : answers) {
        // Without a name this takes whichever alert is up, since the common one and those of the
        // documents follow each other.
        QMessageBox *question = waitForModal();
        QVERIFY(question);
        click(question, QMessageBox::StandardButton(answer));
    }
    QTRY_VERIFY(noModal());
    TestSupport::flushDeletes();
    QCOMPARE(approved.size(), quits ? 1 : 0);
    QCOMPARE(m_controller->documents().size(), remaining);
    // Don't Save and Discard leave the files as they were.
    for (int i = 0; i < edited; ++i)
        QCOMPARE(readFile(m_dir->filePath(QString("edited%1.txt").arg(i))), QByteArray("x"));
}

void TestDocumentLayer::undoFollowsActiveDocument()
{
    TextDocument *a = savedTextDocument("a.txt", "");
    TextDocument *b = savedTextDocument("b.txt", "");
    QVERIFY(a && b);
    a->replaceText("a1");
    b->replaceText("b1");

    // b was opened last, yet undoing in a's window must reach a's stack and leave b's text alone.
    press(a, QKeySequence::Undo);
    QCOMPARE(m_controller->currentDocument(), a);
    QCOMPARE(a->text(), QString());
    QCOMPARE(b->text(), QString("b1"));
    QVERIFY(m_menus->action(ApplicationMenus::UndoAction)->text().contains("Undo"));

    press(b, QKeySequence::Undo);
    QCOMPARE(m_controller->currentDocument(), b);
    QCOMPARE(b->text(), QString());
    // The undo took a back to its saved empty text, and the undo in b afterwards must not have
    // stepped a any further.
    QVERIFY(!a->isDocumentEdited());
}

void TestDocumentLayer::openPanelChoosesPackageFolder_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("typed name") << false;
    QTest::newRow("double-click") << true;
}

void TestDocumentLayer::openPanelChoosesPackageFolder()
{
    QFETCH(bool, doubleClick);
    const QString package = m_dir->filePath("pack.testbundle");
    QVERIFY(QDir().mkdir(package));
    QVERIFY(writeFile(package + "/content.txt", "inside"));
    // An ordinary folder beside the package, so the panel has both kinds to list.
    QVERIFY(QDir().mkdir(m_dir->filePath("plain folder")));

    m_menus->action(ApplicationMenus::OpenAction)->trigger();
    auto *panel = waitForModal<DocumentFileDialog>();
    QVERIFY(panel);
    // The panel starts in the directory set in init(), which the typed name below depends on. Both
    // sides are made absolute so that only the place is compared.
    QCOMPARE(QDir(panel->directory()).absolutePath(), QDir(m_dir->path()).absolutePath());
    if (doubleClick) {
        auto *list = panel->findChild<QListView *>("listView");
        QVERIFY(list);
        auto *model = panel->findChild<QFileSystemModel *>();
        QVERIFY(model);
        QModelIndex index;
        // The model reads the folder in the background, so the index and its place in the list are
        // asked for again until both are valid.
        QTRY_VERIFY((index = model->index(package)).isValid() && list->visualRect(index).isValid());
        const QPoint where = list->visualRect(index).center();
        // A first click selects the row, and the double-click then opens it, as with a real mouse.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, where);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, where);
    } else {
        typeName(panel, "pack.testbundle");
    }
    // A document appears only if the package was accepted as a file. Going into it would leave the
    // panel open and the list empty.
    QTRY_COMPARE(m_controller->documents().size(), 1);
    auto *document = qobject_cast<FolderDocument *>(m_controller->documents().constFirst());
    QVERIFY(document);
    QCOMPARE(document->content, QString("inside"));
    QCOMPARE(document->fileType(), QString("test.folder"));
    QTRY_VERIFY(noModal());
}

// A package is saved over, not gone into: the panel's button says Save on its name (the
// dialog would say Open, as for any folder), and Open on an ordinary folder.
void TestDocumentLayer::savePanelOnAPackageSaysSave()
{
    const QString bundle = m_dir->filePath("kept.testbundle");
    QVERIFY(QDir().mkpath(bundle));
    QVERIFY(writeFile(bundle + "/content.txt", "x"));
    QVERIFY(QDir().mkdir(m_dir->filePath("plain folder")));
    Error error;
    Document *folder = taken(m_controller->openDocument(bundle, true), error);
    QVERIFY(folder);
    press(folder, QKeySequence::SaveAs);
    auto *panel = waitForModal<DocumentFileDialog>();
    QVERIFY(panel);
    QVERIFY(QTest::qWaitForWindowActive(panel));
    auto *buttons = panel->findChild<QDialogButtonBox *>("buttonBox");
    QVERIFY(buttons);
    QPushButton *save = buttons->button(QDialogButtonBox::Save);
    QVERIFY(save);
    auto *name = panel->findChild<QLineEdit *>("fileNameEdit");
    QVERIFY(name);
    // Buttons carry an & for their shortcut letter, which is taken out before comparing.
    const auto label = [save] { return save->text().remove('&'); };
    QCOMPARE(name->text(), QString("kept.testbundle"));
    QTRY_COMPARE(label(), QString("Save"));
    // An ordinary folder can only be entered, so the button changes to Open; typing a package name
    // must change it back.
    name->setText("plain folder");
    QTRY_COMPARE(label(), QString("Open"));
    // As typed this names nothing on disk, so there is no folder to go into and the button says
    // Save.
    name->setText("kept");
    QTRY_COMPARE(label(), QString("Save"));
    QTest::keyClick(panel, Qt::Key_Escape);
    QTRY_VERIFY(noModal());
}

void TestDocumentLayer::saveAsOverOpenDocumentIsRefused()
{
    TextDocument *other = savedTextDocument("other.txt", "other's");
    TextDocument *document = savedTextDocument("mine.txt", "mine");
    QVERIFY(other && document);
    press(document, QKeySequence::SaveAs);
    answerSavePanel(m_dir->filePath("other.txt"));
    QMessageBox *replace = waitForModal("replaceAlert");
    QVERIFY(replace);
    // Agreeing to replace the file is not enough: the refusal comes after it, because the target
    // belongs to an open document.
    click(replace, QMessageBox::Save);
    QMessageBox *alert = waitForModal("errorAlert");
    QVERIFY(alert);
    QVERIFY(alert->informativeText().contains("open in another window"));
    click(alert, QMessageBox::Ok);
    QTRY_VERIFY(noModal());
    // The file stays as its own document knows it, and the refused document keeps its old path.
    QCOMPARE(readFile(m_dir->filePath("other.txt")), QByteArray("other's"));
    QCOMPARE(document->filePath(), m_dir->filePath("mine.txt"));
}

void TestDocumentLayer::readOnlyTypeIsSavedElsewhere()
{
    const QString path = m_dir->filePath("source.imp");
    QVERIFY(writeFile(path, "imported"));
    Error error;
    auto *document
        = qobject_cast<TextDocument *>(taken(m_controller->openDocument(path, true), error));
    QVERIFY(document);
    QCOMPARE(document->fileType(), QString("test.import"));
    // The document has a path, but its type cannot be written, so plain Save brings up the panel
    // as for an untitled one.
    press(document, QKeySequence::Save);
    auto *panel = waitForModal<QFileDialog>();
    QVERIFY(panel);
    // The proposed name keeps the base name, with a type it can be written as.
    QCOMPARE(panel->selectedFiles().value(0), m_dir->filePath("source.txt"));
    answerSavePanel(m_dir->filePath("source"));
    QTRY_VERIFY(noModal());
    QCOMPARE(readFile(m_dir->filePath("source.txt")), QByteArray("imported"));
    // The imported source is only read; the text goes to a new file beside it, and the document
    // then takes that file's type.
    QCOMPARE(readFile(path), QByteArray("imported"));
    QCOMPARE(document->fileType(), QString("test.text"));
}

void TestDocumentLayer::openRecentReopensAndClears()
{
    TextDocument *keeper = savedTextDocument("keeper.txt", "stays open");
    TextDocument *document = savedTextDocument("recent.txt", "again");
    QVERIFY(keeper && document);
    // The menu is taken from the window that stays open, because the other one, with its menu bar,
    // is about to be deleted.
    QMenu *recent = keeper->mainWindow()->menuBar()->findChild<QMenu *>("openRecentMenu");
    QVERIFY(recent);
    press(document, QKeySequence::Close);
    TestSupport::flushDeletes();
    QCOMPARE(m_controller->documents().size(), 1);

    QAction *item = nullptr;
    for (QAction *action : recent->actions()) {
        if (action->text() == "recent.txt")
            item = action;
    }
    QVERIFY(item);
    // The item shows just the file name; the full path travels in its data, so equal names in
    // different folders can be told apart.
    QCOMPARE(item->data().toString(), m_dir->filePath("recent.txt"));
    item->trigger();
    QCOMPARE(m_controller->documents().size(), 2);
    // Opening happens within trigger(), and the new document is added at the end of the list.
    QCOMPARE(qobject_cast<TextDocument *>(m_controller->documents().constLast())->text(),
        QString("again"));

    QAction *clear = m_menus->action(ApplicationMenus::ClearRecentAction);
    // The window's menu holds the same action object that ApplicationMenus hands out, so its state
    // can be checked on either.
    QVERIFY(recent->actions().contains(clear));
    QVERIFY(clear->isEnabled());
    clear->trigger();
    QVERIFY(m_controller->recentDocumentPaths().isEmpty());
    QCOMPARE(recent->actions().size(), 2); // the separator and Clear Menu
    // With nothing left to clear, the command has to be off.
    QVERIFY(!clear->isEnabled());
}

// Written out instead of using QTEST_MAIN so that the display name is set before any window is
// made; the expected titles contain it. The widgets need a full QApplication, and qExec() returns
// 0 when all tests passed, which becomes the exit code.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName("Tavi Workbench");
    TestDocumentLayer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_doclayer.moc"

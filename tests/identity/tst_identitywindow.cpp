/*
 * Drives a real plug-in document window with simulated mouse and key events, then checks the tab's
 * widgets, the document's records and the Info.plist written to disk. A test gets its document
 * from an opening helper, acts on it through the click and key helpers, and compares the result on
 * screen, in memory or after a save and reopen. The tests share one controller, one temporary
 * folder and a counter that keeps bundle names apart; cleanup closes the documents between tests.
 * Many checks concern the edited mark, so setup that is not under test has to clear it before the
 * step that is.
 */
#include "CommandTreeModel.h"
#include "DocumentController.h"
#include "FileCopy.h"
#include "IconMaskPreview.h"
#include "IdentityTab.h"
#include "IdentityTestSupport.h"
#include "IdentityTests.h"
#include "Plist.h"
#include "PlugInDocument.h"
#include "PlugInDocumentModel.h"
#include "PlugInDocumentToolbar.h"
#include "PlugInDocumentWindow.h"
#include "PlugInWindows.h"
#include "ResultCheck.h"
#include "TWBColorAdditions.h"
#include "TWBDocumentTypes.h"
#include "TWBTemplateBundle.h"
#include "TaviScriptPlugInKeys.h"
#include "VLBaseOutlineView.h"
#include "VLColorWell.h"
#include "VLKeyEquivalentFieldEditor.h"
#include "VelmoCore.h"

#include <QCheckBox>
#include <QColor>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

using namespace IdentityTestSupport;

namespace {

// Stored form of the bare Escape key, U+001B; the Alt-Escape row puts ~ in front of it.
const QString kEscape(QChar(0x1B));
// Joined with the path at compile time, so TWB_FIXTURES_DIR has to be a string literal. The bundle
// serves both as the template set in initTestCase and as the source of the copy in
// templateIdentifierShownEmpty.
const QString kTemplateBundle = QStringLiteral(TWB_FIXTURES_DIR "/bundles/Template.taviplugin");

} // namespace

// Test data columns are kept by meta type, and the key column of shortcutCellKeys_data holds a
// Qt::Key. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Qt::Key)

// The identity tab and the shortcut capture field in the real document window: toolbar
// clicks, typing, the panels answered like sheets, keys pressed in the tree's shortcut
// cell; then saved, reopened and read back from disk.
class TestIdentityWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: initTestCase runs once before the first test, cleanup
    // after each test or data row, and a slot ending in _data fills the table for the test whose
    // name it extends. Renaming one of a pair separates them.
    void initTestCase();
    void cleanup();

    void fieldsReachTheWrittenInfoPlist();
    void templateIdentifierShownEmpty();
    void pdfMaskThroughTheWindow();
    void maskPanelStartsInTheLastFolder();
    void tintRoundTripThroughTheWindow();
    void maskWithoutTintReopensShowingItsMask();
    void unusableMaskIsReportedOnTheWindow();
    void tintWellCarriesItsLabel();
    void shortcutCellKeys_data();
    void shortcutCellKeys();
    void recommittingKeepsTheStoredValue_data();
    void recommittingKeepsTheStoredValue();
    void commitRunsTheConflictCheck();
    void capturingTakesWindowShortcuts();
    void holderLineWhileCapturingInTheTree();
    void leavingTheCellCommitsACapture();
    void identityStepsUndoAndRedo_data();
    void identityStepsUndoAndRedo();

private:
    // Plain methods rather than slots, so Qt Test does not run them as tests. Apart from
    // showIdentityTab, those that can fail report it by a null, false or empty result, because a
    // QVERIFY inside a helper returns from the helper and not from the test.
    PlugInDocument *openUntitled();
    PlugInDocument *open(const QString &path);
    PlugInDocument *openWithCommands(const QStringList &shortcuts);
    void showIdentityTab(PlugInDocument *document);
    IdentityTab *identityTab(PlugInDocument *document);
    bool chooseMask(PlugInDocument *document, const QString &file);
    bool pickTint(PlugInDocument *document, const QColor &color);
    void fillIdentity(PlugInDocument *document);
    bool saveAs(PlugInDocument *document, const QString &path);
    VLKeyEquivalentFieldEditor *editShortcut(PlugInDocument *document, int row);
    PlistDictionaryRef command(PlugInDocument *document, int row);
    QString discPDF();
    QString newBundlePath(const QString &name);

    // Created in initTestCase with the test object as its parent, which therefore deletes it.
    DocumentController *m_controller = nullptr;
    // Holds the PDFs and the bundles of the whole run; the folder is removed when the test object
    // goes.
    QTemporaryDir m_temp;
    // Number of bundle paths handed out so far, raised before use, so the first path starts with
    // 1.
    int m_bundles = 0;
};

void TestIdentityWindow::initTestCase()
{
    // A failure in initTestCase keeps the test functions from running, so later code can rely on
    // the folder.
    QVERIFY(m_temp.isValid());
    TWBSetTemplateBundlePath(kTemplateBundle);
    m_controller = new DocumentController(this);
    m_controller->addDocumentType(PlugInDocument::documentType());
}

// Runs after a failed check too, so a test that returned early does not leave its windows, and the
// focus they hold, to the next one.
void TestIdentityWindow::cleanup()
{
    TestSupport::closeAllDocuments(m_controller);
}

// Writes the PDF on first use and hands out the same path afterwards, or an empty string if
// writing fails. The file name matters: the tests compare the mask label and the Info.plist entry
// with disc.pdf.
QString TestIdentityWindow::discPDF()
{
    const QString file = m_temp.filePath(QStringLiteral("disc.pdf"));
    if (!QFile::exists(file) && !writeDiscPDF(file))
        return {};
    return file;
}

// Gives a path without creating anything there. The counter keeps two uses of one name apart:
// Fields as the first call gives 1-Fields.taviplugin.
QString TestIdentityWindow::newBundlePath(const QString &name)
{
    return m_temp.filePath(QStringLiteral("%1-%2.taviplugin").arg(++m_bundles).arg(name));
}

PlugInDocument *TestIdentityWindow::openUntitled()
{
    return TestSupport::openUntitledPlugIn(m_controller);
}

// Opens a bundle from disk and waits until its window can be used. The result is null if opening
// fails, the document is of another class, the window does not appear or the document stays busy
// past the wait's time limit.
PlugInDocument *TestIdentityWindow::open(const QString &path)
{
    Error error;
    // The cast turns a document of another class into null, and the test below looks at that
    // before it asks for the window.
    auto *document
        = qobject_cast<PlugInDocument *>(taken(m_controller->openDocument(path, true), error));
    if (!document || !QTest::qWaitForWindowExposed(document->documentWindow()))
        return nullptr;
    // The window takes input once its working copies are made.
    if (!QTest::qWaitFor([document] { return !document->isBusy(); }))
        return nullptr;
    // Keyboard focus belongs to the active window, and editShortcut finds its editor through the
    // focus widget.
    document->documentWindow()->activateWindow();
    return document;
}

// Opens an untitled document and fills it with one flat command per entry, named Command 1,
// Command 2 and so on. An entry of "-" gives a command without a shortcut key in its record,
// whereas an empty string is stored as an empty shortcut.
PlugInDocument *TestIdentityWindow::openWithCommands(const QStringList &shortcuts)
{
    PlugInDocument *document = openUntitled();
    if (!document)
        return nullptr;
    int number = 0;
    for (const QString &shortcut : shortcuts) {
        PlistDictionaryRef record = PlistDictionary::create();
        // Counted from 1 while rows count from 0, so row 0 is Command 1, the name
        // holderLineWhileCapturingInTheTree looks for.
        record->set(TaviScriptPlugInKeyName, QStringLiteral("Command %1").arg(++number));
        record->set(TaviScriptPlugInKeyUUID, VLUUID::UUID().stringValue());
        if (shortcut != QStringLiteral("-"))
            record->set(TaviScriptPlugInKeyKeyEquivalent, shortcut);
        document->commands()->append(record);
    }
    // The records went straight into the list, so shortcuts are validated and the tree reloaded
    // once they are all in. This comes before the mark is cleared, so nothing it does can count as
    // an edit.
    document->validateShortcutsAndReload();
    // What the test sets up is no change of the user's.
    document->updateChangeCount(Document::ChangeCleared);
    return document;
}

// Goes through the toolbar button instead of switching the stack, so the button's wiring is tested
// along the way. It returns void because QVERIFY and QCOMPARE leave the function without a value.
void TestIdentityWindow::showIdentityTab(PlugInDocument *document)
{
    PlugInDocumentToolbar *toolbar = document->documentWindow()->toolbar();
    // Gives null when the action has no widget in the toolbar, hence the check before the click.
    QWidget *button = toolbar->widgetForAction(
        toolbar->itemForIdentifier(PlugInDocumentToolbar::ShowIdentityTabItem));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    PlugInDocumentWindow *window = document->documentWindow();
    QCOMPARE(window->tabStack()->currentWidget(), window->identityEditorView());
}

IdentityTab *TestIdentityWindow::identityTab(PlugInDocument *document)
{
    return document->documentWindow()->identityTab();
}

// Answers the mask panel as a user would. True means that the panel's Choose button was clicked,
// not that the file could be used: unusableMaskIsReportedOnTheWindow gets true here and then meets
// the alert.
bool TestIdentityWindow::chooseMask(PlugInDocument *document, const QString &file)
{
    IdentityTab *tab = identityTab(document);
    // One button both chooses and removes. With a mask set it reads Remove, and clicking it would
    // drop the mask instead of opening a panel, so that state is refused.
    if (!tab || tab->iconMaskChooseButton()->text() != QStringLiteral("Choose…"))
        return false;
    QTest::mouseClick(tab->iconMaskChooseButton(), Qt::LeftButton);
    auto *panel = waitForModal<QFileDialog>(QStringLiteral("iconMaskOpenPanel"));
    // The panel has to belong to this document's window, as a sheet does, and not merely be open.
    if (!panel || panel->parentWidget() != document->documentWindow())
        return false;
    panel->selectFile(file);
    // The button is looked up by its text among the panel's child widgets, which works with Qt's
    // own file dialog; a native one has no such children.
    for (QPushButton *button : panel->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Choose") && button->isVisible()) {
            button->click();
            return true;
        }
    }
    return false;
}

// Picks a colour through the panel that the well opens, and returns true once no modal window is
// left. The callers see to it that the document has a mask first.
bool TestIdentityWindow::pickTint(PlugInDocument *document, const QColor &color)
{
    QTest::mouseClick(identityTab(document)->iconHighlightColorWell(), Qt::LeftButton);
    auto *panel = waitForModal<QColorDialog>(QStringLiteral("colorPanel"));
    if (!panel || panel->parentWidget() != document->documentWindow())
        return false;
    // Accepting the dialog takes its current colour, so the colour is set before accept.
    panel->setCurrentColor(color);
    panel->accept();
    return noModal();
}

// Types the four values that the tests compare later, and that tests saving an untitled document
// enter first. Typing adds to what a field holds, so this is meant for empty fields and one call
// per document.
void TestIdentityWindow::fillIdentity(PlugInDocument *document)
{
    PlugInDocumentWindow *window = document->documentWindow();
    QTest::keyClicks(window->identityTab()->authorField(), QStringLiteral("Ada"));
    QTest::keyClicks(window->identityTab()->descriptionField(), QStringLiteral("Sorts the lines"));
    QTest::keyClicks(
        window->identityTab()->bundleIdentifierField(), QStringLiteral("org.example.Sort"));
    QTest::keyClicks(window->identityTab()->versionField(), QStringLiteral("1.0"));
}

// Saves straight through the document, without a save panel. The document then continues at the
// new path and counts as unedited.
bool TestIdentityWindow::saveAs(PlugInDocument *document, const QString &path)
{
    Error error;
    return succeeded(
        document->saveToPath(path, TWBTaviPlugInType, Document::SaveOperation::SaveAs), error);
}

// Looks up a record by its place in the list. That equals the tree row used by editShortcut, as
// openWithCommands adds top-level commands without children.
PlistDictionaryRef TestIdentityWindow::command(PlugInDocument *document, int row)
{
    return document->commands()->value(row).toDictionary();
}

// Double-clicks the row's shortcut cell, as a user starts an edit there.
VLKeyEquivalentFieldEditor *TestIdentityWindow::editShortcut(PlugInDocument *document, int row)
{
    // Returns the editor once it has the keyboard focus, or null if that does not happen in time.
    VLBaseOutlineView *view = document->documentWindow()->commandOutlineView();
    const QModelIndex index
        = document->commandTreeModel()->index(row, CommandTreeModel::ShortcutColumn);
    // visualRect gives viewport coordinates, so the cell has to be scrolled into view before its
    // centre can be clicked.
    view->scrollTo(index);
    const QPoint cell = view->visualRect(index).center();
    // A plain click comes first, so the row has been clicked once before the double click asks for
    // an edit.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    VLKeyEquivalentFieldEditor *editor = nullptr;
    (void)QTest::qWaitFor([&] {
        // Asks for the focus widget rather than for a child of the view, because real key presses
        // go to the widget with the focus. The wait's own result is dropped, since a null editor
        // already tells of the failure.
        editor = qobject_cast<VLKeyEquivalentFieldEditor *>(QApplication::focusWidget());
        return editor != nullptr;
    });
    return editor;
}

void TestIdentityWindow::fieldsReachTheWrittenInfoPlist()
{
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    showIdentityTab(document);
    fillIdentity(document);
    // Four fields were typed into, yet the document is expected to count a single change.
    QVERIFY(TestSupport::editedExactlyOnce(document));

    const QString bundle = newBundlePath(QStringLiteral("Fields"));
    QVERIFY(saveAs(document, bundle));
    // Reads the file back from disk, so the check does not depend on what the document holds in
    // memory. A failed read becomes null and is caught by the next line.
    const PlistDictionaryRef info
        = Plist::readDictionaryFile(bundle + QStringLiteral("/Contents/Info.plist"))
              .valueOr(nullptr);
    QVERIFY(info);
    QCOMPARE(info->string(TaviPlugInAuthor), QStringLiteral("Ada"));
    QCOMPARE(info->string(TaviPlugInDescription), QStringLiteral("Sorts the lines"));
    QCOMPARE(info->string(TaviBundleIdentifierKey), QStringLiteral("org.example.Sort"));
    QCOMPARE(info->string(QStringLiteral("CFBundleVersion")), QStringLiteral("1.0"));
    QVERIFY(!document->isDocumentEdited());

    // After the save, the next text change counts once more.
    QTest::keyClicks(
        document->documentWindow()->identityTab()->versionField(), QStringLiteral(".1"));
    QVERIFY(TestSupport::editedExactlyOnce(document));
}

void TestIdentityWindow::templateIdentifierShownEmpty()
{
    const QString copy = newBundlePath(QStringLiteral("Template"));
    // Works on a copy, so that the fixture shared by the whole run stays as it is.
    QVERIFY(FileCopy::copyTree(kTemplateBundle, copy));
    PlugInDocument *document = open(copy);
    QVERIFY(document);
    PlugInDocumentWindow *window = document->documentWindow();
    QCOMPARE(window->identityTab()->authorField()->text(), QStringLiteral("Template Author"));
    // The author of the template is shown but its identifier is not, which leaves a required field
    // open and makes the completeness check below false.
    QCOMPARE(window->identityTab()->bundleIdentifierField()->text(), QString());
    QVERIFY(!document->requiredIdentityFieldsComplete());

    // Once given one of its own, it saves with it.
    showIdentityTab(document);
    QTest::keyClicks(window->identityTab()->descriptionField(), QStringLiteral("D"));
    QTest::keyClicks(
        window->identityTab()->bundleIdentifierField(), QStringLiteral("org.example.Own"));
    const QString saved = newBundlePath(QStringLiteral("Own"));
    QVERIFY(saveAs(document, saved));
    const PlistDictionaryRef info
        = Plist::readDictionaryFile(saved + QStringLiteral("/Contents/Info.plist"))
              .valueOr(nullptr);
    QVERIFY(info);
    // An exact match also shows that the field was really empty: typing adds to the text, so a
    // hidden template identifier would have ended up in front.
    QCOMPARE(info->string(TaviBundleIdentifierKey), QStringLiteral("org.example.Own"));
}

void TestIdentityWindow::pdfMaskThroughTheWindow()
{
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    showIdentityTab(document);
    // Taken before a mask is chosen, for the comparison with the masked icon further down.
    const QImage defaultIcon = document->documentWindow()->windowIcon().pixmap(32).toImage();
    QVERIFY(chooseMask(document, discPDF()));
    // An unusable file would bring up an alert, so no modal window means that the mask was taken.
    QVERIFY(noModal());

    IdentityTab *tab = identityTab(document);
    QCOMPARE(tab->iconMaskFileNameLabel()->text(), QStringLiteral("disc.pdf"));
    QCOMPARE(tab->iconMaskChooseButton()->text(), QStringLiteral("Remove"));
    QVERIFY(tab->iconHighlightColorWell()->isEnabled());
    // Choosing a mask is a change of the document.
    QVERIFY(TestSupport::editedExactlyOnce(document));

    // The preview and the window's icon take the disc's shape: clear corners.
    const QImage preview = tab->iconPreviewImageView()->image();
    QCOMPARE(preview.size(), QSize(32, 32));
    QCOMPARE(preview.pixelColor(1, 1).alpha(), 0);
    // The middle of the 32 by 32 preview lies inside the disc. A difference of 2 per the helper's
    // tolerance leaves room for rounding when the PDF is drawn.
    QVERIFY(sameColor(preview.pixelColor(16, 16), QColor(0x63, 0x63, 0x63), 2));
    const QImage icon = document->documentWindow()->windowIcon().pixmap(32).toImage();
    QVERIFY(icon != defaultIcon);
    QCOMPARE(icon.pixelColor(1, 1).alpha(), 0);
    // The centre comes from the image's own size, because an icon can return a pixmap of a size
    // other than the 32 asked for.
    QCOMPARE(icon.pixelColor(icon.width() / 2, icon.height() / 2).alpha(), 255);

    // Removing is one more change.
    document->updateChangeCount(Document::ChangeCleared);
    // The button reads Remove by now, so this click opens no panel. The mark was cleared above so
    // that the removal is counted by itself.
    QTest::mouseClick(tab->iconMaskChooseButton(), Qt::LeftButton);
    QCOMPARE(tab->iconMaskFileNameLabel()->text(), QStringLiteral("(none selected)"));
    QVERIFY(TestSupport::editedExactlyOnce(document));
}

void TestIdentityWindow::maskPanelStartsInTheLastFolder()
{
    PlugInDocument *first = openUntitled();
    QVERIFY(first);
    showIdentityTab(first);
    QVERIFY(chooseMask(first, discPDF()));
    QVERIFY(noModal());
    // The first document is closed and its deletion carried out before the second opens, so the
    // folder has to be remembered outside the first window.
    first->close();
    TestSupport::flushDeletes();

    // The next window's panel starts where the mask was chosen.
    PlugInDocument *second = openUntitled();
    QVERIFY(second);
    showIdentityTab(second);
    QTest::mouseClick(identityTab(second)->iconMaskChooseButton(), Qt::LeftButton);
    auto *panel = TestSupport::waitForModal<QFileDialog>(QStringLiteral("iconMaskOpenPanel"));
    QVERIFY(panel);
    // Compares folders, not files: the panel should stand in the folder that holds disc.pdf.
    QCOMPARE(panel->directory().absolutePath(), QFileInfo(discPDF()).absolutePath());
    // Rejecting leaves the second document without a mask, and the modal panel has to be gone
    // before cleanup closes the window.
    panel->reject();
    QVERIFY(TestSupport::modalGone());
}

void TestIdentityWindow::tintWellCarriesItsLabel()
{
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    showIdentityTab(document);
    VLColorWell *well = identityTab(document)->iconHighlightColorWell();
    // Found by object name, so renaming the label in the window breaks this test.
    auto *label = document->documentWindow()->findChild<QLabel *>(QStringLiteral("iconTintLabel"));
    QVERIFY(label);
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), QStringLiteral("Tint:"));
    // The buddy link ties the label to the well for keyboard mnemonics, which its position alone
    // would not.
    QCOMPARE(label->buddy(), well);
    // Right before the well, on its row.
    const QRect labelRect(label->mapTo(document->documentWindow(), QPoint()), label->size());
    // Both rectangles are mapped to the window, since the two widgets may have different parents
    // and their own positions could not be compared.
    const QRect wellRect(well->mapTo(document->documentWindow(), QPoint()), well->size());
    QVERIFY(labelRect.right() < wellRect.left());
    // QRect::right() is left plus width minus 1. A label at 100 with width 40 ends at 139, so a
    // well at 162 passes with 23 and one at 163 fails with 24.
    QVERIFY(wellRect.left() - labelRect.right() < 24);
    QVERIFY(qAbs(labelRect.center().y() - wellRect.center().y()) <= 2);
}

void TestIdentityWindow::tintRoundTripThroughTheWindow()
{
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    showIdentityTab(document);
    fillIdentity(document);
    QVERIFY(chooseMask(document, discPDF()));
    QVERIFY(pickTint(document, QColor(0x12, 0x9a, 0xfe)));
    // Kept before the document closes, to be compared with the preview that the reopened document
    // draws from the saved files.
    const QImage preview = identityTab(document)->iconPreviewImageView()->image();
    const QString bundle = newBundlePath(QStringLiteral("Tint"));
    QVERIFY(saveAs(document, bundle));
    document->close();

    const PlistDictionaryRef info
        = Plist::readDictionaryFile(bundle + QStringLiteral("/Contents/Info.plist"))
              .valueOr(nullptr);
    QVERIFY(info);
    // The colour is written as # and six lower-case hexadecimal digits: 0x12, 0x9a and 0xfe give
    // #129afe.
    QCOMPARE(info->string(TaviPlugInIconHighlightHexColor), QStringLiteral("#129afe"));
    QCOMPARE(info->string(TaviPlugInIconMaskImageName), QStringLiteral("disc.pdf"));
    // The Info.plist holds just the file's name; the PDF itself lies in Resources and has to match
    // the chosen file byte for byte.
    QCOMPARE(
        contents(bundle + QStringLiteral("/Contents/Resources/disc.pdf")), contents(discPDF()));

    PlugInDocument *reopened = open(bundle);
    QVERIFY(reopened);
    IdentityTab *tab = identityTab(reopened);
    // hexadecimalValue gives an optional, so the expected text is wrapped in one to let QCOMPARE
    // compare equal types.
    QCOMPARE(hexadecimalValue(tab->iconHighlightColorWell()->color()),
        std::optional<QString>(QStringLiteral("#129afe")));
    QVERIFY(tab->iconHighlightColorWell()->isEnabled());
    QCOMPARE(tab->iconPreviewImageView()->image(), preview);
    // Filling the tab from a loaded bundle must not look like typing by the user.
    QVERIFY(!reopened->isDocumentEdited());
}

void TestIdentityWindow::maskWithoutTintReopensShowingItsMask()
{
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    showIdentityTab(document);
    fillIdentity(document);
    QVERIFY(chooseMask(document, discPDF()));
    const QString bundle = newBundlePath(QStringLiteral("NoTint"));
    QVERIFY(saveAs(document, bundle));
    document->close();

    PlugInDocument *reopened = open(bundle);
    QVERIFY(reopened);
    IdentityTab *tab = identityTab(reopened);
    QCOMPARE(tab->iconMaskFileNameLabel()->text(), QStringLiteral("disc.pdf"));
    QCOMPARE(tab->iconMaskChooseButton()->text(), QStringLiteral("Remove"));
    QVERIFY(tab->iconHighlightColorWell()->isEnabled());
    // With no tint in the bundle the well falls back to the template colour, yet stays enabled
    // because there is a mask to tint.
    QCOMPARE(tab->iconHighlightColorWell()->color(), kTWBTemplateColor);
    QCOMPARE(tab->iconPreviewImageView()->image().pixelColor(1, 1).alpha(), 0);

    // It can be tinted now, and the tint is written with it.
    showIdentityTab(reopened);
    // The tab is brought to the front first, as the well has to be on screen to be clicked; the
    // checks above merely read its state.
    QVERIFY(pickTint(reopened, QColor(0xff, 0x7f, 0x00)));
    QVERIFY(TestSupport::editedExactlyOnce(reopened));
    const QString tinted = newBundlePath(QStringLiteral("Tinted"));
    QVERIFY(saveAs(reopened, tinted));
    const PlistDictionaryRef info
        = Plist::readDictionaryFile(tinted + QStringLiteral("/Contents/Info.plist"))
              .valueOr(nullptr);
    QVERIFY(info);
    // The zero blue part keeps both digits, so the text is #ff7f00 and not shorter.
    QCOMPARE(info->string(TaviPlugInIconHighlightHexColor), QStringLiteral("#ff7f00"));
}

void TestIdentityWindow::unusableMaskIsReportedOnTheWindow()
{
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    showIdentityTab(document);
    const QString damaged = m_temp.filePath(QStringLiteral("damaged.pdf"));
    // The file starts like a PDF but has no objects or pages, so a look at its header alone would
    // not find it unusable.
    QVERIFY(writeFile(damaged, QByteArray("%PDF-1.7\n% nothing more\n")));
    // Expected to succeed, since the panel itself is answered normally; the refusal comes
    // afterwards as an alert.
    QVERIFY(chooseMask(document, damaged));

    auto *alert = waitForModal<QMessageBox>(QStringLiteral("iconMaskErrorAlert"));
    QVERIFY(alert);
    QCOMPARE(alert->parentWidget(), document->documentWindow());
    QVERIFY(alert->text().contains(QStringLiteral("damaged.pdf")));
    QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(noModal());

    IdentityTab *tab = identityTab(document);
    QCOMPARE(tab->iconMaskFileNameLabel()->text(), QStringLiteral("(none selected)"));
    QCOMPARE(tab->iconMaskChooseButton()->text(), QStringLiteral("Choose…"));
    // Name and data are both optional and have to be unset together, so the refused file leaves no
    // half of a mask behind.
    QVERIFY(!document->model()->iconMaskFileName());
    QVERIFY(!document->model()->iconMaskPDFData());
    QVERIFY(!document->isDocumentEdited());
}

void TestIdentityWindow::shortcutCellKeys_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // Text that the key event carries. It is empty where keyClick can work it out from the key,
    // and given for ß, where it cannot.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored"); // after Return
    QTest::addColumn<QString>("shown"); // in the tree afterwards
    // Whether the resulting shortcut is already taken by something else, as with ⌘S and Save.
    QTest::addColumn<bool>("conflict");

    // Modifiers map from Qt to the stored and the shown form like this: Ctrl is @ and ⌘, Meta is ^
    // and ⌃, Alt is ~ and ⌥, Shift is $ and ⇧. Ctrl comes last whatever the order of pressing, so
    // Shift-Ctrl-S is stored as $@s and shown as ⇧⌘S.
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const Qt::KeyboardModifiers meta = Qt::MetaModifier;
    // Every row starts from ⌥⌃⌘Q, which nobody holds.
    QTest::newRow("Ctrl-S, the host's Save") << Qt::Key_S << ctrl << QString() << "@s"
                                             << "⌘S" << true;
    QTest::newRow("Shift-Ctrl-S") << Qt::Key_S << (shift | ctrl) << QString() << "$@s"
                                  << "⇧⌘S" << true;
    QTest::newRow("Ctrl-K") << Qt::Key_K << ctrl << QString() << "@k"
                            << "⌘K" << false;
    QTest::newRow("Meta-Ctrl-K") << Qt::Key_K << (meta | ctrl) << QString() << "^@k"
                                 << "⌃⌘K" << false;
    // Letters are shown in upper case, but ß has to stay as it is: QString would turn it into the
    // two letters SS.
    QTest::newRow("Ctrl-ß") << Qt::Key_ssharp << ctrl << QStringLiteral("ß") << "@ß"
                            << "⌘ß" << false;
    // Escape is captured here like other keys and does not cancel the edit.
    QTest::newRow("Escape") << Qt::Key_Escape << none << QString() << kEscape << "⎋" << false;
    QTest::newRow("Alt-Escape") << Qt::Key_Escape << alt << QString()
                                << QStringLiteral("~") + kEscape << "⌥⎋" << false;
    // Keys without a visible character are stored as their characters, shown by name.
    QTest::newRow("Ctrl-Return") << Qt::Key_Return << ctrl << QString() << "@\r"
                                 << "⌘↩" << false;
    // F5 has no character of its own and is stored as the private-use character U+F708, then shown
    // by its name.
    QTest::newRow("Ctrl-F5") << Qt::Key_F5 << ctrl << QString()
                             << QStringLiteral("@") + QChar(0xF708) << "⌘F5" << false;
    QTest::newRow("Ctrl-Space, the host's") << Qt::Key_Space << ctrl << QString() << "@ "
                                            << "⌘Space" << true;
    // Delete and Backspace without modifiers clear the shortcut. The record then holds an empty
    // text, which still differs from the starting value and so counts as an edit.
    QTest::newRow("Delete") << Qt::Key_Delete << none << QString() << ""
                            << "" << false;
    QTest::newRow("Backspace") << Qt::Key_Backspace << none << QString() << ""
                               << "" << false;
    // Refused keys leave the shortcut as it was.
    QTest::newRow("@") << Qt::Key_At << shift << QString() << "~^@q"
                       << "⌥⌃⌘Q" << false;
    // The characters in these rows double as modifier marks in the stored form, where $ stands for
    // Shift and @ for Ctrl, and are not accepted as the key itself.
    QTest::newRow("Shift-Ctrl-$") << Qt::Key_Dollar << (shift | ctrl) << QString() << "~^@q"
                                  << "⌥⌃⌘Q" << false;
    QTest::newRow("Alt-~") << Qt::Key_AsciiTilde << (shift | alt) << QString() << "~^@q"
                           << "⌥⌃⌘Q" << false;
    QTest::newRow("Meta-^") << Qt::Key_AsciiCircum << (shift | meta) << QString() << "~^@q"
                            << "⌥⌃⌘Q" << false;
}

void TestIdentityWindow::shortcutCellKeys()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(bool, conflict);

    PlugInDocument *document = openWithCommands({ QStringLiteral("~^@q") });
    QVERIFY(document);
    VLKeyEquivalentFieldEditor *editor = editShortcut(document, 0);
    QVERIFY(editor);
    // The editor shows the symbols, while the record keeps ~^@q.
    QCOMPARE(editor->text(), QStringLiteral("⌥⌃⌘Q"));
    // keyClick derives the text from the key code. For ß the text has to be sent along, so press
    // and release are sent one by one.
    if (text.isEmpty()) {
        QTest::keyClick(editor, key, modifiers);
    } else {
        QTest::sendKeyEvent(QTest::Press, editor, key, text, modifiers);
        QTest::sendKeyEvent(QTest::Release, editor, key, text, modifiers);
    }
    // Escape and the rest are keys here: the edit goes on until Return.
    QCOMPARE(QApplication::focusWidget(), editor);
    // Return without modifiers ends the edit and commits, whereas Ctrl-Return in the table is
    // captured as a shortcut.
    QTest::keyClick(editor, Qt::Key_Return);
    VLBaseOutlineView *view = document->documentWindow()->commandOutlineView();
    // The editor may close in a later turn of the event loop, so the check is repeated until the
    // focus has left it.
    QTRY_VERIFY(!qobject_cast<VLKeyEquivalentFieldEditor *>(QApplication::focusWidget()));

    const PlistDictionaryRef record = command(document, 0);
    QCOMPARE(record->value(TaviScriptPlugInKeyKeyEquivalent), PlistValue(stored));
    // The conflict is checked twice, in the record here and through the tree's role below, since
    // the badge depends on both agreeing.
    QCOMPARE(record->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool(), conflict);
    const QModelIndex cell
        = document->commandTreeModel()->index(0, CommandTreeModel::ShortcutColumn);
    QCOMPARE(cell.data(Qt::DisplayRole).toString(), shown);
    QCOMPARE(cell.data(CommandTreeModel::ConflictRole).toBool(), conflict);
    // A refused key ends with the value the row began with, and committing that must not mark the
    // document.
    QCOMPARE(document->isDocumentEdited(), stored != QStringLiteral("~^@q"));
    // The command itself is still there, so Delete and Backspace acted on the shortcut and not on
    // the row.
    QCOMPARE(view->model()->rowCount(), 1);
}

void TestIdentityWindow::recommittingKeepsTheStoredValue_data()
{
    // ^~@k would be shown in the fixed order and come back as ~^@k, and @K is shown as ⌘K, which
    // reads back as @k. A commit that converted the shown text would therefore rewrite records
    // nobody touched.
    QTest::addColumn<QString>("stored");
    // Values whose display form would not convert back to them.
    QTest::newRow("out of order") << QStringLiteral("^~@k");
    QTest::newRow("sharp s") << QStringLiteral("@ß");
    QTest::newRow("upper case in the record") << QStringLiteral("@K");
    // Not the same as "-": the key is present in the record with an empty text and has to remain
    // so.
    QTest::newRow("empty") << QString();
}

void TestIdentityWindow::recommittingKeepsTheStoredValue()
{
    QFETCH(QString, stored);

    PlugInDocument *document = openWithCommands({ stored });
    QVERIFY(document);
    VLKeyEquivalentFieldEditor *editor = editShortcut(document, 0);
    QVERIFY(editor);
    // Nothing was captured, so Return has to leave the record alone rather than store what the
    // editor shows.
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!qobject_cast<VLKeyEquivalentFieldEditor *>(QApplication::focusWidget()));
    QCOMPARE(command(document, 0)->value(TaviScriptPlugInKeyKeyEquivalent), PlistValue(stored));
    QVERIFY(!document->isDocumentEdited());
}

void TestIdentityWindow::commitRunsTheConflictCheck()
{
    PlugInDocument *document = openWithCommands({ QStringLiteral("~@k"), QStringLiteral("-") });
    QVERIFY(document);
    // Makes sure that row 0 starts without a conflict, so the flag found later comes from the
    // commit.
    QVERIFY(!command(document, 0)->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool());

    VLKeyEquivalentFieldEditor *editor = editShortcut(document, 1);
    QVERIFY(editor);
    // Ctrl and Alt with K give ~@k, the very shortcut of row 0.
    QTest::keyClick(editor, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!qobject_cast<VLKeyEquivalentFieldEditor *>(QApplication::focusWidget()));

    // Both rows carry the badge: each excludes only itself.
    CommandTreeModel *model = document->commandTreeModel();
    // Row 0 was not edited, so its flag can change only if the commit checks the other commands
    // again and not just the edited one.
    for (int row : { 0, 1 }) {
        QVERIFY(command(document, row)->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool());
        QVERIFY(!model->index(row, CommandTreeModel::ShortcutColumn)
                     .data(CommandTreeModel::AccessoryImageRole)
                     .isNull());
    }
    // The flag set on row 0 is not a further change; the commit counts as one.
    QVERIFY(TestSupport::editedExactlyOnce(document));
}

void TestIdentityWindow::capturingTakesWindowShortcuts()
{
    PlugInDocument *document = openWithCommands({ QStringLiteral("-") });
    QVERIFY(document);
    VLKeyEquivalentFieldEditor *editor = editShortcut(document, 0);
    QVERIFY(editor);
    // Ctrl-D duplicates in this window; while capturing it is a shortcut like any other.
    QTest::keyClick(editor, Qt::Key_D, Qt::ControlModifier);
    // A duplicated command would make the size 2.
    QCOMPARE(document->commands()->size(), 1);
    QCOMPARE(editor->text(), QStringLiteral("⌘D"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Read again until it matches, as the record may be written after the key event has returned.
    // The record has no shortcut before that.
    QTRY_COMPARE(
        command(document, 0)->string(TaviScriptPlugInKeyKeyEquivalent), QStringLiteral("@d"));
    QCOMPARE(document->commands()->size(), 1);
}

void TestIdentityWindow::holderLineWhileCapturingInTheTree()
{
    PlugInDocument *document = openWithCommands({ QStringLiteral("~@k"), QStringLiteral("-") });
    QVERIFY(document);
    VLKeyEquivalentFieldEditor *editor = editShortcut(document, 1);
    QVERIFY(editor);
    VLBaseOutlineView *view = document->documentWindow()->commandOutlineView();

    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    // The pointer is used again after the next capture, so the editor is expected to change the
    // text of one label and not to make a new one.
    QLabel *line = editor->holderLabel();
    QVERIFY(line && line->isVisible());
    // As a child of the viewport the line can reach beyond the narrow shortcut cell.
    QCOMPARE(line->parentWidget(), view->viewport());
    QVERIFY2(line->text().contains(QStringLiteral("Save")), qPrintable(line->text()));

    QTest::keyClick(editor, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    // ~@k belongs to row 0, so the line names that command. On failure QVERIFY2 prints the text
    // that was found.
    QVERIFY2(line->text().contains(QStringLiteral("Command 1")), qPrintable(line->text()));

    // Ctrl and Meta with K give ^@k, which neither the other command nor the window holds.
    QTest::keyClick(editor, Qt::Key_K, Qt::ControlModifier | Qt::MetaModifier);
    QVERIFY(!editor->holderLineIsWarning());

    // Only the commit stores; asking left both records as they were.
    QVERIFY(!command(document, 1)->contains(TaviScriptPlugInKeyKeyEquivalent));
    QCOMPARE(command(document, 0)->string(TaviScriptPlugInKeyKeyEquivalent), QStringLiteral("~@k"));
    QVERIFY(!document->isDocumentEdited());

    // The label may be deleted along with the editor; the guard then turns null, and either that
    // or a hidden label passes.
    QPointer<QLabel> guard(line);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(guard.isNull() || !guard->isVisible());
    // The last of the three captures is stored: a new key replaces the one before it.
    QCOMPARE(command(document, 1)->string(TaviScriptPlugInKeyKeyEquivalent), QStringLiteral("^@k"));
}

void TestIdentityWindow::leavingTheCellCommitsACapture()
{
    PlugInDocument *document = openWithCommands({ QStringLiteral("-"), QStringLiteral("@k") });
    QVERIFY(document);
    VLBaseOutlineView *view = document->documentWindow()->commandOutlineView();
    // Worked out before editing starts; the rows stay in place during the test, so the point
    // remains valid.
    const QPoint otherRow
        = view->visualRect(document->commandTreeModel()->index(1, CommandTreeModel::CommandColumn))
              .center();

    // Nothing captured: leaving changes nothing.
    VLKeyEquivalentFieldEditor *editor = editShortcut(document, 1);
    QVERIFY(editor);
    // A click on the other row takes the focus from the editor, which ends the edit without
    // Return.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
        view->visualRect(document->commandTreeModel()->index(0, 0)).center());
    QTRY_VERIFY(!qobject_cast<VLKeyEquivalentFieldEditor *>(QApplication::focusWidget()));
    QCOMPARE(command(document, 1)->string(TaviScriptPlugInKeyKeyEquivalent), QStringLiteral("@k"));
    QVERIFY(!document->isDocumentEdited());

    editor = editShortcut(document, 0);
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    // The same way out as above, but with ~@j captured, so this time leaving has to store it and
    // count one change.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, otherRow);
    QTRY_COMPARE(
        command(document, 0)->string(TaviScriptPlugInKeyKeyEquivalent), QStringLiteral("~@j"));
    QVERIFY(TestSupport::editedExactlyOnce(document));
}

// Entry point for a caller that runs several test classes in one process. A QApplication has to
// exist already, since the test opens windows. The result is 0 when everything passed.
int runIdentityWindowTests(int argc, char **argv)
{
    TestIdentityWindow test;
    return QTest::qExec(&test, argc, argv);
}

// What the identity tab shows and the document holds for its icon.
static QString identityState(PlugInDocument *document)
{
    // Puts widget texts and model values into one string, so that a single comparison covers both
    // and a failure prints the whole state. With Ada typed and no mask it begins Ada||-|no image.
    IdentityTab *tab = document->documentWindow()->identityTab();
    const PlugInDocumentModel *model = document->model();
    return QStringList { tab->authorField()->text(), tab->descriptionField()->text(),
        model->iconMaskFileName().value_or(QStringLiteral("-")),
        model->iconMaskImage().isNull() ? QStringLiteral("no image") : QStringLiteral("image"),
        model->iconMaskTint().toColor().name(), tab->iconMaskChooseButton()->text() }
        .join(QLatin1Char('|'));
}

void TestIdentityWindow::identityStepsUndoAndRedo_data()
{
    // The first column picks the branch that performs the step, the second is the text the undo
    // stack has to show for it.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("stepName");
    QTest::newRow("field, Return ends it") << "author"
                                           << "Author";
    QTest::newRow("field, leaving ends it") << "description"
                                            << "Description";
    QTest::newRow("mask chosen") << "choose"
                                 << "Choose Icon Mask";
    QTest::newRow("mask removed") << "remove"
                                  << "Remove Icon Mask";
    QTest::newRow("tint") << "tint"
                          << "Tint";
}

void TestIdentityWindow::identityStepsUndoAndRedo()
{
    QFETCH(QString, kind);
    QFETCH(QString, stepName);
    PlugInDocument *document = openUntitled();
    QVERIFY(document);
    showIdentityTab(document);
    IdentityTab *tab = identityTab(document);
    QUndoStack *stack = document->undoStack();
    // Removing and tinting need a mask to begin with. Choosing it is an undo step of its own, so
    // the mark is cleared and the stack counted after it.
    if (kind == "remove" || kind == "tint") {
        QVERIFY(chooseMask(document, discPDF()));
        QTRY_COMPARE(tab->iconMaskChooseButton()->text(), QStringLiteral("Remove"));
        document->updateChangeCount(Document::ChangeCleared);
    }
    const QString before = identityState(document);
    // Later counts are compared with this one, because the stack may already hold the step that
    // chose the mask.
    const int steps = stack->count();

    if (kind == "author") {
        // The field needs the focus so that Return, or leaving it in the description case, can end
        // the edit.
        tab->authorField()->setFocus();
        QTest::keyClicks(tab->authorField(), QStringLiteral("Ada"));
        // Marked at the first key; the step comes when the edit ends.
        QVERIFY(document->isDocumentEdited());
        QCOMPARE(stack->count(), steps);
        QTest::keyClick(tab->authorField(), Qt::Key_Return);
    } else if (kind == "description") {
        tab->descriptionField()->setFocus();
        QTest::keyClicks(tab->descriptionField(), QStringLiteral("Sorts"));
        QCOMPARE(stack->count(), steps);
        // Moving the focus to another field ends the edit, with no Return involved.
        tab->versionField()->setFocus();
    } else if (kind == "choose") {
        QVERIFY(chooseMask(document, discPDF()));
    } else if (kind == "remove") {
        QTest::mouseClick(tab->iconMaskChooseButton(), Qt::LeftButton);
    } else if (kind == "tint") {
        QVERIFY(pickTint(document, QColor(0, 128, 255)));
    }
    // One step for the whole edit: the three keys of Ada give steps + 1, not steps + 3.
    QTRY_COMPARE(stack->count(), steps + 1);
    QCOMPARE(stack->undoText(), stepName);
    const QString after = identityState(document);
    // Without a difference between the two states the undo comparison below would prove nothing.
    QVERIFY(after != before);
    QVERIFY(TestSupport::editedExactlyOnce(document));

    stack->undo();
    QCOMPARE(identityState(document), before);
    // The mark was clear when the step was made, so undoing it leads back to an unedited document,
    // and redoing it counts one change again.
    QVERIFY(!document->isDocumentEdited());
    stack->redo();
    QCOMPARE(identityState(document), after);
    QVERIFY(TestSupport::editedExactlyOnce(document));
}

#include "tst_identitywindow.moc"

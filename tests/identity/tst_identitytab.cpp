/*
 * Drives the identity tab through its widgets and checks three things against each other: what the
 * tab shows, what the document model holds and what a saved bundle contains. TabUnderTest ties a
 * tab to a model in a window and counts recorded changes. The helpers choose a mask or pick a
 * colour through the real panels, save, and reopen a bundle on a new model and tab. Tests fill the
 * identity fields before a save that should succeed. All files live in one temporary folder, and
 * the template bundle path is set once before the first save.
 */
#include "IconMaskPreview.h"
#include "IdentityTab.h"
#include "IdentityTestSupport.h"
#include "IdentityTests.h"
#include "ModulesFolder.h"
#include "Plist.h"
#include "PlugInDocumentModel.h"
#include "ResultCheck.h"
#include "TWBColorAdditions.h"
#include "TWBDocumentTypes.h"
#include "TWBTemplateBundle.h"
#include "TaviScriptPlugInKeys.h"
#include "VLColorWell.h"

#include <QBuffer>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include <sys/stat.h>

using namespace IdentityTestSupport;

namespace {

// The texts are compared exactly. One button both chooses and removes the mask, and its text tells
// the tests which of the two a click will do.
const QString kNoMask = QStringLiteral("(none selected)");
const QString kChoose = QStringLiteral("Choose…");
const QString kRemove = QStringLiteral("Remove");

// The tint red lightened and darkened by 0.1 in HSL lightness.
const QColor kRedLight(255, 51, 51);
const QColor kRedDark(204, 0, 0);

// The identity tab in a window of its own, on a document model of its own, counting the
// changes it records.
struct TabUnderTest
{
    // Takes over a model already read or filled in, or makes an empty one. The model comes first
    // because the tab is handed a plain pointer to it and shows its values from the start.
    explicit TabUnderTest(std::unique_ptr<PlugInDocumentModel> documentModel = nullptr)
        : model(documentModel ? std::move(documentModel) : std::make_unique<PlugInDocumentModel>())
    {
        window.resize(640, 360);
        // The tab has both a parent widget and a unique_ptr. That works because it is declared
        // after the window and so destroyed before it, which takes it off the window's list of
        // children.
        tab = std::make_unique<IdentityTab>(
            model.get(), [this] { ++edits; }, &window);
        (new QVBoxLayout(&window))->addWidget(tab.get());
        // The model asks the tab for the text of the fields through this callback. It captures
        // this object's address, so the object must stay where it was built; reopen therefore
        // hands it out by pointer.
        model->setIdentitySource([this] { return tab->identityFieldsText(); });
        window.show();
    }
    // Runs before the members are destroyed, so the model lets go of a callback that would reach
    // into a tab about to disappear.
    ~TabUnderTest() { model->setIdentitySource({}); }

    // The order of these members is the order of need: the tab goes first, then the model it
    // points to, then the window that contains it.
    QWidget window;
    std::unique_ptr<PlugInDocumentModel> model;
    std::unique_ptr<IdentityTab> tab;
    int edits = 0;
};

QColor pixel(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

} // namespace

// The identity tab driven as a user would: typing in the fields, the open panel and the
// colour panel answered like sheets, the Remove button clicked; then written and read back.
class TestIdentityTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void fieldsReachTheWrittenInfoPlist();
    void templateIdentifierShownEmpty_data();
    void templateIdentifierShownEmpty();
    void noMaskState();
    void pdfMaskGivesThePreview();
    void colourPanelCancelKeepsTheTint();
    void tintRoundTrip_data();
    void tintRoundTrip();
    void maskWithoutTintReopensShowingItsMask();
    void removeKeepsTheTint();
    void maskNamedButMissingCanBeRemoved();
    void acceptedMaskFiles_data();
    void acceptedMaskFiles();
    void unusableMaskKeepsThePrevious_data();
    void unusableMaskKeepsThePrevious();
    void pdfRendererModuleUnusable_data();
    void pdfRendererModuleUnusable();

private:
    // File names given to this land in the temporary folder, which is removed when the test object
    // is destroyed.
    QString path(const QString &name) const { return m_temp.filePath(name); }
    QString discPDF();
    bool chooseThroughPanel(TabUnderTest &under, const QString &file);
    bool pickColor(TabUnderTest &under, const QColor &color, bool confirm = true);
    bool save(TabUnderTest &under, const QString &bundle);
    std::unique_ptr<TabUnderTest> reopen(const QString &bundle);

    QTemporaryDir m_temp;
    // Numbers the bundles of the tests that run once per row, so that no row saves over, or reads
    // back, the bundle of another.
    int m_bundles = 0;
};

void TestIdentityTab::initTestCase()
{
    QVERIFY(m_temp.isValid());
    // New plug-ins are saved on the basis of this bundle; fieldsReachTheWrittenInfoPlist finds one
    // of its keys in the result.
    TWBSetTemplateBundlePath(QStringLiteral(TWB_FIXTURES_DIR "/bundles/Template.taviplugin"));
}

void TestIdentityTab::init()
{
    // A test that fails halfway returns with its sheet still open. Closing what is left keeps it
    // from blocking the clicks of the next test or from being taken for its sheet.
    while (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
}

QString TestIdentityTab::discPDF()
{
    // Drawn on first use and then shared, so comparisons with its contents hold across tests. An
    // empty result means it could not be written.
    const QString file = path(QStringLiteral("disc.pdf"));
    if (!QFile::exists(file) && !writeDiscPDF(file))
        return {};
    return file;
}

// True means that the panel's button was clicked, not that the mask was accepted. Callers follow
// it with noModal when they expect success, or wait for the error sheet.
bool TestIdentityTab::chooseThroughPanel(TabUnderTest &under, const QString &file)
{
    // With a mask already set the same button would remove it, so the helper stops here and does
    // not click.
    if (under.tab->iconMaskChooseButton()->text() != kChoose)
        return false;
    QTest::mouseClick(under.tab->iconMaskChooseButton(), Qt::LeftButton);
    // The panel must be a sheet of this window; one with another parent, or none, counts as a
    // failure.
    auto *panel = waitForModal<QFileDialog>(QStringLiteral("iconMaskOpenPanel"));
    if (!panel || panel->parentWidget() != &under.window)
        return false;
    panel->selectFile(file);
    // The panel's own button, under the prompt it was given.
    for (QPushButton *button : panel->findChildren<QPushButton *>()) {
        // The search goes through all the panel's descendants, which may include hidden buttons,
        // so text and visibility both have to match.
        if (button->text() == QStringLiteral("Choose") && button->isVisible()) {
            // A disabled button means that the panel does not take the file as a choice, and
            // clicking it would do nothing.
            if (!button->isEnabled())
                return false;
            button->click();
            return true;
        }
    }
    return false;
}

// Opens the colour panel from the well, sets a colour and ends with OK or Cancel. The result says
// only that a panel came up and went away; what became of the colour is for the caller to check.
bool TestIdentityTab::pickColor(TabUnderTest &under, const QColor &color, bool confirm)
{
    QTest::mouseClick(under.tab->iconHighlightColorWell(), Qt::LeftButton);
    auto *panel = waitForModal<QColorDialog>(QStringLiteral("colorPanel"));
    if (!panel)
        return false;
    panel->setCurrentColor(color);
    if (confirm)
        panel->accept();
    else
        panel->reject();
    return noModal();
}

bool TestIdentityTab::save(TabUnderTest &under, const QString &bundle)
{
    // The error is dropped, because the tests ask only whether the save went through.
    Error error;
    return succeeded(under.model->saveToPath(bundle), error);
}

std::unique_ptr<TabUnderTest> TestIdentityTab::reopen(const QString &bundle)
{
    // The model reads the bundle before a tab exists, so the tab is built on loaded values, as
    // when a document is opened. A failed read gives a null pointer, which callers must check.
    auto model = std::make_unique<PlugInDocumentModel>();
    Error error;
    if (!succeeded(model->readFromPath(bundle, TWBTaviPlugInType), error))
        return nullptr;
    return std::make_unique<TabUnderTest>(std::move(model));
}

void TestIdentityTab::fieldsReachTheWrittenInfoPlist()
{
    TabUnderTest under;
    // Four fields and dozens of key presses, but a single recorded change: the count below shows
    // that the tab reports the step from saved to edited, not every letter.
    QTest::keyClicks(under.tab->authorField(), QStringLiteral("Ada Lovelace"));
    QTest::keyClicks(under.tab->descriptionField(), QStringLiteral("Sorts the lines"));
    QTest::keyClicks(under.tab->bundleIdentifierField(), QStringLiteral("org.example.Sort"));
    QTest::keyClicks(under.tab->versionField(), QStringLiteral("1.2"));
    // Only the first text change since the last save counts.
    QCOMPARE(under.edits, 1);
    QVERIFY(under.model->identityHasBeenEdited());

    const QString bundle = path(QStringLiteral("Fields.taviplugin"));
    QVERIFY(save(under, bundle));
    // A file that cannot be read becomes a null pointer, so the check below has to come before any
    // use of the dictionary.
    const PlistDictionaryRef info
        = Plist::readDictionaryFile(bundle + QStringLiteral("/Contents/Info.plist"))
              .valueOr(nullptr);
    QVERIFY(info);
    QCOMPARE(info->string(TaviPlugInAuthor), QStringLiteral("Ada Lovelace"));
    QCOMPARE(info->string(TaviPlugInDescription), QStringLiteral("Sorts the lines"));
    QCOMPARE(info->string(TaviBundleIdentifierKey), QStringLiteral("org.example.Sort"));
    QCOMPARE(info->string(QStringLiteral("CFBundleVersion")), QStringLiteral("1.2"));
    // Nothing here sets this key. It comes from the template's Info.plist, so the save must add to
    // that dictionary and not replace it.
    QCOMPARE(info->string(QStringLiteral("TemplateOnlyKey")), QStringLiteral("kept"));
    QVERIFY(!info->contains(TaviPlugInIconMaskImageName));

    // After the save the next edit counts again.
    QVERIFY(!under.model->identityHasBeenEdited());
    // The typing goes on at the end of the field, so "1.2" becomes "1.2.1".
    QTest::keyClicks(under.tab->versionField(), QStringLiteral(".1"));
    QCOMPARE(under.edits, 2);
    QCOMPARE(under.tab->identityFieldsText().version, QStringLiteral("1.2.1"));
}

void TestIdentityTab::templateIdentifierShownEmpty_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");

    // The template's own identifier is a placeholder: the field shows nothing in its place.
    QTest::newRow("template") << QStringLiteral("com.velmo.TaviScriptPlugIn") << QString();
    QTest::newRow("own") << QStringLiteral("org.example.Mine")
                         << QStringLiteral("org.example.Mine");
    // The comparison is exact, so the same letters in another case count as an identifier of the
    // user's own.
    QTest::newRow("template, other case") << QStringLiteral("com.velmo.taviscriptplugin")
                                          << QStringLiteral("com.velmo.taviscriptplugin");
    // A null string, which the test takes as "do not set an identifier at all".
    QTest::newRow("absent") << QString() << QString();
}

void TestIdentityTab::templateIdentifierShownEmpty()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);

    auto model = std::make_unique<PlugInDocumentModel>();
    // The other three values are filled in so that the identifier alone decides whether the save
    // below succeeds.
    model->setAuthor(QStringLiteral("A"));
    model->setDescription(QStringLiteral("D"));
    model->setVersion(QStringLiteral("1"));
    if (!stored.isNull())
        model->setBundleIdentifier(stored);
    TabUnderTest under(std::move(model));
    QCOMPARE(under.tab->bundleIdentifierField()->text(), shown);
    QCOMPARE(under.tab->authorField()->text(), QStringLiteral("A"));

    // Shown empty, it must be given one of its own before the plug-in can be saved.
    const QString bundle = path(QStringLiteral("Identifier%1.taviplugin").arg(++m_bundles));
    // The save is tied to what the field shows and not to what was stored: the template's
    // identifier is stored, yet it is refused like an absent one.
    QCOMPARE(save(under, bundle), !shown.isEmpty());
    // A refused save must not leave a started bundle behind.
    QCOMPARE(QFileInfo::exists(bundle), !shown.isEmpty());
}

void TestIdentityTab::noMaskState()
{
    TabUnderTest under;
    QCOMPARE(under.tab->iconMaskFileNameLabel()->text(), kNoMask);
    QCOMPARE(under.tab->iconMaskChooseButton()->text(), kChoose);
    QVERIFY(!under.tab->iconHighlightColorWell()->isEnabled());
    // The well shows the template colour although it is disabled and the model has no tint.
    QCOMPARE(under.tab->iconHighlightColorWell()->color(), kTWBTemplateColor);
    // The default image in the template grey.
    const QImage preview = under.tab->iconPreviewImageView()->image();
    QCOMPARE(preview.size(), QSize(32, 32));
    bool sawGrey = false;
    for (int y = 0; y < preview.height(); ++y) {
        for (int x = 0; x < preview.width(); ++x) {
            const QColor color = pixel(preview, x, y);
            // Only full pixels are compared, since those on the edge of the shape are partly
            // transparent. The flag makes sure that some were found, or an empty image would pass.
            if (color.alpha() == 255) {
                QVERIFY2(sameColor(color, QColor(0x63, 0x63, 0x63), 2), qPrintable(color.name()));
                sawGrey = true;
            }
        }
    }
    QVERIFY(sawGrey);
}

void TestIdentityTab::pdfMaskGivesThePreview()
{
    const QString pdf = discPDF();
    QVERIFY(!pdf.isEmpty());
    TabUnderTest under;
    QVERIFY(chooseThroughPanel(under, pdf));
    QVERIFY(noModal());

    QCOMPARE(under.tab->iconMaskFileNameLabel()->text(), QStringLiteral("disc.pdf"));
    QCOMPARE(under.tab->iconMaskChooseButton()->text(), kRemove);
    QVERIFY(under.tab->iconHighlightColorWell()->isEnabled());
    QCOMPARE(under.tab->iconHighlightColorWell()->color(), kTWBTemplateColor);
    // The model keeps the bare file name, not the path it was chosen from, together with the bytes
    // of the file unchanged.
    QCOMPARE(under.model->iconMaskFileName(), std::optional<QString>(QStringLiteral("disc.pdf")));
    QCOMPARE(under.model->iconMaskPDFData(), std::optional<QByteArray>(contents(pdf)));
    // Grey in the well is only the default; the model must not take it for a tint the user picked.
    QVERIFY(!under.model->iconMaskTint().isValid());
    // Choosing a mask is a change of the document.
    QCOMPARE(under.edits, 1);

    // The disc fills the middle (24 of 32 points), the corners stay clear; without a tint,
    // template grey from top to bottom.
    QImage preview = under.tab->iconPreviewImageView()->image();
    // The 64-point page is drawn at half size, so the disc covers 4 to 28 of 32. At x = 16 the
    // rows 6, 16 and 26 all lie inside it, while (1, 1) and (30, 30) lie outside.
    QCOMPARE(preview.size(), QSize(32, 32));
    QCOMPARE(pixel(preview, 1, 1).alpha(), 0);
    QCOMPARE(pixel(preview, 30, 30).alpha(), 0);
    QVERIFY(sameColor(pixel(preview, 16, 6), QColor(0x63, 0x63, 0x63), 2));
    QVERIFY(sameColor(pixel(preview, 16, 26), QColor(0x63, 0x63, 0x63), 2));

    // A red tint: lightened at the top, darkened at the bottom.
    QVERIFY(pickColor(under, QColor(255, 0, 0)));
    QCOMPARE(under.edits, 2);
    QCOMPARE(under.model->iconMaskTint(), QColor(255, 0, 0));
    preview = under.tab->iconPreviewImageView()->image();
    for (const int y : { 6, 16, 26 }) {
        // The gradient is taken at the middle of the pixel row. For y = 6 that is 6.5 / 32, about
        // 0.203, which gives red 245 and green and blue 41.
        const QColor expected = mix(kRedLight, kRedDark, (y + 0.5) / 32.0);
        QVERIFY2(sameColor(pixel(preview, 16, y), expected, 4),
            qPrintable(QStringLiteral("row %1: %2, expected %3")
                           .arg(y)
                           .arg(pixel(preview, 16, y).name(), expected.name())));
    }
    QCOMPARE(pixel(preview, 1, 1).alpha(), 0);
}

void TestIdentityTab::colourPanelCancelKeepsTheTint()
{
    TabUnderTest under;
    QVERIFY(chooseThroughPanel(under, discPDF()));
    QVERIFY(pickColor(under, QColor(0, 0, 255)));
    // Taken once the blue is confirmed; after the cancel the preview must match this image pixel
    // for pixel.
    const QImage blue = under.tab->iconPreviewImageView()->image();
    const int edits = under.edits;

    QTest::mouseClick(under.tab->iconHighlightColorWell(), Qt::LeftButton);
    auto *panel = waitForModal<QColorDialog>(QStringLiteral("colorPanel"));
    QVERIFY(panel);
    panel->setCurrentColor(QColor(0, 200, 0));
    // Tried colours show at once...
    const QColor tried = pixel(under.tab->iconPreviewImageView()->image(), 16, 16);
    // Loose limits are enough, because the gradient shifts the colour a little while the blue set
    // before would fail both of them.
    QVERIFY2(tried.green() > 150 && tried.blue() < 50, qPrintable(tried.name()));
    panel->reject();
    QVERIFY(noModal());
    // ...and go when the panel is cancelled.
    QCOMPARE(under.tab->iconPreviewImageView()->image(), blue);
    // The preview, the model and the well must all be back at blue: trying a colour may change
    // what is drawn, but not the document or its count of changes.
    QCOMPARE(under.model->iconMaskTint(), QColor(0, 0, 255));
    QCOMPARE(under.tab->iconHighlightColorWell()->color(), QColor(0, 0, 255));
    QCOMPARE(under.edits, edits);

    // Confirming the colour already set changes nothing.
    QVERIFY(pickColor(under, QColor(0, 0, 255)));
    QCOMPARE(under.edits, edits);
}

void TestIdentityTab::tintRoundTrip_data()
{
    QTest::addColumn<QString>("tint");
    QTest::newRow("orange") << QStringLiteral("#ff7f00");
    // The same colour the tab shows when there is no tint. Picked by hand it is a real tint and
    // must be written like the others.
    QTest::newRow("template grey") << QStringLiteral("#636363");
    // Each channel is a single hexadecimal digit, so a writer that dropped leading zeros would
    // fail here.
    QTest::newRow("near black") << QStringLiteral("#010203");
    QTest::newRow("white") << QStringLiteral("#ffffff");
}

void TestIdentityTab::tintRoundTrip()
{
    QFETCH(QString, tint);

    const QString pdf = discPDF();
    const QString bundle = path(QStringLiteral("Tint%1.taviplugin").arg(++m_bundles));
    // Declared outside the block so that it outlives the first tab. That one is gone before the
    // bundle is reopened, and what the second shows can only come from the disk.
    QImage written;
    {
        TabUnderTest under;
        QTest::keyClicks(under.tab->authorField(), QStringLiteral("A"));
        QTest::keyClicks(under.tab->descriptionField(), QStringLiteral("D"));
        QTest::keyClicks(under.tab->bundleIdentifierField(), QStringLiteral("org.example.T"));
        QTest::keyClicks(under.tab->versionField(), QStringLiteral("1"));
        QVERIFY(chooseThroughPanel(under, pdf));
        QVERIFY(pickColor(under, colorFromHexadecimalValue(tint)));
        // Kept from before the save, to be compared with the preview drawn from the saved file.
        written = under.tab->iconPreviewImageView()->image();
        QVERIFY(save(under, bundle));
    }
    const PlistDictionaryRef info
        = Plist::readDictionaryFile(bundle + QStringLiteral("/Contents/Info.plist"))
              .valueOr(nullptr);
    QVERIFY(info);
    QCOMPARE(info->string(TaviPlugInIconHighlightHexColor), tint);
    QCOMPARE(info->string(TaviPlugInIconMaskImageName), QStringLiteral("disc.pdf"));
    // The mask is copied into the bundle byte for byte under its own name, not drawn anew.
    QCOMPARE(contents(bundle + QStringLiteral("/Contents/Resources/disc.pdf")), contents(pdf));

    const std::unique_ptr<TabUnderTest> reopened = reopen(bundle);
    QVERIFY(reopened);
    // Compared as text, as stored, so the whole trip from string to colour, file and back is
    // covered.
    QCOMPARE(hexadecimalValue(reopened->tab->iconHighlightColorWell()->color()),
        std::optional<QString>(tint));
    QVERIFY(reopened->tab->iconHighlightColorWell()->isEnabled());
    QCOMPARE(reopened->tab->iconMaskChooseButton()->text(), kRemove);
    QCOMPARE(reopened->tab->iconPreviewImageView()->image(), written);
    // Filling the tab from a loaded document must not count as a change made by the user.
    QCOMPARE(reopened->edits, 0);
}

void TestIdentityTab::maskWithoutTintReopensShowingItsMask()
{
    const QString bundle = path(QStringLiteral("NoTint.taviplugin"));
    {
        TabUnderTest under;
        // The contents do not matter here; the fields only have to be filled for the save to go
        // through.
        for (QLineEdit *field : { under.tab->authorField(), under.tab->descriptionField(),
                 under.tab->bundleIdentifierField(), under.tab->versionField() })
            QTest::keyClicks(field, QStringLiteral("x"));
        QVERIFY(chooseThroughPanel(under, discPDF()));
        QVERIFY(save(under, bundle));
    }
    const QString infoPath = bundle + QStringLiteral("/Contents/Info.plist");
    PlistDictionaryRef info = Plist::readDictionaryFile(infoPath).valueOr(nullptr);
    QVERIFY(info);
    QCOMPARE(info->string(TaviPlugInIconMaskImageName), QStringLiteral("disc.pdf"));
    // No tint was picked, so none is written, although the well shows the template grey.
    QVERIFY(!info->contains(TaviPlugInIconHighlightHexColor));

    const std::unique_ptr<TabUnderTest> reopened = reopen(bundle);
    QVERIFY(reopened);
    TabUnderTest &under = *reopened;
    // The mask alone decides the state: it can be tinted or removed.
    QCOMPARE(under.tab->iconMaskFileNameLabel()->text(), QStringLiteral("disc.pdf"));
    QCOMPARE(under.tab->iconMaskChooseButton()->text(), kRemove);
    QVERIFY(under.tab->iconHighlightColorWell()->isEnabled());
    QCOMPARE(under.tab->iconHighlightColorWell()->color(), kTWBTemplateColor);
    QCOMPARE(pixel(under.tab->iconPreviewImageView()->image(), 1, 1).alpha(), 0);

    // The button says Remove at this point, so this click takes the mask away without opening a
    // panel.
    QTest::mouseClick(under.tab->iconMaskChooseButton(), Qt::LeftButton);
    QCOMPARE(under.tab->iconMaskFileNameLabel()->text(), kNoMask);
    QCOMPARE(under.tab->iconMaskChooseButton()->text(), kChoose);
    QVERIFY(!under.tab->iconHighlightColorWell()->isEnabled());
    // Removing is a change of the document too.
    QCOMPARE(under.edits, 1);

    // Saved under a new name, so that the absence of the mask is checked in a bundle that never
    // had it.
    const QString again = path(QStringLiteral("NoTintRemoved.taviplugin"));
    QVERIFY(save(under, again));
    info = Plist::readDictionaryFile(again + QStringLiteral("/Contents/Info.plist"))
               .valueOr(nullptr);
    QVERIFY(info);
    QVERIFY(!info->contains(TaviPlugInIconMaskImageName));
    QVERIFY(!QFile::exists(again + QStringLiteral("/Contents/Resources/disc.pdf")));
}

void TestIdentityTab::removeKeepsTheTint()
{
    TabUnderTest under;
    QVERIFY(chooseThroughPanel(under, discPDF()));
    QVERIFY(pickColor(under, QColor(0xff, 0x7f, 0x00)));
    QTest::mouseClick(under.tab->iconMaskChooseButton(), Qt::LeftButton);

    // One change each for choosing the mask, picking the tint and removing the mask.
    QCOMPARE(under.edits, 3);
    QCOMPARE(under.tab->iconMaskFileNameLabel()->text(), kNoMask);
    QVERIFY(!under.tab->iconHighlightColorWell()->isEnabled());
    // The well falls back to the template grey while the model keeps the orange: the two differ on
    // purpose as long as there is no mask.
    QCOMPARE(under.tab->iconHighlightColorWell()->color(), kTWBTemplateColor);
    QVERIFY(!under.model->iconMaskPDFData());
    QVERIFY(under.model->iconMaskImage().isNull());
    QCOMPARE(under.model->iconMaskTint(), QColor(0xff, 0x7f, 0x00));

    // A later mask shows the old tint at once.
    QVERIFY(chooseThroughPanel(under, discPDF()));
    // The remembered tint comes back with the mask as part of the same change, so the count goes
    // up by one, not two.
    QCOMPARE(under.tab->iconHighlightColorWell()->color(), QColor(0xff, 0x7f, 0x00));
    QCOMPARE(under.edits, 4);
}

void TestIdentityTab::maskNamedButMissingCanBeRemoved()
{
    // As a bundle reads whose Info.plist names a mask file it does not hold.
    auto model = std::make_unique<PlugInDocumentModel>();
    // A name without any data is enough to put the tab in its "has a mask" state, or the user
    // could not get rid of the stale name.
    model->setIconMaskFileName(QStringLiteral("gone.pdf"));
    model->setIconMaskTint(QColor(0x10, 0x20, 0x30));
    TabUnderTest under(std::move(model));
    QCOMPARE(under.tab->iconMaskFileNameLabel()->text(), QStringLiteral("gone.pdf"));
    QCOMPARE(under.tab->iconMaskChooseButton()->text(), kRemove);
    // Nothing to tint, so the well stays off; the preview is the default image.
    QVERIFY(!under.tab->iconHighlightColorWell()->isEnabled());
    // The tool tip is where the tab explains a mask that it names but cannot show.
    QVERIFY(!under.tab->iconMaskFileNameLabel()->toolTip().isEmpty());

    QTest::mouseClick(under.tab->iconMaskChooseButton(), Qt::LeftButton);
    QVERIFY(!under.model->iconMaskFileName());
    QCOMPARE(under.tab->iconMaskChooseButton()->text(), kChoose);
    QCOMPARE(under.edits, 1);
}

void TestIdentityTab::acceptedMaskFiles_data()
{
    QTest::addColumn<QString>("name");
    // Whether the file is made as a symbolic link to the disc PDF or as a copy of it.
    QTest::addColumn<bool>("link");

    QTest::newRow("upper-case extension") << QStringLiteral("Mask.PDF") << false;
    QTest::newRow("link to a PDF") << QStringLiteral("linked.pdf") << true;
    QTest::newRow("spaces and accents") << QStringLiteral("Icône du greffon.pdf") << false;
}

void TestIdentityTab::acceptedMaskFiles()
{
    QFETCH(QString, name);
    QFETCH(bool, link);

    const QString file = path(name);
    // Neither copying nor linking replaces an existing file, so one left under this name has to go
    // first.
    QFile::remove(file);
    QVERIFY(link ? QFile::link(discPDF(), file) : QFile::copy(discPDF(), file));
    TabUnderTest under;
    QVERIFY(chooseThroughPanel(under, file));
    QVERIFY(noModal());
    // Named as chosen, holding the mask's contents.
    QCOMPARE(under.tab->iconMaskFileNameLabel()->text(), name);
    // For the link this is "linked.pdf", the name that was picked, while the bytes are those of
    // the file it points to.
    QCOMPARE(under.model->iconMaskFileName(), std::optional<QString>(name));
    QCOMPARE(under.model->iconMaskPDFData(), std::optional<QByteArray>(contents(discPDF())));
}

void TestIdentityTab::unusableMaskKeepsThePrevious_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("kind"); // file, missing, folder, fifo
    // Chosen in the panel with no mask yet, or handed to the tab over a mask already set
    // (as the panel's completion hands it over).
    QTest::addColumn<bool>("throughPanel");

    // A valid picture under a PDF name, to show that the contents decide and not the extension.
    QImage png(8, 8, QImage::Format_ARGB32);
    png.fill(Qt::black);
    QByteArray pngBytes;
    {
        // The block closes the buffer before the bytes are used in the rows.
        QBuffer buffer(&pngBytes);
        buffer.open(QIODevice::WriteOnly);
        png.save(&buffer, "PNG");
    }
    // Starts and ends like a PDF, so a check of the header alone would let it through.
    const QByteArray damaged("%PDF-1.4\n1 0 obj garbage\n%%EOF\n");
    const QString file = QStringLiteral("file");
    // Each file is tried both ways, giving row names such as "empty, panel" and "empty, over a
    // mask".
    for (const bool panel : { true, false }) {
        const char *how = panel ? "panel" : "over a mask";
        QTest::addRow("not a PDF, %s", how)
            << QStringLiteral("picture.pdf") << pngBytes << file << panel;
        QTest::addRow("damaged PDF, %s", how)
            << QStringLiteral("damaged.pdf") << damaged << file << panel;
        QTest::addRow("empty, %s", how)
            << QStringLiteral("empty.pdf") << QByteArray() << file << panel;
    }
    // Chosen, then gone before it was read; or not a plain file at all.
    QTest::newRow("vanished") << QStringLiteral("vanished.pdf") << QByteArray()
                              << QStringLiteral("missing") << false;
    // These last kinds are handed straight to the tab, as a path that turns out not to be a plain
    // file when it is read.
    QTest::newRow("folder") << QStringLiteral("folder.pdf") << QByteArray()
                            << QStringLiteral("folder") << false;
    QTest::newRow("fifo") << QStringLiteral("pipe.pdf") << QByteArray() << QStringLiteral("fifo")
                          << false;
}

void TestIdentityTab::unusableMaskKeepsThePrevious()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kind);
    QFETCH(bool, throughPanel);

    // A folder of their own keeps the bad files apart from the good masks in the temporary folder.
    QVERIFY(QDir().mkpath(path(QStringLiteral("bad"))));
    const QString bad = path(QStringLiteral("bad/") + name);
    // The kind "missing" matches no branch, so nothing is created. A pipe is the hard case:
    // opening one to read waits for a writer, so a tab that simply read the path would hang the
    // test.
    if (kind == QStringLiteral("file"))
        QVERIFY(writeFile(bad, bytes));
    else if (kind == QStringLiteral("folder"))
        QVERIFY(QDir().mkpath(bad));
    else if (kind == QStringLiteral("fifo"))
        QVERIFY(QFile::exists(bad) || ::mkfifo(QFile::encodeName(bad).constData(), 0600) == 0);

    TabUnderTest under;
    for (QLineEdit *field : { under.tab->authorField(), under.tab->descriptionField(),
             under.tab->bundleIdentifierField(), under.tab->versionField() })
        QTest::keyClicks(field, QStringLiteral("x"));
    // Puts the disc in place first, so that there is a mask to lose when the bad file is refused.
    if (!throughPanel) {
        QVERIFY(chooseThroughPanel(under, discPDF()));
        QVERIFY(noModal());
    }
    // The state to be found again afterwards, from the model as well as the tab. In the panel rows
    // it is the state without a mask, so a refusal must not leave a name or half a mask there
    // either.
    const int edits = under.edits;
    const std::optional<QString> fileName = under.model->iconMaskFileName();
    const std::optional<QByteArray> data = under.model->iconMaskPDFData();
    const QImage image = under.model->iconMaskImage();
    const QImage preview = under.tab->iconPreviewImageView()->image();
    const QString label = under.tab->iconMaskFileNameLabel()->text();
    const QString button = under.tab->iconMaskChooseButton()->text();

    if (throughPanel)
        QVERIFY(chooseThroughPanel(under, bad));
    else
        QVERIFY(!under.tab->importIconMaskFromPath(bad));

    // Said in a sheet on the window, naming the file...
    auto *alert = waitForModal<QMessageBox>(QStringLiteral("iconMaskErrorAlert"));
    QVERIFY(alert);
    QVERIFY2(alert->text().contains(name), qPrintable(alert->text()));
    QCOMPARE(alert->parentWidget(), &under.window);
    // The sheet has to be closed before going on, and noModal confirms that no second one follows.
    alert->button(QMessageBox::Ok)->click();
    QVERIFY(noModal());

    // ...and nothing changed.
    QCOMPARE(under.model->iconMaskFileName(), fileName);
    QCOMPARE(under.model->iconMaskPDFData(), data);
    QCOMPARE(under.model->iconMaskImage(), image);
    QCOMPARE(under.tab->iconPreviewImageView()->image(), preview);
    QCOMPARE(under.tab->iconMaskFileNameLabel()->text(), label);
    QCOMPARE(under.tab->iconMaskChooseButton()->text(), button);
    QCOMPARE(under.edits, edits);

    // The save writes the mask that was there, and nothing of the refused file.
    const QString bundle = path(QStringLiteral("Unusable%1.taviplugin").arg(++m_bundles));
    QVERIFY(save(under, bundle));
    const PlistDictionaryRef info
        = Plist::readDictionaryFile(bundle + QStringLiteral("/Contents/Info.plist"))
              .valueOr(nullptr);
    QVERIFY(info);
    // Checked by name in the resources folder, since a refused file could be copied along even if
    // Info.plist did not mention it.
    QVERIFY(!QFileInfo::exists(bundle + QStringLiteral("/Contents/Resources/") + name));
    if (throughPanel) {
        QVERIFY(!info->contains(TaviPlugInIconMaskImageName));
    } else {
        QCOMPARE(info->string(TaviPlugInIconMaskImageName), QStringLiteral("disc.pdf"));
        QCOMPARE(
            contents(bundle + QStringLiteral("/Contents/Resources/disc.pdf")), contents(discPDF()));
    }
}

void TestIdentityTab::pdfRendererModuleUnusable_data()
{
    // Null and empty differ here: only a null value means that no module file is written.
    QTest::addColumn<QByteArray>("module"); // the file in the modules folder; null: none
    QTest::addColumn<QString>("cause");

    QTest::newRow("missing") << QByteArray() << QStringLiteral("does not exist");
    // The file exists but cannot be loaded, which must give another cause than a file that is not
    // there.
    QTest::newRow("not a library")
        << QByteArray("not a library\n") << QStringLiteral("could not be loaded from");
}

void TestIdentityTab::pdfRendererModuleUnusable()
{
    QFETCH(QByteArray, module);
    QFETCH(QString, cause);

    // A plug-in with a PDF mask, saved while the renderer is there.
    const QString bundle = path(QStringLiteral("NoRenderer%1.taviplugin").arg(++m_bundles));
    {
        // The block destroys this tab and its model, so the later steps start from the saved
        // bundle and not from a mask already drawn.
        TabUnderTest under;
        QTest::keyClicks(under.tab->authorField(), QStringLiteral("A"));
        QTest::keyClicks(under.tab->descriptionField(), QStringLiteral("D"));
        QTest::keyClicks(under.tab->bundleIdentifierField(), QStringLiteral("org.example.R"));
        QTest::keyClicks(under.tab->versionField(), QStringLiteral("1"));
        QVERIFY(chooseThroughPanel(under, discPDF()));
        QVERIFY(pickColor(under, QColor(255, 0, 0)));
        QVERIFY(save(under, bundle));
    }

    // Then the modules folder is one without a usable renderer.
    const QString modules = path(QStringLiteral("modules%1").arg(m_bundles));
    QVERIFY(QDir().mkpath(modules));
    if (!module.isNull())
        QVERIFY(writeFile(modules + QStringLiteral("/pdf-renderer.so"), module));
    // Held by pointer because it has to end in the middle of the test: the folder is in force
    // while the object lives, and the reset below brings the usual one back.
    auto withoutRenderer = std::make_unique<TestSupport::ModulesFolder>(modules);

    // The plug-in still opens; its mask is kept but not drawn, and the tab says why,
    // naming the module and the cause.
    std::unique_ptr<TabUnderTest> reopened = reopen(bundle);
    QVERIFY(reopened);
    QCOMPARE(reopened->tab->iconMaskFileNameLabel()->text(), QStringLiteral("disc.pdf"));
    QCOMPARE(reopened->tab->iconMaskChooseButton()->text(), kRemove);
    // The image is missing, but the file name and the Remove button show that the mask itself is
    // still there.
    QVERIFY(reopened->model->iconMaskImage().isNull());
    // The label and the preview both carry the explanation, so both are held to the same three
    // parts: module, cause and folder.
    for (const QString &tip : { reopened->tab->iconMaskFileNameLabel()->toolTip(),
             reopened->tab->iconPreviewImageView()->toolTip() }) {
        QVERIFY2(tip.contains(QStringLiteral("\"pdf-renderer\"")), qPrintable(tip));
        QVERIFY2(tip.contains(cause), qPrintable(tip));
        QVERIFY2(tip.contains(modules), qPrintable(tip));
    }
    // Nothing is lost: the next save writes the mask and tint as they were.
    const QString again = path(QStringLiteral("NoRendererAgain%1.taviplugin").arg(m_bundles));
    QVERIFY(save(*reopened, again));
    // The bytes must pass through a model that could not draw them, so the save cannot depend on
    // the rendered image.
    QCOMPARE(contents(again + QStringLiteral("/Contents/Resources/disc.pdf")), contents(discPDF()));
    const PlistDictionaryRef info
        = Plist::readDictionaryFile(again + QStringLiteral("/Contents/Info.plist"))
              .valueOr(nullptr);
    QVERIFY(info);
    QCOMPARE(info->string(TaviPlugInIconHighlightHexColor), QStringLiteral("#ff0000"));

    // Choosing a PDF says so in the sheet, and leaves the tab as it was.
    TabUnderTest fresh;
    QVERIFY(chooseThroughPanel(fresh, discPDF()));
    auto *alert = waitForModal<QMessageBox>(QStringLiteral("iconMaskErrorAlert"));
    QVERIFY(alert);
    // The two texts of the sheet are joined, so the test does not depend on which of them holds
    // the module's name and which the cause.
    const QString said = alert->text() + QLatin1Char('\n') + alert->informativeText();
    QVERIFY2(said.contains(QStringLiteral("\"pdf-renderer\"")), qPrintable(said));
    QVERIFY2(said.contains(cause), qPrintable(said));
    alert->button(QMessageBox::Ok)->click();
    QVERIFY(noModal());
    QVERIFY(!fresh.model->iconMaskFileName());
    QCOMPARE(fresh.tab->iconMaskChooseButton()->text(), kChoose);
    // A refused choice is not a change of the document.
    QCOMPARE(fresh.edits, 0);

    // Once the renderer is back, the same choice draws the mask.
    withoutRenderer.reset();
    // The same tab tries again and succeeds, so the earlier failure to load the module must not be
    // remembered.
    QVERIFY(chooseThroughPanel(fresh, discPDF()));
    QVERIFY(noModal());
    QVERIFY(!fresh.model->iconMaskImage().isNull());
}

int runIdentityTabTests(int argc, char **argv)
{
    // Created here and not as a global, so the temporary folder is made after main has set up the
    // application and is removed when the run ends.
    TestIdentityTab test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_identitytab.moc"

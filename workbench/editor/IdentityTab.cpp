/*
 * Builds the form for a plug-in's identity: four text fields, and a row for the icon mask and its
 * tint. The fields are filled from the model, but their text is only handed out by
 * identityFieldsText(), while a new mask or tint goes into the model at once and the controls are
 * then refreshed from there. With a recorder set, a finished change is pushed to it as a pair of
 * functions, one back to the old state and one forward to the new; without one, the document is
 * just marked edited. m_committedText holds the text from which a field's next step is measured.
 */
#include "IdentityTab.h"

#include "DocumentController.h"

#include "Alert.h"
#include "IconMaskPreview.h"
#include "LocalizedStrings.h"
#include "PlugInDocumentModel.h"
#include "TWBColorAdditions.h"
#include "TWBIconMask.h"
#include "TaviScriptPlugInKeys.h"
#include "VLColorWell.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

QString noMaskText()
{
    return TWBLocalizedString(QStringLiteral("(none selected)"));
}

QString chooseTitle()
{
    return TWBLocalizedString(QStringLiteral("Choose…"));
}

QString removeTitle()
{
    return TWBLocalizedString(QStringLiteral("Remove"));
}

QString previewToolTip()
{
    return IdentityTab::tr("The plug-in's icon as Tavi shows it");
}

} // namespace

IdentityTab::IdentityTab(
    PlugInDocumentModel *model, std::function<void()> markEdited, QWidget *parent)
    : QWidget(parent), m_model(model), m_markEdited(std::move(markEdited))
{
    // The controls must exist before the list below copies their pointers.
    buildControls();
    const QList<QPair<QLineEdit *, QString>> fields { { m_authorField, tr("Author") },
        { m_descriptionField, tr("Description") },
        { m_bundleIdentifierField, tr("Bundle Identifier") }, { m_versionField, tr("Version") } };
    for (const auto &[field, name] : fields) {
        // textEdited comes from the user's typing and not from setText(), so filling the fields or
        // going back a step does not count as typing.
        connect(field, &QLineEdit::textEdited, this, &IdentityTab::controlTextDidChange);
        connect(field, &QLineEdit::editingFinished, this,
            [this, field = field, name = name] { fieldEditingFinished(field, name); });
    }
    fillFromDocument();
}

// All that makes up the mask, kept together so that one step puts back the whole of it. The name
// may be set while the image is null, when the mask's file could not be drawn.
struct IdentityTab::MaskState
{
    std::optional<QString> fileName;
    std::optional<QByteArray> data;
    QImage image;
    TWBTint tint;
};

IdentityTab::MaskState IdentityTab::maskState() const
{
    return { m_model->iconMaskFileName(), m_model->iconMaskPDFData(), m_model->iconMaskImage(),
        m_model->iconMaskTint() };
}

// Used by the recorded steps in both directions. It writes to the model without recording
// anything, since a step that is being replayed must not push another.
void IdentityTab::applyMaskState(const MaskState &state)
{
    m_model->setIconMaskFileName(state.fileName);
    m_model->setIconMaskPDFData(state.data);
    m_model->setIconMaskImage(state.image);
    m_model->setIconMaskTint(state.tint);
    showMaskState();
    updateIconPreview();
}

// Call this after the model has changed, with the state taken before the change: the new state is
// read from the model here.
void IdentityTab::recordMaskChange(const QString &name, const MaskState &before)
{
    if (!m_recorder.push) {
        if (m_markEdited)
            m_markEdited();
        return;
    }
    const MaskState after = maskState();
    // The recorder may keep these functions longer than the tab lives; they then do nothing.
    QPointer<IdentityTab> self(this);
    m_recorder.push(
        name,
        [self, before] {
            if (self)
                self->applyMaskState(before);
        },
        [self, after] {
            if (self)
                self->applyMaskState(after);
        });
}

// Makes the present text of each field the starting point of its next step.
void IdentityTab::fieldsSaved()
{
    for (QLineEdit *field :
        { m_authorField, m_descriptionField, m_bundleIdentifierField, m_versionField })
        m_committedText.insert(field, field->text());
}

// Turns one stretch of typing into one step. If the version goes from 1.0 to 1.1, the step holds
// both texts and 1.1 becomes the committed text; going back shows 1.0 and commits that. Without a
// recorder the mark set by controlTextDidChange() simply stays.
void IdentityTab::fieldEditingFinished(QLineEdit *field, const QString &name)
{
    if (!m_recorder.push)
        return;
    const QString before = m_committedText.value(field);
    const QString after = field->text();
    // The mark of the typing comes off; the step, if the text changed, takes its place.
    if (m_model->identityHasBeenEdited()) {
        // Cleared even when the text ends as it began, so that the next keystroke marks the
        // document again.
        m_model->setIdentityHasBeenEdited(false);
        if (m_recorder.typingCounted)
            m_recorder.typingCounted();
    }
    // Leaving a field unchanged ends here, and so does a second signal for the same text, as when
    // Return is followed by a loss of focus.
    if (before == after)
        return;
    m_committedText.insert(field, after);
    QPointer<IdentityTab> self(this);
    QPointer<QLineEdit> target(field);
    const auto show = [self, target](const QString &text) {
        if (!self || !target)
            return;
        target->setText(text);
        // The committed text must follow, or leaving the field after going back a step would
        // record a change that nobody typed.
        self->m_committedText.insert(target, text);
    };
    m_recorder.push(
        name, [show, before] { show(before); }, [show, after] { show(after); });
}

IdentityTab::~IdentityTab() = default;

void IdentityTab::buildControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 4);
    grid->setColumnStretch(2, 1);
    // Column 2 holds only this stretching spacer, with one share of the spare width to the fields'
    // four.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    outer->addLayout(grid);
    outer->addStretch(1);
    const auto addField = [&](int row, const char *name, const QString &label,
                              const QString &placeholder, const QString &toolTip) {
        auto *field = new QLineEdit(this);
        field->setObjectName(QLatin1String(name));
        // A readable width, beside the label.
        field->setMaximumWidth(480);
        field->setPlaceholderText(placeholder);
        field->setToolTip(toolTip);
        auto *text = new QLabel(label, this);
        text->setBuddy(field);
        grid->addWidget(text, row, 0);
        grid->addWidget(field, row, 1);
        return field;
    };
    m_authorField
        = addField(0, "authorField", tr("Author:"), tr("Your name"), tr("Who made the plug-in"));
    m_descriptionField = addField(1, "descriptionField", tr("Description:"),
        tr("What the plug-in does, in one line"), tr("Shown with the plug-in in Tavi"));
    m_bundleIdentifierField = addField(2, "bundleIdentifierField", tr("Bundle identifier:"),
        tr("com.example.MyPlugIn"), tr("A name no other plug-in has, in reverse domain form"));
    m_versionField
        = addField(3, "versionField", tr("Version:"), tr("1.0"), tr("The plug-in's version"));
    grid->addWidget(new QLabel(tr("Icon:"), this), 4, 0);
    grid->addWidget(buildIconControls(), 4, 1);
}

QWidget *IdentityTab::buildIconControls()
{
    // In the order preview, name, button, colour well.
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("iconEditorView"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_iconPreviewImageView = new IconMaskPreview(row);
    layout->addWidget(m_iconPreviewImageView);
    m_iconMaskFileNameLabel = new QLabel(noMaskText(), row);
    m_iconMaskFileNameLabel->setObjectName(QStringLiteral("iconMaskFileNameLabel"));
    // A label guesses the format by default, and a file name that looks like markup would be
    // rendered instead of shown as it is.
    m_iconMaskFileNameLabel->setTextFormat(Qt::PlainText);
    m_iconMaskFileNameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_iconMaskFileNameLabel);
    m_iconMaskChooseButton = new QPushButton(chooseTitle(), row);
    m_iconMaskChooseButton->setObjectName(QStringLiteral("iconMaskChooseButton"));
    // In a dialog, an auto-default button could be pressed by Return in one of the text fields.
    m_iconMaskChooseButton->setAutoDefault(false);
    layout->addWidget(m_iconMaskChooseButton);
    // A colour well alone is an unexplained box; its label says what it sets.
    auto *tintLabel = new QLabel(TWBLocalizedString(QStringLiteral("Tint:")), row);
    tintLabel->setObjectName(QStringLiteral("iconTintLabel"));
    layout->addSpacing(12);
    layout->addWidget(tintLabel);
    m_iconHighlightColorWell = new VLColorWell(row);
    m_iconHighlightColorWell->setObjectName(QStringLiteral("iconHighlightColorWell"));
    tintLabel->setBuddy(m_iconHighlightColorWell);
    layout->addWidget(m_iconHighlightColorWell);
    // The controls keep together at the start of the row, as the fields above them do.
    layout->addStretch(1);
    m_iconMaskChooseButton->setToolTip(tr("A PDF whose first page gives the icon's shape"));
    m_iconHighlightColorWell->setToolTip(tr("The colour the icon is filled with"));
    m_iconHighlightColorWell->setAccessibleName(tr("Icon tint"));
    m_iconPreviewImageView->setToolTip(previewToolTip());

    connect(m_iconMaskChooseButton, &QPushButton::clicked, this, &IdentityTab::chooseButtonClicked);
    connect(m_iconHighlightColorWell, &VLColorWell::colorChanged, this, &IdentityTab::changeColor);
    // A colour being tried out reaches only the preview image; the model keeps its tint, and the
    // end of the trial draws the preview from the model again.
    connect(
        m_iconHighlightColorWell, &VLColorWell::colorPreviewed, this, &IdentityTab::previewTint);
    connect(m_iconHighlightColorWell, &VLColorWell::previewEnded, this,
        &IdentityTab::updateIconPreview);
    return row;
}

void IdentityTab::fillFromDocument()
{
    // A value the plug-in does not have is shown as an empty field, which brings up the
    // placeholder.
    const auto show = [](QLineEdit *field, const std::optional<QString> &value) {
        field->setText(value.value_or(QString()));
    };
    show(m_authorField, m_model->author());
    show(m_descriptionField, m_model->description());
    show(m_versionField, m_model->version());
    // A plug-in still carrying the template's identifier has none of its own yet, and must
    // be given one before it can be saved.
    std::optional<QString> identifier = m_model->bundleIdentifier();
    if (identifier == TaviScriptPlugInTemplateIdentifier)
        identifier.reset();
    show(m_bundleIdentifierField, identifier);
    // Needed after the fields are filled: without it, leaving an untouched field would be recorded
    // as a change from empty text.
    fieldsSaved();
    showMaskState();
    updateIconPreview();
}

// The text just as typed, neither trimmed nor checked; an empty field gives an empty string.
PlugInIdentity IdentityTab::identityFieldsText() const
{
    return { m_authorField->text(), m_descriptionField->text(), m_bundleIdentifierField->text(),
        m_versionField->text() };
}

// Both the button's title and what a click does depend on this answer, which keeps the two in
// agreement.
bool IdentityTab::hasIconMask() const
{
    // A name without a drawable file (its file was missing from the bundle) is still a
    // mask that can be removed or replaced.
    return !m_model->iconMaskImage().isNull() || m_model->iconMaskFileName().has_value();
}

// Brings the name, tooltips, button and colour well in line with the model. It does not draw the
// preview, so callers follow it with updateIconPreview().
void IdentityTab::showMaskState()
{
    const bool mask = hasIconMask();
    const std::optional<QString> name = m_model->iconMaskFileName();
    m_iconMaskFileNameLabel->setText(name ? *name : noMaskText());
    // Why the mask does not show, where the user looks for it: beside its name and on the
    // preview, which shows the default image instead.
    const QString undrawn
        = mask && m_model->iconMaskImage().isNull() ? undrawnMaskText() : QString();
    m_iconMaskFileNameLabel->setToolTip(undrawn);
    m_iconPreviewImageView->setToolTip(undrawn.isEmpty() ? previewToolTip() : undrawn);
    m_iconMaskChooseButton->setText(mask ? removeTitle() : chooseTitle());
    const QColor tint = m_model->iconMaskTint().toColor();
    // Without a mask the well shows the template colour, though the model may still hold a tint.
    // After a red mask is removed, the well goes back to the template colour, and the next mask
    // turns it red again.
    m_iconHighlightColorWell->setColor(mask && tint.isValid() ? tint : kTWBTemplateColor);
    // Stricter than hasIconMask(): a mask that is named but cannot be drawn has nothing to tint.
    m_iconHighlightColorWell->setEnabled(!m_model->iconMaskImage().isNull());
}

// Draws the stored data once more just to learn the reason for the failure. Absent data, data that
// does not begin as a PDF, and data that does draw this time all get the general message at the
// end.
QString IdentityTab::undrawnMaskText() const
{
    // A PDF that the renderer would have drawn, had it been there, is not called damaged.
    const std::optional<QByteArray> data = m_model->iconMaskPDFData();
    if (data && data->startsWith("%PDF")) {
        if (const Result<QImage> drawn = TWBImageFromIconMaskData(*data); !drawn)
            return tr("This icon mask cannot be drawn: %1")
                .arg(drawn.error().localizedDescription());
    }
    return tr("The plug-in names this icon mask, but its file is missing or damaged.");
}

void IdentityTab::chooseButtonClicked()
{
    if (hasIconMask())
        removeIconMaskImage();
    else
        importIconMaskImage();
}

void IdentityTab::importIconMaskImage()
{
    auto *panel = new QFileDialog(window(), tr("Choose an Icon Mask"));
    panel->setObjectName(QStringLiteral("iconMaskOpenPanel"));
    panel->setOption(QFileDialog::DontUseNativeDialog);
    // The panel is opened without waiting for an answer, so it has to delete itself when it
    // closes.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setNameFilter(tr("PDF documents (*.pdf *.PDF)"));
    panel->setLabelText(QFileDialog::Accept, TWBLocalizedString(QStringLiteral("Choose")));
    panel->setDirectory(DocumentController::lastFolder(FolderKind::IconMask));
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString &path) {
        if (!path.isEmpty())
            importIconMaskFromPath(path);
    });
    panel->open();
}

// True only when the mask was taken. Every check comes before the first write to the model, so a
// file that fails one leaves the old mask in place.
bool IdentityTab::importIconMaskFromPath(const QString &path)
{
    const QFileInfo chosen(path);
    const QString fileName = chosen.fileName();
    // Remembered before the checks, so that after an unusable file the next panel still opens in
    // the same folder.
    DocumentController::setLastFolder(FolderKind::IconMask, chosen.absolutePath());
    // The user picked this file, so a link to a mask is followed here; the bundle gets the
    // mask's contents under the chosen name.
    const QString target = chosen.isSymLink() ? chosen.canonicalFilePath() : path;
    // A link that leads nowhere has an empty canonical path and is reported as unreadable.
    const std::optional<QByteArray> data
        = target.isEmpty() ? std::nullopt : TWBReadIconMaskFile(target);
    if (!data) {
        reportUnusableMask(fileName, tr("The file could not be read."));
        return false;
    }
    if (!data->startsWith("%PDF")) {
        reportUnusableMask(fileName, tr("It is not a PDF document."));
        return false;
    }
    const Result<QImage> drawn = TWBImageFromIconMaskData(*data);
    if (!drawn) {
        reportUnusableMask(fileName, drawn.error().localizedDescription());
        return false;
    }
    const QImage image = *drawn;
    // A null image is refused even without an error; stored with its name, it would count as a
    // mask that cannot be drawn.
    if (image.isNull()) {
        reportUnusableMask(fileName,
            tr("Its first page could not be drawn; the PDF may be "
               "damaged or locked."));
        return false;
    }
    // Taken before the setters below, as the state to go back to. The tint is left alone, so one
    // set earlier applies to the new mask.
    const MaskState before = maskState();
    m_model->setIconMaskFileName(fileName);
    m_model->setIconMaskPDFData(*data);
    m_model->setIconMaskImage(image);
    showMaskState();
    updateIconPreview();
    // Comes after the setters, because the new state is read back from the model.
    recordMaskChange(tr("Choose Icon Mask"), before);
    return true;
}

void IdentityTab::removeIconMaskImage()
{
    if (!hasIconMask())
        return;
    const MaskState before = maskState();
    // The name has to be absent, not merely empty: hasIconMask() counts any name that is set, and
    // the button would go on offering to remove it.
    m_model->setIconMaskFileName(std::nullopt);
    m_model->setIconMaskPDFData(std::nullopt);
    m_model->setIconMaskImage(QImage());
    // The tint stays: a later mask shows it again at once.
    showMaskState();
    updateIconPreview();
    recordMaskChange(tr("Remove Icon Mask"), before);
}

void IdentityTab::changeColor(const QColor &color)
{
    if (!color.isValid())
        return;
    // The whole state is taken before the tint is set, so that the step can restore it.
    const MaskState state = maskState();
    // Invalid while no tint is set, so a first choice is recorded even if it equals the template
    // colour the well was showing.
    const QColor before = m_model->iconMaskTint().toColor();
    m_model->setIconMaskTint(color);
    m_iconHighlightColorWell->setColor(color);
    // Redrawn even if the colour turns out to be the same, so that no colour tried out before
    // stays in the preview.
    updateIconPreview();
    // Confirming the colour already set changes nothing.
    if (before.isValid() && before.rgb() == color.rgb())
        return;
    recordMaskChange(tr("Tint"), state);
}

// Announces the icon as changed, which previewTint() alone does not: a colour that is only being
// tried out stays within this tab.
void IdentityTab::updateIconPreview()
{
    previewTint(m_model->iconMaskTint().toColor());
    emit iconChanged();
}

void IdentityTab::previewTint(const QColor &tint)
{
    // Read at each drawing, so the image fits the screen the preview is on at that time: 64 pixels
    // square at a ratio of 2.
    const qreal ratio = m_iconPreviewImageView->devicePixelRatioF();
    m_iconPreviewImageView->setImage(IconMaskPreview::templateImage(
        m_model->iconMaskImage(), tint, IconMaskPreview::kSide, ratio));
}

// Only the first keystroke marks the document; later ones return early until the flag is cleared,
// as fieldEditingFinished() does when there is a recorder.
void IdentityTab::controlTextDidChange()
{
    if (m_model->identityHasBeenEdited())
        return;
    if (m_markEdited)
        m_markEdited();
    m_model->setIdentityHasBeenEdited(true);
}

// The reason must be a full sentence, as another one is joined to it. That one says the icon is
// unchanged, so call this only before the model is touched.
void IdentityTab::reportUnusableMask(const QString &fileName, const QString &reason)
{
    QMessageBox *box = Alert::make(window(), QMessageBox::Warning,
        tr("The icon mask “%1” cannot be used.").arg(fileName),
        reason + QLatin1Char(' ') + tr("The icon is unchanged."));
    box->setObjectName(QStringLiteral("iconMaskErrorAlert"));
    box->setStandardButtons(QMessageBox::Ok);
    // The button exists only once the standard buttons are set, so its text comes after them.
    box->button(QMessageBox::Ok)->setText(TWBLocalizedString(QStringLiteral("OK")));
    Alert::open(box);
}

#include "IdentityTab.h"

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
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

template<class Control> Control *control(QWidget *view, const char *name)
{
    return view ? view->findChild<Control *>(QLatin1String(name)) : nullptr;
}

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

} // namespace

IdentityTab::IdentityTab(
    QWidget *view, PlugInDocumentModel *model, std::function<void()> markEdited, QObject *parent)
    : QObject(parent), m_view(view), m_model(model), m_markEdited(std::move(markEdited))
{
    m_authorField = control<QLineEdit>(view, "authorField");
    m_descriptionField = control<QLineEdit>(view, "descriptionField");
    m_bundleIdentifierField = control<QLineEdit>(view, "bundleIdentifierField");
    m_versionField = control<QLineEdit>(view, "versionField");
    for (QLineEdit *field :
        { m_authorField, m_descriptionField, m_bundleIdentifierField, m_versionField }) {
        if (field)
            connect(field, &QLineEdit::textEdited, this, &IdentityTab::controlTextDidChange);
    }
    buildIconControls(control<QWidget>(view, "iconEditorView"));
    fillFromDocument();
}

IdentityTab::~IdentityTab() = default;

void IdentityTab::buildIconControls(QWidget *iconEditorView)
{
    // The layout may carry the controls itself; whatever it lacks is made here, in the
    // order preview, name, button, colour well.
    m_iconPreviewImageView = control<IconMaskPreview>(m_view, "iconPreviewImageView");
    m_iconMaskFileNameLabel = control<QLabel>(m_view, "iconMaskFileNameLabel");
    m_iconMaskChooseButton = control<QPushButton>(m_view, "iconMaskChooseButton");
    m_iconHighlightColorWell = control<VLColorWell>(m_view, "iconHighlightColorWell");
    QWidget *owner = iconEditorView ? iconEditorView : m_view.data();
    QBoxLayout *layout
        = iconEditorView ? qobject_cast<QBoxLayout *>(iconEditorView->layout()) : nullptr;
    if (iconEditorView && !iconEditorView->layout()) {
        layout = new QHBoxLayout(iconEditorView);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    const auto place = [&](QWidget *widget) {
        if (layout)
            layout->addWidget(widget);
    };
    if (!m_iconPreviewImageView) {
        m_iconPreviewImageView = new IconMaskPreview(owner);
        place(m_iconPreviewImageView);
    }
    if (!m_iconMaskFileNameLabel) {
        m_iconMaskFileNameLabel = new QLabel(noMaskText(), owner);
        m_iconMaskFileNameLabel->setObjectName(QStringLiteral("iconMaskFileNameLabel"));
        m_iconMaskFileNameLabel->setTextFormat(Qt::PlainText);
        m_iconMaskFileNameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        place(m_iconMaskFileNameLabel);
    }
    if (!m_iconMaskChooseButton) {
        m_iconMaskChooseButton = new QPushButton(chooseTitle(), owner);
        m_iconMaskChooseButton->setObjectName(QStringLiteral("iconMaskChooseButton"));
        m_iconMaskChooseButton->setAutoDefault(false);
        place(m_iconMaskChooseButton);
    }
    if (!m_iconHighlightColorWell) {
        // A colour well alone is an unexplained box; its label says what it sets.
        auto *tintLabel = new QLabel(TWBLocalizedString(QStringLiteral("Tint:")), owner);
        tintLabel->setObjectName(QStringLiteral("iconTintLabel"));
        if (layout)
            layout->addSpacing(12);
        place(tintLabel);
        m_iconHighlightColorWell = new VLColorWell(owner);
        m_iconHighlightColorWell->setObjectName(QStringLiteral("iconHighlightColorWell"));
        tintLabel->setBuddy(m_iconHighlightColorWell);
        place(m_iconHighlightColorWell);
    }
    // The controls keep together at the start of the row, as the fields above them do.
    if (layout)
        layout->addStretch(1);
    m_iconMaskChooseButton->setToolTip(tr("A PDF whose first page gives the icon's shape"));
    m_iconHighlightColorWell->setToolTip(tr("The colour the icon is filled with"));
    m_iconHighlightColorWell->setAccessibleName(tr("Icon tint"));
    m_iconPreviewImageView->setToolTip(tr("The plug-in's icon as Tavi shows it"));

    connect(m_iconMaskChooseButton, &QPushButton::clicked, this, &IdentityTab::chooseButtonClicked);
    connect(m_iconHighlightColorWell, &VLColorWell::colorChanged, this, &IdentityTab::changeColor);
    connect(
        m_iconHighlightColorWell, &VLColorWell::colorPreviewed, this, &IdentityTab::previewTint);
    connect(m_iconHighlightColorWell, &VLColorWell::previewEnded, this,
        &IdentityTab::updateIconPreview);
}

void IdentityTab::fillFromDocument()
{
    const auto show = [](QLineEdit *field, const std::optional<QString> &value) {
        if (field)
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
    showMaskState();
    updateIconPreview();
}

PlugInIdentity IdentityTab::identityFieldsText() const
{
    const auto text = [](const QLineEdit *field) { return field ? field->text() : QString(); };
    return { text(m_authorField), text(m_descriptionField), text(m_bundleIdentifierField),
        text(m_versionField) };
}

bool IdentityTab::hasIconMask() const
{
    // A name without a drawable file (its file was missing from the bundle) is still a
    // mask that can be removed or replaced.
    return !m_model->iconMaskImage().isNull() || m_model->iconMaskFileName().has_value();
}

void IdentityTab::showMaskState()
{
    const bool mask = hasIconMask();
    const std::optional<QString> name = m_model->iconMaskFileName();
    m_iconMaskFileNameLabel->setText(name ? *name : noMaskText());
    m_iconMaskFileNameLabel->setToolTip(mask && m_model->iconMaskImage().isNull()
            ? tr("The plug-in names this icon mask, but its file is missing or damaged.")
            : QString());
    m_iconMaskChooseButton->setText(mask ? removeTitle() : chooseTitle());
    const QColor tint = m_model->iconMaskTint();
    m_iconHighlightColorWell->setColor(mask && tint.isValid() ? tint : kTWBTemplateColor);
    m_iconHighlightColorWell->setEnabled(!m_model->iconMaskImage().isNull());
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
    QWidget *window = m_view ? m_view->window() : nullptr;
    auto *panel = new QFileDialog(window, tr("Choose an Icon Mask"));
    panel->setObjectName(QStringLiteral("iconMaskOpenPanel"));
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setNameFilter(tr("PDF documents (*.pdf *.PDF)"));
    panel->setLabelText(QFileDialog::Accept, TWBLocalizedString(QStringLiteral("Choose")));
    panel->setDirectory(m_lastMaskFolder.isEmpty() ? QDir::homePath() : m_lastMaskFolder);
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString &path) {
        if (!path.isEmpty())
            importIconMaskFromPath(path);
    });
    panel->open();
}

bool IdentityTab::importIconMaskFromPath(const QString &path)
{
    const QFileInfo chosen(path);
    const QString fileName = chosen.fileName();
    m_lastMaskFolder = chosen.absolutePath();
    // The user picked this file, so a link to a mask is followed here; the bundle gets the
    // mask's contents under the chosen name.
    const QString target = chosen.isSymLink() ? chosen.canonicalFilePath() : path;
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
    const QImage image = TWBImageFromIconMaskData(*data);
    if (image.isNull()) {
        reportUnusableMask(fileName,
            tr("Its first page could not be drawn; the PDF may be "
               "damaged or locked."));
        return false;
    }
    m_model->setIconMaskFileName(fileName);
    m_model->setIconMaskPDFData(*data);
    m_model->setIconMaskImage(image);
    showMaskState();
    updateIconPreview();
    if (m_markEdited)
        m_markEdited();
    return true;
}

void IdentityTab::removeIconMaskImage()
{
    if (!hasIconMask())
        return;
    m_model->setIconMaskFileName(std::nullopt);
    m_model->setIconMaskPDFData(std::nullopt);
    m_model->setIconMaskImage(QImage());
    // The tint stays: a later mask shows it again at once.
    showMaskState();
    updateIconPreview();
    if (m_markEdited)
        m_markEdited();
}

void IdentityTab::changeColor(const QColor &color)
{
    if (!color.isValid())
        return;
    const QColor before = m_model->iconMaskTint();
    m_model->setIconMaskTint(color);
    m_iconHighlightColorWell->setColor(color);
    updateIconPreview();
    // Confirming the colour already set changes nothing.
    if (before.isValid() && before.rgb() == color.rgb())
        return;
    if (m_markEdited)
        m_markEdited();
}

void IdentityTab::updateIconPreview()
{
    previewTint(m_model->iconMaskTint());
    emit iconChanged();
}

void IdentityTab::previewTint(const QColor &tint)
{
    const qreal ratio = m_iconPreviewImageView->devicePixelRatioF();
    m_iconPreviewImageView->setImage(IconMaskPreview::templateImage(
        m_model->iconMaskImage(), tint, IconMaskPreview::kSide, ratio));
}

void IdentityTab::controlTextDidChange()
{
    if (m_model->identityHasBeenEdited())
        return;
    if (m_markEdited)
        m_markEdited();
    m_model->setIdentityHasBeenEdited(true);
}

void IdentityTab::reportUnusableMask(const QString &fileName, const QString &reason)
{
    QMessageBox *box = Alert::make(m_view ? m_view->window() : nullptr, QMessageBox::Warning,
        tr("The icon mask “%1” cannot be used.").arg(fileName),
        reason + QLatin1Char(' ') + tr("The icon is unchanged."));
    box->setObjectName(QStringLiteral("iconMaskErrorAlert"));
    box->setStandardButtons(QMessageBox::Ok);
    box->button(QMessageBox::Ok)->setText(TWBLocalizedString(QStringLiteral("OK")));
    Alert::open(box);
}

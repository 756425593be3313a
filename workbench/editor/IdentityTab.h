#pragma once

#include "PlugInBundleWriter.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>

class IconMaskPreview;
class PlugInDocumentModel;
class QLabel;
class QLineEdit;
class QPushButton;
class VLColorWell;

// The identity tab of a plug-in document's window: author, description, bundle identifier
// and version, and the icon mask with its tint and live preview.
//
// The four fields hold the truth once filled in: a save reads their text. The icon has two
// states, following the mask alone:
//   no mask: label "(none selected)", button "Choose…", colour well disabled (template grey)
//   mask:    label the file name, button "Remove", colour well enabled (tint, else grey)
// Choosing, removing and picking a tint each count as one change of the document; the
// first text edit after a save counts as one. The tab owns its controls and their layout.
class IdentityTab : public QWidget
{
    Q_OBJECT

public:
    // `markEdited` records one change of the document.
    IdentityTab(
        PlugInDocumentModel *model, std::function<void()> markEdited, QWidget *parent = nullptr);
    ~IdentityTab() override;

    // How the tab records its changes as undo steps. Without it each change marks the
    // document edited through `markEdited`; with it a field's edit becomes one step when
    // the edit ends (Return or leaving the field), and choosing or removing the mask and
    // picking a tint one step each. The first keystroke of an edit still marks the document
    // at once; `typingCounted` takes that mark off again when the step takes its place.
    struct StepRecorder
    {
        std::function<void(
            const QString &name, std::function<void()> undo, std::function<void()> redo)>
            push;
        std::function<void()> typingCounted;
    };
    void setStepRecorder(StepRecorder recorder) { m_recorder = std::move(recorder); }
    // The document was saved with what the fields show: an edit that ends later starts
    // from there.
    void fieldsSaved();

    // Shows the document's identity, mask and tint (at set-up and after every read). The
    // template's own bundle identifier shows as an empty field.
    void fillFromDocument();
    // What the fields hold now, for the save.
    PlugInIdentity identityFieldsText() const;

    bool hasIconMask() const;

    // Choose…: the open panel for a PDF, as a sheet on the window.
    void importIconMaskImage();
    // The chosen file. When it cannot be read or drawn as a PDF, says so in a sheet and
    // leaves the mask as it was; gives whether the mask changed.
    bool importIconMaskFromPath(const QString &path);
    void removeIconMaskImage();
    // The tint picked in the colour well.
    void changeColor(const QColor &color);
    // Redraws the preview from the document's mask and tint.
    void updateIconPreview();

    // The controls (their object names are the same).
    QLineEdit *authorField() const { return m_authorField; }
    QLineEdit *descriptionField() const { return m_descriptionField; }
    QLineEdit *bundleIdentifierField() const { return m_bundleIdentifierField; }
    QLineEdit *versionField() const { return m_versionField; }
    QLabel *iconMaskFileNameLabel() const { return m_iconMaskFileNameLabel; }
    QPushButton *iconMaskChooseButton() const { return m_iconMaskChooseButton; }
    VLColorWell *iconHighlightColorWell() const { return m_iconHighlightColorWell; }
    IconMaskPreview *iconPreviewImageView() const { return m_iconPreviewImageView; }

signals:
    // The mask or the tint changed: whatever shows the plug-in's icon follows.
    void iconChanged();

private:
    void buildControls();
    QWidget *buildIconControls();
    void showMaskState();
    // Why a mask that the plug-in names is not drawn.
    QString undrawnMaskText() const;
    void chooseButtonClicked();
    void controlTextDidChange();
    void fieldEditingFinished(QLineEdit *field, const QString &name);
    struct MaskState;
    MaskState maskState() const;
    void applyMaskState(const MaskState &state);
    void recordMaskChange(const QString &name, const MaskState &before);
    void previewTint(const QColor &tint);
    void reportUnusableMask(const QString &fileName, const QString &reason);

    PlugInDocumentModel *m_model;
    std::function<void()> m_markEdited;
    QLineEdit *m_authorField = nullptr;
    QLineEdit *m_descriptionField = nullptr;
    QLineEdit *m_bundleIdentifierField = nullptr;
    QLineEdit *m_versionField = nullptr;
    QLabel *m_iconMaskFileNameLabel = nullptr;
    QPushButton *m_iconMaskChooseButton = nullptr;
    VLColorWell *m_iconHighlightColorWell = nullptr;
    IconMaskPreview *m_iconPreviewImageView = nullptr;
    StepRecorder m_recorder;
    // Each field's text as last committed (filled in, or an edit that ended).
    QHash<QLineEdit *, QString> m_committedText;
};

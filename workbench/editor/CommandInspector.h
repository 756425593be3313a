#pragma once

#include "PlistValue.h"
#include "Result.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ChooseScriptNameSheet;
class PlugInDocument;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class ScriptPreview;
class VLDoubleClickTextField;

// The command inspector beside the tree: shows the options of the selected command and
// writes each change straight into its record, and names, creates or renames its script
// through the script-name sheet. With no command selected (nothing, several rows, or a
// submenu) it is empty and disabled. It owns its controls and their layout; the record
// stays the source of what they show.
class CommandInspector : public QWidget
{
    Q_OBJECT

public:
    using SelectedCommand = std::function<PlistDictionaryRef()>;

    // `window` holds the script-name sheet.
    CommandInspector(PlugInDocument *document, SelectedCommand selectedCommand, QWidget *window);
    ~CommandInspector() override;

    VLDoubleClickTextField *scriptTextField() const { return m_scriptTextField; }
    QPushButton *editScriptButton() const { return m_editScriptButton; }
    // The script file's icon, inside the script field.
    QLabel *scriptImageView() const { return m_scriptImageView; }
    QComboBox *inputPopUp() const { return m_inputPopUp; }
    QComboBox *fallbackInputPopUp() const { return m_fallbackInputPopUp; }
    QComboBox *outputPopUp() const { return m_outputPopUp; }
    QCheckBox *setInsertionPointButton() const { return m_setInsertionPointButton; }
    QComboBox *preprocessPopUp() const { return m_preprocessPopUp; }
    QComboBox *postprocessPopUp() const { return m_postprocessPopUp; }
    ScriptPreview *scriptPreview() const { return m_scriptPreview; }

    // Brings every control in line with the selected record. Showing a command whose input
    // is not "selection" stores "none" as its fallback input, without marking an edit.
    void updateControlStates();

    // The pop-ups name their items by tag.
    static int selectedTag(const QComboBox *popUp);
    static bool selectTag(QComboBox *popUp, int tag);

    // The Create/Edit button: with no script yet the sheet asks for a name; otherwise the
    // script opens in its application.
    void editScript();
    // Opens the script-name sheet for the selected command; `text` null keeps the field's
    // text (Create), otherwise the field starts with it (renaming).
    void beginChooseScriptNameSheet(const std::optional<QString> &text);
    ChooseScriptNameSheet *chooseScriptNameSheet();

    // The sheet's completion for `command`: creates the script (0755, then opens it) or
    // renames it, moving a watch along. Refuses, saying why, a name that is not one path
    // component or names another file in the command's folder, and a create or move that
    // fails; nothing changes then.
    Result<void> commitScriptName(const PlistDictionaryRef &command, const QString &name);

protected:
    // Keeps the script's icon in place inside the field.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // The inspector now shows `command` (null: none); the support-files list follows it.
    void commandShown(const PlistDictionaryRef &command);

private:
    void setInput();
    void setFallbackInput();
    void setOutput();
    void setPreprocess();
    void setPostprocess();
    void setSetInsertionPoint();
    void showScript(const PlistDictionaryRef &command);
    // A file dropped on the script field becomes the selected command's script.
    bool takeDroppedScript(const QStringList &paths);
    void placeScriptImage();
    void buildControls();
    void setControlsEnabled(bool enabled);

    VLDoubleClickTextField *m_scriptTextField = nullptr;
    QPushButton *m_editScriptButton = nullptr;
    QLabel *m_scriptImageView = nullptr;
    QComboBox *m_inputPopUp = nullptr;
    QComboBox *m_fallbackInputPopUp = nullptr;
    QComboBox *m_outputPopUp = nullptr;
    QCheckBox *m_setInsertionPointButton = nullptr;
    QComboBox *m_preprocessPopUp = nullptr;
    QComboBox *m_postprocessPopUp = nullptr;
    ScriptPreview *m_scriptPreview = nullptr;
    QPointer<PlugInDocument> m_document;
    SelectedCommand m_selectedCommand;
    QWidget *m_window; // the sheet's parent
    ChooseScriptNameSheet *m_sheet = nullptr; // child of the window, made on first use
};

/*
 * Shows one command's script and settings and writes the user's changes back to its record.
 * updateControlStates() fills the controls from the selected command; the slots go the other way
 * and share a pattern: get the command, leave if it is missing or a submenu, capture the tree,
 * change the record, push an undo step. Updates made by code do not come back as edits, because
 * setCurrentIndex() and setChecked() do not send the signals connected here. Creating, renaming
 * and dropping a script also change files, so commitScriptName() and takeDroppedScript() hand
 * their undo step the paths concerned.
 */
#include "CommandInspector.h"

#include "Alert.h"
#include "ChooseScriptNameSheet.h"
#include "ExternalEditing.h"
#include "FileSystem.h"
#include "LocalizedStrings.h"
#include "PlugInDocument.h"
#include "ScriptPreview.h"
#include "TWBCommandFiles.h"
#include "TWBCommandTree.h"
#include "TWBError.h"
#include "TWBScriptDrop.h"
#include "TaviScriptPlugInKeys.h"
#include "VLDoubleClickTextField.h"
#include "VelmoCore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

namespace {

using FileSystem::exists;
using FileSystem::joined;

// One pop-up row: text is marked for translation where it is written and translated in
// makePopUp(), and tag becomes the item's data.
struct TaggedItem
{
    const char *text;
    int tag;
};

// Rows are found again by their tag through selectTag() and selectedTag(), not by position, so
// items can be reordered without touching the code that reads them.
QComboBox *makePopUp(QWidget *parent, const char *name, const QString &toolTip,
    std::initializer_list<TaggedItem> items)
{
    auto *popUp = new QComboBox(parent);
    popUp->setObjectName(QLatin1String(name));
    popUp->setToolTip(toolTip);
    for (const TaggedItem &item : items)
        popUp->addItem(CommandInspector::tr(item.text), item.tag);
    return popUp;
}

// Input and fallback input are built from one list, so a tag valid in one pop-up is found in the
// other.
QComboBox *makeInputPopUp(QWidget *parent, const char *name, const QString &toolTip)
{
    return makePopUp(parent, name, toolTip,
        { { QT_TR_NOOP("Selected Text"), TWBTag(TWBInputTag::Selection) },
            { QT_TR_NOOP("Line"), TWBTag(TWBInputTag::Line) },
            { QT_TR_NOOP("Character"), TWBTag(TWBInputTag::Character) },
            { QT_TR_NOOP("Word"), TWBTag(TWBInputTag::Word) },
            { QT_TR_NOOP("Document"), TWBTag(TWBInputTag::Document) },
            { QT_TR_NOOP("Scope"), TWBTag(TWBInputTag::Scope) },
            { QT_TR_NOOP("None"), TWBTag(TWBInputTag::None) } });
}

// Before and after running offer the same tags, but each has its own pair of functions to turn
// tags into record strings and back.
QComboBox *makeSavePopUp(QWidget *parent, const char *name, const QString &toolTip)
{
    return makePopUp(parent, name, toolTip,
        { { QT_TR_NOOP("Nothing"), TWBTag(TWBProcessingTag::None) },
            { QT_TR_NOOP("Save Current File"), TWBTag(TWBProcessingTag::Save) },
            { QT_TR_NOOP("Save All Files"), TWBTag(TWBProcessingTag::SaveAll) } });
}

} // namespace

CommandInspector::CommandInspector(
    PlugInDocument *document, SelectedCommand selectedCommand, QWidget *window)
    : QWidget(window), m_document(document), m_selectedCommand(std::move(selectedCommand)),
      m_window(window)
{
    buildControls();
    // activated: the user's choices only, never the inspector's own updates.
    connect(m_inputPopUp, &QComboBox::activated, this, &CommandInspector::setInput);
    connect(m_fallbackInputPopUp, &QComboBox::activated, this, &CommandInspector::setFallbackInput);
    connect(m_outputPopUp, &QComboBox::activated, this, &CommandInspector::setOutput);
    connect(m_preprocessPopUp, &QComboBox::activated, this, &CommandInspector::setPreprocess);
    connect(m_postprocessPopUp, &QComboBox::activated, this, &CommandInspector::setPostprocess);
    connect(m_setInsertionPointButton, &QCheckBox::clicked, this,
        &CommandInspector::setSetInsertionPoint);
    connect(m_editScriptButton, &QPushButton::clicked, this, &CommandInspector::editScript);
    // The script's icon sits inside the field, before the name, as file fields show it.
    m_scriptImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_scriptTextField->installEventFilter(this);
    placeScriptImage();
    // The script field hands over double-clicks (renaming the script) and dropped files
    // (a new script).
    VLDoubleClickTextFieldDelegate scriptFieldDelegate;
    scriptFieldDelegate.doubleClickTextFieldDidDoubleClick = [this](VLDoubleClickTextField *) {
        // An empty field passes nullopt, which tells the sheet to keep the text it held before.
        const QString text = m_scriptTextField->text();
        beginChooseScriptNameSheet(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    };
    scriptFieldDelegate.performDragForPaths
        = [this](VLDoubleClickTextField *, const QStringList &paths) {
              return takeDroppedScript(paths);
          };
    m_scriptTextField->setDelegate(scriptFieldDelegate);
}

void CommandInspector::buildControls()
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    const auto addRow = [&](int row, const QString &label, QWidget *control) {
        auto *text = new QLabel(label, this);
        text->setBuddy(control);
        grid->addWidget(text, row, 0);
        grid->addWidget(control, row, 1);
    };

    m_scriptTextField = new VLDoubleClickTextField(this);
    m_scriptTextField->setObjectName(QStringLiteral("scriptTextField"));
    m_scriptTextField->setReadOnly(true);
    m_scriptTextField->setPlaceholderText(tr("No script yet"));
    m_scriptTextField->setToolTip(tr("The script's file name in the command's folder. "
                                     "Double-click to rename it; drop a file here to make it "
                                     "the script."));
    m_editScriptButton = new QPushButton(TWBLocalizedString(QStringLiteral("Create")), this);
    m_editScriptButton->setObjectName(QStringLiteral("editScriptButton"));
    // Keeps Return from pressing this button when the inspector sits in a dialog.
    m_editScriptButton->setAutoDefault(false);
    // A child of the field, outside the grid, so placeScriptImage() has to position it.
    m_scriptImageView = new QLabel(m_scriptTextField);
    m_scriptImageView->setObjectName(QStringLiteral("scriptImageView"));
    m_scriptImageView->setFixedSize(16, 16);
    m_scriptImageView->setToolTip(tr("The script file's type"));
    auto *script = new QHBoxLayout;
    script->setSpacing(6);
    script->addWidget(m_scriptTextField);
    script->addWidget(m_editScriptButton);
    auto *scriptLabel = new QLabel(tr("Script:"), this);
    scriptLabel->setBuddy(m_scriptTextField);
    grid->addWidget(scriptLabel, 0, 0);
    grid->addLayout(script, 0, 1);

    m_inputPopUp = makeInputPopUp(this, "inputPopUp", tr("What Tavi hands the script"));
    addRow(1, tr("Input:"), m_inputPopUp);
    m_fallbackInputPopUp = makeInputPopUp(
        this, "fallbackInputPopUp", tr("What the script gets when nothing is selected"));
    addRow(2, tr("Fallback input:"), m_fallbackInputPopUp);
    // These tags also decide whether the insertion point box below is offered: Discard and Show as
    // HTML turn it off.
    m_outputPopUp = makePopUp(this, "outputPopUp", tr("What Tavi does with the script's output"),
        { { QT_TR_NOOP("Discard"), TWBTag(TWBOutputTag::Discard) },
            { QT_TR_NOOP("Replace Selected Text"), TWBTag(TWBOutputTag::ReplaceSelectedText) },
            { QT_TR_NOOP("Insert After Selected Text"), TWBTag(TWBOutputTag::AfterSelectedText) },
            { QT_TR_NOOP("Show as HTML"), TWBTag(TWBOutputTag::ShowAsHTML) },
            { QT_TR_NOOP("Show as Tooltip"), TWBTag(TWBOutputTag::ShowAsToolTip) },
            { QT_TR_NOOP("Create New Document"), TWBTag(TWBOutputTag::NewDocument) },
            { QT_TR_NOOP("Replace Document"), TWBTag(TWBOutputTag::ReplaceDocument) } });
    addRow(3, tr("Output:"), m_outputPopUp);
    m_setInsertionPointButton = new QCheckBox(tr("Set the insertion point at $$IP$$"), this);
    m_setInsertionPointButton->setObjectName(QStringLiteral("setInsertionPointButton"));
    m_setInsertionPointButton->setToolTip(
        tr("Tavi puts the insertion point where the output holds $$IP$$."));
    grid->addWidget(m_setInsertionPointButton, 4, 1);
    m_preprocessPopUp
        = makeSavePopUp(this, "preprocessPopUp", tr("What Tavi saves before the script runs"));
    addRow(5, tr("Before running:"), m_preprocessPopUp);
    m_postprocessPopUp
        = makeSavePopUp(this, "postprocessPopUp", tr("What Tavi saves after the script has run"));
    addRow(6, tr("After running:"), m_postprocessPopUp);
    // The script itself, to read without an editor; Edit stands above it.
    m_scriptPreview = new ScriptPreview(this);
    grid->addWidget(m_scriptPreview, 7, 0, 1, 2);
    grid->setRowStretch(7, 1);
}

void CommandInspector::placeScriptImage()
{
    const QSize field = m_scriptTextField->size();
    // Six pixels in from the left and centred in height: a field 26 high puts the icon at (26 -
    // 16) / 2 = 5 from the top, and one 27 high at 5 too, as the division drops the half.
    m_scriptImageView->setGeometry(6, (field.height() - 16) / 2, 16, 16);
    m_scriptImageView->show();
}

CommandInspector::~CommandInspector() = default;

int CommandInspector::selectedTag(const QComboBox *popUp)
{
    // With nothing selected the data is an invalid QVariant, which reads as 0.
    return popUp->currentData().toInt();
}

bool CommandInspector::selectTag(QComboBox *popUp, int tag)
{
    // A tag that the pop-up does not hold returns false and leaves the choice as it was.
    const int index = popUp->findData(tag);
    if (index < 0)
        return false;
    popUp->setCurrentIndex(index);
    return true;
}

// The fallback pop-up and the insertion point box are left out because they depend on the input
// and output as well; updateControlStates() sets those two itself.
void CommandInspector::setControlsEnabled(bool enabled)
{
    for (QWidget *control :
        std::initializer_list<QWidget *> { m_scriptTextField, m_editScriptButton, m_inputPopUp,
            m_outputPopUp, m_preprocessPopUp, m_postprocessPopUp })
        control->setEnabled(enabled);
}

void CommandInspector::updateControlStates()
{
    const PlistDictionaryRef command = m_selectedCommand ? m_selectedCommand() : nullptr;
    if (!command || TWBIsSubmenu(command)) {
        setControlsEnabled(false);
        m_scriptTextField->clear();
        m_scriptTextField->setTextMargins(0, 0, 0, 0);
        m_editScriptButton->setText(TWBLocalizedString(QStringLiteral("Create")));
        m_scriptImageView->clear();
        selectTag(m_inputPopUp, TWBTag(TWBInputTag::None));
        selectTag(m_fallbackInputPopUp, TWBTag(TWBInputTag::None));
        m_fallbackInputPopUp->setEnabled(false);
        selectTag(m_outputPopUp, TWBTag(TWBOutputTag::Discard));
        selectTag(m_preprocessPopUp, TWBTag(TWBProcessingTag::None));
        selectTag(m_postprocessPopUp, TWBTag(TWBProcessingTag::None));
        m_setInsertionPointButton->setChecked(false);
        m_setInsertionPointButton->setEnabled(false);
        m_scriptPreview->showFile({});
        // Sent in both branches, with null here, so that listeners also learn that no command is
        // shown.
        emit commandShown(nullptr);
        return;
    }

    setControlsEnabled(true);
    // The script and its folder are read from the working copy.
    if (m_document)
        m_document->waitForWorkingCopies();
    showScript(command);

    selectTag(m_inputPopUp, TWBInputTagForString(command->string(TaviScriptPlugInKeyInput)));
    // The fallback stands in for a missing selection, so it applies to Selected Text alone. For
    // another input the pop-up is locked on None and the record is set to match: a command with
    // Line and a fallback of Word gets None written as soon as it is shown. No undo step is pushed
    // for that.
    if (selectedTag(m_inputPopUp) != TWBTag(TWBInputTag::Selection)) {
        selectTag(m_fallbackInputPopUp, TWBTag(TWBInputTag::None));
        m_fallbackInputPopUp->setEnabled(false);
        command->set(TaviScriptPlugInKeyFallbackInput, TaviScriptPlugInInputTypeNone);
    } else {
        selectTag(m_fallbackInputPopUp,
            TWBInputTagForString(command->string(TaviScriptPlugInKeyFallbackInput)));
        m_fallbackInputPopUp->setEnabled(true);
    }
    selectTag(m_outputPopUp, TWBOutputTagForString(command->string(TaviScriptPlugInKeyOutput)));
    selectTag(m_preprocessPopUp,
        TWBPreProcessTagForString(command->string(TaviScriptPlugInKeyPreprocess)));
    selectTag(m_postprocessPopUp,
        TWBPostProcessTagForString(command->string(TaviScriptPlugInKeyPostprocess)));

    // The output decides whether the insertion point can be set. With Discard or Show as HTML the
    // box is cleared and locked, but the record's own value is not touched.
    const int output = selectedTag(m_outputPopUp);
    if (output == TWBTag(TWBOutputTag::Discard) || output == TWBTag(TWBOutputTag::ShowAsHTML)) {
        m_setInsertionPointButton->setChecked(false);
        m_setInsertionPointButton->setEnabled(false);
    } else {
        m_setInsertionPointButton->setChecked(
            command->value(TaviScriptPlugInKeySetInsertionPoint).toBool());
        m_setInsertionPointButton->setEnabled(true);
    }
    emit commandShown(command);
}

void CommandInspector::showScript(const PlistDictionaryRef &command)
{
    const QString script = command->string(TaviScriptPlugInKeyScript);
    m_scriptTextField->setText(script);
    // Twenty pixels of margin keep the name clear of the icon; without a script there is no icon
    // and no added margin.
    m_scriptTextField->setTextMargins(script.isEmpty() ? 0 : 20, 0, 0, 0);
    m_scriptPreview->showFile(
        script.isEmpty() ? QString() : joined(TWBCommandFolderPath(command), script));
    if (script.isEmpty()) {
        m_scriptImageView->clear();
    } else {
        const QString path = joined(TWBCommandFolderPath(command), script);
        static QFileIconProvider icons;
        // The screen's pixel ratio is passed on so that the small icon stays sharp on dense
        // displays.
        m_scriptImageView->setPixmap(
            icons.icon(QFileInfo(path))
                .pixmap(QSize(16, 16), m_scriptImageView->devicePixelRatioF()));
    }
    m_editScriptButton->setText(
        TWBLocalizedString(script.isEmpty() ? QStringLiteral("Create") : QStringLiteral("Edit")));
}

void CommandInspector::setInput()
{
    const PlistDictionaryRef command = m_selectedCommand();
    if (!command || TWBIsSubmenu(command))
        return;
    // Captured before the first change, since the undo step returns the tree to this state.
    const CommandTreeState before = m_document->captureCommandTree();
    const int tag = selectedTag(m_inputPopUp);
    command->set(TaviScriptPlugInKeyInput, TWBStringForInputTag(tag));
    // Leaving Selected Text changes two keys in one step: from Selected Text with fallback Word to
    // Line, the record gets Line and None, and a single undo brings both back.
    if (tag != TWBTag(TWBInputTag::Selection)) {
        m_fallbackInputPopUp->setEnabled(false);
        selectTag(m_fallbackInputPopUp, TWBTag(TWBInputTag::None));
        command->set(TaviScriptPlugInKeyFallbackInput, TaviScriptPlugInInputTypeNone);
    } else {
        // Coming back from another input, the pop-up is enabled with None in it; the fallback
        // dropped earlier does not return by itself.
        m_fallbackInputPopUp->setEnabled(true);
    }
    m_document->pushCommandTreeStep(tr("Input"), before);
}

void CommandInspector::setFallbackInput()
{
    const PlistDictionaryRef command = m_selectedCommand();
    if (!command || TWBIsSubmenu(command))
        return;
    const CommandTreeState before = m_document->captureCommandTree();
    command->set(
        TaviScriptPlugInKeyFallbackInput, TWBStringForInputTag(selectedTag(m_fallbackInputPopUp)));
    m_document->pushCommandTreeStep(tr("Fallback Input"), before);
}

void CommandInspector::setOutput()
{
    const PlistDictionaryRef command = m_selectedCommand();
    if (!command || TWBIsSubmenu(command))
        return;
    const CommandTreeState before = m_document->captureCommandTree();
    const int tag = selectedTag(m_outputPopUp);
    command->set(TaviScriptPlugInKeyOutput, TWBStringForOutputTag(tag));
    // Say the box is checked under Replace Selected Text. Show as HTML clears and locks it while
    // the record stays true; Create New Document then unlocks it, checked again from the record. A
    // change between two outputs that both allow it leaves the box alone.
    if (tag == TWBTag(TWBOutputTag::Discard) || tag == TWBTag(TWBOutputTag::ShowAsHTML)) {
        // The record keeps its choice; it counts again once the output takes it.
        m_setInsertionPointButton->setChecked(false);
        m_setInsertionPointButton->setEnabled(false);
    } else if (!m_setInsertionPointButton->isEnabled()) {
        // Offered again: it shows what the record holds, which is what Tavi will do.
        m_setInsertionPointButton->setChecked(
            command->value(TaviScriptPlugInKeySetInsertionPoint).toBool());
        m_setInsertionPointButton->setEnabled(true);
    }
    m_document->pushCommandTreeStep(tr("Output"), before);
}

void CommandInspector::setPreprocess()
{
    const PlistDictionaryRef command = m_selectedCommand();
    if (!command || TWBIsSubmenu(command))
        return;
    const CommandTreeState before = m_document->captureCommandTree();
    command->set(
        TaviScriptPlugInKeyPreprocess, TWBStringForPreProcessTag(selectedTag(m_preprocessPopUp)));
    m_document->pushCommandTreeStep(tr("Before Running"), before);
}

void CommandInspector::setPostprocess()
{
    const PlistDictionaryRef command = m_selectedCommand();
    if (!command || TWBIsSubmenu(command))
        return;
    const CommandTreeState before = m_document->captureCommandTree();
    command->set(TaviScriptPlugInKeyPostprocess,
        TWBStringForPostProcessTag(selectedTag(m_postprocessPopUp)));
    m_document->pushCommandTreeStep(tr("After Running"), before);
}

void CommandInspector::setSetInsertionPoint()
{
    const PlistDictionaryRef command = m_selectedCommand();
    if (!command || TWBIsSubmenu(command))
        return;
    const CommandTreeState before = m_document->captureCommandTree();
    command->set(TaviScriptPlugInKeySetInsertionPoint, m_setInsertionPointButton->isChecked());
    m_document->pushCommandTreeStep(tr("Insertion Point"), before);
}

bool CommandInspector::eventFilter(QObject *watched, QEvent *event)
{
    // By the time the event arrives the field already has its new size. The event is passed on, so
    // the field still lays itself out.
    if (watched == m_scriptTextField && event->type() == QEvent::Resize)
        placeScriptImage();
    return QObject::eventFilter(watched, event);
}

bool CommandInspector::takeDroppedScript(const QStringList &paths)
{
    const PlistDictionaryRef command = m_selectedCommand ? m_selectedCommand() : nullptr;
    // A submenu takes no script, and an empty drag has no first path to read further down.
    if (!command || TWBIsSubmenu(command) || paths.isEmpty() || !m_document)
        return false;
    m_document->waitForWorkingCopies();
    // Several files: the first one, in the drag's order.
    const CommandTreeState before = m_document->captureCommandTree();
    // On success the result holds the path of the old script that was set aside, empty when there
    // was none.
    const Result<QString> replaced = TWBReplaceScriptWithFile(
        command, paths.constFirst(), m_document->externalEditing(), TWBOldScript::Keep);
    if (!replaced) {
        Alert::presentError(replaced.error(), m_document->mainWindow(),
            TWBLocalizedFormat(QStringLiteral("“%@” cannot become the script."),
                QFileInfo(paths.constFirst()).fileName()));
        return false;
    }
    showScript(command);
    // The old script waits in the holding place while the drop is done.
    const QString copy
        = joined(TWBCommandFolderPath(command), command->string(TaviScriptPlugInKeyScript));
    // The file lists go with the step so that undo can deal with the files as well as the record;
    // the new script's name is read from the record after the replacement.
    m_document->pushCommandTreeStep(tr("Drop Script"), before,
        { replaced->isEmpty() ? QStringList() : QStringList { *replaced }, { copy }, {} });
    return true;
}

void CommandInspector::editScript()
{
    const PlistDictionaryRef command = m_selectedCommand();
    if (!command || TWBIsSubmenu(command))
        return;
    const QString script = command->string(TaviScriptPlugInKeyScript);
    // With no script the button reads Create, and naming the script comes first;
    // commitScriptName() then makes the file and opens it.
    if (script.isEmpty()) {
        beginChooseScriptNameSheet(std::nullopt);
        return;
    }
    m_document->editFileAtPath(joined(TWBCommandFolderPath(command), script));
}

ChooseScriptNameSheet *CommandInspector::chooseScriptNameSheet()
{
    // Made when first asked for: most windows never show it.
    if (!m_sheet) {
        // The window owns the sheet, not the inspector, so the sheet can outlast it; the commit
        // function guards against that.
        m_sheet = new ChooseScriptNameSheet(m_window);
        m_sheet->setObjectName(QStringLiteral("chooseScriptNameSheet"));
    }
    return m_sheet;
}

void CommandInspector::beginChooseScriptNameSheet(const std::optional<QString> &text)
{
    // The command travels with the sheet; the window takes no other input meanwhile.
    const PlistDictionaryRef command = m_selectedCommand();
    if (!command || TWBIsSubmenu(command))
        return;
    // The sheet keeps the function after this call returns, so the function watches the inspector
    // through a QPointer and carries the command itself. A later change of selection does not
    // redirect the name.
    QPointer<CommandInspector> self(this);
    // The last argument offers the interpreter choice just when the command has no script yet,
    // that is, when a file will be created.
    chooseScriptNameSheet()->begin(
        text,
        [self, command](const QString &name) -> Result<void> {
            // An error, not success, keeps the sheet from closing as if the name had been taken.
            if (!self)
                return TWBError({});
            return self->commitScriptName(command, name);
        },
        command->string(TaviScriptPlugInKeyScript).isEmpty());
}

// Takes the name in a fixed order: check it, change the files, change the record, push the undo
// step. An early error return leaves the record as it was, and the sheet shows the message and
// stays open.
Result<void> CommandInspector::commitScriptName(
    const PlistDictionaryRef &command, const QString &name)
{
    const QString folder = TWBCommandFolderPath(command);
    if (folder.isEmpty())
        return TWBError(TWBLocalizedString(QStringLiteral("ScriptFolderMissingMsg")));
    const QString current = command->string(TaviScriptPlugInKeyScript);
    const QString problem = TWBScriptNameProblem(name, folder, current);
    if (!problem.isEmpty())
        return TWBError(problem).withFilePath(joined(folder, name));
    // Confirming the unchanged name succeeds without a file operation or an undo step.
    if (!current.isEmpty() && current == name)
        return {};

    const CommandTreeState before = m_document->captureCommandTree();
    const QString path = joined(folder, name);
    bool created = false;
    PlugInUndoFiles files;
    if (current.isEmpty()) {
        // The sheet is still open while this runs, so the template reflects the interpreter now in
        // the pop-up: bash gives "#!/usr/bin/env bash" and a line feed, None gives empty contents.
        if (const Result<void> made
            = TWBCreateScriptFile(path, chooseScriptNameSheet()->scriptTemplate());
            !made) {
            return TWBError(TWBLocalizedFormat(QStringLiteral("ScriptCreateFailedMsg"), name)
                + QLatin1Char(' ') + made.error().detail())
                .withFilePath(path);
        }
        created = true;
    } else {
        const QString oldPath = joined(folder, current);
        // The watch is lifted for the move, so the move does not read as a deletion, and
        // put back where the file ends up.
        const bool watched = m_document->isWatchingPath(oldPath);
        if (watched)
            m_document->stopWatchingPath(oldPath);
        Result<void> moved;
        // An existing file is renamed, and the pair of paths lets undo move it back. From
        // "sort.sh" to "sort.rb", the pair holds the old full path first, then the new.
        if (exists(oldPath)) {
            moved = TWBRenameScriptFile(oldPath, path);
            files.renamed.append({ oldPath, path });
        } else {
            if (VLDebugLoggingIsEnabled())
                qCDebug(lcVelmo) << "Warning script name set, but no file exists";
            // The record named a script that is not on disk, so a file is created under the new
            // name. The step is still called Rename Script, and the file is not opened, because
            // created stays false.
            moved = TWBCreateScriptFile(path);
            files.heldWhileUndone.append(path);
        }
        if (!moved) {
            // The record still names the old script after a failure, so the watch goes back to the
            // old path.
            if (watched)
                m_document->startWatchingPath(oldPath);
            return TWBError(TWBLocalizedFormat(QStringLiteral("ScriptRenameFailedMsg"), current)
                + QLatin1Char(' ') + moved.error().detail())
                .withFilePath(moved.error().filePath());
        }
        if (watched)
            m_document->startWatchingPath(path);
    }

    // Set after the file work has succeeded, so the record does not name a file that could not be
    // made.
    command->set(TaviScriptPlugInKeyScript, name);
    if (m_selectedCommand && m_selectedCommand() == command)
        showScript(command);
    if (created) {
        // Undoing the creation has to take the file away again, so its path goes with the step.
        files.heldWhileUndone.append(path);
        m_document->editFileAtPath(path);
    }
    m_document->pushCommandTreeStep(
        created ? tr("Create Script") : tr("Rename Script"), before, std::move(files));
    return {};
}

#include "CommandInspector.h"

#include "Alert.h"
#include "ChooseScriptNameSheet.h"
#include "ExternalEditing.h"
#include "LocalizedStrings.h"
#include "PlugInDocument.h"
#include "TWBCommandFiles.h"
#include "TWBCommandTree.h"
#include "TWBError.h"
#include "TWBScriptDrop.h"
#include "TaviScriptPlugInKeys.h"
#include "VLDoubleClickTextField.h"
#include "VelmoCore.h"

#include "ui_PlugInDocument.h"

#include <QEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>

#include <sys/stat.h>

namespace {

QString join(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

bool exists(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// The tags the layout gives a pop-up's items, in item order.
void assignTags(QComboBox *popUp)
{
    const QStringList tags
        = popUp->property("itemTags").toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i < popUp->count() && i < tags.size(); ++i)
        popUp->setItemData(i, tags.at(i).toInt());
}

} // namespace

CommandInspector::CommandInspector(Ui::PlugInDocument *ui, PlugInDocument *document,
    SelectedCommand selectedCommand, QWidget *window)
    : QObject(window), m_ui(ui), m_document(document),
      m_selectedCommand(std::move(selectedCommand)), m_sheet(new ChooseScriptNameSheet(window))
{
    m_sheet->setObjectName(QStringLiteral("chooseScriptNameSheet"));
    for (QComboBox *popUp : { m_ui->inputPopUp, m_ui->fallbackInputPopUp, m_ui->outputPopUp,
             m_ui->preprocessPopUp, m_ui->postprocessPopUp })
        assignTags(popUp);
    // activated: the user's choices only, never the inspector's own updates.
    connect(m_ui->inputPopUp, &QComboBox::activated, this, &CommandInspector::setInput);
    connect(
        m_ui->fallbackInputPopUp, &QComboBox::activated, this, &CommandInspector::setFallbackInput);
    connect(m_ui->outputPopUp, &QComboBox::activated, this, &CommandInspector::setOutput);
    connect(m_ui->preprocessPopUp, &QComboBox::activated, this, &CommandInspector::setPreprocess);
    connect(m_ui->postprocessPopUp, &QComboBox::activated, this, &CommandInspector::setPostprocess);
    connect(m_ui->setInsertionPointButton, &QCheckBox::clicked, this,
        &CommandInspector::setSetInsertionPoint);
    connect(m_ui->editScriptButton, &QPushButton::clicked, this, &CommandInspector::editScript);
    // The script's icon sits inside the field, before the name, as file fields show it.
    m_ui->scriptLayout->removeWidget(m_ui->scriptImageView);
    m_ui->scriptImageView->setParent(m_ui->scriptTextField);
    m_ui->scriptImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_ui->scriptTextField->installEventFilter(this);
    placeScriptImage();
    // The script field hands over double-clicks (renaming the script) and dropped files
    // (a new script).
    VLDoubleClickTextFieldDelegate scriptFieldDelegate;
    scriptFieldDelegate.doubleClickTextFieldDidDoubleClick = [this](VLDoubleClickTextField *) {
        const QString text = m_ui->scriptTextField->text();
        beginChooseScriptNameSheet(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    };
    scriptFieldDelegate.performDragForPaths
        = [this](VLDoubleClickTextField *, const QStringList &paths) {
              return takeDroppedScript(paths);
          };
    m_ui->scriptTextField->setDelegate(scriptFieldDelegate);
}

void CommandInspector::placeScriptImage()
{
    const QSize field = m_ui->scriptTextField->size();
    m_ui->scriptImageView->setGeometry(6, (field.height() - 16) / 2, 16, 16);
    m_ui->scriptImageView->show();
}

CommandInspector::~CommandInspector() = default;

int CommandInspector::selectedTag(const QComboBox *popUp)
{
    return popUp->currentData().toInt();
}

bool CommandInspector::selectTag(QComboBox *popUp, int tag)
{
    const int index = popUp->findData(tag);
    if (index < 0)
        return false;
    popUp->setCurrentIndex(index);
    return true;
}

void CommandInspector::setEnabled(bool enabled)
{
    for (QWidget *control : std::initializer_list<QWidget *> { m_ui->scriptTextField,
             m_ui->editScriptButton, m_ui->inputPopUp, m_ui->outputPopUp, m_ui->preprocessPopUp,
             m_ui->postprocessPopUp, m_ui->resourcesTableView, m_ui->addResourceButton })
        control->setEnabled(enabled);
}

void CommandInspector::updateControlStates()
{
    const PlistDictionaryRef command = m_selectedCommand ? m_selectedCommand() : nullptr;
    if (!command || TWBIsSubmenu(command)) {
        setEnabled(false);
        m_ui->scriptTextField->clear();
        m_ui->scriptTextField->setTextMargins(0, 0, 0, 0);
        m_ui->editScriptButton->setText(TWBLocalizedString(QStringLiteral("Create")));
        m_ui->scriptImageView->clear();
        m_ui->editResourceButton->setEnabled(false);
        selectTag(m_ui->inputPopUp, 7);
        selectTag(m_ui->fallbackInputPopUp, 7);
        m_ui->fallbackInputPopUp->setEnabled(false);
        selectTag(m_ui->outputPopUp, 1);
        selectTag(m_ui->preprocessPopUp, 1);
        selectTag(m_ui->postprocessPopUp, 1);
        m_ui->setInsertionPointButton->setChecked(false);
        m_ui->setInsertionPointButton->setEnabled(false);
        emit commandShown(nullptr);
        return;
    }

    setEnabled(true);
    showScript(command);
    m_ui->editResourceButton->setEnabled(false);

    selectTag(m_ui->inputPopUp, TWBInputTagForString(command->string(TaviScriptPlugInKeyInput)));
    if (selectedTag(m_ui->inputPopUp) != 1) {
        selectTag(m_ui->fallbackInputPopUp, 7);
        m_ui->fallbackInputPopUp->setEnabled(false);
        command->set(TaviScriptPlugInKeyFallbackInput, TaviScriptPlugInInputTypeNone);
    } else {
        selectTag(m_ui->fallbackInputPopUp,
            TWBInputTagForString(command->string(TaviScriptPlugInKeyFallbackInput)));
        m_ui->fallbackInputPopUp->setEnabled(true);
    }
    selectTag(m_ui->outputPopUp, TWBOutputTagForString(command->string(TaviScriptPlugInKeyOutput)));
    selectTag(m_ui->preprocessPopUp,
        TWBPreProcessTagForString(command->string(TaviScriptPlugInKeyPreprocess)));
    selectTag(m_ui->postprocessPopUp,
        TWBPostProcessTagForString(command->string(TaviScriptPlugInKeyPostprocess)));

    const int output = selectedTag(m_ui->outputPopUp);
    if (output == 1 || output == 5) {
        m_ui->setInsertionPointButton->setChecked(false);
        m_ui->setInsertionPointButton->setEnabled(false);
    } else {
        m_ui->setInsertionPointButton->setChecked(
            command->value(TaviScriptPlugInKeySetInsertionPoint).toBool());
        m_ui->setInsertionPointButton->setEnabled(true);
    }
    emit commandShown(command);
}

void CommandInspector::showScript(const PlistDictionaryRef &command)
{
    const QString script = command->string(TaviScriptPlugInKeyScript);
    m_ui->scriptTextField->setText(script);
    m_ui->scriptTextField->setTextMargins(script.isEmpty() ? 0 : 20, 0, 0, 0);
    if (script.isEmpty()) {
        m_ui->scriptImageView->clear();
    } else {
        const QString path = join(TWBCommandFolderPath(command), script);
        static QFileIconProvider icons;
        m_ui->scriptImageView->setPixmap(
            icons.icon(QFileInfo(path))
                .pixmap(QSize(16, 16), m_ui->scriptImageView->devicePixelRatioF()));
    }
    m_ui->editScriptButton->setText(
        TWBLocalizedString(script.isEmpty() ? QStringLiteral("Create") : QStringLiteral("Edit")));
}

void CommandInspector::setInput()
{
    const PlistDictionaryRef command = m_selectedCommand();
    if (!command || TWBIsSubmenu(command))
        return;
    const int tag = selectedTag(m_ui->inputPopUp);
    command->set(TaviScriptPlugInKeyInput, TWBStringForInputTag(tag));
    if (tag != 1) {
        m_ui->fallbackInputPopUp->setEnabled(false);
        selectTag(m_ui->fallbackInputPopUp, 7);
        command->set(TaviScriptPlugInKeyFallbackInput, TaviScriptPlugInInputTypeNone);
    } else {
        m_ui->fallbackInputPopUp->setEnabled(true);
    }
    m_document->markEdited();
}

void CommandInspector::setFallbackInput()
{
    const PlistDictionaryRef command = m_selectedCommand();
    if (!command || TWBIsSubmenu(command))
        return;
    command->set(TaviScriptPlugInKeyFallbackInput,
        TWBStringForInputTag(selectedTag(m_ui->fallbackInputPopUp)));
    m_document->markEdited();
}

void CommandInspector::setOutput()
{
    const PlistDictionaryRef command = m_selectedCommand();
    if (!command || TWBIsSubmenu(command))
        return;
    const int tag = selectedTag(m_ui->outputPopUp);
    command->set(TaviScriptPlugInKeyOutput, TWBStringForOutputTag(tag));
    if (tag == 1 || tag == 5) {
        // The record keeps its choice; it counts again once the output takes it.
        m_ui->setInsertionPointButton->setChecked(false);
        m_ui->setInsertionPointButton->setEnabled(false);
    } else if (!m_ui->setInsertionPointButton->isEnabled()) {
        // Offered again: it shows what the record holds, which is what Tavi will do.
        m_ui->setInsertionPointButton->setChecked(
            command->value(TaviScriptPlugInKeySetInsertionPoint).toBool());
        m_ui->setInsertionPointButton->setEnabled(true);
    }
    m_document->markEdited();
}

void CommandInspector::setPreprocess()
{
    const PlistDictionaryRef command = m_selectedCommand();
    if (!command || TWBIsSubmenu(command))
        return;
    command->set(TaviScriptPlugInKeyPreprocess,
        TWBStringForPreProcessTag(selectedTag(m_ui->preprocessPopUp)));
    m_document->markEdited();
}

void CommandInspector::setPostprocess()
{
    const PlistDictionaryRef command = m_selectedCommand();
    if (!command || TWBIsSubmenu(command))
        return;
    command->set(TaviScriptPlugInKeyPostprocess,
        TWBStringForPostProcessTag(selectedTag(m_ui->postprocessPopUp)));
    m_document->markEdited();
}

void CommandInspector::setSetInsertionPoint()
{
    const PlistDictionaryRef command = m_selectedCommand();
    if (!command || TWBIsSubmenu(command))
        return;
    command->set(TaviScriptPlugInKeySetInsertionPoint, m_ui->setInsertionPointButton->isChecked());
    m_document->markEdited();
}

bool CommandInspector::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->scriptTextField && event->type() == QEvent::Resize)
        placeScriptImage();
    return QObject::eventFilter(watched, event);
}

bool CommandInspector::takeDroppedScript(const QStringList &paths)
{
    const PlistDictionaryRef command = m_selectedCommand ? m_selectedCommand() : nullptr;
    if (!command || TWBIsSubmenu(command) || paths.isEmpty() || !m_document)
        return false;
    // Several files: the first one, in the drag's order.
    QString why;
    if (!TWBReplaceScriptWithFile(
            command, paths.constFirst(), m_document->externalEditing(), &why)) {
        Alert::presentError(TWBError(why), m_document->mainWindow(),
            TWBLocalizedFormat(QStringLiteral("“%@” cannot become the script."),
                QFileInfo(paths.constFirst()).fileName()));
        return false;
    }
    showScript(command);
    m_document->markEdited();
    return true;
}

void CommandInspector::editScript()
{
    const PlistDictionaryRef command = m_selectedCommand();
    if (!command || TWBIsSubmenu(command))
        return;
    const QString script = command->string(TaviScriptPlugInKeyScript);
    if (script.isEmpty()) {
        beginChooseScriptNameSheet(std::nullopt);
        return;
    }
    m_document->editFileAtPath(join(TWBCommandFolderPath(command), script));
}

void CommandInspector::beginChooseScriptNameSheet(const std::optional<QString> &text)
{
    // The command travels with the sheet; the window takes no other input meanwhile.
    const PlistDictionaryRef command = m_selectedCommand();
    if (!command || TWBIsSubmenu(command))
        return;
    QPointer<CommandInspector> self(this);
    m_sheet->begin(text, [self, command](const QString &name, QString *why) {
        return self && self->commitScriptName(command, name, why);
    });
}

bool CommandInspector::commitScriptName(
    const PlistDictionaryRef &command, const QString &name, QString *why)
{
    const QString folder = TWBCommandFolderPath(command);
    if (folder.isEmpty()) {
        *why = TWBLocalizedString(QStringLiteral("ScriptFolderMissingMsg"));
        return false;
    }
    const QString current = command->string(TaviScriptPlugInKeyScript);
    const QString problem = TWBScriptNameProblem(name, folder, current);
    if (!problem.isEmpty()) {
        *why = problem;
        return false;
    }
    if (!current.isEmpty() && current == name)
        return true;

    const QString path = join(folder, name);
    bool created = false;
    QString reason;
    if (current.isEmpty()) {
        if (!TWBCreateScriptFile(path, &reason)) {
            *why = TWBLocalizedFormat(QStringLiteral("ScriptCreateFailedMsg"), name)
                + QLatin1Char(' ') + reason;
            return false;
        }
        created = true;
    } else {
        const QString oldPath = join(folder, current);
        // The watch is lifted for the move, so the move does not read as a deletion, and
        // put back where the file ends up.
        const bool watched = m_document->isWatchingPath(oldPath);
        if (watched)
            m_document->stopWatchingPath(oldPath);
        bool moved = false;
        if (exists(oldPath)) {
            moved = TWBRenameScriptFile(oldPath, path, &reason);
        } else {
            if (VLDebugLoggingIsEnabled())
                qCDebug(lcVelmo) << "Warning script name set, but no file exists";
            moved = TWBCreateScriptFile(path, &reason);
        }
        if (!moved) {
            if (watched)
                m_document->startWatchingPath(oldPath);
            *why = TWBLocalizedFormat(QStringLiteral("ScriptRenameFailedMsg"), current)
                + QLatin1Char(' ') + reason;
            return false;
        }
        if (watched)
            m_document->startWatchingPath(path);
    }

    command->set(TaviScriptPlugInKeyScript, name);
    if (m_selectedCommand && m_selectedCommand() == command)
        showScript(command);
    if (created)
        m_document->editFileAtPath(path);
    m_document->markEdited();
    return true;
}

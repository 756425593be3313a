/*
 * Runs the Preferences window and turns its controls into settings and back. The static functions
 * work without a window: registerDefaults supplies the defaults and applies the shortcut notation,
 * and the update choice is kept as two booleans but handled as one number from 1 to 3. Controls
 * save as soon as the user commits them, so there is no OK step, and loadFromSettings fills them
 * again each time the window is shown. Text fields are also saved on Escape, before a check for
 * updates and on destruction.
 */
#include "TWPreferencesController.h"

#include "Resources.h"
#include "Settings.h"
#include "ShortcutNotation.h"
#include "UpdateChecker.h"
#include "UpdateController.h"
#include "Workspace.h"
#include "ui_TWPreferencesController.h"

#include <QButtonGroup>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>
#include <QSvgRenderer>

Q_DECLARE_LOGGING_CATEGORY(lcUpdates)

namespace {

QString checksKey()
{
    return QString::fromLatin1(TWBAutomaticallyCheckForUpdatesKey);
}

QString installKey()
{
    return QString::fromLatin1(TWBAutomaticallyInstallUpdatesKey);
}

// Renders the picture at the screen's real resolution: 100 by 80 at a ratio of 2 is painted as 200
// by 160 pixels and still shown as 100 by 80. A missing or unreadable file gives a null pixmap and
// a warning, and the window opens without the picture.
QPixmap preferencesImage(const QSize &size, qreal devicePixelRatio)
{
    const QString path = TWBResourcePath(QStringLiteral("prefs-plugins-plugins.svg"));
    QSvgRenderer renderer(path);
    if (path.isEmpty() || !renderer.isValid()) {
        qCWarning(lcUpdates) << "The Preferences image \"prefs-plugins-plugins\" is missing.";
        return {};
    }
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    // Set after painting, so that the renderer works in plain pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

// A text field's setting, written only when it changed; an empty field removes the setting,
// so that its default applies again.
void commitTextSetting(const QString &key, const QString &fieldText)
{
    // Spaces around the text are not stored: " abc " is saved as "abc", and nothing is written if
    // "abc" is already there.
    const QString text = fieldText.trimmed();
    if (text == Settings::stringValue(key))
        return;
    if (text.isEmpty())
        Settings::remove(key);
    else
        Settings::setValue(key, text);
    Settings::sync();
}

} // namespace

void TWPreferencesController::registerDefaults()
{
    // Comes before the notation is applied, which reads one of these settings. With both update
    // defaults true, a user who has chosen nothing gets behaviour 1.
    Settings::registerDefaults({ { checksKey(), true }, { installKey(), true },
        { TWBShortcutNotationSettingsKey, TWBShortcutNotationDesktopValue } });
    applyShortcutNotationSetting();
}

void TWPreferencesController::applyShortcutNotationSetting()
{
    TWBSetShortcutNotation(
        TWBShortcutNotationFromSetting(Settings::stringValue(TWBShortcutNotationSettingsKey)));
}

void TWPreferencesController::commitShortcutNotation(int index)
{
    // Index 1 is Symbols and any other index is Desktop; loadFromSettings relies on the same order
    // of the pop-up's entries.
    const ShortcutNotation notation
        = index == 1 ? ShortcutNotation::Symbols : ShortcutNotation::Desktop;
    Settings::setValue(TWBShortcutNotationSettingsKey, TWBShortcutNotationSettingValue(notation));
    Settings::sync();
    // Takes effect in the running program at once, not only at the next start.
    TWBSetShortcutNotation(notation);
}

// Returns 1 to check and install, 2 to check but ask before installing, 3 for no automatic checks.
// With checks off the install setting does not matter, so the result is 3 even if it is still
// true.
int TWPreferencesController::updateBehavior()
{
    if (!Settings::boolValue(checksKey()))
        return 3;
    return Settings::boolValue(installKey()) ? 1 : 2;
}

bool TWPreferencesController::setUpdateBehavior(int behavior)
{
    // An unknown value must not turn automatic installation on; keep what is there.
    if (behavior < 1 || behavior > 3) {
        qCWarning(lcUpdates) << "Ignored the unknown update behaviour" << behavior;
        return false;
    }
    // 1 stores true and true, 2 stores true and false, 3 stores false and false, which
    // updateBehavior reads back as the same number.
    Settings::setValue(checksKey(), behavior != 3);
    Settings::setValue(installKey(), behavior == 1);
    Settings::sync();
    return true;
}

// The update controller may be null; the window then works with Check Now disabled.
TWPreferencesController::TWPreferencesController(UpdateController *updates, QObject *parent)
    : QObject(parent), m_window(std::make_unique<QWidget>()),
      m_ui(std::make_unique<Ui::Preferences>()), m_updates(updates)
{
    m_ui->setupUi(m_window.get());
    // The label has not been laid out yet, so the form's minimum size is used instead of its
    // current size.
    m_ui->imageLabel->setPixmap(
        preferencesImage(m_ui->imageLabel->minimumSize(), m_window->devicePixelRatioF()));

    // The two forms' fields line up, one under the other.
    const int labelWidth = qMax(
        m_ui->feedURLLabel->sizeHint().width(), m_ui->externalEditorLabel->sizeHint().width());
    // Both labels get the wider one's width: with 80 and 120 each becomes 120, and the fields
    // start at the same place.
    m_ui->feedURLLabel->setMinimumWidth(labelWidth);
    m_ui->externalEditorLabel->setMinimumWidth(labelWidth);

    m_behaviorGroup = new QButtonGroup(m_window.get());
    // The ids are the behaviour numbers of updateBehavior and setUpdateBehavior and must stay in
    // step with them.
    m_behaviorGroup->addButton(m_ui->automaticInstallRadio, 1);
    m_behaviorGroup->addButton(m_ui->askBeforeInstallRadio, 2);
    m_behaviorGroup->addButton(m_ui->manualCheckRadio, 3);
    // idClicked comes from a user's click and not from setChecked, so loading the settings does
    // not write them back.
    connect(m_behaviorGroup, &QButtonGroup::idClicked, this,
        [](int behavior) { setUpdateBehavior(behavior); });

    connect(m_ui->feedURLField, &QLineEdit::editingFinished, this,
        &TWPreferencesController::commitFeedURL);
    connect(m_ui->externalEditorField, &QLineEdit::editingFinished, this,
        &TWPreferencesController::commitExternalEditor);
    connect(m_ui->checkNowButton, &QPushButton::clicked, this, &TWPreferencesController::checkNow);
    connect(m_ui->shortcutNotationPopUp, &QComboBox::activated, this,
        &TWPreferencesController::commitShortcutNotation);
    m_ui->checkNowButton->setEnabled(m_updates != nullptr);
    if (m_updates) {
        UpdateChecker *checker = m_updates->checker();
        // busyChanged tells only of later changes, so a check or download already under way has to
        // be asked for here.
        m_ui->checkNowButton->setEnabled(!checker->isChecking() && !checker->isDownloading());
        // With the button as context, the connection ends when the button is deleted, even if the
        // checker lives on.
        connect(checker, &UpdateChecker::busyChanged, m_ui->checkNowButton,
            [button = m_ui->checkNowButton](bool busy) { button->setEnabled(!busy); });
    }
    // Escape closes the window as it closes dialogs; what was typed is kept, as on focus out.
    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), m_window.get());
    connect(close, &QShortcut::activated, this, [this] {
        commitFeedURL();
        commitExternalEditor();
        m_window->close();
    });
    loadFromSettings();
}

// setText clears a line edit's modified flag, so text that was merely loaded is not committed
// here, only what the user typed.
TWPreferencesController::~TWPreferencesController()
{
    // Typing is kept, as on focus out. Then the window goes while the form it reports to is
    // still there: a field losing the focus as it goes must not commit into a form that is
    // gone.
    if (m_ui->feedURLField->isModified())
        commitFeedURL();
    if (m_ui->externalEditorField->isModified())
        commitExternalEditor();
    m_ui->feedURLField->disconnect(this);
    m_ui->externalEditorField->disconnect(this);
    m_window.reset();
}

QWidget *TWPreferencesController::window() const
{
    return m_window.get();
}

// Also serves a window that is already open: its controls are refreshed, and it is raised from
// behind other windows.
void TWPreferencesController::showWindow()
{
    loadFromSettings();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void TWPreferencesController::loadFromSettings()
{
    if (QAbstractButton *button = m_behaviorGroup->button(updateBehavior()))
        button->setChecked(true);
    // A field with the focus is skipped, or text still being typed would be replaced by the stored
    // value.
    if (!m_ui->feedURLField->hasFocus())
        m_ui->feedURLField->setText(
            Settings::stringValue(QString::fromLatin1(TWBUpdateFeedURLKey)));
    if (!m_ui->externalEditorField->hasFocus())
        m_ui->externalEditorField->setText(
            Settings::stringValue(Workspace::ExternalEditorSettingKey));
    m_ui->shortcutNotationPopUp->setCurrentIndex(
        TWBShortcutNotation() == ShortcutNotation::Symbols ? 1 : 0);
}

void TWPreferencesController::commitExternalEditor()
{
    // Empty: files go to the desktop's application for their type again.
    commitTextSetting(Workspace::ExternalEditorSettingKey, m_ui->externalEditorField->text());
}

void TWPreferencesController::commitFeedURL()
{
    commitTextSetting(QString::fromLatin1(TWBUpdateFeedURLKey), m_ui->feedURLField->text());
}

void TWPreferencesController::checkNow()
{
    // The button can be pressed before the field has reported the end of editing, so the address
    // is saved first for the check to find.
    commitFeedURL();
    // Without a feed the alert sends the user to its field, which has the focus once the
    // alert is gone.
    if (m_ui->feedURLField->text().trimmed().isEmpty())
        m_ui->feedURLField->setFocus(Qt::OtherFocusReason);
    if (m_updates)
        m_updates->checkNow(m_window.get());
}

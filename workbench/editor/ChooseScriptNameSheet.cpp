/*
 * Asks for a script's file name in a window-modal dialog and, for a new script, the interpreter of
 * its first line. begin() sets up the fields for one request and opens the dialog;
 * endChooseScriptNameSheet() passes the typed name to the commit function kept from begin() and
 * closes on success. The interpreter pop-up and kInterpreters share row numbers, so an index into
 * one is an index into the other. The pop-up follows the typed extension until the user picks a
 * row, and that pick is also stored for the next new script.
 */
#include "ChooseScriptNameSheet.h"

#include "LocalizedStrings.h"
#include "Settings.h"

#include "ui_ChooseScriptNameSheet.h"

#include <QFileInfo>

namespace {

// The last interpreter chosen is offered first next time.
const QString kInterpreterSettingKey = QStringLiteral("NewScriptInterpreter");

struct Interpreter
{
    // Shown translated, but saved in the settings untranslated, so a remembered choice still
    // matches after a change of language.
    const char *title;
    const char *program; // for /usr/bin/env; null for none
    // Lower case and without the dot, as followNameExtension() compares them with a lowered
    // suffix.
    std::initializer_list<const char *> extensions;
};

// The row order is the pop-up's order, and row 0 is the choice when no remembered title matches.
const Interpreter kInterpreters[] = {
    { "sh", "sh", { "sh" } },
    { "bash", "bash", { "bash" } },
    { "Python 3", "python3", { "py" } },
    { "Ruby", "ruby", { "rb" } },
    { "Perl", "perl", { "pl", "pm" } },
    { "None", nullptr, {} },
};

} // namespace

ChooseScriptNameSheet::ChooseScriptNameSheet(QWidget *window)
    : QDialog(window), m_ui(std::make_unique<Ui::ChooseScriptNameSheet>())
{
    m_ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(400);
    setWindowTitle(TWBLocalizedString(QStringLiteral("Script Name")));
    m_ui->chooseScriptNamePromptLabel->setText(
        TWBLocalizedString(QStringLiteral("Name of the script file:")));
    m_ui->chooseScriptNameOKButton->setText(TWBLocalizedString(QStringLiteral("OK")));
    m_ui->chooseScriptNameCancelButton->setText(TWBLocalizedString(QStringLiteral("Cancel")));
    QPalette warning = m_ui->chooseScriptNameMessageLabel->palette();
    warning.setColor(QPalette::WindowText, QColor(0xc0, 0x1c, 0x28));
    m_ui->chooseScriptNameMessageLabel->setPalette(warning);
    m_ui->chooseScriptNameMessageLabel->hide();
    // Both buttons share one slot, which tells them apart by sender().
    connect(m_ui->chooseScriptNameOKButton, &QPushButton::clicked, this,
        &ChooseScriptNameSheet::endChooseScriptNameSheet);
    connect(m_ui->chooseScriptNameCancelButton, &QPushButton::clicked, this,
        &ChooseScriptNameSheet::endChooseScriptNameSheet);
    // A new try clears the old complaint.
    connect(
        m_ui->chooseScriptNameTextField, &QLineEdit::textEdited, this, [this](const QString &name) {
            showMessage({});
            followNameExtension(name);
        });

    m_ui->chooseScriptInterpreterLabel->setText(
        TWBLocalizedString(QStringLiteral("&Interpreter:")));
    QComboBox *interpreters = m_ui->chooseScriptInterpreterPopUp;
    for (const Interpreter &interpreter : kInterpreters) {
        interpreters->addItem(TWBLocalizedString(QString::fromLatin1(interpreter.title)),
            interpreter.program ? QString::fromLatin1(interpreter.program) : QString());
    }
    interpreters->setToolTip(
        TWBLocalizedString(QStringLiteral("The program the script's first line names")));
    // activated comes from the user's picks, not from setCurrentIndex(), so begin() and
    // followNameExtension() can move the pop-up without counting as a choice or changing the
    // setting.
    connect(interpreters, &QComboBox::activated, this, [this] {
        m_interpreterChosen = true;
        const int index = m_ui->chooseScriptInterpreterPopUp->currentIndex();
        Settings::setValue(kInterpreterSettingKey, QString::fromLatin1(kInterpreters[index].title));
    });
}

// Defined here, where Ui::ChooseScriptNameSheet is a complete type, as the unique_ptr needs to
// delete it.
ChooseScriptNameSheet::~ChooseScriptNameSheet() = default;

QLineEdit *ChooseScriptNameSheet::chooseScriptNameTextField() const
{
    return m_ui->chooseScriptNameTextField;
}

QPushButton *ChooseScriptNameSheet::chooseScriptNameOKButton() const
{
    return m_ui->chooseScriptNameOKButton;
}

QPushButton *ChooseScriptNameSheet::chooseScriptNameCancelButton() const
{
    return m_ui->chooseScriptNameCancelButton;
}

QLabel *ChooseScriptNameSheet::chooseScriptNameMessageLabel() const
{
    return m_ui->chooseScriptNameMessageLabel;
}

QComboBox *ChooseScriptNameSheet::chooseScriptInterpreterPopUp() const
{
    return m_ui->chooseScriptInterpreterPopUp;
}

QByteArray ChooseScriptNameSheet::scriptTemplate() const
{
    // isHidden() reports what begin() set on the pop-up itself, whether or not the dialog is on
    // screen.
    if (m_ui->chooseScriptInterpreterPopUp->isHidden())
        return {};
    const QString program = m_ui->chooseScriptInterpreterPopUp->currentData().toString();
    if (program.isEmpty())
        return {};
    return "#!/usr/bin/env " + program.toUtf8() + "\n";
}

void ChooseScriptNameSheet::followNameExtension(const QString &name)
{
    if (m_interpreterChosen || m_ui->chooseScriptInterpreterPopUp->isHidden())
        return;
    // suffix() takes what follows the last dot: "Tidy.v2.PY" gives "py" and selects row 2, Python
    // 3. An unlisted extension leaves the pop-up as it is.
    const QString extension = QFileInfo(name).suffix().toLower();
    for (int i = 0; i < int(std::size(kInterpreters)); ++i) {
        for (const char *candidate : kInterpreters[i].extensions) {
            if (extension == QLatin1String(candidate)) {
                m_ui->chooseScriptInterpreterPopUp->setCurrentIndex(i);
                return;
            }
        }
    }
}

void ChooseScriptNameSheet::begin(const std::optional<QString> &text, Commit commit, bool newScript)
{
    m_commit = std::move(commit);
    m_ui->chooseScriptInterpreterLabel->setVisible(newScript);
    m_ui->chooseScriptInterpreterPopUp->setVisible(newScript);
    if (newScript) {
        m_interpreterChosen = false;
        const QString remembered = Settings::stringValue(kInterpreterSettingKey);
        int index = 0;
        for (int i = 0; i < int(std::size(kInterpreters)); ++i) {
            if (remembered == QLatin1String(kInterpreters[i].title))
                index = i;
        }
        m_ui->chooseScriptInterpreterPopUp->setCurrentIndex(index);
    }
    // setText() emits no textEdited, so a name filled in here does not move the interpreter.
    if (text)
        m_ui->chooseScriptNameTextField->setText(*text);
    showMessage({});
    m_ui->chooseScriptNameTextField->selectAll();
    m_ui->chooseScriptNameTextField->setFocus();
    open();
}

void ChooseScriptNameSheet::endChooseScriptNameSheet()
{
    // A call that comes from no signal has a null sender() and cancels as well.
    if (sender() != m_ui->chooseScriptNameOKButton) {
        reject();
        return;
    }
    const Result<void> taken
        = m_commit ? m_commit(m_ui->chooseScriptNameTextField->text()) : Result<void>();
    if (!taken) {
        showMessage(taken.error().localizedRecoverySuggestion());
        m_ui->chooseScriptNameTextField->setFocus();
        return;
    }
    accept();
}

void ChooseScriptNameSheet::showMessage(const QString &message)
{
    m_ui->chooseScriptNameMessageLabel->setText(message);
    // The label is shown or hidden before sizeHint() is read, since a hidden label takes no room
    // in the layout.
    m_ui->chooseScriptNameMessageLabel->setVisible(!message.isEmpty());
    // Taller for a message, never narrower.
    resize(qMax(width(), minimumWidth()), sizeHint().height());
}

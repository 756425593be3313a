#include "ChooseScriptNameSheet.h"

#include "LocalizedStrings.h"

#include "ui_ChooseScriptNameSheet.h"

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
    connect(m_ui->chooseScriptNameOKButton, &QPushButton::clicked, this,
        &ChooseScriptNameSheet::endChooseScriptNameSheet);
    connect(m_ui->chooseScriptNameCancelButton, &QPushButton::clicked, this,
        &ChooseScriptNameSheet::endChooseScriptNameSheet);
    // A new try clears the old complaint.
    connect(
        m_ui->chooseScriptNameTextField, &QLineEdit::textEdited, this, [this] { showMessage({}); });
}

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

void ChooseScriptNameSheet::begin(const std::optional<QString> &text, Commit commit)
{
    m_commit = std::move(commit);
    if (text)
        m_ui->chooseScriptNameTextField->setText(*text);
    showMessage({});
    m_ui->chooseScriptNameTextField->selectAll();
    m_ui->chooseScriptNameTextField->setFocus();
    open();
}

void ChooseScriptNameSheet::endChooseScriptNameSheet()
{
    if (sender() != m_ui->chooseScriptNameOKButton) {
        reject();
        return;
    }
    QString why;
    if (m_commit && !m_commit(m_ui->chooseScriptNameTextField->text(), &why)) {
        showMessage(why);
        m_ui->chooseScriptNameTextField->setFocus();
        return;
    }
    accept();
}

void ChooseScriptNameSheet::showMessage(const QString &message)
{
    m_ui->chooseScriptNameMessageLabel->setText(message);
    m_ui->chooseScriptNameMessageLabel->setVisible(!message.isEmpty());
    // Taller for a message, never narrower.
    resize(qMax(width(), minimumWidth()), sizeHint().height());
}

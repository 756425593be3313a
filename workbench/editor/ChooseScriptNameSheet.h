#pragma once

#include "Result.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
namespace Ui {
class ChooseScriptNameSheet;
}

// The sheet that asks for a script's file name, made from the "ChooseScriptNameSheet"
// layout and shown window-modal on the document's window. OK hands the typed name to the
// commit function; a refused name keeps the sheet open with the reason beneath the field.
class ChooseScriptNameSheet : public QDialog
{
    Q_OBJECT

public:
    // Succeeds when the name was taken; otherwise the error says why not.
    using Commit = std::function<Result<void>(const QString &name)>;

    explicit ChooseScriptNameSheet(QWidget *window);
    ~ChooseScriptNameSheet() override;

    QLineEdit *chooseScriptNameTextField() const;
    QPushButton *chooseScriptNameOKButton() const;
    QPushButton *chooseScriptNameCancelButton() const;
    QLabel *chooseScriptNameMessageLabel() const;
    QComboBox *chooseScriptInterpreterPopUp() const;

    // Opens the sheet without blocking. `text` null keeps what the field held. A sheet for
    // a new script also offers the interpreter its first line names.
    void begin(const std::optional<QString> &text, Commit commit, bool newScript = false);

    // What a new script starts with: "#!/usr/bin/env python3\n" and the like, or nothing
    // when the chosen interpreter is None.
    QByteArray scriptTemplate() const;

public slots:
    // The action of both buttons: OK tries the name, anything else cancels.
    void endChooseScriptNameSheet();

private:
    void showMessage(const QString &message);
    // Follows the typed name's extension until the user picks an interpreter.
    void followNameExtension(const QString &name);

    bool m_interpreterChosen = false;

    std::unique_ptr<Ui::ChooseScriptNameSheet> m_ui;
    Commit m_commit;
};

/*
 * Builds message boxes and shows them without blocking the caller, which gets the answer through a
 * callback. A box is made, given its buttons and then opened; presentError() runs through all
 * three steps for an Error. Once open, the box deletes itself after it finishes, so callers should
 * not keep a plain pointer to it beyond that.
 */
#include "Alert.h"

#include "LocalizedStrings.h"

#include <QAbstractButton>

namespace Alert {

QMessageBox *make(
    QWidget *window, QMessageBox::Icon icon, const QString &text, const QString &informativeText)
{
    auto *box = new QMessageBox(window);
    box->setIcon(icon);
    box->setText(text);
    box->setInformativeText(informativeText);
    return box;
}

void open(QMessageBox *box, std::function<void(QMessageBox::StandardButton)> done)
{
    QObject::connect(box, &QDialog::finished, box, [box, done = std::move(done)] {
        QAbstractButton *clicked = box->clickedButton();
        // No button was clicked when the box was closed by other means; the escape button then
        // stands for the answer, or NoButton if there is none.
        if (!clicked)
            clicked = box->escapeButton();
        const QMessageBox::StandardButton button
            = clicked ? box->standardButton(clicked) : QMessageBox::NoButton;
        // Deletion waits for the event loop, so done still runs with the box in existence.
        box->deleteLater();
        if (done)
            done(button);
    });
    if (box->parentWidget()) {
        box->open(); // a sheet: only its window waits
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
}

QMessageBox *presentError(
    const Error &error, QWidget *window, const QString &text, std::function<void()> done)
{
    // The caller's text names the operation and the file; an error's description is often
    // only "could not be completed", so it stands in only when the caller gave none.
    QString shown = text.isEmpty() ? error.localizedDescription() : text;
    QString informative = error.localizedRecoverySuggestion();
    // The comparison keeps the description from appearing twice when it already serves as the main
    // text.
    if (informative.isEmpty() && error.localizedDescription() != shown)
        informative = error.localizedDescription();
    if (shown.isEmpty())
        shown = TWBLocalizedString(QStringLiteral("The operation could not be completed."));
    QMessageBox *box = make(window, QMessageBox::Warning, shown, informative);
    box->setObjectName(QStringLiteral("errorAlert"));
    box->setStandardButtons(QMessageBox::Ok);
    box->button(QMessageBox::Ok)->setText(TWBLocalizedString(QStringLiteral("OK")));
    open(box, [done = std::move(done)](QMessageBox::StandardButton) {
        if (done)
            done();
    });
    return box;
}

} // namespace Alert

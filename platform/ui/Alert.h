#pragma once

#include "Error.h"

#include <QMessageBox>

#include <functional>

// Alerts shown without blocking: a sheet (window-modal) on a document's window, or an
// application-modal alert when there is no window. Tests find them through
// QApplication::activeModalWidget() and answer them like a user.
namespace Alert {

// A message box for `window` with the given texts; configure its buttons, then open it.
QMessageBox *make(QWidget *window, QMessageBox::Icon icon, const QString &text,
    const QString &informativeText = {});
// Shows the box and calls `done` once with the standard button chosen (the escape button
// when it is dismissed otherwise). The box deletes itself afterwards.
void open(QMessageBox *box, std::function<void(QMessageBox::StandardButton)> done = {});

// `text` says what failed, naming the file; the error's recovery suggestion (or, when it has
// none, its description) says why and what to do. Without a text, the error's description
// is the text and its suggestion the informative text.
QMessageBox *presentError(
    const Error &error, QWidget *window, const QString &text = {}, std::function<void()> done = {});

} // namespace Alert

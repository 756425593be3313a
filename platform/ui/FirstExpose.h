#pragma once

#include <QObject>

#include <functional>

class QWindow;

// Runs `then` once, on the turn of the event loop after `window` is first exposed (so its
// first frame is painted before), or at once when it is already exposed or there is no
// window, or when the window goes first. For work a window need not wait for. Nothing
// runs once `context` is gone.
void TWBRunAfterFirstExpose(QWindow *window, QObject *context, std::function<void()> then);

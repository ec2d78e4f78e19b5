// SPDX-License-Identifier: MIT
// The boundary of every event handler of the windows: no error leaves it.
#pragma once

#include "base/Result.h"

#include <functional>

class QTimer;
class QWidget;
class Ui;

// Runs one event handler. An error that escapes it is shown in an error box with its message
// (what the desktop's default error report shows), and the busy cursor, the window's title
// and the timer's running state are put back as they were when the handler began; the
// program keeps running. A timer that was running is stopped while the error box is open and
// started again (with its interval) when it closes. Returns false when the handler ended by
// an error.
bool runHandler(Ui& ui, QWidget* window, QTimer* timer, const std::function<void()>& handler);

// Shows an error a handler returned in the same error box, the timer paused while it is open
// as runHandler pauses it.
void showError(Ui& ui, QTimer* timer, const Error& error);

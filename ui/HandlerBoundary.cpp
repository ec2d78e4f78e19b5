// SPDX-License-Identifier: MIT
// The boundary of every event handler of the windows.
#include "HandlerBoundary.h"

#include "QtUi.h"

#include "core/Log.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <exception>

bool runHandler(Ui& ui, QWidget* window, QTimer* timer, const std::function<void()>& handler)
{
    const QPointer<QWidget> guardedWindow(window);
    const QPointer<QTimer> guardedTimer(timer);
    const QString title = window ? window->windowTitle() : QString();
    const bool timerActive = timer && timer->isActive();

    Error error;
    try {
        handler();
        return true;
    } catch (const ErrorException& thrown) {
        error = thrown.error;
    } catch (const std::exception& thrown) {
        error = Error{ErrorKind::Unexpected, 0, QString::fromUtf8(thrown.what())};
    } catch (...) {
        error = Error{ErrorKind::Unexpected, 0, QStringLiteral("予期しないエラーが発生しました。")};
    }

    if (auto* qtUi = dynamic_cast<QtUi*>(&ui))
        qtUi->resetBusy();
    if (guardedWindow)
        guardedWindow->setWindowTitle(title);
    // The box is shown last, so the window is already in its usual state behind it.
    showError(ui, timerActive ? guardedTimer.data() : nullptr, error);
    return false;
}

void showError(Ui& ui, QTimer* timer, const Error& error)
{
    // The timer is paused while the box is open (a timer handler that fails again would
    // otherwise stack one box per interval) and runs again once it is closed.
    const QPointer<QTimer> guardedTimer(timer);
    const bool resumeTimer = guardedTimer && guardedTimer->isActive();
    if (resumeTimer)
        guardedTimer->stop();
    try {
        ui.messageBox(Ui::MessageKind::Error, error.message, Ui::Buttons::Ok);
    } catch (...) {
        // Nothing more can be reported; the program keeps running.
    }
    if (resumeTimer && guardedTimer && !guardedTimer->isActive())
        guardedTimer->start();
}

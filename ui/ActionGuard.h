// SPDX-License-Identifier: MIT
// A window while one of its actions runs.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractEventDispatcher;
class QWidget;

// While a window's action runs, its thread waits for the work it hands to other threads (ORCA
// requests) inside the event loop, so that the window keeps painting and shows the wait cursor
// instead of freezing. Keyboard and mouse input given to the window during the action is
// dropped, and so is a close that arrives while it waits: the action could not react to them,
// and they must not start another action inside this one or take away what this one uses.
// Other windows (message boxes, a progress window with its Cancel button) keep their input.
//
// Lives on the window's thread for the length of one action.
class ActionGuard final : public QObject {
public:
    explicit ActionGuard(QWidget* window);
    ~ActionGuard() override;
    Q_DISABLE_COPY_MOVE(ActionGuard)

    // Runs this thread's event loop until `done` is true, with the wait cursor shown. The
    // condition is looked at again whenever the loop wakes: call wake() once it may have
    // become true.
    void waitUntil(const std::function<bool()>& done);
    // Wakes waitUntil's loop. Any thread may call it.
    void wake() const;
    // A function that does what wake() does, usable from any thread as long as the window's
    // thread runs its event loop (it does not refer to this object).
    std::function<void()> waker() const;

    // True while waitUntil runs: whatever the event loop delivers now arrived inside the
    // action.
    bool waiting() const { return m_waitDepth > 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isInsideWindow(QObject* object) const;
    void showWaitCursor();
    void hideWaitCursor();

    QPointer<QWidget> m_window;
    QAbstractEventDispatcher* m_dispatcher = nullptr;
    int m_waitDepth = 0;
    bool m_waitCursor = false;
};

// SPDX-License-Identifier: MIT
// A window while one of its actions runs.
#include "ActionGuard.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

ActionGuard::ActionGuard(QWidget* window)
    : m_window(window)
    , m_dispatcher(QAbstractEventDispatcher::instance(thread()))
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

ActionGuard::~ActionGuard()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    hideWaitCursor();
}

void ActionGuard::waitUntil(const std::function<bool()>& done)
{
    if (done())
        return;
    showWaitCursor();
    struct Waiting {
        int& depth;
        explicit Waiting(int& d)
            : depth(d)
        {
            ++depth;
        }
        ~Waiting() { --depth; }
        Q_DISABLE_COPY_MOVE(Waiting)
    } inWait(m_waitDepth);
    // No polling: the loop sleeps until an event arrives or wake() is called.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The next wait of the action usually follows at once, so the cursor stays: it goes back
    // when the event loop runs for anything else (a message box the action opens) or when
    // the action ends.
    QTimer::singleShot(0, this, [this] {
        if (!waiting())
            hideWaitCursor();
    });
}

void ActionGuard::wake() const
{
    if (m_dispatcher)
        m_dispatcher->wakeUp();
}

std::function<void()> ActionGuard::waker() const
{
    QAbstractEventDispatcher* dispatcher = m_dispatcher;
    return [dispatcher] {
        if (dispatcher)
            dispatcher->wakeUp();
    };
}

bool ActionGuard::isInsideWindow(QObject* object) const
{
    if (!m_window || !object)
        return false;
    if (object->isWidgetType())
        return static_cast<QWidget*>(object)->window() == m_window;
    if (object->isWindowType())
        return object == m_window->windowHandle();
    return false;
}

bool ActionGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool input = event->isInputEvent() || type == QEvent::InputMethod;
    // A close while the action waits comes from outside it (the close box, Alt+F4): the
    // action's own code closes the window only when it runs, never inside a wait. (Qt
    // delivers both kinds alike, through the window system.)
    const bool closing = type == QEvent::Close && waiting();
    if ((!input && !closing) || !isInsideWindow(watched))
        return QObject::eventFilter(watched, event);
    if (type == QEvent::ShortcutOverride)
        event->accept(); // the window keeps the key, so no shortcut fires; the key is dropped
    else
        event->ignore(); // a refused close keeps the window open
    return true;
}

void ActionGuard::showWaitCursor()
{
    if (m_waitCursor || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    m_waitCursor = true;
}

void ActionGuard::hideWaitCursor()
{
    if (!m_waitCursor)
        return;
    QGuiApplication::restoreOverrideCursor();
    m_waitCursor = false;
}

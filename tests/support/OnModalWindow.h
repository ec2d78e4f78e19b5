// SPDX-License-Identifier: MIT
// Acting on the modal window that a call opens, once it is open.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

// Made before the call that opens a modal window: a zero-interval timer looks, at every turn of
// the event loop (the modal window's own loop included), for the window `find` returns and runs
// `action` on it once. Nothing depends on how soon the window opens. The deadline only guards
// against a window that never opens: its expiry is a failure that names what was awaited, and it
// closes the modal window then open so that the call under test returns.
class OnModalWindow final {
public:
    using Find = std::function<QWidget*()>;

    OnModalWindow(std::string awaited, std::function<void(QWidget*)> action, Find find = activeModal,
                  int guardMs = 60000)
        : m_awaited(std::move(awaited))
        , m_find(std::move(find))
        , m_action(std::move(action))
        , m_guardMs(guardMs)
        , m_guard(guardMs)
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    OnModalWindow(const OnModalWindow&) = delete;
    OnModalWindow& operator=(const OnModalWindow&) = delete;

    // The modal window that is open now, if any.
    static QWidget* activeModal() { return QApplication::activeModalWidget(); }

    bool acted() const { return m_acted; }

private:
    void poll()
    {
        if (QWidget* window = m_find()) {
            m_timer.stop();
            m_acted = true;
            m_action(window);
        } else if (m_guard.hasExpired()) {
            m_timer.stop();
            ADD_FAILURE() << "no " << m_awaited << " opened within " << m_guardMs << " ms";
            if (QWidget* open = QApplication::activeModalWidget())
                open->close();
        }
    }

    std::string m_awaited;
    Find m_find;
    std::function<void(QWidget*)> m_action;
    int m_guardMs;
    QDeadlineTimer m_guard;
    QTimer m_timer;
    bool m_acted = false;
};

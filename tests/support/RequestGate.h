// SPDX-License-Identifier: MIT
// A one-shot gathering point for the requests an in-process test server receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Holds the threads that arrive (the server's connection threads, before they answer) until
// `count` of them are inside, then lets them all go; it holds nothing after that. So requests a
// client sends side by side are certain to meet at the server however fast the machine runs. A
// thread held for `guard` without the others arriving goes on and the gate counts as missed: a
// test that expected the requests side by side then fails with a message instead of hanging.
class RequestGate final {
public:
    explicit RequestGate(int count, std::chrono::milliseconds guard = std::chrono::seconds(60))
        : m_count(count)
        , m_guard(guard)
    { }

    // Waits until the gate opens (or at once once it is open or missed).
    void arrive()
    {
        std::unique_lock lock(m_mutex);
        if (m_open)
            return;
        if (++m_arrived >= m_count) {
            m_open = m_gathered = true;
            m_changed.notify_all();
            return;
        }
        if (!m_changed.wait_for(lock, m_guard, [this] { return m_open; })) {
            m_open = m_missed = true;
            m_changed.notify_all();
        }
    }

    // Whether `count` threads were held together.
    bool gathered() const
    {
        const std::lock_guard lock(m_mutex);
        return m_gathered;
    }
    // Whether a held thread's guard ran out before they were.
    bool missed() const
    {
        const std::lock_guard lock(m_mutex);
        return m_missed;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    const int m_count;
    const std::chrono::milliseconds m_guard;
    int m_arrived = 0;
    bool m_open = false;
    bool m_gathered = false;
    bool m_missed = false;
};

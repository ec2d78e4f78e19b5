// SPDX-License-Identifier: MIT
// A stop request shared by the code that starts work and the transfers that do it.
#pragma once

#include <atomic>
#include <memory>

// One action's stop: whoever holds a copy may raise it from any thread; every copy sees it.
// Requests look at it before they are sent and, while one is on the wire, in libcurl's
// progress callback, which aborts the transfer. Raised once, it stays raised: the next action
// takes a new flag.
class CancelFlag final {
public:
    CancelFlag()
        : m_raised(std::make_shared<std::atomic<bool>>(false))
    { }

    void raise() const { m_raised->store(true, std::memory_order_relaxed); }
    bool raised() const { return m_raised->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic<bool>> m_raised;
};

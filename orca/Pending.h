// SPDX-License-Identifier: MIT
// Work on ORCA started ahead of the code that uses it, taken back in that code's order.
//
// Code that sends requests reads one after another, in the order the requests depend on
// each other. Where the inputs of later requests are already known, it starts them ahead
// (OrcaClient::start) and takes each result where it would have sent the request: take()
// waits for the work, writes the log lines and the response files it left (DeferredOutput)
// and hands back its value. So the log, the files and everything built from the values read
// exactly as with one request after another; only the time stamps show that work overlapped.
//
// Rules for callers:
// - Start only work the one-after-another order is sure to send: a Pending that is never
//   taken has still been sent (its output is dropped).
// - The work runs on another thread: it may use the client's requests, the answer readers and
//   the log, and it sees the running action's settings; it must not touch widgets, caches or
//   anything the starting code changes before it takes the result.
// - Take results in the order the one-after-another code would have used them.
#pragma once

#include "core/DeferredOutput.h"

#include <QtGlobal>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

struct ActionSettings;

namespace pending_detail {

// The part of a piece of work that does not depend on its value's type. Shared by the
// Pending and the worker running it.
class State : public std::enable_shared_from_this<State> {
public:
    State();
    virtual ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Runs the work on this thread now (a Pending taken before it was started).
    void runHere();
    // Hands the work to a worker thread, which holds its output back.
    void submit();
    void waitUntilDone();

    bool submitted = false;
    bool taken = false;
    DeferredOutput output;
    std::exception_ptr failure;
    // The settings of the action that started the work, bound on the worker while it runs.
    const ActionSettings* action = nullptr;
    // Whether the starting code was on its action's longest chain, likewise bound.
    bool onLongestChain = false;
    std::function<void()> body;

    struct Sync;
    std::unique_ptr<Sync> sync;
};

template <class T>
class TypedState final : public State {
public:
    std::optional<T> value;
};

// Whether take() on this thread runs work on a worker and waits through the waiter (the
// window's thread, so that it keeps painting) rather than running it here.
bool waitsThroughWaiter();

} // namespace pending_detail

// How the window's thread waits for work on other threads: `wait` returns once `done` is true
// (and may paint meanwhile); `wake` is called from any thread when a piece of work is done.
// Without a waiter, a thread waiting for work simply sleeps until it is done.
struct PendingWaiter {
    std::function<void(const std::function<bool()>& done)> wait;
    std::function<void()> wake;
};
// Requests on an action's longest chain of dependent requests (the own-clinic look-back of an
// opening, month after month) get a free connection before other waiting requests: the chain
// sets the floor of the action's time, so each wait of its requests adds to it, while the
// others fill the connections around it. Set for its scope on the calling thread; work that
// thread starts ahead is on the chain too.
class LongestChainScope final {
public:
    explicit LongestChainScope(bool on = true);
    ~LongestChainScope();
    LongestChainScope(const LongestChainScope&) = delete;
    LongestChainScope& operator=(const LongestChainScope&) = delete;

private:
    bool m_before;
};

// Whether the calling thread's requests are on the longest chain.
bool onLongestChain();

// Installs the waiter of the calling thread (only that thread waits through it); an empty
// waiter removes it.
void setPendingWaiter(PendingWaiter waiter);

template <class T>
class Pending final {
public:
    Pending() = default;
    // Started: the work goes to a worker thread now. Not started: it runs when taken.
    Pending(std::function<T()> work, bool startNow)
        : m_state(std::make_shared<pending_detail::TypedState<T>>())
    {
        pending_detail::TypedState<T>* state = m_state.get();
        m_state->body = [state, work = std::move(work)]() { state->value.emplace(work()); };
        if (startNow)
            m_state->submit();
    }
    Pending(Pending&&) noexcept = default;
    Pending& operator=(Pending&& other) noexcept
    {
        if (this != &other) {
            finish();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    // A started piece that was never taken is waited for; its output is dropped.
    ~Pending() { finish(); }

    bool valid() const { return m_state != nullptr; }

    // Waits for the work, plays its output back on this thread and returns its value (or
    // throws what the work threw). Once only.
    T take()
    {
        Q_ASSERT(m_state && !m_state->taken);
        m_state->taken = true;
        if (!m_state->submitted) {
            if (pending_detail::waitsThroughWaiter())
                m_state->submit();
            else
                m_state->runHere();
        }
        m_state->waitUntilDone();
        m_state->output.playBack();
        if (m_state->failure)
            std::rethrow_exception(m_state->failure);
        T value = std::move(*m_state->value);
        m_state->value.reset();
        return value;
    }

private:
    void finish()
    {
        if (m_state && m_state->submitted && !m_state->taken) {
            m_state->waitUntilDone();
            // Dropped here, files included, rather than whenever the worker lets go of it.
            m_state->output = DeferredOutput();
        }
        m_state.reset();
    }

    std::shared_ptr<pending_detail::TypedState<T>> m_state;
};

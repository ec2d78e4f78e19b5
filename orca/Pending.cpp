// SPDX-License-Identifier: MIT
// The worker threads that run work started ahead, and the window thread's way of waiting.
#include "Pending.h"

#include "core/ActionSettings.h"

#include <openssl/crypto.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Threads are made when no idle one is left and reused afterwards. Work waiting for other work
// holds its thread but no connection (the client's pool limits those), so the limit here only
// guards against a runaway caller.
constexpr int kMostThreads = 64;

class WorkerThreads final {
public:
    static WorkerThreads& instance()
    {
        // Never destroyed: idle workers stay parked on it until the program ends.
        static WorkerThreads* threads = new WorkerThreads;
        return *threads;
    }

    void run(std::function<void()> job)
    {
        std::unique_lock lock(m_mutex);
        m_jobs.push_back(std::move(job));
        // Each waiting job needs a thread of its own: an idle one that was woken but has not
        // taken its job yet still counts as idle, and does not take a second.
        if (static_cast<int>(m_jobs.size()) > m_idle + m_starting && m_threads < kMostThreads) {
            ++m_threads;
            ++m_starting;
            std::thread([this] { work(); }).detach();
        } else {
            m_wake.notify_one();
        }
    }

private:
    void work()
    {
        std::unique_lock lock(m_mutex);
        --m_starting;
        for (;;) {
            ++m_idle;
            m_wake.wait(lock, [this] { return !m_jobs.empty(); });
            --m_idle;
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            // What OpenSSL keeps for this thread (error queue, random generators) goes with
            // the work: a parked worker may never run another piece.
            OPENSSL_thread_stop();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    int m_threads = 0;
    int m_idle = 0;     // parked, or woken and about to take a job
    int m_starting = 0; // made and not yet looking for a job
};

struct InstalledWaiter {
    std::thread::id thread;
    PendingWaiter waiter;
};

std::mutex g_waiterMutex;
std::shared_ptr<const InstalledWaiter> g_waiter;

thread_local bool t_onLongestChain = false;

std::shared_ptr<const InstalledWaiter> installedWaiter()
{
    const std::lock_guard lock(g_waiterMutex);
    return g_waiter;
}

} // namespace

LongestChainScope::LongestChainScope(bool on)
    : m_before(t_onLongestChain)
{
    t_onLongestChain = on;
}

LongestChainScope::~LongestChainScope()
{
    t_onLongestChain = m_before;
}

bool onLongestChain()
{
    return t_onLongestChain;
}

void setPendingWaiter(PendingWaiter waiter)
{
    const std::lock_guard lock(g_waiterMutex);
    if (!waiter.wait)
        g_waiter.reset();
    else
        g_waiter =
            std::make_shared<const InstalledWaiter>(InstalledWaiter{std::this_thread::get_id(), std::move(waiter)});
}

namespace pending_detail {

struct State::Sync {
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
};

State::State()
    : sync(std::make_unique<Sync>())
{ }

State::~State() = default;

void State::runHere()
{
    try {
        body();
    } catch (...) {
        failure = std::current_exception();
    }
    body = nullptr;
    const std::lock_guard lock(sync->mutex);
    sync->done = true;
}

void State::submit()
{
    submitted = true;
    action = runningAction();
    onLongestChain = ::onLongestChain();
    WorkerThreads::instance().run([self = shared_from_this()] {
        {
            std::optional<ActionScope> scope;
            if (self->action)
                scope.emplace(*self->action);
            const LongestChainScope chain(self->onLongestChain);
            const DeferredOutputScope held(self->output);
            try {
                self->body();
            } catch (...) {
                self->failure = std::current_exception();
            }
            self->body = nullptr;
        }
        {
            const std::lock_guard lock(self->sync->mutex);
            self->sync->done = true;
        }
        self->sync->doneChanged.notify_all();
        if (const auto waiter = installedWaiter(); waiter && waiter->waiter.wake)
            waiter->waiter.wake();
    });
}

void State::waitUntilDone()
{
    const auto isDone = [this] {
        const std::lock_guard lock(sync->mutex);
        return sync->done;
    };
    if (const auto waiter = installedWaiter(); waiter && waiter->thread == std::this_thread::get_id()) {
        if (!isDone())
            waiter->waiter.wait(isDone);
        return;
    }
    std::unique_lock lock(sync->mutex);
    sync->doneChanged.wait(lock, [this] { return sync->done; });
}

bool waitsThroughWaiter()
{
    const auto waiter = installedWaiter();
    return waiter && waiter->thread == std::this_thread::get_id();
}

} // namespace pending_detail

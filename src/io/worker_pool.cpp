#include "io/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <system_error>

namespace orvek {
namespace {

// About the time one container takes to inflate.
constexpr std::chrono::microseconds kYieldBeforeSleep{200};
// About a seek's time: how long a roused worker looks for a task.
constexpr std::chrono::microseconds kRousedLook{500};

}  // namespace

std::unique_ptr<WorkerPool> WorkerPool::Start(unsigned workers, size_t queueCapacity) {
    std::unique_ptr<WorkerPool> pool(new (std::nothrow) WorkerPool);
    if (pool == nullptr) return nullptr;
    try {
        pool->m_queue.reserve(queueCapacity);
        pool->m_threads.reserve(std::max(workers, 1u));
        for (unsigned i = 0; i < std::max(workers, 1u); ++i) pool->m_threads.emplace_back(&WorkerPool::Work, pool.get());
    } catch (const std::system_error&) {
        // Fewer threads than asked still work; none means none.
        if (pool->m_threads.empty()) return nullptr;
    } catch (const std::bad_alloc&) {
        if (pool->m_threads.empty() || pool->m_queue.capacity() < queueCapacity) return nullptr;
    }
    return pool;
}

WorkerPool::~WorkerPool() {
    if (m_threads.empty()) return;
    {
        std::lock_guard<platform::Lock> hold(m_lock);
        for (WorkerTask* task : m_queue) task->m_done = true;
        m_queue.clear();
        m_queued = 0;
        m_stopping = true;
    }
    m_wakeUp.NotifyAll();
    for (std::thread& thread : m_threads) thread.join();
}

void WorkerPool::Submit(WorkerTask* task, bool wake) {
    bool wakeOne = false;
    {
        std::lock_guard<platform::Lock> hold(m_lock);
        task->m_done = false;
        m_queue.push_back(task);
        m_queued = m_queue.size();
        wakeOne = wake && WakeMore();
    }
    if (wakeOne) m_wakeUp.NotifyOne();
}

void WorkerPool::WakeForQueued() {
    bool wake = false;
    {
        std::lock_guard<platform::Lock> hold(m_lock);
        wake = WakeMore();
    }
    if (wake) m_wakeUp.NotifyOne();
}

bool WorkerPool::WakeMore() {
    // Workers counted idle sleep while the lock is held: one that a wake-up
    // is on its way to is not woken again.
    if (m_queue.empty() || m_idle <= m_waking) return false;
    ++m_waking;
    return true;
}

void WorkerPool::Wait(WorkerTask* task) {
    // A task waited for is running and most often ends within a container's
    // inflation: a short while of yielding spares the sleep and the wake-up,
    // two system calls and the scheduler's delay in bringing the waiter back.
    const auto until = std::chrono::steady_clock::now() + kYieldBeforeSleep;
    while (!task->m_done.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::yield();
    }
    if (task->m_done.load(std::memory_order_acquire)) return;
    std::unique_lock<platform::Lock> hold(m_lock);
    ++m_waiting;
    m_ended.Wait(hold, [task] { return task->m_done.load(std::memory_order_relaxed); });
    --m_waiting;
}

bool WorkerPool::Finished(WorkerTask* task) { return task->m_done.load(std::memory_order_acquire); }

bool WorkerPool::TakeBack(WorkerTask* task) {
    std::lock_guard<platform::Lock> hold(m_lock);
    auto queued = std::find(m_queue.begin(), m_queue.end(), task);
    if (queued == m_queue.end()) return false;
    m_queue.erase(queued);
    m_queued = m_queue.size();
    task->m_done = true;
    return true;
}

void WorkerPool::Withdraw(WorkerTask* task) {
    if (!TakeBack(task)) Wait(task);
}

void WorkerPool::Rouse() {
    bool wake = false;
    {
        std::lock_guard<platform::Lock> hold(m_lock);
        m_lookUntil = std::chrono::steady_clock::now() + kRousedLook;
        m_rousing = m_idle > m_waking ? m_idle - m_waking : 0;
        wake = m_rousing != 0;
        if (wake) ++m_waking;
    }
    if (wake) m_wakeUp.NotifyOne();
}

void WorkerPool::LookForTask(std::unique_lock<platform::Lock>& hold) {
    // Roused: the next sleeping worker is woken in turn, then the queue is
    // watched without the lock until a task comes or the time is up.
    --m_rousing;
    const bool relay = m_rousing != 0 && m_idle > m_waking;
    if (relay) ++m_waking;
    const auto until = m_lookUntil;
    hold.unlock();
    if (relay) m_wakeUp.NotifyOne();
    while (m_queued.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    hold.lock();
}

void WorkerPool::Work() {
    DeflateCodec codec;
    std::unique_lock<platform::Lock> hold(m_lock);
    for (;;) {
        ++m_idle;
        m_wakeUp.Wait(hold, [this] { return m_stopping || !m_queue.empty() || m_rousing != 0; });
        --m_idle;
        // Also a worker that woke by itself counts as answering: then one
        // more wake-up than needed may be sent later, never one too few.
        if (m_waking != 0) --m_waking;
        if (m_stopping) return;
        if (m_queue.empty()) {
            LookForTask(hold);
            continue;
        }
        WorkerTask* task = m_queue.front();
        m_queue.erase(m_queue.begin());
        m_queued = m_queue.size();
        const bool relay = WakeMore();
        hold.unlock();
        if (relay) m_wakeUp.NotifyOne();
        task->Run(codec);
        hold.lock();
        task->m_done.store(true, std::memory_order_release);
        if (m_waiting != 0) m_ended.NotifyAll();
    }
}

}  // namespace orvek

// Lock and Condition: the mutual exclusion of the library's worker threads
// and their sleep until notified, with one shape on every system.
//
// On POSIX they are the standard library's mutex and condition variable.
// On Windows they are the system's own slim reader/writer lock and
// condition variable: the mingw standard library's go through winpthreads,
// which sleeps and wakes on semaphores and events, and under wine each of
// those is a round trip to the wine server; the system's own sleep on an
// address, which wine keeps inside the process (a futex). Threads are still
// std::thread: only their sleeping and waking go through here. Neither kind
// allocates, needs setting up or fails.
#ifndef ORVEK_PLATFORM_THREAD_SYNC_H
#define ORVEK_PLATFORM_THREAD_SYNC_H

#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <condition_variable>
#endif

namespace orvek::platform {

// Not recursive. lock and unlock under the standard names, so that
// std::lock_guard and std::unique_lock hold it.
class Lock {
public:
    Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

#ifdef _WIN32
    void lock() { AcquireSRWLockExclusive(&m_lock); }
    bool try_lock() { return TryAcquireSRWLockExclusive(&m_lock) != 0; }
    void unlock() { ReleaseSRWLockExclusive(&m_lock); }
#else
    void lock() { m_mutex.lock(); }
    bool try_lock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }
#endif

private:
    friend class Condition;
#ifdef _WIN32
    SRWLOCK m_lock = SRWLOCK_INIT;
#else
    std::mutex m_mutex;
#endif
};

class Condition {
public:
    Condition() = default;
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // With held holding the lock: sleeps until done() holds, releasing the
    // lock while asleep, as std::condition_variable::wait does.
    template <typename Predicate>
    void Wait(std::unique_lock<Lock>& held, Predicate done) {
        while (!done()) SleepOnce(*held.mutex());
    }
    void NotifyOne() {
#ifdef _WIN32
        WakeConditionVariable(&m_condition);
#else
        m_condition.notify_one();
#endif
    }
    void NotifyAll() {
#ifdef _WIN32
        WakeAllConditionVariable(&m_condition);
#else
        m_condition.notify_all();
#endif
    }

private:
    // One sleep, which may also end without a notification.
    void SleepOnce(Lock& lock) {
#ifdef _WIN32
        SleepConditionVariableSRW(&m_condition, &lock.m_lock, INFINITE, 0);
#else
        std::unique_lock<std::mutex> mutex(lock.m_mutex, std::adopt_lock);
        m_condition.wait(mutex);
        mutex.release();  // the caller's hold goes on
#endif
    }

#ifdef _WIN32
    CONDITION_VARIABLE m_condition = CONDITION_VARIABLE_INIT;
#else
    std::condition_variable m_condition;
#endif
};

}  // namespace orvek::platform

#endif

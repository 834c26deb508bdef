// WorkerPool: a few threads of a file's own that run container tasks
// (compressing a full write cache, inflating a container read ahead) while
// the host's thread goes on. Each worker keeps its own DEFLATE state, so a
// task never shares one with the host or another worker.
//
// Tasks are owned by the caller, who hands one over with Submit and may
// touch it again only once Wait (or Finished) has said it is done, or after
// Withdraw took it back before it started. The pool's lock orders every
// task's bytes: what a worker wrote is seen whole by the thread that waited.
#ifndef ORVEK_IO_WORKER_POOL_H
#define ORVEK_IO_WORKER_POOL_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "io/compression.h"
#include "platform/thread_sync.h"

namespace orvek {

class WorkerTask {
public:
    virtual ~WorkerTask() = default;
    // Runs on a worker with that worker's codec.
    virtual void Run(DeflateCodec& codec) = 0;

private:
    friend class WorkerPool;
    // Nothing submitted yet counts as done. Written under the pool's lock,
    // read without it by Finished: a true seen there orders the task's
    // bytes as the lock would.
    std::atomic<bool> m_done{true};
};

class WorkerPool {
public:
    // Starts workers threads (at least one) for at most queueCapacity tasks
    // at once; null when the system gives no thread or no memory, and the
    // file then works without. Nothing of the pool allocates after that.
    static std::unique_ptr<WorkerPool> Start(unsigned workers, size_t queueCapacity);
    // Waits for the tasks running and drops those not started.
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned Workers() const { return static_cast<unsigned>(m_threads.size()); }

    // Queues the task behind those already waiting. A task that is queued
    // or running must not be submitted again, nor more than queueCapacity
    // be queued at once. Wakes a worker only when one sleeps, and with wake
    // false not at all: the task then waits for a worker that comes back
    // from another, or for WakeForQueued.
    void Submit(WorkerTask* task, bool wake = true);
    // The tasks queued that no worker has taken yet, as of the call.
    size_t Queued() const { return m_queued.load(std::memory_order_relaxed); }
    // Wakes a sleeping worker where tasks wait and no wake-up on its way
    // serves them.
    void WakeForQueued();
    // Blocks until the task has run.
    void Wait(WorkerTask* task);
    bool Finished(WorkerTask* task);
    // Takes back a task that has not started: then as if never submitted,
    // and true. False when it is running or done.
    bool TakeBack(WorkerTask* task);
    // Takes back a task that has not started or waits for one that is
    // running.
    void Withdraw(WorkerTask* task);
    // Several tasks are about to come (a seek's interval): the workers
    // asleep are woken now, so that the delay of their wake-up passes while
    // the caller prepares the tasks, and each looks for a task a short
    // while before it sleeps again.
    void Rouse();

private:
    WorkerPool() = default;
    void Work();
    // A roused worker's look for a task; with the lock held, which it
    // releases meanwhile.
    void LookForTask(std::unique_lock<platform::Lock>& hold);
    // Whether a task waits that no wake-up on its way will serve while a
    // worker sleeps; counts the wake-up the caller then sends. Under the lock.
    bool WakeMore();

    // The system's own lock and condition (platform/thread_sync.h): under
    // wine those of the standard library cost a round trip to its server
    // for every sleep and wake-up.
    platform::Lock m_lock;
    platform::Condition m_wakeUp;  // a task was queued, a Rouse, or the pool stops
    platform::Condition m_ended;   // a task has run
    std::vector<WorkerTask*> m_queue;  // reserved at the start: no allocation later
    bool m_stopping = false;
    // Workers asleep for want of a task, and threads asleep in Wait: a
    // wake-up is sent only when someone sleeps (each is a system call).
    unsigned m_idle = 0;
    unsigned m_waiting = 0;
    // Wake-ups sent to sleeping workers that none has answered yet. The
    // submitter wakes one worker for a batch of tasks, and each worker
    // woken passes the wake-up on while tasks wait, so that the host's
    // thread pays for one wake-up, not one for each task.
    unsigned m_waking = 0;
    // Workers still to be woken for a Rouse, and until when those woken
    // look for a task; the queue's length, for that look without the lock.
    unsigned m_rousing = 0;
    std::chrono::steady_clock::time_point m_lookUntil;
    std::atomic<size_t> m_queued{0};
    std::vector<std::thread> m_threads;
};

}  // namespace orvek

#endif

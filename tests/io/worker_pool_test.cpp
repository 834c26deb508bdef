// The worker pool on its own: tasks handed over while the workers sleep are
// run by the workers, without the submitting thread doing anything more.
// Every path of the library falls back to the host's thread with the same
// bytes, so only here does a pool whose workers never start show.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "io/worker_pool.h"

namespace orvek {
namespace {

using namespace std::chrono_literals;

// Long enough for any machine, and a failure rather than a hang when a task
// never starts; no speed is measured.
constexpr auto kPatience = 10s;

// What the tasks of one case report to the submitting thread, which waits
// on nothing of the pool's.
struct Meeting {
    std::mutex lock;
    std::condition_variable changed;
    unsigned started = 0;
    unsigned onOtherThreads = 0;
    std::thread::id submitter = std::this_thread::get_id();

    // Counts a start; then, with together, waits until that many tasks run
    // at once (each on a worker of its own), or gives up after the patience.
    void Arrive(unsigned together) {
        std::unique_lock<std::mutex> hold(lock);
        ++started;
        if (std::this_thread::get_id() != submitter) ++onOtherThreads;
        changed.notify_all();
        changed.wait_for(hold, kPatience, [&] { return started >= together; });
    }
    bool WaitForStarts(unsigned count) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, kPatience, [&] { return started >= count; });
    }
};

class MeetingTask final : public WorkerTask {
public:
    MeetingTask(Meeting& meeting, unsigned together) : m_meeting(meeting), m_together(together) {}
    void Run(DeflateCodec&) override { m_meeting.Arrive(m_together); }

private:
    Meeting& m_meeting;
    unsigned m_together;
};

TEST(WorkerPool, TasksSubmittedWhileEveryWorkerSleepsAreStartedByTheWorkers) {
    constexpr unsigned kWorkers = 3;
    struct Case {
        const char* what;
        unsigned tasks;
        bool wake;      // Submit's own wake-up; without, WakeForQueued once
        bool together;  // the tasks run at once: every worker was woken
    };
    const Case cases[] = {
        {"one task", 1, true, false},
        {"a batch, woken as it is submitted", kWorkers, true, true},
        {"a batch, one wake-up afterwards passed on by the workers", kWorkers, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pool goes first: it drops the tasks no worker started.
        Meeting meeting;
        std::vector<std::unique_ptr<MeetingTask>> tasks;
        std::unique_ptr<WorkerPool> pool = WorkerPool::Start(kWorkers, 2 * kWorkers);
        ASSERT_NE(pool, nullptr);
        ASSERT_EQ(pool->Workers(), kWorkers);
        // The workers go to sleep as soon as they start without a task.
        std::this_thread::sleep_for(50ms);
        for (unsigned i = 0; i < c.tasks; ++i) {
            tasks.push_back(std::make_unique<MeetingTask>(meeting, c.together ? c.tasks : 1));
            pool->Submit(tasks.back().get(), c.wake);
        }
        if (!c.wake) pool->WakeForQueued();
        if (!meeting.WaitForStarts(c.tasks)) {
            ADD_FAILURE() << meeting.started << " of " << c.tasks << " tasks started";
            continue;
        }
        for (const auto& task : tasks) pool->Wait(task.get());
        EXPECT_EQ(meeting.onOtherThreads, c.tasks);
        for (const auto& task : tasks) EXPECT_TRUE(pool->Finished(task.get()));
    }
}

}  // namespace
}  // namespace orvek

// The lock and condition of the worker threads, which are the system's own
// on Windows: mutual exclusion, turns handed back and forth without a lost
// wake-up, and one notification that wakes every sleeper.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread_sync.h"

namespace {

using orvek::platform::Condition;
using orvek::platform::Lock;

TEST(ThreadSync, TheLockLetsOneThreadInAtATime) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    Lock lock;
    long counter = 0;  // plain: only the lock keeps the increments whole
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                std::lock_guard<Lock> hold(lock);
                counter = counter + 1;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, long{kThreads} * kRounds);
}

TEST(ThreadSync, TurnsPassBackAndForthWithoutALostWakeUp) {
    // Each side sleeps until it has the turn and hands it over with one
    // notification: a wake-up lost between the check and the sleep, or a
    // lock not held again on waking, hangs or miscounts.
    constexpr int kTurns = 5000;
    Lock lock;
    Condition changed;
    int turn = 0;  // even: the main thread's, odd: the other's
    int otherTurns = 0;
    std::thread other([&] {
        for (int i = 0; i < kTurns; ++i) {
            std::unique_lock<Lock> hold(lock);
            changed.Wait(hold, [&] { return turn % 2 == 1; });
            ++otherTurns;
            ++turn;
            changed.NotifyOne();
        }
    });
    for (int i = 0; i < kTurns; ++i) {
        std::unique_lock<Lock> hold(lock);
        changed.Wait(hold, [&] { return turn % 2 == 0; });
        ++turn;
        changed.NotifyOne();
    }
    {
        std::unique_lock<Lock> hold(lock);
        changed.Wait(hold, [&] { return turn == 2 * kTurns; });
    }
    other.join();
    EXPECT_EQ(otherTurns, kTurns);
}

TEST(ThreadSync, NotifyAllWakesEverySleeper) {
    constexpr int kSleepers = 3;
    Lock lock;
    Condition started;
    Condition go;
    int asleep = 0;
    bool open = false;
    int woken = 0;
    std::vector<std::thread> sleepers;
    for (int t = 0; t < kSleepers; ++t)
        sleepers.emplace_back([&] {
            std::unique_lock<Lock> hold(lock);
            ++asleep;
            started.NotifyOne();
            go.Wait(hold, [&] { return open; });
            ++woken;
        });
    {
        std::unique_lock<Lock> hold(lock);
        started.Wait(hold, [&] { return asleep == kSleepers; });
        open = true;
    }
    go.NotifyAll();
    for (std::thread& thread : sleepers) thread.join();
    EXPECT_EQ(woken, kSleepers);
}

}  // namespace

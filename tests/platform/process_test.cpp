// The process services: module paths, the clock, the per-thread last error,
// reference counts and thread ids. These hold for the Windows functions too.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

void FunctionOfTheTestProgram() {}

TEST(ExecutablePath, NamesThisTestProgram) {
    std::string path;
    ASSERT_TRUE(orvek::platform::ExecutablePath(path));
    EXPECT_TRUE(fs::path(path).is_absolute()) << path;
    EXPECT_EQ(fs::path(path).stem(), "platform_tests") << path;
}

TEST(ModulePathOf, NamesTheModuleOfAnAddress) {
    std::string executable;
    ASSERT_TRUE(orvek::platform::ExecutablePath(executable));
    // orvek_core is linked into the test program, so both lie in it.
    const void* const addresses[] = {reinterpret_cast<const void*>(&FunctionOfTheTestProgram),
                                     reinterpret_cast<const void*>(&orvek::platform::ModulePathOf)};
    for (const void* address : addresses) {
        std::string path;
        EXPECT_TRUE(orvek::platform::ModulePathOf(address, path));
        EXPECT_EQ(path, executable);
    }
    std::string path;
    EXPECT_FALSE(orvek::platform::ModulePathOf(nullptr, path));
}

TEST(MonotonicMilliseconds, NeverGoesBack) {
    uint64_t previous = orvek::platform::MonotonicMilliseconds();
    for (int i = 0; i < 1000; ++i) {
        const uint64_t now = orvek::platform::MonotonicMilliseconds();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

// Both threads set their error before either reads it back. Any system call
// may change the last error, so nothing but atomics runs between the set and
// the get.
TEST(LastError, BelongsToEachThread) {
    std::atomic<bool> otherHasSet{false};
    std::atomic<bool> mainHasSet{false};
    DWORD seenByOther = 0;
    std::thread other([&] {
        SetLastError(42);
        otherHasSet = true;
        while (!mainHasSet) {
        }
        seenByOther = GetLastError();
    });
    SetLastError(1234);
    mainHasSet = true;
    while (!otherHasSet) {
    }
    const DWORD seenByMain = GetLastError();
    other.join();
    EXPECT_EQ(seenByMain, 1234u);
    EXPECT_EQ(seenByOther, 42u);
}

TEST(Interlocked, ReturnsTheNewValue) {
    constexpr LONG kMax = std::numeric_limits<LONG>::max();
    constexpr LONG kMin = std::numeric_limits<LONG>::min();
    struct {
        LONG start;
        LONG incremented;
        LONG decremented;
    } const cases[] = {
        {0, 1, -1},
        {-1, 0, -2},
        {1, 2, 0},
        {kMax, kMin, kMax - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        LONG volatile value = c.start;
        EXPECT_EQ(InterlockedIncrement(&value), c.incremented);
        EXPECT_EQ(LONG{value}, c.incremented);
        value = c.start;
        EXPECT_EQ(InterlockedDecrement(&value), c.decremented);
        EXPECT_EQ(LONG{value}, c.decremented);
    }
}

// The reference count pattern: whatever the interleaving, exactly one
// release sees the count reach zero.
TEST(Interlocked, CountsAcrossThreads) {
    constexpr int kThreads = 4;
    constexpr int kSteps = 20'000;
    LONG volatile count = 0;
    std::atomic<int> zeros{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kSteps; ++i) InterlockedIncrement(&count);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(LONG{count}, kThreads * kSteps);
    threads.clear();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kSteps; ++i) {
                if (InterlockedDecrement(&count) == 0) ++zeros;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(LONG{count}, 0);
    EXPECT_EQ(zeros.load(), 1);
}

TEST(GetCurrentThreadId, IsStableAndDistinct) {
    const DWORD mine = GetCurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(GetCurrentThreadId(), mine);
    DWORD other = mine;
    DWORD otherAgain = 0;
    std::thread thread([&] {
        other = GetCurrentThreadId();
        otherAgain = GetCurrentThreadId();
    });
    thread.join();
    EXPECT_NE(other, mine);
    EXPECT_EQ(otherAgain, other);
}

}  // namespace

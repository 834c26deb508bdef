// Independent handles on several threads at once, through the exports: the
// library keeps no state shared between files but the reference counts, so
// every thread's files come out as if it had been alone. Built once more
// under ThreadSanitizer in the native configuration (thread_tests_tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fakes/temp_files.h"
#include "orvek/orvek.h"
#include "reliability/log_objects.h"

namespace orvek::test {
namespace {

constexpr int kThreads = 8;
constexpr int kHandlesPerThread = 3;
constexpr uint64_t kObjects = 3000;  // a few containers per file

const SYSTEMTIME kStart = {2026, 12, 4, 24, 9, 30, 0, 0};

// Writes the sequence into all of the thread's files at once, an object to
// each in turn, at a level of the thread's own.
bool WriteFiles(const std::vector<std::string>& names, DWORD level) {
    std::vector<HANDLE> handles;
    for (const std::string& name : names) {
        HANDLE handle = KTCreateFile(name.c_str(), KT_ACCESS_WRITE);
        if (handle == INVALID_HANDLE_VALUE) return false;
        handles.push_back(handle);
        if (!KTSetWriteOptions(handle, level, 0) || !KTSetMeasurementStartTime(handle, &kStart)) return false;
    }
    std::vector<uint8_t> object(4096);
    bool ok = true;
    for (uint64_t i = 0; i < kObjects && ok; ++i) {
        MakeSequenceObject(i, object.data());
        for (HANDLE handle : handles) ok = ok && KTWriteObject(handle, reinterpret_cast<ObjectHeader*>(object.data()));
        if (i % 1000 == 999)
            for (HANDLE handle : handles) ok = ok && KTFlushFileBuffers(handle, KT_FLUSH_CONTAINER);
    }
    for (HANDLE handle : handles) ok = KTCloseHandle(handle) && ok;
    return ok;
}

// Reads a file back and seeks in it; the number of sequence objects found.
uint64_t ReadBack(const std::string& name) {
    HANDLE handle = KTCreateFile(name.c_str(), KT_ACCESS_READ);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    std::vector<uint64_t> buffer(4096 / 8);
    auto* object = reinterpret_cast<ObjectHeader*>(buffer.data());
    uint64_t count = 0;
    for (;;) {
        ObjectHeader header{};
        if (!KTPeekObject(handle, &header) || header.objectSize > 4096) break;
        if (header.objectType == 115 || header.objectType == 65) {
            KTSkipObject(handle, &header);
            continue;
        }
        std::memcpy(object, &header, sizeof header);
        if (!KTReadObject(handle, object) || !IsSequenceObject(count, reinterpret_cast<uint8_t*>(object))) break;
        ++count;
    }
    if (!KTSeekTime(handle, kObjects / 2, nullptr, nullptr, 0)) count = 0;
    FileStatistics statistics{};
    statistics.size = sizeof statistics;
    if (!KTGetFileStatistics(handle, &statistics) || statistics.objectCount != kObjects) count = 0;
    KTCloseHandle(handle);
    return count;
}

TEST(Threads, IndependentHandlesWriteAndReadAsIfAlone) {
    TempDir dir;
    std::vector<std::vector<std::string>> names(kThreads);
    for (int t = 0; t < kThreads; ++t)
        for (int h = 0; h < kHandlesPerThread; ++h) {
            char name[32];
            std::snprintf(name, sizeof name, "t%d-%d.log", t, h);
            names[t].push_back(dir.Narrow(name));
        }

    std::atomic<int> written{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            if (WriteFiles(names[t], t % 2 == 0 ? 0 : 6)) ++written;
        });
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(written.load(), kThreads);

    // Files of one level are the same bytes, whichever thread wrote them.
    for (int t = 0; t < kThreads; ++t)
        for (int h = 0; h < kHandlesPerThread; ++h) {
            SCOPED_TRACE(names[t][h]);
            EXPECT_EQ(ReadWholeFile(dir.Path(names[t][h])), ReadWholeFile(dir.Path(names[t % 2][0])));
        }

    // All files read at once, each of them on two handles of two threads.
    std::atomic<int> complete{0};
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        for (int copy = 0; copy < 2; ++copy)
            threads.emplace_back([&, t] {
                for (const std::string& name : names[t])
                    if (ReadBack(name) == kObjects) ++complete;
            });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(complete.load(), kThreads * kHandlesPerThread * 2);
}

TEST(Threads, HandlesOpenedAndClosedOnManyThreadsAreTakenExactlyWhileOpen) {
    // Every thread opens and closes handles as fast as it can, with a few of
    // its own open at any time, while the others do the same: no open
    // handle may be refused, and no value that was never handed out (memory
    // holding the tag of a file object) may be taken.
    TempDir dir;
    static uint32_t tagged[64];
    for (uint32_t& word : tagged) word = 0x01234567u;
    constexpr int kRounds = 150;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            char name[32];
            std::snprintf(name, sizeof name, "churn%d.log", t);
            const std::string path = dir.Narrow(name);
            FileStatistics statistics{};
            statistics.size = sizeof statistics;
            for (int round = 0; round < kRounds; ++round) {
                HANDLE handles[kHandlesPerThread];
                for (HANDLE& handle : handles) {
                    handle = KTCreateFile(path.c_str(), KT_ACCESS_WRITE);
                    if (handle == INVALID_HANDLE_VALUE) ++failures;
                }
                for (HANDLE handle : handles)
                    if (!KTGetFileStatistics(handle, &statistics)) ++failures;
                if (KTGetFileStatistics(HANDLE(tagged + t), &statistics)) ++failures;
                for (HANDLE handle : handles)
                    if (!KTCloseHandle(handle)) ++failures;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace orvek::test

// How many workers a file gets: the Threads key of the settings file, the
// ORVEK_THREADS variable that wins over it, and the cap.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/settings.h"
#include "core/worker_count.h"
#include "fakes/environment.h"
#include "fakes/temp_files.h"
#include "platform/platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace orvek::test {
namespace {

// Sets or (null) removes the variable where the library reads it, and puts
// back what it was at the end of the scope.
class ScopedVariable {
public:
    // Reads the old value before Set replaces it, since the destructor has no other source for it.
    // m_had keeps a variable that was unset apart from one that was set to an empty text.
    explicit ScopedVariable(const char* value) {
        m_had = platform::EnvironmentValue(kWorkersVariable, m_old);
        Set(value);
    }
    // A null pointer makes Set remove the variable, so one that did not exist before is gone again
    // afterwards.
    ~ScopedVariable() { Set(m_had ? m_old.c_str() : nullptr); }

private:
    static void Set(const char* value) { test::SetEnvironmentValue(kWorkersVariable, value); }
    bool m_had = false;
    std::string m_old;
};

TEST(WorkerCount, TextsAndTheCap) {
    struct Case {
        const char* text;
        // The marker cannot be -1, because "-1" is itself a text that parses.
        long long parsed;  // -2: not a number
    };
    // Blanks around a number and a leading sign are accepted, but one foreign character voids the
    // whole text, as in "4x". A number too long for the type still counts as a number and comes
    // back as kMostWorkers.
    const Case cases[] = {{"4", 4}, {" 2 ", 2}, {"+3", 3}, {"0", 0}, {"-1", -1}, {"-0", 0},
                          {"99999999999999999999999", kMostWorkers}, {"", -2}, {"four", -2}, {"4x", -2}, {"0x4", -2}};
    for (const Case& c : cases) {
        const std::optional<long long> parsed = ParseWorkerCount(c.text);
        EXPECT_EQ(parsed.has_value() ? *parsed : -2, c.parsed) << c.text;
    }
    struct Cap {
        long long requested;
        unsigned processors;
        unsigned workers;
    };
    // A request is held to the processors: 4 on 2 gives 2. Negative requests give 0, and a
    // processor count of 0 still allows one worker, so 3 on 0 gives 1.
    const Cap caps[] = {{0, 16, 0}, {-5, 16, 0}, {1, 16, 1}, {4, 16, 4}, {4, 2, 2}, {100, 64, kMostWorkers},
                        {3, 0, 1}};
    for (const Cap& c : caps)
        EXPECT_EQ(CappedWorkers(c.requested, c.processors), c.workers) << c.requested << " on " << c.processors;
}

TEST(WorkerCount, TheVariableWinsWhenItHoldsANumber) {
    // The expectation goes through CappedWorkers with this machine's own count, so the cases hold
    // on any number of processors.
    const unsigned processors = platform::ProcessorCount();
    struct Case {
        const char* variable;  // null: unset
        int fromSettings;
        long long requested;
    };
    // A "0" in the variable is a number and beats the 6 of the settings; "abc" and the empty text
    // are not, so the settings' 2 stands.
    const Case cases[] = {
        {nullptr, 0, 0}, {nullptr, 3, 3},  {"2", 6, 2},   {"0", 6, 0},   {"-1", 5, 0},
        {"abc", 2, 2},   {"", 2, 2},       {" 4 ", 0, 4}, {"100", 0, 100},
    };
    for (const Case& c : cases) {
        // Lives for one round of the loop, so each case starts from the variable's original state.
        ScopedVariable variable(c.variable);
        EXPECT_EQ(WorkersForFile(c.fromSettings), CappedWorkers(c.requested, processors))
            << (c.variable != nullptr ? c.variable : "(unset)") << ", settings " << c.fromSettings;
    }
}

TEST(WorkerCount, ThreadsOfTheSettingsFile) {
    TempDir temp;
    const std::string path = temp.Path("orvek.ini").string();
    struct Case {
        const char* contents;
        int threads;
    };
    const Case cases[] = {
        {"", 0},
        {"[SETTINGS]\nThreads=4\n", 4},
        {"[SETTINGS]\nThreads=0\n", 0},
        {"[settings]\nthreads=2\n", 2},
        {"[SETTINGS]\nThreads=-3\n", -3},  // the cap makes it none
        {"[SETTINGS]\nThreads=many\n", 0},
        {"[SETTINGS]\nThreads=\n", 0},
        {"[Other]\nThreads=4\n", 0},
        {"[SETTINGS]\nStoreIndex=0\nThreads=3\n", 3},
    };
    for (const Case& c : cases) {
        // The stream is a temporary: it is closed at the end of this statement, so the contents
        // are on disk before ReadSettingsFile opens the path.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.contents;
        EXPECT_EQ(ReadSettingsFile(path).threads, c.threads) << c.contents;
    }
}

}  // namespace
}  // namespace orvek::test

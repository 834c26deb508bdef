#include "interrupt.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace orvek::cli {
namespace {

// recompress -j writes one temporary file a job; more jobs than this at
// once are not run (its -j stops at 256).
constexpr size_t kMaxTemporaries = 256;

std::array<std::atomic<const char*>, kMaxTemporaries> g_temporaries{};
std::atomic<bool> g_stopOnInterrupt{false};
std::atomic<int> g_stopSignal{0};

struct SignalEntry {
    int number;
    const char* name;
};

constexpr SignalEntry kSignals[] = {
    {SIGTERM, "SIGTERM"},
    {SIGINT, "SIGINT"},
#ifndef _WIN32
    {SIGHUP, "SIGHUP"},
#endif
};

// Only calls that are safe in a signal handler: write, unlink, _exit.
void WriteError(const char* text) {
#ifdef _WIN32
    (void)!_write(2, text, static_cast<unsigned>(std::strlen(text)));
#else
    (void)!write(2, text, std::strlen(text));
#endif
}

void RemoveFile(const char* path) {
#ifdef _WIN32
    _unlink(path);
#else
    unlink(path);
#endif
}

extern "C" void OnInterrupt(int signal) {
    if (g_stopOnInterrupt.load()) {
        int none = 0;
        g_stopSignal.compare_exchange_strong(none, signal);
#ifdef _WIN32
        std::signal(signal, OnInterrupt);  // Windows resets the handler on each signal
#endif
        return;
    }
    for (std::atomic<const char*>& slot : g_temporaries) {
        const char* path = slot.exchange(nullptr);
        if (path == nullptr) continue;
        RemoveFile(path);
        WriteError("orvek: interrupted; removed the unfinished ");
        WriteError(path);
        WriteError("\n");
    }
    _exit(128 + signal);
}

}  // namespace

void InstallInterruptHandlers() {
#ifndef _WIN32
    // A reader that stopped reading (`orvek export ... | head`) ends the
    // tool quietly, as it ends other tools, also where the parent left the
    // signal ignored: writes would fail and every command would go on
    // through the file to report it.
    std::signal(SIGPIPE, SIG_DFL);
#endif
    for (const SignalEntry& entry : kSignals) {
#ifdef _WIN32
        std::signal(entry.number, OnInterrupt);
#else
        // Without SA_RESTART: a wait for input returns at once, so that a
        // recording stops without waiting for its next line.
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(entry.number, &action, nullptr);
#endif
    }
}

void StopOnInterrupt() { g_stopOnInterrupt.store(true); }

int StopRequested() { return g_stopSignal.load(); }

std::string SignalName(int signal) {
    for (const SignalEntry& entry : kSignals) {
        if (entry.number == signal) return entry.name;
    }
    return "signal " + std::to_string(signal);
}

void RemoveOnInterrupt(const std::string& path) {
    for (std::atomic<const char*>& slot : g_temporaries) {
        const char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, path.c_str())) return;
    }
}

void ForgetOnInterrupt(const std::string& path) {
    for (std::atomic<const char*>& slot : g_temporaries) {
        const char* mine = path.c_str();
        if (slot.compare_exchange_strong(mine, nullptr)) return;
    }
}

}  // namespace orvek::cli

/*
 * Draws a percentage on stderr from a background thread while other threads only raise atomic
 * counters. The thread redraws every 200 ms until the destructor stops and joins it, draws once
 * more and blanks the line. Without a terminal there is neither thread nor output.
 */
#include "progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "terminal.h"

namespace orvek::cli {

Progress::Progress(std::string label, uint64_t total, size_t files)
    : m_label(std::move(label)), m_total(total), m_files(files), m_shown(StderrIsTerminal()) {
    if (!m_shown) return;
    Draw();
    // Started after the first Draw, as the last Draw follows the join, so m_drawn is never used by
    // two threads at once.
    m_thread = std::thread([this] { Run(); });
}

Progress::~Progress() {
    if (!m_shown) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    Draw();
    // Spaces rather than an erase sequence: not every Windows console takes
    // escape sequences.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(m_drawn), "");
    std::fflush(stderr);
}

void Progress::Draw() {
    uint64_t done = std::min(m_done.load(std::memory_order_relaxed), m_total);
    // An empty total would divide by zero and counts as finished; 50 of 200 units gives 25.
    unsigned percent = m_total == 0 ? 100u : static_cast<unsigned>(done * 100 / m_total);
    char line[160];
    if (m_files > 1) {
        std::snprintf(line, sizeof line, "%s: %3u%% (%zu of %zu files)", m_label.c_str(), percent,
                      m_filesDone.load(std::memory_order_relaxed), m_files);
    } else {
        std::snprintf(line, sizeof line, "%s: %3u%%", m_label.c_str(), percent);
    }
    size_t length = std::strlen(line);
    // The shorter line covers what the longer one before it left.
    std::fprintf(stderr, "\r%s%*s", line, static_cast<int>(m_drawn > length ? m_drawn - length : 0), "");
    m_drawn = std::max(m_drawn, length);
    std::fflush(stderr);
}

void Progress::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_stop; })) Draw();
}

}  // namespace orvek::cli

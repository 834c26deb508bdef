#include "progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "terminal.h"

namespace orvek::cli {

Progress::Progress(std::string label, uint64_t total, size_t files)
    : m_label(std::move(label)), m_total(total), m_files(files), m_shown(StderrIsTerminal()) {
    if (!m_shown) return;
    Draw();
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
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

void Progress::Draw() {
    uint64_t done = std::min(m_done.load(std::memory_order_relaxed), m_total);
    unsigned percent = m_total == 0 ? 100u : static_cast<unsigned>(done * 100 / m_total);
    if (m_files > 1) {
        std::fprintf(stderr, "\r\033[K%s: %3u%% (%zu of %zu files)", m_label.c_str(), percent,
                     m_filesDone.load(std::memory_order_relaxed), m_files);
    } else {
        std::fprintf(stderr, "\r\033[K%s: %3u%%", m_label.c_str(), percent);
    }
    std::fflush(stderr);
}

void Progress::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_stop; })) Draw();
}

}  // namespace orvek::cli

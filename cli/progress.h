// Progress of a long operation on one line of the terminal: shown only when
// stderr is a terminal, so pipes and files never see it.
#ifndef ORVEK_CLI_PROGRESS_H
#define ORVEK_CLI_PROGRESS_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace orvek::cli {

class Progress {
public:
    // total: units of work (bytes, objects); files: how many files the work
    // covers (shown when more than one).
    Progress(std::string label, uint64_t total, size_t files = 1);
    ~Progress();  // clears the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Add(uint64_t units) { m_done.fetch_add(units, std::memory_order_relaxed); }
    void FileDone() { m_filesDone.fetch_add(1, std::memory_order_relaxed); }
    bool Shown() const { return m_shown; }

private:
    void Draw();
    void Run();

    std::string m_label;
    uint64_t m_total;
    size_t m_files;
    bool m_shown;
    std::atomic<uint64_t> m_done{0};
    std::atomic<size_t> m_filesDone{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    size_t m_drawn = 0;  // characters of the line last drawn
    std::thread m_thread;
};

}  // namespace orvek::cli

#endif

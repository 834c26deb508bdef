// Lines of a text file read through fixed buffers, so that memory does not
// grow with the file, nor with a line that never ends (a binary file given
// by mistake).
#ifndef ORVEK_CLI_LINE_READER_H
#define ORVEK_CLI_LINE_READER_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::cli {

// How a reader of live input waits: how long at most before the next call
// of idle, which says whether to wait on (false ends the input, and a line
// begun but not ended is dropped). Called when the wait ended without input:
// on time or by a signal.
struct LiveWait {
    std::function<int()> timeoutMillis;
    std::function<bool()> idle;
};

class LineReader {
public:
    static constexpr size_t kMaxLine = 4096;

    // Throws ToolError when the file cannot be opened. "-" is standard
    // input.
    explicit LineReader(const std::string& path);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its end ('\n'), valid until the next call; false
    // at the end of the file. A line longer than kMaxLine comes back cut to
    // that length, with Problem() saying so. Throws ToolError when reading
    // fails.
    bool Next(std::string_view& line);
    // Why the last line cannot be taken as it stands, or null.
    const char* Problem() const { return m_problem; }
    uint64_t Number() const { return m_number; }  // of the last line, from 1
    uint64_t BytesRead() const { return m_consumed; }
    uint64_t Size() const { return m_size; }  // 0 when unknown (a pipe)

    // Whether the input arrives while it is read (see IsLiveInput).
    bool Live() const { return m_live; }
    // Waits on live input as wait says; without it (and on other input) the
    // reads simply block.
    void SetLiveWait(LiveWait wait) { m_wait = std::move(wait); }
    // The input was ended by the wait's idle rather than at its end.
    bool Stopped() const { return m_stopped; }

private:
    // Refills the block when it is used up; false at the end of the file.
    bool Fill();
    // Reads the next block of live input, waiting as m_wait says.
    size_t ReadLive();

    std::string m_path;
    std::FILE* m_file = nullptr;
    bool m_ownsFile = false;  // not standard input
    bool m_live = false;
    bool m_draining = false;  // idle asked to stop: reading what is there
    std::chrono::steady_clock::time_point m_drainEnd;
    bool m_stopped = false;
    LiveWait m_wait;
    std::vector<char> m_block;  // bytes read from the file
    size_t m_start = 0, m_end = 0;  // the unread part of m_block
    std::string m_line;         // the line being returned, at most kMaxLine
    const char* m_problem = nullptr;
    uint64_t m_number = 0;
    uint64_t m_consumed = 0;
    uint64_t m_size = 0;
};

}  // namespace orvek::cli

#endif

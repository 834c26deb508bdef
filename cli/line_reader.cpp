#include "line_reader.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "errors.h"
#include "live_input.h"
#include "terminal.h"

namespace orvek::cli {
namespace {

constexpr size_t kBlock = 1 << 16;
constexpr std::chrono::milliseconds kLongestDrain{200};

}  // namespace

LineReader::LineReader(const std::string& path) : m_path(path), m_block(kBlock) {
    m_line.reserve(kMaxLine);
    m_live = IsLiveInput(path);
    if (IsStandardStream(path)) {
        m_path = "standard input";
        BinaryStdin();
        m_file = stdin;
        return;
    }
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) throw ToolError(path + " is a folder");
    m_file = std::fopen(path.c_str(), "rb");
    if (m_file == nullptr) throw ToolError("cannot open " + path);
    m_ownsFile = true;
    uintmax_t size = std::filesystem::file_size(path, error);
    m_size = error ? 0 : size;
}

LineReader::~LineReader() {
    if (m_ownsFile) std::fclose(m_file);
}

size_t LineReader::ReadLive() {
    while (!m_stopped) {
        // Once asked to stop, what the input already holds is still taken:
        // the lines a writer handed over before the stop are not lost.
        // A writer that goes on writing is not followed for long after it.
        if (m_draining && std::chrono::steady_clock::now() >= m_drainEnd) break;
        int timeout = m_draining ? 0 : m_wait.timeoutMillis ? m_wait.timeoutMillis() : -1;
        if (WaitForInput(m_file, timeout) != WaitResult::Ready) {
            if (m_draining) break;
            if (m_wait.idle && !m_wait.idle()) {
                m_draining = true;
                m_drainEnd = std::chrono::steady_clock::now() + kLongestDrain;
            }
            continue;
        }
        long count = ReadAvailable(m_file, m_block.data(), m_block.size());
        if (count < 0) throw ToolError("cannot read " + m_path + ": " + std::strerror(errno));
        return static_cast<size_t>(count);
    }
    m_stopped = true;
    return 0;
}

bool LineReader::Fill() {
    if (m_start < m_end) return true;
    m_start = 0;
    if (m_live) {
        m_end = ReadLive();
        return m_end > 0;
    }
    m_end = std::fread(m_block.data(), 1, m_block.size(), m_file);
    if (m_end == 0 && std::ferror(m_file)) throw ToolError("cannot read " + m_path);
    return m_end > 0;
}

bool LineReader::Next(std::string_view& line) {
    if (!Fill()) return false;
    m_line.clear();
    m_problem = nullptr;
    ++m_number;
    // Invariant: m_line holds at most kMaxLine bytes; what lies beyond is
    // passed over to the line end.
    while (Fill()) {
        const char* from = m_block.data() + m_start;
        size_t available = m_end - m_start;
        const void* newline = std::memchr(from, '\n', available);
        size_t take = newline ? static_cast<size_t>(static_cast<const char*>(newline) - from) : available;
        size_t room = kMaxLine - m_line.size();
        if (take > room) m_problem = "the line is longer than 4096 characters";
        m_line.append(from, take < room ? take : room);
        size_t used = take + (newline ? 1 : 0);
        m_start += used;
        m_consumed += used;
        if (newline) break;
    }
    // A line that a stop cut off is not the writer's line.
    if (m_stopped) return false;
    if (m_problem == nullptr && m_line.find('\0') != std::string::npos) m_problem = "the line holds a zero byte";
    line = m_line;
    return true;
}

}  // namespace orvek::cli

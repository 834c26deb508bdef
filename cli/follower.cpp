#include "follower.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "interrupt.h"
#include "stored_format.h"
#include "writer_lock.h"

namespace orvek::cli {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kFirstPause{5};
constexpr std::chrono::milliseconds kLongestPause{100};

uint64_t SizeOf(const std::string& path) {
    std::error_code error;
    uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<uint64_t>(size);
}

}  // namespace

Follower::Follower(std::string path, std::optional<double> idleSeconds)
    : m_path(std::move(path)), m_lastGrowth(Clock::now()), m_size(SizeOf(m_path)) {
    if (idleSeconds)
        m_idle = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*idleSeconds));
    m_sawWriter = WriterHoldsLock(m_path);
}

// A writer's create stores the block with no file size; its close stores the
// block again, complete, after everything else.
bool Follower::Closed() const {
    std::ifstream file(m_path, std::ios::binary);
    uint8_t bytes[KT_BLOCK_SIZE] = {};
    if (!file.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return false;
    return DecodeBlock(bytes).fileSize != 0;
}

bool Follower::WaitForMore() {
    if (m_closed) m_end = FollowEnd::Closed;
    auto pause = kFirstPause;
    while (m_end == FollowEnd::None) {
        if (StopRequested() != 0) {
            m_end = FollowEnd::Signal;
            break;
        }
        if (Closed()) {
            m_closed = true;
            return true;
        }
        uint64_t size = SizeOf(m_path);
        if (size != m_size) {
            m_size = size;
            m_lastGrowth = Clock::now();
            return true;
        }
        bool writing = WriterHoldsLock(m_path);
        m_sawWriter = m_sawWriter || writing;
        // The lock went with the writer's process; a close that came just
        // before shows in the block.
        if (m_sawWriter && !writing) {
            if (Closed()) {
                m_closed = true;
                return true;
            }
            m_end = FollowEnd::WriterGone;
            break;
        }
        if (m_idle && Clock::now() - m_lastGrowth >= *m_idle) {
            m_end = FollowEnd::Idle;
            break;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, kLongestPause);
    }
    return false;
}

std::string Follower::Warning() const {
    if (m_end == FollowEnd::WriterGone) return "the writer of " + m_path + " ended without closing it";
    if (m_end == FollowEnd::Idle) return m_path + " did not grow for the idle time given and was never closed";
    return "";
}

}  // namespace orvek::cli

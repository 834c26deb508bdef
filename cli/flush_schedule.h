// When a recording hands what it holds to the file: at least every interval,
// and as soon as its input pauses, so that a kill loses at most about one
// interval of frames and a quiet bus's frames do not wait for a container
// to fill.
#ifndef ORVEK_CLI_FLUSH_SCHEDULE_H
#define ORVEK_CLI_FLUSH_SCHEDULE_H

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace orvek::cli {

class FlushSchedule {
public:
    using Clock = std::chrono::steady_clock;

    // interval 0: no timed flush at all (a container is written when full).
    explicit FlushSchedule(double intervalSeconds)
        : m_interval(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(intervalSeconds))),
          m_pause(std::min<Clock::duration>(kLongestPause, m_interval)) {}

    bool Timed() const { return m_interval.count() > 0; }

    // A frame was handed to the library.
    void Wrote() {
        if (m_unflushed++ == 0) m_oldest = Clock::now();
    }
    // What the library holds was flushed.
    void Flushed() { m_unflushed = 0; }

    // Whether the oldest unflushed frame waited an interval. The clock is
    // read every few frames only: on a busy bus a reading a frame would cost
    // more than the flushes do, and a few frames are a few milliseconds.
    bool Due() {
        if (!Timed() || m_unflushed == 0 || ++m_sinceClock < kFramesPerClock) return false;
        m_sinceClock = 0;
        return Clock::now() - m_oldest >= m_interval;
    }
    // Whether a wait for input that ended without any should flush.
    bool DueWhenIdle() const { return Timed() && m_unflushed > 0; }

    // How long a wait for input may last: the input has paused once this
    // passes without a line. With nothing to flush the wait still ends now
    // and then, so that a stop asked for by a signal that came just before
    // the wait began is seen.
    int WaitMillis() const {
        using std::chrono::milliseconds;
        if (!DueWhenIdle()) return static_cast<int>(kIdleWait.count());
        Clock::duration left = m_oldest + m_interval - Clock::now();
        Clock::duration wait = std::max<Clock::duration>(Clock::duration::zero(), std::min(m_pause, left));
        return static_cast<int>(std::chrono::ceil<milliseconds>(wait).count());
    }

private:
    static constexpr std::chrono::milliseconds kLongestPause{100};
    static constexpr std::chrono::milliseconds kIdleWait{1000};
    static constexpr unsigned kFramesPerClock = 16;

    Clock::duration m_interval;
    Clock::duration m_pause;
    Clock::time_point m_oldest{};
    uint64_t m_unflushed = 0;
    unsigned m_sinceClock = 0;
};

}  // namespace orvek::cli

#endif

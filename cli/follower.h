// Following a log file while its writer writes it: after the reader has
// caught up, wait until the file grows or its writer closes it. The wait
// polls the file's size with a pause that grows to a tenth of a second while
// nothing happens, so that an idle follower costs next to nothing and a new
// container is seen within that pause.
//
// How following ends: when the file's statistics block says it was closed
// (the close writes it last, so every object is in the file by then; the
// reader reads on to the end once more); on SIGTERM, SIGINT or SIGHUP; when
// the writer's lock (writer_lock.h), once seen, is gone while the file is
// still unclosed (the writer died); or when the file did not grow for the
// idle time given (a writer without a lock that died cannot be told from a
// quiet one otherwise).
#ifndef ORVEK_CLI_FOLLOWER_H
#define ORVEK_CLI_FOLLOWER_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace orvek::cli {

enum class FollowEnd { None, Closed, Signal, WriterGone, Idle };

class Follower {
public:
    Follower(std::string path, std::optional<double> idleSeconds);

    // After the reader found nothing more: waits for more. True when the
    // reader should read on (the file grew, or it was just closed), false
    // when following has ended (End says why).
    bool WaitForMore();
    FollowEnd End() const { return m_end; }
    // A line for the user when following ended otherwise than by the close
    // or a signal, else "".
    std::string Warning() const;

private:
    bool Closed() const;

    std::string m_path;
    std::optional<std::chrono::steady_clock::duration> m_idle;
    std::chrono::steady_clock::time_point m_lastGrowth;
    uint64_t m_size = 0;
    bool m_sawWriter = false;
    bool m_closed = false;
    FollowEnd m_end = FollowEnd::None;
};

}  // namespace orvek::cli

#endif

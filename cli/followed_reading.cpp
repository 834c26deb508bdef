#include "followed_reading.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "follower.h"
#include "interrupt.h"

namespace orvek::cli {

void AddFollowOptions(CLI::App& command, FollowOptions& options) {
    command.add_flag("-F,--follow", options.follow,
                     "Go on while the file is written: print what the writer adds until it closes the file "
                     "(or a signal, or its writer ends without closing it)");
    command.add_option("--idle-timeout", options.idleSeconds,
                       "With --follow: also end when the file did not grow for this many seconds")
        ->check(CLI::PositiveNumber);
}

void PrepareFollowing(const FollowOptions& options, Selection& selection) {
    if (!options.follow) return;
    selection.readFromStart = true;
    StopOnInterrupt();
}

bool ReadSelected(const std::string& path, SelectedReader& reader, const FollowOptions& options,
                  const std::function<bool(ObjectBuffer*)>& each, const std::function<void()>& caughtUp) {
    std::optional<Follower> follower;
    if (options.follow) follower.emplace(path, options.idleSeconds);
    while (true) {
        while (ObjectBuffer* object = reader.Next()) {
            if (!each(object)) return false;
        }
        caughtUp();
        if (!follower || reader.WindowEnded()) return true;
        if (!follower->WaitForMore()) break;
        reader.Resume();
    }
    if (follower->End() == FollowEnd::Closed) return true;
    std::string warning = follower->Warning();
    if (!warning.empty()) std::fprintf(stderr, "orvek: %s\n", warning.c_str());
    return false;
}

}  // namespace orvek::cli

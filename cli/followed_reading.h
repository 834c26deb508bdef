// The reading loop of the commands that can follow a file while it is
// written (dump, export): the selected objects as they are there, and with
// --follow the ones the writer adds, until it closes the file.
#ifndef ORVEK_CLI_FOLLOWED_READING_H
#define ORVEK_CLI_FOLLOWED_READING_H

#include <functional>
#include <optional>
#include <string>

#include "selection.h"

namespace CLI {
class App;
}

namespace orvek::cli {

struct FollowOptions {
    bool follow = false;
    std::optional<double> idleSeconds;  // end when the file did not grow this long
};

// --follow and --idle-timeout.
void AddFollowOptions(CLI::App& command, FollowOptions& options);

// Prepares selection for following (--from by time rather than a seek) and
// makes a signal end the following instead of the tool.
void PrepareFollowing(const FollowOptions& options, Selection& selection);

// Hands each selected object to each (false: stop reading). caughtUp is
// called whenever the reader has read all the file holds for now (so that
// what was printed can be flushed to a reader downstream). True when the
// reading ended where the file's end should be checked: without --follow,
// or at the writer's close; false when it ended on a signal, at each's
// request, or because the writer is gone (the reason is on stderr then).
bool ReadSelected(const std::string& path, SelectedReader& reader, const FollowOptions& options,
                  const std::function<bool(ObjectBuffer*)>& each, const std::function<void()>& caughtUp);

}  // namespace orvek::cli

#endif

// How many worker threads a file gets for its containers. The library has
// no thread of its own unless a user asks: the key Threads of the settings
// file, or the environment variable ORVEK_THREADS, which wins when it holds
// a number (a host's run can then differ from what the installed settings
// file says). 0, a missing key and a negative value mean none.
//
// The count is capped at the processors the process may use and at
// kMostWorkers: beyond a few workers the host's own thread, which fills
// the containers and writes them in order, is what limits, and each worker
// costs memory (see ContainerPipeline).
#ifndef ORVEK_CORE_WORKER_COUNT_H
#define ORVEK_CORE_WORKER_COUNT_H

#include <optional>
#include <string_view>

namespace orvek {

inline constexpr unsigned kMostWorkers = 8;
inline constexpr char kWorkersVariable[] = "ORVEK_THREADS";

// A decimal integer with an optional sign and blanks around it; nothing for
// any other text (then the settings file's value holds).
std::optional<long long> ParseWorkerCount(std::string_view text);

// The rule: requested workers, none below 1, at most processors and
// kMostWorkers.
unsigned CappedWorkers(long long requested, unsigned processors);

// The workers of a file opened now: the environment's number, else the
// settings file's, capped.
unsigned WorkersForFile(int fromSettings);

}  // namespace orvek

#endif

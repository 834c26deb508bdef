// The library's worker threads for the files the tool writes: the library
// reads ORVEK_THREADS at every open, and the tool sets it for its own
// process when the user has not.
#ifndef ORVEK_CLI_WORKERS_H
#define ORVEK_CLI_WORKERS_H

namespace orvek::cli {

// Workers per file the tool asks for by default, shared among the files it
// works on at once.
inline constexpr unsigned kDefaultWorkers = 4;

// Sets ORVEK_THREADS to kDefaultWorkers / filesAtOnce (at least 1) unless
// it is set already, in which case the user's value holds.
void UseWorkersByDefault(unsigned filesAtOnce);

}  // namespace orvek::cli

#endif

// Input that arrives while it is read: standard input ("-"), a pipe (FIFO),
// a terminal. A recording reads it with waits that end on time, so that it
// can flush what it holds while the bus is quiet, and on a signal.
#ifndef ORVEK_CLI_LIVE_INPUT_H
#define ORVEK_CLI_LIVE_INPUT_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace orvek::cli {

// "-", as other tools name standard input and output.
bool IsStandardStream(const std::string& path);

// Whether path ("-" for standard input) is a pipe, FIFO, socket or terminal
// rather than a file with an end.
bool IsLiveInput(const std::string& path);

enum class WaitResult { Ready, TimedOut, Interrupted };

// Waits until file has bytes to read, at most timeoutMillis (negative:
// without a limit). Where the system offers no such wait (Windows), it
// reports Ready at once and the read that follows blocks.
WaitResult WaitForInput(std::FILE* file, int timeoutMillis);

// Reads what is there, up to size bytes, without waiting for more once
// something came: 0 at the end; -1 on an error (errno says which).
long ReadAvailable(std::FILE* file, char* into, size_t size);

}  // namespace orvek::cli

#endif

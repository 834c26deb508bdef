// What the tool does on SIGTERM, SIGINT and SIGHUP (Windows: the first two).
// A command that writes a file removes its unfinished temporary file and
// exits with 128 + the signal's number, so that nothing that looks finished
// stays behind and the caller sees why it ended. A recording or a follower
// instead asks to stop: it finishes what it does (closes its file, prints
// its summary) and ends normally.
#ifndef ORVEK_CLI_INTERRUPT_H
#define ORVEK_CLI_INTERRUPT_H

#include <string>

namespace orvek::cli {

// Installs the handlers; called once at the start of the tool.
void InstallInterruptHandlers();

// From here on a signal only asks to stop (StopRequested) instead of ending
// the process.
void StopOnInterrupt();
// The signal that asked to stop, or 0.
int StopRequested();
// The signal's name ("SIGTERM").
std::string SignalName(int signal);

// A temporary file that a signal removes before the tool exits. The path's
// text must stay as it is until it is forgotten.
void RemoveOnInterrupt(const std::string& path);
void ForgetOnInterrupt(const std::string& path);

}  // namespace orvek::cli

#endif

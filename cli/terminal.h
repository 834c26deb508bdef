// The one question the tool asks of the operating system itself.
#ifndef ORVEK_CLI_TERMINAL_H
#define ORVEK_CLI_TERMINAL_H

namespace orvek::cli {

// Whether the standard error stream is a terminal (progress goes there only
// then).
bool StderrIsTerminal();

}  // namespace orvek::cli

#endif

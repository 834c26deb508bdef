// What the tool asks of the operating system itself.
#ifndef ORVEK_CLI_TERMINAL_H
#define ORVEK_CLI_TERMINAL_H

namespace orvek::cli {

// Whether the standard error stream is a terminal (progress goes there only
// then).
bool StderrIsTerminal();

// Standard output passes bytes unchanged (Windows would otherwise write
// "\r\n" for every "\n"), for text that must come out byte for byte.
void BinaryStdout();
// The same for standard input: a trace read from it keeps its bytes.
void BinaryStdin();

}  // namespace orvek::cli

#endif

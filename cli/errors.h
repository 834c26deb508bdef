// How the commands end: a ToolError is one line on stderr and a non-zero
// exit status; damage found by verify is a result, not an error.
#ifndef ORVEK_CLI_ERRORS_H
#define ORVEK_CLI_ERRORS_H

#include <stdexcept>
#include <string>

namespace orvek::cli {

// Exit statuses of the tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitDamaged = 1;  // verify found damage or a file that was never closed
inline constexpr int kExitError = 2;    // bad arguments, unreadable or unwritable files

class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace orvek::cli

#endif

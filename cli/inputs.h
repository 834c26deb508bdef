// The files a command works on: files as named, folders as every log file
// in them (recursively, names ending in .log, in name order).
#ifndef ORVEK_CLI_INPUTS_H
#define ORVEK_CLI_INPUTS_H

#include <string>
#include <vector>

namespace orvek::cli {

// Throws ToolError for a path that does not exist or a folder without logs.
std::vector<std::string> ExpandInputs(const std::vector<std::string>& paths);

}  // namespace orvek::cli

#endif

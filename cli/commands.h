// The tool's commands. Each Add* registers its subcommand with the parser;
// after parsing, the chosen one's runner does the work and gives the exit
// status (ToolError for failures that end it).
#ifndef ORVEK_CLI_COMMANDS_H
#define ORVEK_CLI_COMMANDS_H

#include <functional>

namespace CLI {
class App;
}

namespace orvek::cli {

using Runner = std::function<int()>;

void AddInfo(CLI::App& app, Runner& run);
void AddDump(CLI::App& app, Runner& run);
void AddVerify(CLI::App& app, Runner& run);
void AddRecompress(CLI::App& app, Runner& run);
// The intact part of a file never closed, damaged or cut short.
void AddRecover(CLI::App& app, Runner& run);
void AddDemo(CLI::App& app, Runner& run);

// Bus traces: candump logs in and out, selections, several files as one.
void AddImport(CLI::App& app, Runner& run);
void AddExport(CLI::App& app, Runner& run);
void AddCut(CLI::App& app, Runner& run);
void AddMerge(CLI::App& app, Runner& run);

}  // namespace orvek::cli

#endif

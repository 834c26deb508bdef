// The process environment where the library reads it (on Windows the
// system's block, not the C runtime's copy), the process's own id, and this
// program run again in a process of its own.
#ifndef ORVEK_BENCH_ENVIRONMENT_H
#define ORVEK_BENCH_ENVIRONMENT_H

#include <string>

namespace orvek::bench {

bool SetEnvironmentValue(const char* name, const char* value);
// The value, "" when the variable is unset.
std::string EnvironmentValue(const char* name);
// The id of this process, to keep the files of runs that overlap apart.
unsigned long ProcessId();
// Runs this program once more with the arguments (words without spaces or
// quotes), in the environment set here, and gives what it printed; false
// when it could not be started or failed.
bool RunThisProgram(const std::string& arguments, std::string& output);

}  // namespace orvek::bench

#endif

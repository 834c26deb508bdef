// The process environment where the library reads it (on Windows the
// system's block, not the C runtime's copy), and the process's own id.
#ifndef ORVEK_BENCH_ENVIRONMENT_H
#define ORVEK_BENCH_ENVIRONMENT_H

#include <string>

namespace orvek::bench {

bool SetEnvironmentValue(const char* name, const char* value);
// The value, "" when the variable is unset.
std::string EnvironmentValue(const char* name);
// The id of this process, to keep the files of runs that overlap apart.
unsigned long ProcessId();

}  // namespace orvek::bench

#endif

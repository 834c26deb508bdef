// With terminal.cpp the tool's operating-system code: the variable is set
// where the library reads it (on Windows the process's environment block).
#include "workers.h"

#include <algorithm>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace orvek::cli {
namespace {

constexpr char kVariable[] = "ORVEK_THREADS";

}  // namespace

void UseWorkersByDefault(unsigned filesAtOnce) {
    const std::string value = std::to_string(std::max(1u, kDefaultWorkers / std::max(filesAtOnce, 1u)));
#ifdef _WIN32
    if (GetEnvironmentVariableA(kVariable, nullptr, 0) == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        SetEnvironmentVariableA(kVariable, value.c_str());
#else
    setenv(kVariable, value.c_str(), 0);
#endif
}

}  // namespace orvek::cli

#include "environment.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>

#include <cstdlib>
#endif

namespace orvek::bench {

bool SetEnvironmentValue(const char* name, const char* value) {
#if defined(_WIN32)
    return SetEnvironmentVariableA(name, value) != 0;
#else
    return setenv(name, value, 1) == 0;
#endif
}

std::string EnvironmentValue(const char* name) {
#if defined(_WIN32)
    char value[64];
    const DWORD count = GetEnvironmentVariableA(name, value, sizeof value);
    return count > 0 && count < sizeof value ? std::string(value, count) : std::string();
#else
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
#endif
}

unsigned long ProcessId() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

}  // namespace orvek::bench

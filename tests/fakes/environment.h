// Sets or removes a variable of the test process's environment, where the
// library reads it (ORVEK_THREADS, say), on both targets.
#ifndef ORVEK_TESTS_FAKES_ENVIRONMENT_H
#define ORVEK_TESTS_FAKES_ENVIRONMENT_H

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace orvek::test {

// value null removes the variable.
inline void SetEnvironmentValue(const char* name, const char* value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name, value);
#else
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

}  // namespace orvek::test

#endif

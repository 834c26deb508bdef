/*
 * Covers environment variables, the process id and a second run of the same executable on Windows
 * and POSIX, the platform being chosen at compile time. The second run goes through the shell: the
 * program's own path is looked up and quoted, the child's standard output is read to its end, and
 * closing the pipe yields the exit status.
 */
#include "environment.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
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
    // When the value does not fit, the call returns the size it needs, terminator included: 64
    // characters give 65, and the result is empty as for an unset variable.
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

namespace {

bool ProgramPath(std::string& path) {
    char buffer[4096];
#if defined(_WIN32)
    const DWORD count = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (count == 0 || count >= sizeof buffer) return false;
#else
    const ssize_t count = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink cuts a long path without an error, so a full buffer counts as failure; it adds no
    // terminator either, hence the explicit length below.
    if (count <= 0 || static_cast<size_t>(count) >= sizeof buffer) return false;
#endif
    path.assign(buffer, static_cast<size_t>(count));
    // A quote in the path would end the quoting that RunThisProgram puts around it.
    return path.find('"') == std::string::npos;
}

}  // namespace

bool RunThisProgram(const std::string& arguments, std::string& output) {
    std::string path;
    if (!ProgramPath(path)) return false;
    std::string command = '"' + path + "\" " + arguments;
#if defined(_WIN32)
    // The C runtime hands the line to cmd /c, which takes the outer quotes
    // off a line that starts with one.
    command = '"' + command + '"';
    FILE* pipe = _popen(command.c_str(), "r");
#else
    FILE* pipe = popen(command.c_str(), "r");
#endif
    if (pipe == nullptr) return false;
    output.clear();
    char chunk[256];
    while (size_t count = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, count);
#if defined(_WIN32)
    return _pclose(pipe) == 0;
#else
    const int status = pclose(pipe);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}

}  // namespace orvek::bench

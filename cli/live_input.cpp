#include "live_input.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvek::cli {

bool IsStandardStream(const std::string& path) { return path == "-"; }

bool IsLiveInput(const std::string& path) {
#ifdef _WIN32
    if (IsStandardStream(path)) {
        struct _stat64 status;
        return _fstat64(_fileno(stdin), &status) != 0 || (status.st_mode & _S_IFREG) == 0;
    }
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    return !error && (std::filesystem::is_fifo(status) || std::filesystem::is_character_file(status));
#else
    struct stat status;
    int result = IsStandardStream(path) ? fstat(STDIN_FILENO, &status) : stat(path.c_str(), &status);
    if (result != 0) return IsStandardStream(path);
    return S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode);
#endif
}

WaitResult WaitForInput(std::FILE* file, int timeoutMillis) {
#ifdef _WIN32
    (void)file;
    (void)timeoutMillis;
    return WaitResult::Ready;
#else
    pollfd watched{fileno(file), POLLIN, 0};
    int ready = poll(&watched, 1, timeoutMillis);
    if (ready > 0) return WaitResult::Ready;
    if (ready == 0) return WaitResult::TimedOut;
    // A signal ended the wait; any other failure shows in the read.
    return errno == EINTR ? WaitResult::Interrupted : WaitResult::Ready;
#endif
}

long ReadAvailable(std::FILE* file, char* into, size_t size) {
#ifdef _WIN32
    // The console and pipes give what they have; a short count is no end.
    long count = _read(_fileno(file), into, static_cast<unsigned>(size));
#else
    long count;
    do {
        count = static_cast<long>(read(fileno(file), into, size));
    } while (count < 0 && errno == EINTR);
#endif
    return count;
}

}  // namespace orvek::cli

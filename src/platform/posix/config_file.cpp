// Reading configuration files that are safe to follow (see config_file.h).
#include "platform/posix/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvek::platform {
namespace {

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

bool Trusted(const struct stat& status) {
    const bool ownedByUs = status.st_uid == geteuid() || status.st_uid == 0;
    const bool othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return S_ISREG(status.st_mode) && ownedByUs && !othersMayWrite &&
           status.st_size <= static_cast<off_t>(kMaxConfigFileBytes);
}

}  // namespace

bool ReadConfigFile(const char* path, std::string& contents) {
    contents.clear();
    if (path == nullptr || path[0] == '\0') return false;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer. It changes nothing for the regular files that are read.
    const Descriptor file(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status;
    if (file.Get() < 0 || fstat(file.Get(), &status) != 0 || !Trusted(status)) return false;
    // The file may have grown since fstat: read until its end, but never
    // more than one byte past the bound, and refuse it then as well.
    std::string bytes;
    bytes.reserve(static_cast<size_t>(status.st_size) + 1);
    char chunk[4096];
    while (bytes.size() <= kMaxConfigFileBytes) {
        const ssize_t count = read(file.Get(), chunk, sizeof chunk);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.append(chunk, static_cast<size_t>(count));
    }
    if (bytes.size() > kMaxConfigFileBytes) return false;
    contents = std::move(bytes);
    return true;
}

}  // namespace orvek::platform

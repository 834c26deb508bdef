// The settings files and the class registry file decide what the library
// does and which code it loads, for whichever process opens a log file. On
// POSIX a file counts only when it is one that nobody but the process's own
// user (or root) could have put there or changed, and only when reading it
// cannot hang or exhaust the process; anything else reads as absent.
#ifndef ORVEK_PLATFORM_POSIX_CONFIG_FILE_H
#define ORVEK_PLATFORM_POSIX_CONFIG_FILE_H

#include <cstddef>
#include <string>
#include <string_view>

namespace orvek::platform {

// The largest configuration file read: a few keys take a few hundred bytes,
// and a file beyond this is not one anybody wrote by hand.
inline constexpr size_t kMaxConfigFileBytes = size_t{1} << 20;

// Reads the whole file at path into contents. False, and the file is to be
// treated as absent, when it cannot be opened, is not a regular file (a
// FIFO, a device, a directory; a link counts as what it names), holds more
// than kMaxConfigFileBytes, is owned by a user other than the effective user
// or root, or is writable by its group or by others. Every check is made on
// the opened descriptor, so the file judged is the file read.
bool ReadConfigFile(const char* path, std::string& contents);

// The next line of rest without its line feed; rest keeps what follows.
inline std::string_view TakeLine(std::string_view& rest) {
    const size_t lineFeed = rest.find('\n');
    const std::string_view line = rest.substr(0, lineFeed);
    rest.remove_prefix(lineFeed == std::string_view::npos ? rest.size() : lineFeed + 1);
    return line;
}

}  // namespace orvek::platform

#endif

// The POSIX profile-file reader, which the settings files go through: the
// input is a profile file, read for the library's own switches and for a
// section and a key that the file itself names, into buffers of many sizes.
// A value must come back cut to the buffer and terminated, whatever the
// lines hold (no line feed at the end, very long lines, bytes beyond ASCII,
// quotes without their partner, sections without their bracket).
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "core/settings.h"
#include "platform/posix/kernel.h"

namespace {

// One file per process, rewritten for every input and removed at the end.
class ProfileFile {
public:
    ProfileFile() {
        std::random_device random;
        m_path = (std::filesystem::temp_directory_path() / ("orvek-profile-fuzz-" + std::to_string(random()) + ".ini"))
                     .string();
    }
    ~ProfileFile() { std::remove(m_path.c_str()); }
    bool Write(const uint8_t* data, size_t size) const {
        FILE* file = std::fopen(m_path.c_str(), "wb");
        if (file == nullptr) return false;
        bool written = std::fwrite(data, 1, size, file) == size;
        // The reader takes only files that group and others cannot change,
        // whatever the umask gave this one.
        return std::fclose(file) == 0 && written && chmod(m_path.c_str(), 0644) == 0;
    }
    const char* Path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

// The text between the first open and the first close at or after it, cut
// to 64 bytes; empty when there is none.
std::string Between(const uint8_t* data, size_t size, char open, char close) {
    const auto* begin = static_cast<const uint8_t*>(std::memchr(data, open, size));
    if (begin == nullptr) return {};
    ++begin;
    const auto* end = static_cast<const uint8_t*>(std::memchr(begin, close, size - static_cast<size_t>(begin - data)));
    if (end == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(begin), std::min<size_t>(static_cast<size_t>(end - begin), 64));
}

void ReadInto(const char* section, const char* key, const char* path) {
    static const DWORD kSizes[] = {1, 2, 3, 8, 31, 64, 4096};
    for (DWORD size : kSizes) {
        std::string buffer(size, '\x7F');
        DWORD count = GetPrivateProfileStringA(section, key, "fallback  ", buffer.data(), size, path);
        // Cut to the buffer and terminated there.
        if (count >= size || buffer[count] != '\0') std::abort();
    }
    GetPrivateProfileIntA(section, key, -7, path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ProfileFile file;
    if (!file.Write(data, size)) return 0;
    orvek::ReadSettingsFile(file.Path());
    ReadInto("UserSelection", "SettingsFolder", file.Path());
    // A section and a key that the file names: the first "[...]", and what
    // stands between a line feed and the next '='.
    std::string section = Between(data, size, '[', ']');
    std::string key = Between(data, size, '\n', '=');
    ReadInto(section.c_str(), key.c_str(), file.Path());
    ReadInto(nullptr, key.c_str(), file.Path());
    return 0;
}

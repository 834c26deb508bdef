// A folder of its own for every test that touches the disk, removed with
// everything in it at the end of the test.
#ifndef ORVEK_TESTS_FAKES_TEMP_FILES_H
#define ORVEK_TESTS_FAKES_TEMP_FILES_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "orvek/wintypes.h"

namespace orvek::test {

using WideText = std::basic_string<WCHAR>;

// UTF-16 of an ASCII text, in the platform's wide character type.
WideText Wide(const char* ascii);

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path Path(const std::string& name) const { return m_root / name; }
    // The narrow path, in the form the narrow create functions take.
    std::string Narrow(const std::string& name) const { return Path(name).string(); }
    WideText WidePath(const std::string& name) const;

private:
    std::filesystem::path m_root;
};

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace orvek::test

#endif

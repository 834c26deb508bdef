/*
 * Makes a directory for each TempDir object, removes it in the destructor, and moves whole files
 * between disk and memory.
 */
#include "fakes/temp_files.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>

namespace orvek::test {

WideText Wide(const char* ascii) {
    WideText text;
    // The unsigned step prevents sign extension where char is signed: byte 0xE9 gives 0x00E9, not
    // 0xFFE9.
    for (; *ascii != 0; ++ascii) text.push_back(static_cast<WCHAR>(static_cast<unsigned char>(*ascii)));
    return text;
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The counter separates directories that one process makes within the same clock tick.
    m_root = std::filesystem::temp_directory_path() /
             ("orvek-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(m_root);
}

TempDir::~TempDir() {
    // Given an error code, remove_all reports a failure there; an exception leaving the destructor
    // would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

WideText TempDir::WidePath(const std::string& name) const {
#ifdef _WIN32
    std::wstring text = Path(name).wstring();
    return WideText(text.begin(), text.end());
#else
    std::u16string text = Path(name).u16string();
    return WideText(text.begin(), text.end());
#endif
}

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, just like an empty file.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace orvek::test

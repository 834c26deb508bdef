/*
 * Serves byte ranges from memory or from a file behind one interface. Both sources cut a request
 * down to what exists, so the size of out tells the caller how much arrived, and an offset at or
 * past the end gives an empty result.
 */
#include "byte_source.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "errors.h"

namespace orvek::cli {

void MemorySource::Read(uint64_t offset, size_t count, std::vector<uint8_t>& out) {
    out.clear();
    if (offset >= m_bytes.size()) return;
    size_t from = static_cast<size_t>(offset);
    // Compares count with the remainder instead of adding it to the offset, so a huge count cannot
    // overflow.
    size_t n = std::min(count, m_bytes.size() - from);
    out.assign(m_bytes.data() + from, m_bytes.data() + from + n);
}

FileSource::FileSource(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw ToolError("cannot open " + path + ": " +
                        (std::filesystem::exists(path, error) ? "not a regular file" : "no such file"));
    }
    // error now holds the outcome of file_size and is tested together with the stream after
    // opening.
    m_size = std::filesystem::file_size(path, error);
    m_file.open(path, std::ios::binary);
    if (error || !m_file) throw ToolError("cannot open " + path + ": not readable");
}

void FileSource::Read(uint64_t offset, size_t count, std::vector<uint8_t>& out) {
    uint64_t available = offset < m_size ? m_size - offset : 0;
    out.resize(static_cast<size_t>(std::min<uint64_t>(count, available)));
    if (out.empty()) return;
    // An earlier short read leaves the stream failed, and seekg would then do nothing.
    m_file.clear();
    m_file.seekg(static_cast<std::streamoff>(offset));
    m_file.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // Drops the zero bytes that resize added but the read did not fill.
    out.resize(static_cast<size_t>(std::max<std::streamsize>(m_file.gcount(), 0)));
}

}  // namespace orvek::cli

// Random access to the bytes of a file or of a buffer, for the walk.
#ifndef ORVEK_CLI_BYTE_SOURCE_H
#define ORVEK_CLI_BYTE_SOURCE_H

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace orvek::cli {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads up to count bytes at offset into out (resized to what arrived).
    virtual void Read(uint64_t offset, size_t count, std::vector<uint8_t>& out) = 0;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    uint64_t Size() const override { return m_bytes.size(); }
    void Read(uint64_t offset, size_t count, std::vector<uint8_t>& out) override;

private:
    const std::vector<uint8_t>& m_bytes;
};

class FileSource : public ByteSource {
public:
    // Throws ToolError when the file cannot be opened.
    explicit FileSource(const std::string& path);
    uint64_t Size() const override { return m_size; }
    void Read(uint64_t offset, size_t count, std::vector<uint8_t>& out) override;

private:
    std::ifstream m_file;
    uint64_t m_size = 0;
};

}  // namespace orvek::cli

#endif

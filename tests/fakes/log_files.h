// Helpers shared by the tests of the write, read and close paths: log file
// objects on an in-memory stream, and builders of the stored forms (blocks,
// containers, objects) written from the format's own figures.
#ifndef ORVEK_TESTS_FAKES_LOG_FILES_H
#define ORVEK_TESTS_FAKES_LOG_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/kt_file.h"
#include "fakes/memory_stream.h"

namespace orvek::test {

using Bytes = std::vector<uint8_t>;

// A log file object on a memory stream, released at the end of the scope
// unless a close gave up the host's reference.
class LogFile {
public:
    // Creates a file for writing: the statistics block is written at once.
    static LogFile Writer();
    // Opens stored bytes with the access; a writer starts from no bytes.
    static LogFile Open(Bytes bytes, DWORD access = kAccessRead);

    LogFile(LogFile&& other) noexcept;
    LogFile& operator=(LogFile&&) = delete;
    ~LogFile();

    YKTFile& operator*() const { return *m_file; }
    YKTFile* operator->() const { return m_file; }
    MemoryStream& Stream() const { return *m_stream; }
    bool Opened() const { return m_opened; }

    // Runs Close; when the close let go of the object, the LogFile no longer
    // refers to it.
    BOOL Close();
    // The bytes of the stream (a copy, valid after Close too).
    Bytes Contents() const { return m_stream->Bytes(); }

private:
    LogFile(YKTFile* file, MemoryStream* stream, bool opened) : m_file(file), m_stream(stream), m_opened(opened) {}

    YKTFile* m_file;
    MemoryStream* m_stream;  // one reference of our own, so the bytes outlive the file
    bool m_opened;
    bool m_released = false;
};

// ---- stored forms

void Put16(Bytes& bytes, size_t offset, uint16_t value);
void Put32(Bytes& bytes, size_t offset, uint32_t value);
void Put64(Bytes& bytes, size_t offset, uint64_t value);
uint16_t Get16(const Bytes& bytes, size_t offset);
uint32_t Get32(const Bytes& bytes, size_t offset);
uint64_t Get64(const Bytes& bytes, size_t offset);

// A statistics block of the given size ("LOGG", blockSize, apiNumber and
// compression level filled in; the rest zero, cut or extended to size).
Bytes StatisticsBlock(uint32_t blockSize = 144, uint32_t apiNumber = 5020100, uint8_t level = 6);

// A log container holding payload, stored (method 0) or deflated (method 2),
// followed by its padding. unpackedSize defaults to the payload's size.
Bytes StoredContainer(const Bytes& payload);
Bytes DeflatedContainer(const Bytes& payload, int level = 6);
Bytes ContainerWithHeader(uint32_t method, uint32_t unpackedSize, const Bytes& storedPayload,
                          uint16_t headerSize = 16);

// A generic object with a 32-byte header: type, total size, flags and time;
// the body bytes count up from seed.
Bytes GenericObject(uint32_t type, uint32_t objectSize, uint64_t timestamp = 0, uint32_t flags = 0,
                    uint8_t seed = 0);

// Parses the containers of a closed or flushed file behind its block, up to
// a container that the end of the file cuts.
struct StoredContainerInfo {
    uint64_t position;
    uint32_t objectSize;
    uint32_t method;
    uint32_t unpackedSize;
    Bytes payload;  // unpacked
};
std::vector<StoredContainerInfo> ParseContainers(const Bytes& file, uint64_t from = 144, uint64_t to = UINT64_MAX);

Bytes Concat(std::initializer_list<Bytes> parts);

}  // namespace orvek::test

#endif

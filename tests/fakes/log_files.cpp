#include "fakes/log_files.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <zlib.h>

namespace orvek::test {

LogFile LogFile::Writer() { return Open({}, kAccessWrite); }

LogFile LogFile::Open(Bytes bytes, DWORD access) {
    auto* stream = new MemoryStream(std::move(bytes));
    stream->AddRef();
    auto* file = new YKTFile();
    file->AddRef();
    file->AttachStream(stream, access);
    // Recorded as the create export records it, so that the exports take it.
    bool opened = file->InitializeFile() != 0 && file->RecordHandle();
    return LogFile(file, stream, opened);
}

LogFile::LogFile(LogFile&& other) noexcept
    : m_file(other.m_file), m_stream(other.m_stream), m_opened(other.m_opened), m_released(other.m_released) {
    other.m_file = nullptr;
    other.m_stream = nullptr;
}

LogFile::~LogFile() {
    if (m_file != nullptr && !m_released) m_file->Release();
    if (m_stream != nullptr) m_stream->Release();
}

BOOL LogFile::Close() {
    // A close that gave up its stream has released the host's reference; one
    // that stopped early (a failed position query in write mode) left the
    // handle open. An extra reference keeps the object to look at it.
    m_file->AddRef();
    BOOL result = m_file->Close();
    bool released = m_file->Stream() == nullptr;
    m_file->Release();
    if (released) {
        m_released = true;
        m_file = nullptr;
    }
    return result;
}

void Put16(Bytes& b, size_t o, uint16_t v) {
    b[o] = static_cast<uint8_t>(v);
    b[o + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(Bytes& b, size_t o, uint64_t v) {
    Put32(b, o, static_cast<uint32_t>(v));
    Put32(b, o + 4, static_cast<uint32_t>(v >> 32));
}
uint16_t Get16(const Bytes& b, size_t o) { return static_cast<uint16_t>(b.at(o) | (b.at(o + 1) << 8)); }
uint32_t Get32(const Bytes& b, size_t o) {
    return static_cast<uint32_t>(b.at(o)) | (static_cast<uint32_t>(b.at(o + 1)) << 8) |
           (static_cast<uint32_t>(b.at(o + 2)) << 16) | (static_cast<uint32_t>(b.at(o + 3)) << 24);
}
uint64_t Get64(const Bytes& b, size_t o) { return Get32(b, o) | (static_cast<uint64_t>(Get32(b, o + 4)) << 32); }

Bytes StatisticsBlock(uint32_t blockSize, uint32_t apiNumber, uint8_t level) {
    Bytes block(std::max<uint32_t>(blockSize, 16), 0);
    Put32(block, 0, 0x47474F4Cu);
    Put32(block, 4, blockSize);
    Put32(block, 8, apiNumber);
    block[13] = level;
    block.resize(blockSize);
    return block;
}

Bytes ContainerWithHeader(uint32_t method, uint32_t unpackedSize, const Bytes& stored, uint16_t headerSize) {
    // The whole container is sized at once and the payload copied into place:
    // growing a 32-byte vector by the payload sent g++ -O2 down a reallocation
    // path on which it could no longer see the bounds (a false array-bounds).
    Bytes container(32 + stored.size() + stored.size() % 4, 0);
    Put32(container, 0, 0x4A424F4Cu);
    Put16(container, 4, headerSize);
    Put16(container, 6, 1);
    Put32(container, 8, static_cast<uint32_t>(32 + stored.size()));
    Put32(container, 12, 10);
    Put32(container, 16, method);
    Put32(container, 24, unpackedSize);
    std::copy(stored.begin(), stored.end(), container.begin() + 32);
    return container;
}

Bytes StoredContainer(const Bytes& payload) {
    return ContainerWithHeader(0, static_cast<uint32_t>(payload.size()), payload);
}

Bytes DeflatedContainer(const Bytes& payload, int level) {
    uLongf size = compressBound(static_cast<uLong>(payload.size()));
    Bytes packed(size);
    if (compress2(packed.data(), &size, payload.data(), static_cast<uLong>(payload.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    packed.resize(size);
    return ContainerWithHeader(2, static_cast<uint32_t>(payload.size()), packed);
}

Bytes GenericObject(uint32_t type, uint32_t objectSize, uint64_t timestamp, uint32_t flags, uint8_t seed) {
    Bytes object(objectSize, 0);
    for (size_t i = 32; i < object.size(); ++i) object[i] = static_cast<uint8_t>(seed + i);
    Put32(object, 0, 0x4A424F4Cu);
    Put16(object, 4, 32);
    Put16(object, 6, 1);
    Put32(object, 8, objectSize);
    Put32(object, 12, type);
    if (objectSize >= 32) {
        Put32(object, 16, flags);
        Put64(object, 24, timestamp);
    }
    return object;
}

std::vector<StoredContainerInfo> ParseContainers(const Bytes& file, uint64_t from, uint64_t to) {
    std::vector<StoredContainerInfo> containers;
    uint64_t p = from;
    while (p + 32 <= file.size() && p < to) {
        if (Get32(file, p) != 0x4A424F4Cu || Get32(file, p + 12) != 10) throw std::runtime_error("not a container");
        StoredContainerInfo info{p, Get32(file, p + 8), Get32(file, p + 16), Get32(file, p + 24), {}};
        // A container cut by the end of the file (a writer that failed or
        // died in the middle of it) is not a container yet: the list ends
        // before it, and nothing past the file's bytes is read.
        if (info.objectSize < 32 || info.objectSize > file.size() - p) break;
        uint32_t stored = info.objectSize - 32;
        const uint8_t* payload = file.data() + p + 32;
        if (info.method == 0) {
            info.payload.assign(payload, payload + stored);
        } else {
            info.payload.resize(info.unpackedSize);
            uLongf size = info.unpackedSize;
            if (uncompress(info.payload.data(), &size, payload, stored) != Z_OK || size != info.unpackedSize)
                throw std::runtime_error("bad zlib payload");
        }
        uint64_t next = p + info.objectSize + info.objectSize % 4;
        containers.push_back(std::move(info));
        p = next;
    }
    return containers;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace orvek::test

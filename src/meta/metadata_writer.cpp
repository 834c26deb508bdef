// Metadata records on the write path: a record travels in the object stream
// as a run of type-65 chunk objects of at most 2048 bytes, and the position
// of its first chunk joins the metadata directory stored at close.
#include <algorithm>
#include <cstring>

#include "core/kt_file.h"
#include "orvek/objects.h"

namespace orvek {

BOOL YKTFile::WriteMetadata(const void* data, DWORD size, DWORD kind) {
    if (data == nullptr || size == 0 || m_access != kAccessWrite) return 0;
    // Provider mode: the provider's metadata interface takes the record, or
    // provider options do (ext/provider_records.cpp).
    if (!HasCaches()) return WriteMetadataThroughProvider(static_cast<const uint8_t*>(data), size, kind);
    // chunkInfo keeps the size in 24 bits below the kind: a larger record
    // would be stored as another size with another kind.
    if (size >= format::kMetadataSizeLimit) return 0;
    return WriteMetadataChunks(static_cast<const uint8_t*>(data), size, kind) ? 1 : 0;
}

// Chunk i holds the bytes from 2048 * i on and carries the count from there
// to the record's end; the chunk whose count fits in it is the last.
bool YKTFile::WriteMetadataChunks(const uint8_t* data, uint32_t size, uint32_t kind) {
    if (size == 0 || size >= format::kMetadataSizeLimit || m_writeCache == nullptr) return false;
    const uint32_t kindBits = (kind & 0xFFu) << format::kChunkInfoKindShift;
    const uint32_t recordKind = format::kRecordKindMetadata;
    uint32_t remaining = size;
    bool first = true;
    for (;;) {
        uint32_t length = std::min(remaining, format::kMetadataChunkSize);
        uint32_t chunkInfo = kindBits | remaining;
        ObjectType65 chunk{};
        chunk.header.signature = format::kObjectSignature;
        chunk.header.headerSize = static_cast<uint16_t>(format::kHeaderSize);
        chunk.header.headerVersion = format::kHeaderVersion;
        chunk.header.objectSize = format::kRecordObjectFixedSize + length;
        chunk.header.objectType = format::kTypeRecord;
        std::memcpy(chunk.bytes32, &recordKind, sizeof recordKind);
        std::memcpy(chunk.bytes32 + 4, &chunkInfo, sizeof chunkInfo);
        chunk.length40 = length;
        // Written from, never through: the type's writer only reads members.
        chunk.member44 = const_cast<char*>(reinterpret_cast<const char*>(data + (size - remaining)));

        // Where the chunk lands: the container the write cache becomes, and
        // the offset in its payload.
        ReadPosition position{ContainerStartForEntry(), m_writeCache->Fill(), 0};
        if (!WriteObjectInternal(reinterpret_cast<ObjectHeader*>(&chunk), false)) return false;
        if (first) m_metadataDirectory.push_back(position);
        first = false;
        if (remaining <= format::kMetadataChunkSize) return true;
        remaining -= format::kMetadataChunkSize;
    }
}

}  // namespace orvek

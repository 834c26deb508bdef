/*
 * Sums what a log file's containers can unpack to from their headers alone: the path version finds
 * the first container behind the statistics block, and the range version walks from header to
 * header until one is cut short or does not hold up.
 */
#include "unpacked_room.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "byte_source.h"
#include "bytes.h"
#include "errors.h"
#include "orvek/format.h"
#include "stored_format.h"

namespace orvek::cli {

uint64_t UnpackedRoom(ByteSource& source, uint64_t from, uint64_t to, uint64_t* chainEnd) {
    std::vector<uint8_t> bytes;
    uint64_t room = 0;
    uint64_t p = from;
    for (; p < to;) {
        source.Read(p, sizeof(KTContainerHeader), bytes);
        if (bytes.size() < sizeof(KTContainerHeader)) break;
        const uint8_t* h = bytes.data();
        uint32_t objectSize = Get32(h + offsetof(ObjectHeader, objectSize));
        // An objectSize below the header's own size would wrap the subtraction that follows.
        if (Get32(h) != KT_OBJECT_SIGNATURE || Get32(h + offsetof(ObjectHeader, objectType)) != KT_TYPE_CONTAINER ||
            objectSize < sizeof(KTContainerHeader))
            break;
        uint64_t stored = objectSize - sizeof(KTContainerHeader);
        uint64_t unpacked = Get32(h + offsetof(KTContainerHeader, unpackedSize));
        bool deflated = Get32(h + offsetof(KTContainerHeader, compressionMethod)) == KT_COMPRESSION_DEFLATE;
        // unpackedSize is only the file's claim, so the bytes really stored put a ceiling on it.
        room += deflated ? std::min(unpacked, stored * kMaxDeflateRatio) : stored;
        // The gap after a payload is stored % 4 bytes: 7 stored bytes are followed by 3 more, not
        // by the 1 that rounding up would give.
        p += objectSize + stored % 4;
    }
    if (chainEnd != nullptr) *chainEnd = std::min(p, to);
    return room;
}

uint64_t UnpackedRoom(const std::string& path) {
    try {
        FileSource source(path);
        std::vector<uint8_t> bytes;
        source.Read(0, 8, bytes);
        if (bytes.size() < 8) return 0;
        return UnpackedRoom(source, Get32(bytes.data() + offsetof(KTFileStatisticsBlock, blockSize)), source.Size());
    } catch (const ToolError&) {
        return 0;
    }
}

}  // namespace orvek::cli

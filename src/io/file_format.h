// The constants of the log file format: one home for every figure that the
// writer, the reader and the tests share.
#ifndef ORVEK_IO_FILE_FORMAT_H
#define ORVEK_IO_FILE_FORMAT_H

#include <cstdint>

namespace orvek::format {

// ---- statistics block at offset 0
inline constexpr uint32_t kBlockSignature = 0x47474F4Cu;  // "LOGG"
inline constexpr uint32_t kBlockSize = 144;
inline constexpr uint32_t kApiNumber = 5020100;
inline constexpr uint8_t kDefaultCompressionLevel = 6;
inline constexpr uint8_t kMaxCompressionLevel = 9;
// Writers from this number on may store an index region, from the second a
// comment region; below the third the update close keeps no shrink reference.
inline constexpr uint32_t kApiWithIndexRegion = 4010600;
inline constexpr uint32_t kApiWithCommentRegion = 5010000;
inline constexpr uint32_t kApiWithFileSize = 2000000;

// ---- object header
inline constexpr uint32_t kObjectSignature = 0x4A424F4Cu;  // "LOBJ"
inline constexpr uint16_t kHeaderVersion = 1;
inline constexpr uint32_t kBaseHeaderSize = 16;
inline constexpr uint32_t kHeaderSize = 32;
inline constexpr uint32_t kLongHeaderSize = 40;
inline constexpr uint32_t kFlagTime10Micros = 0x1u;
inline constexpr uint32_t kFlagTimeNanos = 0x2u;

// A header time in nanoseconds, whatever unit the object was stored in; the
// time index and the seek judge objects by it.
inline constexpr uint64_t NanosecondsOf(uint64_t timestamp, uint32_t flags) {
    return (flags & kFlagTime10Micros) != 0 ? timestamp * 10000 : timestamp;
}

// ---- object types with a role of their own
inline constexpr uint32_t kTypeCanMessage = 1;
inline constexpr uint32_t kTypeContainer = 10;
inline constexpr uint32_t kTypeRecord = 65;  // metadata chunks and comment attributes
inline constexpr uint32_t kTypeCanMessage2 = 86;
inline constexpr uint32_t kTypeIndex = 115;
inline constexpr uint32_t kLastTableType = 132;  // types above are raw objects
inline constexpr uint32_t kCanMessageV1Size = 48;

// ---- log container: base header, then the container header
inline constexpr uint32_t kContainerSize = 0x20000;  // unpacked payload of a full container
inline constexpr uint32_t kContainerHeadersSize = 32;  // base header + container header
inline constexpr uint32_t kContainerMethodOffset = 16;
inline constexpr uint32_t kContainerUnpackedSizeOffset = 24;
inline constexpr uint32_t kCompressionStored = 0;
inline constexpr uint32_t kCompressionDeflate = 2;
// Room that deflate may need beyond the input of one container.
inline constexpr uint32_t kPackSlack = 4096;

// ---- index objects (type 115) at the end of a file
inline constexpr uint32_t kIndexObjectPayloadOffset = 48;
inline constexpr uint32_t kIndexObjectMaxPayload = 2000;
inline constexpr uint32_t kIndexPayloadLengthOffset = 46;
inline constexpr uint16_t kIndexVersionTimeIndex = 0;
inline constexpr uint16_t kIndexVersionDirectory = 1;
inline constexpr uint32_t kTimeIndexPreambleSize = 8;
inline constexpr uint32_t kTimeIndexEntrySize = 24;
inline constexpr uint32_t kDirectoryPreambleSize = 12;
inline constexpr uint32_t kDirectoryRecordSize = 16;

// ---- comment attribute objects (type 65, record kind 0)
inline constexpr uint32_t kRecordObjectFixedSize = 48;
inline constexpr uint32_t kRecordKindOffset = 32;
inline constexpr uint32_t kRecordLengthOffset = 40;
inline constexpr uint32_t kRecordKindComment = 0;

// ---- metadata chunk objects (type 65, record kind 2)
// chunkInfo: the record's kind in the top 8 bits, the bytes from this chunk
// to the record's end in the low 24; a record must fit those 24 bits.
inline constexpr uint32_t kRecordKindMetadata = 2;
inline constexpr uint32_t kMetadataChunkSize = 2048;
inline constexpr uint32_t kChunkInfoKindShift = 24;
inline constexpr uint32_t kChunkInfoRemainingMask = 0xFFFFFFu;
inline constexpr uint32_t kMetadataSizeLimit = 1u << 24;  // first size refused

// Padding after a container or a padded object: the remainder itself.
inline constexpr uint32_t PaddingFor(uint64_t size) { return static_cast<uint32_t>(size % 4); }
inline constexpr uint32_t kMostPadding = 3;

// The stream bytes a container of objectSize takes (at least the headers):
// its object and the padding behind its stored bytes.
inline constexpr uint64_t ContainerSpan(uint32_t objectSize) {
    return uint64_t{objectSize} + PaddingFor(objectSize - kContainerHeadersSize);
}

}  // namespace orvek::format

#endif

// The stored log file format, for hosts that read files byte by byte (a
// checker, a converter). All values in a file are little-endian; the
// structures give the stored layouts (their offsets are the file offsets
// within the record), they are not meant to be cast onto buffers of another
// byte order.
//
//   offset 0          statistics block ("LOGG", blockSize bytes, 144 here)
//   blockSize         log containers (type 10) holding the host's objects
//   indexRegionPosition
//                     containers holding the time index and the metadata
//                     directory (type 115 objects)
//   + indexRegionSize containers holding the comment attributes (type 65)
//   + commentRegionSize
//                     end of the file
//
// A file that was never closed keeps the block it was created with: sizes,
// count and region fields zero, containers up to where writing stopped.
// Compiles as C99 and as C++.
#ifndef ORVEK_FORMAT_H
#define ORVEK_FORMAT_H

#include "orvek/orvek.h"

// ---- statistics block at offset 0
#define KT_BLOCK_SIGNATURE 0x47474F4Cu  // "LOGG"
#define KT_BLOCK_SIZE 144u              // as this library writes it; readers accept 9 and more
#define KT_API_NUMBER 5020100u          // format number of this library's writer
#define KT_API_WITH_INDEX_REGION 4010600u    // from this number on a block may name an index region
#define KT_API_WITH_COMMENT_REGION 5010000u  // and from this one a comment region
#define KT_MAX_COMPRESSION_LEVEL 9u

typedef struct KTFileStatisticsBlock {
    uint32_t signature;  // KT_BLOCK_SIGNATURE
    uint32_t blockSize;
    uint32_t apiNumber;
    uint8_t applicationId;
    uint8_t compressionLevel;  // 0 stored containers, 1 to 9 zlib levels
    uint8_t applicationMajor;
    uint8_t applicationMinor;
    uint64_t fileSize;
    uint64_t uncompressedSize;
    uint32_t objectCount;
    uint8_t applicationBuild;
    uint8_t reserved1[3];
    SYSTEMTIME measurementStartTime;
    SYSTEMTIME lastObjectTime;
    uint64_t indexRegionPosition;  // 0 when there is none
    uint32_t indexRegionSize;
    uint32_t commentRegionSize;  // the comment region follows the index region
    uint8_t reserved2[56];
} KTFileStatisticsBlock;

ORVEK_STATIC_ASSERT(sizeof(KTFileStatisticsBlock) == KT_BLOCK_SIZE, "the statistics block is 144 bytes");
ORVEK_STATIC_ASSERT(offsetof(KTFileStatisticsBlock, objectCount) == 32, "objectCount at 32");
ORVEK_STATIC_ASSERT(offsetof(KTFileStatisticsBlock, measurementStartTime) == 40, "start time at 40");
ORVEK_STATIC_ASSERT(offsetof(KTFileStatisticsBlock, indexRegionPosition) == 72, "index region at 72");
ORVEK_STATIC_ASSERT(offsetof(KTFileStatisticsBlock, commentRegionSize) == 84, "comment region at 84");

// ---- log containers (type 10): the 16-byte base header, this header, then
// objectSize - 32 payload bytes and (objectSize mod 4) zero bytes. The
// unpacked payloads of the containers of one region, in order, form one run
// of objects; an object may continue from one container into the next.
#define KT_TYPE_CONTAINER 10u
#define KT_COMPRESSION_STORED 0u
#define KT_COMPRESSION_DEFLATE 2u  // one complete zlib stream
#define KT_CONTAINER_SIZE 0x20000u  // unpacked payload of a full container

typedef struct KTContainerHeader {
    ObjectHeader base;  // headerSize 16 (readers accept up to 24), objectType 10
    uint32_t compressionMethod;
    uint32_t reserved1;
    uint32_t unpackedSize;
    uint32_t reserved2;
} KTContainerHeader;

ORVEK_STATIC_ASSERT(sizeof(KTContainerHeader) == 32, "container headers take 32 bytes");

// ---- objects inside containers
// After an object of the padded family, (objectSize mod 4) zero bytes follow;
// every other object is followed directly by the next one.
#define KT_OBJECT_TYPE_IS_PADDED(type)                                                                  \
    ((type) == 6 || (type) == 7 || (type) == 8 || (type) == 9 || (type) == 32 || (type) == 33 ||          \
     (type) == 65 || (type) == 69 || (type) == 71 || (type) == 72 || (type) == 76 || (type) == 77 ||      \
     (type) == 78 || (type) == 79 || (type) == 80 || (type) == 81 || (type) == 83 || (type) == 84 ||      \
     (type) == 85 || (type) == 90 || (type) == 92 || (type) == 93 || (type) == 96 || (type) == 97 ||      \
     (type) == 102)
#define KT_LAST_TABLE_TYPE 132u  // types above are raw objects, copied as they stand

// ---- index objects (type 115, in the index region): a 32-byte header
// (objectVersion 0 time index, 1 metadata directory), 16 reserved bytes of
// which the u16 at 46 gives n, then n payload bytes. The payloads of all
// objects of one version form one stream: a preamble, then fixed-size
// entries.
#define KT_TYPE_INDEX 115u
#define KT_INDEX_VERSION_TIME_INDEX 0u
#define KT_INDEX_VERSION_DIRECTORY 1u
#define KT_INDEX_PAYLOAD_LENGTH_OFFSET 46u
#define KT_INDEX_PAYLOAD_OFFSET 48u
#define KT_INDEX_MAX_PAYLOAD 2000u

// Where an object starts: the file offset of its container and its offset
// in that container's unpacked payload.
typedef struct KTReadPosition {
    uint64_t containerPosition;
    uint32_t payloadOffset;
    uint32_t reserved;
} KTReadPosition;

// Time index stream: {u16 preamble size 8, u16 entry size 24, u32 sampling
// interval}, then entries.
typedef struct KTTimeIndexEntry {
    uint64_t timestamp;  // nanoseconds since the measurement start
    KTReadPosition position;
} KTTimeIndexEntry;
#define KT_TIME_INDEX_PREAMBLE_SIZE 8u

// Metadata directory stream: {u32 preamble size 12, u32 record count, u32
// record size 16}, then one KTReadPosition per metadata record.
#define KT_DIRECTORY_PREAMBLE_SIZE 12u

ORVEK_STATIC_ASSERT(sizeof(KTReadPosition) == 16, "a read position is 16 bytes");
ORVEK_STATIC_ASSERT(sizeof(KTTimeIndexEntry) == 24, "a time index entry is 24 bytes");

// ---- record objects (type 65, padded): the u32 at offset 32 gives the kind.
#define KT_TYPE_RECORD 65u
#define KT_RECORD_KIND_OFFSET 32u
#define KT_RECORD_KIND_COMMENT 0u   // a comment attribute (comment region), not counted
#define KT_RECORD_KIND_METADATA 2u  // a chunk of a metadata record (data region)

#endif

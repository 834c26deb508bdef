// The file statistics block: the record at offset 0 of every log file that
// identifies it, names the writing application, carries the compression
// level and, once the file is closed, summarises it.
#ifndef ORVEK_CORE_STATISTICS_BLOCK_H
#define ORVEK_CORE_STATISTICS_BLOCK_H

#include <cstddef>
#include <cstdint>

#include "io/file_format.h"
#include "orvek/format.h"

namespace orvek {

// The block as stored, field by field (144 bytes as this library writes it):
// the structure the public format header gives hosts, so that the two can
// never drift apart.
using FileStatisticsBlock = KTFileStatisticsBlock;

static_assert(sizeof(FileStatisticsBlock) == format::kBlockSize, "FileStatisticsBlock is 144 bytes");
static_assert(offsetof(FileStatisticsBlock, fileSize) == 16, "fileSize at 16");
static_assert(offsetof(FileStatisticsBlock, objectCount) == 32, "objectCount at 32");
static_assert(offsetof(FileStatisticsBlock, applicationBuild) == 36, "applicationBuild at 36");
static_assert(offsetof(FileStatisticsBlock, measurementStartTime) == 40, "start time at 40");
static_assert(offsetof(FileStatisticsBlock, lastObjectTime) == 56, "last time at 56");
static_assert(offsetof(FileStatisticsBlock, indexRegionPosition) == 72, "index region at 72");
static_assert(offsetof(FileStatisticsBlock, commentRegionSize) == 84, "comment region at 84");

// Whether the block is still the one written when the file was created: its
// writer never closed the file, so it counts no objects and names no
// regions, whatever the file holds. Blocks of writers from before the file
// size was stored are never taken for one.
inline bool WrittenButNeverClosed(const FileStatisticsBlock& block) {
    return block.apiNumber >= format::kApiWithFileSize && block.fileSize == 0 && block.indexRegionPosition == 0;
}

// Stored form of the block: 144 little-endian bytes.
void EncodeStatisticsBlock(const FileStatisticsBlock& block, uint8_t (&bytes)[format::kBlockSize]);
void DecodeStatisticsBlock(const uint8_t (&bytes)[format::kBlockSize], FileStatisticsBlock& block);

// SYSTEMTIME as eight little-endian u16 values.
void EncodeSystemTime(const SYSTEMTIME& time, uint8_t* bytes);
SYSTEMTIME DecodeSystemTime(const uint8_t* bytes);

}  // namespace orvek

#endif

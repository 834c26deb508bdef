/*
 * Converts the statistics block between its structure in memory and its stored bytes, one field at
 * a time at fixed offsets. The encoder and the decoder mirror each other, so an offset changed in
 * one must change in the other and in the header's assertions. Both hand their two timestamps to
 * the SYSTEMTIME pair, which takes 16 bytes for each. Signature, sizes and times are carried over
 * as they are, without a check.
 */
#include "core/statistics_block.h"

#include <cstring>

#include "io/little_endian.h"

namespace orvek {

void EncodeSystemTime(const SYSTEMTIME& time, uint8_t* bytes) {
    const WORD fields[8] = {time.wYear, time.wMonth,  time.wDayOfWeek, time.wDay,
                            time.wHour, time.wMinute, time.wSecond,    time.wMilliseconds};
    // Value i lands at byte 2 * i: the minute, at index 5, goes to bytes 10 and 11, where
    // DecodeSystemTime reads it.
    for (int i = 0; i < 8; ++i) le::Put16(bytes + 2 * i, fields[i]);
}

SYSTEMTIME DecodeSystemTime(const uint8_t* bytes) {
    SYSTEMTIME time;
    time.wYear = le::Get16(bytes);
    time.wMonth = le::Get16(bytes + 2);
    time.wDayOfWeek = le::Get16(bytes + 4);
    time.wDay = le::Get16(bytes + 6);
    time.wHour = le::Get16(bytes + 8);
    time.wMinute = le::Get16(bytes + 10);
    time.wSecond = le::Get16(bytes + 12);
    time.wMilliseconds = le::Get16(bytes + 14);
    return time;
}

void EncodeStatisticsBlock(const FileStatisticsBlock& block, uint8_t (&bytes)[format::kBlockSize]) {
    // Bytes that no field below covers are stored as zero instead of whatever the caller's buffer
    // held. The parameter is a reference to an array, so sizeof gives the whole block, not a
    // pointer's size.
    std::memset(bytes, 0, sizeof bytes);
    le::Put32(bytes + 0, block.signature);
    le::Put32(bytes + 4, block.blockSize);
    le::Put32(bytes + 8, block.apiNumber);
    bytes[12] = block.applicationId;
    bytes[13] = block.compressionLevel;
    bytes[14] = block.applicationMajor;
    bytes[15] = block.applicationMinor;
    le::Put64(bytes + 16, block.fileSize);
    le::Put64(bytes + 24, block.uncompressedSize);
    le::Put32(bytes + 32, block.objectCount);
    bytes[36] = block.applicationBuild;
    std::memcpy(bytes + 37, block.reserved1, sizeof block.reserved1);
    EncodeSystemTime(block.measurementStartTime, bytes + 40);
    // Ends at 56 + 16 = 72, exactly where the index region position begins.
    EncodeSystemTime(block.lastObjectTime, bytes + 56);
    le::Put64(bytes + 72, block.indexRegionPosition);
    le::Put32(bytes + 80, block.indexRegionSize);
    le::Put32(bytes + 84, block.commentRegionSize);
    std::memcpy(bytes + 88, block.reserved2, sizeof block.reserved2);
}

void DecodeStatisticsBlock(const uint8_t (&bytes)[format::kBlockSize], FileStatisticsBlock& block) {
    block.signature = le::Get32(bytes + 0);
    block.blockSize = le::Get32(bytes + 4);
    block.apiNumber = le::Get32(bytes + 8);
    block.applicationId = bytes[12];
    block.compressionLevel = bytes[13];
    block.applicationMajor = bytes[14];
    block.applicationMinor = bytes[15];
    block.fileSize = le::Get64(bytes + 16);
    block.uncompressedSize = le::Get64(bytes + 24);
    block.objectCount = le::Get32(bytes + 32);
    block.applicationBuild = bytes[36];
    // Reserved bytes are kept, so a block decoded and encoded again does not lose them.
    std::memcpy(block.reserved1, bytes + 37, sizeof block.reserved1);
    block.measurementStartTime = DecodeSystemTime(bytes + 40);
    block.lastObjectTime = DecodeSystemTime(bytes + 56);
    block.indexRegionPosition = le::Get64(bytes + 72);
    block.indexRegionSize = le::Get32(bytes + 80);
    block.commentRegionSize = le::Get32(bytes + 84);
    std::memcpy(block.reserved2, bytes + 88, sizeof block.reserved2);
}

}  // namespace orvek

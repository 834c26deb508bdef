/*
 * Converts stored bytes into usable form in two independent ways. DecodeBlock builds the
 * statistics structure field by field, and Inflate unpacks a payload whose size is known
 * beforehand, treating any other size as an error. Neither keeps state between calls.
 */
#include "stored_format.h"

#include <zlib.h>

#include <cstddef>
#include <string>

#include "bytes.h"

namespace orvek::cli {
namespace {

// Takes 16 bytes as eight 16-bit values. The day of the week lies between month and day, as in
// SYSTEMTIME, so the day is at offset 6.
SYSTEMTIME DecodeTime(const uint8_t* p) {
    SYSTEMTIME t;
    t.wYear = Get16(p);
    t.wMonth = Get16(p + 2);
    t.wDayOfWeek = Get16(p + 4);
    t.wDay = Get16(p + 6);
    t.wHour = Get16(p + 8);
    t.wMinute = Get16(p + 10);
    t.wSecond = Get16(p + 12);
    t.wMilliseconds = Get16(p + 14);
    return t;
}

}  // namespace

// The structure's own offsets serve as the stored offsets, so moving a member of
// KTFileStatisticsBlock changes what is read. Members not set here stay zero.
KTFileStatisticsBlock DecodeBlock(const uint8_t (&b)[KT_BLOCK_SIZE]) {
    KTFileStatisticsBlock block{};
#define ORVEK_FIELD(field, get) block.field = get(b + offsetof(KTFileStatisticsBlock, field))
    ORVEK_FIELD(signature, Get32);
    ORVEK_FIELD(blockSize, Get32);
    ORVEK_FIELD(apiNumber, Get32);
    block.applicationId = b[offsetof(KTFileStatisticsBlock, applicationId)];
    block.compressionLevel = b[offsetof(KTFileStatisticsBlock, compressionLevel)];
    block.applicationMajor = b[offsetof(KTFileStatisticsBlock, applicationMajor)];
    block.applicationMinor = b[offsetof(KTFileStatisticsBlock, applicationMinor)];
    ORVEK_FIELD(fileSize, Get64);
    ORVEK_FIELD(uncompressedSize, Get64);
    ORVEK_FIELD(objectCount, Get32);
    block.applicationBuild = b[offsetof(KTFileStatisticsBlock, applicationBuild)];
    ORVEK_FIELD(measurementStartTime, DecodeTime);
    ORVEK_FIELD(lastObjectTime, DecodeTime);
    ORVEK_FIELD(indexRegionPosition, Get64);
    ORVEK_FIELD(indexRegionSize, Get32);
    ORVEK_FIELD(commentRegionSize, Get32);
#undef ORVEK_FIELD
    return block;
}

bool Inflate(const uint8_t* packed, size_t packedSize, uint8_t* out, uint32_t outSize, std::string& why) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        why = "zlib could not start";
        return false;
    }
    // inflate refuses a missing output buffer even where nothing is to come
    // out (the empty payload of a container flushed with no objects): such
    // a payload gets a byte of room, and must still unpack to nothing.
    uint8_t none[1];
    stream.next_in = const_cast<Bytef*>(packed);
    stream.avail_in = static_cast<uInt>(packedSize);
    stream.next_out = outSize != 0 ? out : none;
    stream.avail_out = outSize != 0 ? outSize : sizeof none;
    // Z_FINISH asks for the whole stream in one call, so anything but Z_STREAM_END is a failure,
    // including a stream that needs more input or more room.
    int status = inflate(&stream, Z_FINISH);
    uLong produced = stream.total_out;
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
        why = status == Z_DATA_ERROR   ? "the deflate stream is damaged"
              : status == Z_BUF_ERROR ? "the deflate stream ends early or unpacks to more than the header says"
                                      : "zlib error " + std::to_string(status);
        return false;
    }
    // A stream may end properly yet give too little: 90 bytes where 100 are due pass the status
    // test and fail here. With outSize 0, one byte written to none is caught the same way.
    if (produced != outSize) {
        why = "the payload unpacks to " + std::to_string(produced) + " bytes, the header says " + std::to_string(outSize);
        return false;
    }
    return true;
}

}  // namespace orvek::cli

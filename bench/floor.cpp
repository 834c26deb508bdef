/*
 * Writes object bytes as a file of containers and reads them back with nothing but stdio and zlib.
 * WriteFloor puts out a block of zeros, then header, payload and padding for each cut of the
 * input; ReadFloor seeks past the block, follows the sizes in the headers and counts and sums the
 * objects inside. The cuts ignore object boundaries, so the reader carries the start of a cut
 * object over to the next payload. Header offsets, type values and the padding rule must stay the
 * same in both functions.
 */
#include "floor.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <zlib.h>

namespace orvek::bench {
namespace {

// The figures of the library's containers, repeated here on purpose: the
// floor must not share code with what it measures.
constexpr uint32_t kPayload = 0x20000;
constexpr uint32_t kSlack = 4096;
constexpr uint32_t kHeaders = 32;
constexpr uint32_t kBlock = 144;
constexpr uint32_t kSignature = 0x4A424F4Cu;

void Put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
// Each byte is widened before its shift: a plain uint8_t would be promoted to int, and 0x80 << 24
// does not fit in one.
uint32_t Get32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// Closes the file on every early return; unique_ptr does not call it for a null pointer, so a
// failed fopen needs no special case.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// One inflate of a whole zlib stream in one call, as the reader must do it.
bool Inflate(uint8_t* out, uint32_t capacity, const uint8_t* in, uint32_t size, uint32_t& produced) {
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = size;
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_out = out;
    stream.avail_out = capacity;
    // Z_FINISH gives Z_STREAM_END only when the whole stream was read and fitted into capacity, so
    // a cut stream or too small a buffer returns false.
    int code = inflate(&stream, Z_FINISH);
    produced = static_cast<uint32_t>(stream.total_out);
    inflateEnd(&stream);
    return code == Z_STREAM_END;
}

}  // namespace

bool WriteFloor(const std::string& path, const uint8_t* objects, size_t size, int level) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    std::unique_ptr<uint8_t[]> packed(new uint8_t[kPayload + kSlack]);
    const uint8_t zeros[kBlock] = {};
    bool ok = std::fwrite(zeros, 1, kBlock, file.get()) == kBlock;
    for (size_t done = 0; ok && done < size;) {
        // 300000 bytes become payloads of 131072, 131072 and 37856.
        uint32_t unpacked = static_cast<uint32_t>(size - done < kPayload ? size - done : kPayload);
        const uint8_t* payload = objects + done;
        uLongf payloadSize = unpacked;
        if (level != 0) {
            // compress2 takes the buffer's capacity here and replaces it with the packed size, so
            // it must be set anew for each payload. The slack leaves room for data that grows when
            // deflated.
            payloadSize = kPayload + kSlack;
            if (compress2(packed.get(), &payloadSize, payload, unpacked, level) != Z_OK) return false;
            payload = packed.get();
        }
        uint8_t headers[kHeaders] = {};
        Put32(headers, kSignature);
        headers[4] = 16;
        headers[6] = 1;
        Put32(headers + 8, static_cast<uint32_t>(payloadSize) + kHeaders);
        Put32(headers + 12, 10);
        Put32(headers + 16, level != 0 ? 2 : 0);
        Put32(headers + 24, unpacked);
        // The padding is the remainder itself: a payload of 7 bytes is followed by 3. ReadFloor
        // skips the same number.
        size_t padding = payloadSize % 4;
        ok = std::fwrite(headers, 1, kHeaders, file.get()) == kHeaders &&
             std::fwrite(payload, 1, payloadSize, file.get()) == payloadSize &&
             std::fwrite(zeros, 1, padding, file.get()) == padding;
        done += unpacked;
    }
    // The file is released and closed by hand because buffered bytes may fail to reach the disk
    // only now, which the deleter could not report. The close comes before ok in the expression so
    // that it also happens after a failed write.
    return std::fclose(file.release()) == 0 && ok;
}

FloorRead ReadFloor(const std::string& path) {
    FloorRead result;
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return result;
    std::unique_ptr<uint8_t[]> packed(new uint8_t[kPayload + kSlack]);
    // Room in front of the payload for the start of an object that the
    // previous payload cut.
    constexpr uint32_t kCarryRoom = 4096;
    std::unique_ptr<uint8_t[]> unpacked(new uint8_t[kCarryRoom + kPayload + kSlack]);
    uint8_t* payloadAt = unpacked.get() + kCarryRoom;
    uint32_t carried = 0;
    if (std::fseek(file.get(), kBlock, SEEK_SET) != 0) return result;
    uint8_t headers[kHeaders];
    while (std::fread(headers, 1, kHeaders, file.get()) == kHeaders) {
        if (Get32(headers) != kSignature) return result;
        // A size below kHeaders wraps around to a huge number, which the limit check below turns
        // away.
        uint32_t stored = Get32(headers + 8) - kHeaders;
        uint32_t expected = Get32(headers + 24);
        if (stored > kPayload + kSlack || expected > kPayload + kSlack) return result;
        bool deflated = Get32(headers + 16) == 2;
        uint8_t* target = deflated ? packed.get() : payloadAt;
        uint8_t padding[4];
        if (std::fread(target, 1, stored, file.get()) != stored) return result;
        if (std::fread(padding, 1, stored % 4, file.get()) != stored % 4) return result;
        uint32_t size = stored;
        if (deflated && (!Inflate(payloadAt, expected, packed.get(), stored, size) || size != expected))
            return result;
        result.bytes += size;
        // Touch every object as a host does: its size from its header, then
        // its bytes.
        const uint8_t* at = payloadAt - carried;
        const uint8_t* end = payloadAt + size;
        while (end - at >= 16) {
            uint32_t objectSize = Get32(at + 8);
            if (objectSize < 16 || objectSize > kCarryRoom) return result;
            // The rest of this object is in the next payload. As objects are at most kCarryRoom
            // long, fewer than 4096 bytes are left, and they fit in the room in front.
            if (objectSize > static_cast<size_t>(end - at)) break;
            result.checksum += ByteSum(at, objectSize);
            ++result.objects;
            at += objectSize;
        }
        carried = static_cast<uint32_t>(end - at);
        // The leftover is placed to end exactly at payloadAt, so the next payload completes the
        // object in contiguous memory. memmove, since the two ranges may overlap when the payload
        // is short.
        std::memmove(payloadAt - carried, at, carried);
    }
    // Bytes still carried after the last container belong to an object that was never completed.
    result.ok = carried == 0;
    return result;
}

}  // namespace orvek::bench

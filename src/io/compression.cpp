/*
 * Packs or unpacks one buffer per call through zlib, setting up a fresh z_stream each time and
 * ending it before returning, so nothing carries over between calls.
 */
#include "io/compression.h"

#include <zlib.h>

namespace orvek {

int CompressBlock(uint8_t* destination, uint32_t capacity, const uint8_t* source, uint32_t size, int level,
                  uint32_t& compressedSize) {
    compressedSize = 0;
    z_stream stream{};
    int code = deflateInit(&stream, level);
    if (code != Z_OK) return code;
    stream.next_in = const_cast<Bytef*>(source);
    stream.avail_in = size;
    stream.next_out = destination;
    stream.avail_out = capacity;
    code = deflate(&stream, Z_FINISH);
    compressedSize = static_cast<uint32_t>(stream.total_out);
    deflateEnd(&stream);
    if (code == Z_STREAM_END) return Z_OK;
    compressedSize = 0;
    // With Z_FINISH, Z_OK means the output filled up before the stream ended, so it must not pass
    // as success.
    return code == Z_OK ? Z_BUF_ERROR : code;
}

int UncompressBlock(uint8_t* destination, uint32_t capacity, const uint8_t* source, uint32_t size,
                    uint32_t& inflatedSize) {
    inflatedSize = 0;
    z_stream stream{};
    // The input is set before inflateInit, which zlib allows to look at it.
    stream.next_in = const_cast<Bytef*>(source);
    stream.avail_in = size;
    int code = inflateInit(&stream);
    if (code != Z_OK) return code;
    stream.next_out = destination;
    stream.avail_out = capacity;
    code = inflate(&stream, Z_FINISH);
    // Set on failure too, when it counts the bytes inflated so far.
    inflatedSize = static_cast<uint32_t>(stream.total_out);
    inflateEnd(&stream);
    if (code == Z_STREAM_END) return Z_OK;
    return code == Z_OK ? Z_BUF_ERROR : code;
}

}  // namespace orvek

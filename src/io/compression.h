// The DEFLATE backend of the log containers: a compressed payload is one
// complete zlib stream, made or inflated in one call over whole buffers.
// The backend is chosen when the library is built (ORVEK_DEFLATE):
// libdeflate, the default, or zlib (compression_libdeflate.cpp,
// compression_zlib.cpp). Both keep the meaning of levels 1 to 9, and each
// reads what the other writes, as any zlib does.
//
// A codec keeps its backend's working state from one container to the
// next, so that a file sets it up once instead of once per container. It
// allocates nothing until first used.
#ifndef ORVEK_IO_COMPRESSION_H
#define ORVEK_IO_COMPRESSION_H

#include <cstdint>

namespace orvek {

// Results of the codec, zlib's values for the same outcomes.
inline constexpr int kDeflateOk = 0;
inline constexpr int kDeflateDataError = -3;    // Z_DATA_ERROR: not a valid stream
inline constexpr int kDeflateMemoryError = -4;  // Z_MEM_ERROR
inline constexpr int kDeflateBufferError = -5;  // Z_BUF_ERROR: does not fit, or ends early

class DeflateCodec {
public:
    DeflateCodec() = default;
    ~DeflateCodec();

    DeflateCodec(const DeflateCodec&) = delete;
    DeflateCodec& operator=(const DeflateCodec&) = delete;

    // "zlib" or "libdeflate".
    static const char* BackendName();

    // Deflates size bytes of source into destination at the level (1 to 9).
    // Returns kDeflateOk with the stream's size, or a nonzero code (zlib's
    // own, with the zlib backend) and a size of 0.
    int CompressBlock(uint8_t* destination, uint32_t capacity, const uint8_t* source, uint32_t size, int level,
                      uint32_t& compressedSize);

    // Inflates one complete zlib stream of size bytes. Returns kDeflateOk
    // with the inflated size when the stream checks out and ends within the
    // destination, else a nonzero code.
    int UncompressBlock(uint8_t* destination, uint32_t capacity, const uint8_t* source, uint32_t size,
                        uint32_t& inflatedSize);

private:
    struct State;  // the backend's
    State* m_state = nullptr;
};

}  // namespace orvek

#endif

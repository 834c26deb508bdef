// The libdeflate backend: whole-buffer DEFLATE, which is what a container
// is. The compressor is made for a level on first use and kept while the
// level stays; the decompressor is made once.
#include <libdeflate.h>

#include <new>

#include "io/compression.h"

namespace orvek {

// Both pointers stay null until a call first needs them, so a codec that only inflates never
// allocates a compressor. compressorLevel means something only while compressor is set.
struct DeflateCodec::State {
    libdeflate_compressor* compressor = nullptr;
    int compressorLevel = 0;
    libdeflate_decompressor* decompressor = nullptr;
};

DeflateCodec::~DeflateCodec() {
    if (m_state == nullptr) return;
    // Either pointer may still be null here; libdeflate's free functions do nothing then.
    libdeflate_free_compressor(m_state->compressor);
    libdeflate_free_decompressor(m_state->decompressor);
    delete m_state;
}

const char* DeflateCodec::BackendName() { return "libdeflate"; }

int DeflateCodec::CompressBlock(uint8_t* destination, uint32_t capacity, const uint8_t* source, uint32_t size,
                                int level, uint32_t& compressedSize) {
    compressedSize = 0;
    if (m_state == nullptr && (m_state = new (std::nothrow) State) == nullptr) return kDeflateMemoryError;
    State& s = *m_state;
    // libdeflate fixes the level when a compressor is allocated, so another level needs a new one:
    // calls at levels 6, 6, 9 allocate twice, at the first and the third.
    if (s.compressor != nullptr && s.compressorLevel != level) {
        libdeflate_free_compressor(s.compressor);
        s.compressor = nullptr;
    }
    if (s.compressor == nullptr) {
        s.compressor = libdeflate_alloc_compressor(level);
        // The pointer is null after a failed allocation, so the next call tries again.
        if (s.compressor == nullptr) return kDeflateMemoryError;
        s.compressorLevel = level;
    }
    // A result of 0 means that the stream did not fit.
    size_t produced = libdeflate_zlib_compress(s.compressor, source, size, destination, capacity);
    if (produced == 0) return kDeflateBufferError;
    compressedSize = static_cast<uint32_t>(produced);
    return kDeflateOk;
}

int DeflateCodec::UncompressBlock(uint8_t* destination, uint32_t capacity, const uint8_t* source, uint32_t size,
                                  uint32_t& inflatedSize) {
    inflatedSize = 0;
    if (m_state == nullptr && (m_state = new (std::nothrow) State) == nullptr) return kDeflateMemoryError;
    State& s = *m_state;
    // Inflating has no level, so one decompressor serves until the destructor.
    if (s.decompressor == nullptr && (s.decompressor = libdeflate_alloc_decompressor()) == nullptr)
        return kDeflateMemoryError;
    size_t produced = 0;
    // Passing &produced lets a stream shorter than capacity succeed; with a null pointer
    // libdeflate would demand exactly capacity bytes.
    switch (libdeflate_zlib_decompress(s.decompressor, source, size, destination, capacity, &produced)) {
        case LIBDEFLATE_SUCCESS:
            inflatedSize = static_cast<uint32_t>(produced);
            return kDeflateOk;
        case LIBDEFLATE_INSUFFICIENT_SPACE:
            return kDeflateBufferError;
        default:
            return kDeflateDataError;
    }
}

}  // namespace orvek

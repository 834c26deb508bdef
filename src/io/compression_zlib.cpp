// The zlib backend. The deflate and inflate states are set up on first use
// and reset for every later container, which gives the same bytes as a
// fresh state: only a change of level sets up the deflate state again.
#include <new>

#include <zlib.h>

#include "io/compression.h"

namespace orvek {

// Packs or unpacks one whole block per call, between buffers the caller supplies. Both directions
// share one lazily allocated state but keep separate streams, so either can be used without
// setting up the other. Each ready flag decides between init and reset, and whether the destructor
// has a stream to end. Calls change this state, so a codec must not be used by two threads at
// once.
struct DeflateCodec::State {
    z_stream deflater{};
    bool deflaterReady = false;
    int deflaterLevel = 0;
    z_stream inflater{};
    bool inflaterReady = false;
};

DeflateCodec::~DeflateCodec() {
    if (m_state == nullptr) return;
    if (m_state->deflaterReady) deflateEnd(&m_state->deflater);
    if (m_state->inflaterReady) inflateEnd(&m_state->inflater);
    delete m_state;
}

const char* DeflateCodec::BackendName() { return "zlib"; }

int DeflateCodec::CompressBlock(uint8_t* destination, uint32_t capacity, const uint8_t* source, uint32_t size,
                                int level, uint32_t& compressedSize) {
    compressedSize = 0;
    if (m_state == nullptr && (m_state = new (std::nothrow) State) == nullptr) return Z_MEM_ERROR;
    State& s = *m_state;
    if (s.deflaterReady && s.deflaterLevel != level) {
        deflateEnd(&s.deflater);
        s.deflaterReady = false;
    }
    int code;
    if (s.deflaterReady) {
        code = deflateReset(&s.deflater);
    } else {
        // Zeroed allocator fields make deflateInit use zlib's default allocator.
        s.deflater = z_stream{};
        code = deflateInit(&s.deflater, level);
        // After a failed init the flag stays false, so the next call tries again.
        s.deflaterReady = code == Z_OK;
        s.deflaterLevel = level;
    }
    if (code != Z_OK) return code;
    s.deflater.next_in = const_cast<Bytef*>(source);
    s.deflater.avail_in = size;
    s.deflater.next_out = destination;
    s.deflater.avail_out = capacity;
    code = deflate(&s.deflater, Z_FINISH);
    if (code == Z_STREAM_END) {
        compressedSize = static_cast<uint32_t>(s.deflater.total_out);
        return Z_OK;
    }
    // Z_OK here means the output filled before the stream ended; compressedSize stays 0.
    return code == Z_OK ? Z_BUF_ERROR : code;
}

int DeflateCodec::UncompressBlock(uint8_t* destination, uint32_t capacity, const uint8_t* source, uint32_t size,
                                  uint32_t& inflatedSize) {
    inflatedSize = 0;
    if (m_state == nullptr && (m_state = new (std::nothrow) State) == nullptr) return Z_MEM_ERROR;
    State& s = *m_state;
    // Set before the init because inflateInit requires next_in and avail_in to be initialised.
    s.inflater.next_in = const_cast<Bytef*>(source);
    s.inflater.avail_in = size;
    int code;
    if (s.inflaterReady) {
        code = inflateReset(&s.inflater);
    } else {
        code = inflateInit(&s.inflater);
        s.inflaterReady = code == Z_OK;
    }
    if (code != Z_OK) return code;
    s.inflater.next_out = destination;
    s.inflater.avail_out = capacity;
    code = inflate(&s.inflater, Z_FINISH);
    // Set on failure too, so it may count a partial payload. A stream of 100 bytes in a capacity
    // of 200 succeeds with 100, hence InflateTask compares the size itself.
    inflatedSize = static_cast<uint32_t>(s.inflater.total_out);
    if (code == Z_STREAM_END) return Z_OK;
    return code == Z_OK ? Z_BUF_ERROR : code;
}

}  // namespace orvek

/*
 * Write and Seek share one position, which Seek may put beyond the stored bytes; the next Write
 * then fills the gap.
 */
#include "stream/byte_sink.h"

#include <cstring>
#include <new>

namespace orvek {

HRESULT YByteSink::Read(void*, ULONG, ULONG* read) {
    if (read != nullptr) *read = 0;
    return S_OK;
}

HRESULT YByteSink::Write(const void* buffer, ULONG count, ULONG* written) {
    if (written != nullptr) *written = 0;
    const uint64_t end = m_position + count;
    if (end > SIZE_MAX) return E_OUTOFMEMORY;
    try {
        // New bytes start as zero: with 4 held, writing 2 at position 10 leaves 12, of which 4 to
        // 9 are zero.
        if (end > m_bytes.size()) m_bytes.resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (count != 0) std::memcpy(m_bytes.data() + m_position, buffer, count);
    m_position = end;
    if (written != nullptr) *written = count;
    return S_OK;
}

HRESULT YByteSink::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
    int64_t base;
    switch (origin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = static_cast<int64_t>(m_position); break;
        case STREAM_SEEK_END: base = static_cast<int64_t>(m_bytes.size()); break;
        default: return E_FAIL;
    }
    // Comparing against the base, which is not negative, keeps the check itself from overflowing
    // and the new position from going below 0.
    if (move.QuadPart < -base || move.QuadPart > INT64_MAX - base) return E_FAIL;
    m_position = static_cast<uint64_t>(base + move.QuadPart);
    if (position != nullptr) position->QuadPart = m_position;
    return S_OK;
}

}  // namespace orvek

/*
 * Append and Take both advance the one position but move the fill in opposite directions, so
 * appended bytes can be taken only after the position is set back.
 */
#include "stream/data_cache.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace orvek {

YDataCache::YDataCache(uint32_t capacity) : m_buffer(new uint8_t[capacity]), m_capacity(capacity) {}

YDataCache::~YDataCache() { delete[] m_buffer; }

std::unique_ptr<YDataCache> YDataCache::Create(uint32_t capacity) {
    uint8_t* buffer = new (std::nothrow) uint8_t[capacity];
    if (buffer == nullptr) return nullptr;
    YDataCache* cache = new (std::nothrow) YDataCache(buffer, capacity);
    // No cache exists to own the buffer yet, so it must be freed by hand here.
    if (cache == nullptr) {
        delete[] buffer;
        return nullptr;
    }
    return std::unique_ptr<YDataCache>(cache);
}

bool YDataCache::Append(const void* source, uint32_t requested, uint32_t& appended) {
    appended = 0;
    if (source == nullptr || m_position == m_capacity) return false;
    // A partial copy still returns true: at position 6 of 8, a request for 5 appends 2, so callers
    // must compare appended with requested.
    appended = std::min(requested, m_capacity - m_position);
    std::memcpy(m_buffer + m_position, source, appended);
    m_position += appended;
    m_fill += appended;
    if (m_fill > m_capacity) m_fill = m_capacity;
    return true;
}

bool YDataCache::Take(void* destination, uint32_t requested, uint32_t& taken) {
    taken = 0;
    if (m_fill == 0) return false;
    taken = std::min(requested, m_fill);
    if (destination != nullptr) std::memcpy(destination, m_buffer + m_position, taken);
    m_position += taken;
    m_fill -= taken;
    return true;
}

bool YDataCache::Refill(IStream* stream) {
    if (stream == nullptr) return false;
    ULONG read = 0;
    // The read lands at the buffer's start, so bytes not yet taken are overwritten.
    if (FAILED(stream->Read(m_buffer, m_capacity, &read))) return false;
    m_position = 0;
    m_fill = read < m_capacity ? read : m_capacity;
    return true;
}

}  // namespace orvek

/*
 * Reserve keeps a block that is large enough; otherwise it frees the old one before allocating the
 * next, so the two never exist together and pointers into the old block become invalid.
 */
#include "stream/scratch_cache.h"

#include <cstddef>
#include <new>

namespace orvek {

uint64_t YScratchCache::GrownCapacity(uint64_t total) {
    uint64_t capacity = 1;
    while (capacity <= total && capacity != 0) capacity <<= 1;
    return capacity;  // 0 only when total needs 2^64, which Reserve refuses
}

bool YScratchCache::Reserve(uint64_t total) {
    if (m_scratchBuffer != nullptr && total <= m_scratchCapacity) return true;
    Clear();
    uint64_t capacity = GrownCapacity(total);
    // The largest block is 2^31 bytes: a total of 2^31 would need 2^32.
    if (capacity == 0 || capacity > UINT32_MAX) return false;
    m_scratchBuffer = new (std::nothrow) uint8_t[static_cast<std::size_t>(capacity)];
    if (m_scratchBuffer == nullptr) return false;
    m_scratchCapacity = static_cast<uint32_t>(capacity);
    return true;
}

void YScratchCache::Clear() {
    delete[] m_scratchBuffer;
    m_scratchBuffer = nullptr;
    m_scratchCapacity = 0;
}

}  // namespace orvek

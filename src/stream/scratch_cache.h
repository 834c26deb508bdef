// YScratchCache: one reusable memory block with an in-use flag. The log file
// lends its block to the variable-length members of objects it reads, so that
// a host that frees each object before reading the next causes no allocation
// per object; a second one keeps the object a time seek has read ahead.
// The block only grows, by powers of two, and is never shrunk.
#ifndef ORVEK_STREAM_SCRATCH_CACHE_H
#define ORVEK_STREAM_SCRATCH_CACHE_H

#include <cstdint>

namespace orvek {

class YScratchCache {
public:
    YScratchCache() = default;
    virtual ~YScratchCache() { delete[] m_scratchBuffer; }

    YScratchCache(const YScratchCache&) = delete;
    YScratchCache& operator=(const YScratchCache&) = delete;

    // The smallest power of two strictly greater than total (1 for 0): the
    // growth rule that keeps regrowths logarithmic in the largest request.
    static uint64_t GrownCapacity(uint64_t total);

    // Makes the block hold at least total bytes, replacing it by one of
    // GrownCapacity(total) bytes when it is missing or too small. The old
    // contents are not kept. False when the new block cannot be had or the
    // size does not fit 32 bits; the old block is then gone too.
    bool Reserve(uint64_t total);

    // Frees the block; the cache is empty again.
    void Clear();

    uint8_t* Buffer() const { return m_scratchBuffer; }
    uint32_t Capacity() const { return m_scratchCapacity; }
    bool Used() const { return m_scratchUsed != 0; }
    void SetUsed(bool used) { m_scratchUsed = used ? 1 : 0; }

private:
    int32_t m_scratchUsed = 0;
    uint8_t* m_scratchBuffer = nullptr;
    uint32_t m_scratchCapacity = 0;
};

}  // namespace orvek

#endif

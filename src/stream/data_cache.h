// YDataCache: a fixed-capacity byte buffer with a fill count and a position.
// The log file uses three of them: the write cache that collects one
// container's payload, the read cache that holds raw stream bytes, and the
// unpack cache that holds the payload of the container being read.
//
// Invariants: position and fill never exceed capacity. A write cache keeps
// position == fill; a read cache keeps position + fill == the bytes last
// loaded. A cache never grows; an owner that needs more room replaces it.
#ifndef ORVEK_STREAM_DATA_CACHE_H
#define ORVEK_STREAM_DATA_CACHE_H

#include <cstdint>
#include <cstring>
#include <memory>

#include "io/object_copy.h"
#include "orvek/wintypes.h"

namespace orvek {

class YDataCache {
public:
    // Allocates the buffer; throws std::bad_alloc when it cannot be had, so
    // use Create where a failure must become a result.
    explicit YDataCache(uint32_t capacity);
    virtual ~YDataCache();

    YDataCache(const YDataCache&) = delete;
    YDataCache& operator=(const YDataCache&) = delete;

    // A new cache, or null when the buffer cannot be allocated.
    static std::unique_ptr<YDataCache> Create(uint32_t capacity);

    uint8_t* Buffer() const { return m_buffer; }
    uint32_t Fill() const { return m_fill; }
    uint32_t Capacity() const { return m_capacity; }
    uint32_t Position() const { return m_position; }

    void SetFill(uint32_t fill) { m_fill = fill < m_capacity ? fill : m_capacity; }
    void SetPosition(uint32_t position) { m_position = position < m_capacity ? position : m_capacity; }

    // Copies as much of the source as fits behind the position. False (and
    // appended 0) when the source is null or the buffer is full.
    bool Append(const void* source, uint32_t requested, uint32_t& appended);

    // Takes up to requested bytes from the position; a null destination skips
    // them. False (and taken 0) when nothing is left.
    bool Take(void* destination, uint32_t requested, uint32_t& taken);

    // The hot paths' forms of Append and Take, inline.
    // Appends all count bytes when they fit behind the position, else
    // copies nothing and returns false.
    bool AppendWhole(const void* source, uint32_t count) {
        if (count > m_capacity - m_position) return false;
        CopyObjectBytes(m_buffer + m_position, static_cast<const uint8_t*>(source), count);
        m_position += count;
        m_fill += count;
        return true;
    }
    // The next count bytes, which the caller has made sure are there
    // (count <= Fill()); they count as taken.
    const uint8_t* TakeInPlace(uint32_t count) {
        const uint8_t* at = m_buffer + m_position;
        m_position += count;
        m_fill -= count;
        return at;
    }

    // Trades the buffer for the caller's one of the given capacity, which
    // must be nonzero; the cache is then empty. The worker threads take a
    // full write cache's buffer this way, and give inflated payloads.
    void ExchangeBuffer(std::unique_ptr<uint8_t[]>& other, uint32_t& otherCapacity) {
        uint8_t* mine = m_buffer;
        m_buffer = other.release();
        other.reset(mine);
        const uint32_t capacity = m_capacity;
        m_capacity = otherCapacity;
        otherCapacity = capacity;
        m_fill = 0;
        m_position = 0;
    }

    // Loads up to a whole buffer with one stream read. On success position is
    // 0 and fill the bytes read (0 at the end of the stream); on failure, or
    // without a stream, the cache stays as it was.
    bool Refill(IStream* stream);

private:
    YDataCache(uint8_t* buffer, uint32_t capacity) : m_buffer(buffer), m_capacity(capacity) {}

    uint8_t* m_buffer;
    uint32_t m_fill = 0;
    uint32_t m_capacity;
    uint32_t m_position = 0;
};

}  // namespace orvek

#endif

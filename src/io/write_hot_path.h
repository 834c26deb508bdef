// The hot path of writing, inline so that the export reaches it without a
// call: an object stored whole, with a full header, that fits in the
// container being filled, written to a file that is not committed after
// every object. Everything else (the types with members, a container seam,
// provider mode, the commit option) takes WriteObjectInternal, which this
// only shortcuts: both share the sampling and the counting below.
#ifndef ORVEK_IO_WRITE_HOT_PATH_H
#define ORVEK_IO_WRITE_HOT_PATH_H

#include <algorithm>
#include <cstring>

#include "core/kt_file.h"
#include "objects/type_table.h"

namespace orvek {

// Runs for every object written; the entry itself, once in an interval,
// is made out of line.
inline void YKTFile::SampleTimeIndex(const ObjectHeader* object) {
    // An object too short to hold a timestamp is sampled at the running
    // maximum rather than read beyond its end.
    uint64_t t = 0;
    if (object->objectSize >= format::kHeaderSize) {
        const auto* header = reinterpret_cast<const ObjectHeader32*>(object);
        t = format::NanosecondsOf(header->timestamp, header->flags);
    }
    // Without a branch: the times of bus traffic tie and step back often
    // enough that a guess about this comparison would often be wrong.
    t = std::max(t, m_indexMaxTime);
    m_indexMaxTime = t;

    if (m_indexCountdown != 0) {
        --m_indexCountdown;
        return;
    }
    AddTimeIndexEntry(t);
}

// The library's own objects are not counted: its index objects and the
// type-65 objects of the comment attributes (record kind 0).
inline void YKTFile::CountWrittenObject(const ObjectHeader* object, uint32_t type, uint32_t headerSize) {
    if (type == format::kTypeIndex) return;
    if (type == format::kTypeRecord) {
        uint32_t kind;
        std::memcpy(&kind, reinterpret_cast<const uint8_t*>(object) + format::kRecordKindOffset, sizeof kind);
        if (kind == 0) return;
    }
    ++m_statistics.objectCount;
    // The time fields exist only in a 32- or 40-byte header, and only when
    // the object is long enough to hold them.
    if ((headerSize == format::kHeaderSize || headerSize == format::kLongHeaderSize) &&
        object->objectSize >= format::kHeaderSize) {
        const auto* header = reinterpret_cast<const ObjectHeader32*>(object);
        m_lastObjectFlags = header->flags;
        m_lastObjectTime = header->timestamp;
    }
}

inline bool YKTFile::AppendToContainer(const void* source, uint32_t count) {
    // The bytes of most objects fit in the container being filled: one copy,
    // no loop. A full cache is written only when the next byte arrives, so
    // that an explicit flush or the close can still take it as it is.
    if (source == nullptr || m_writeCache == nullptr || count > m_containerSize - m_writeCache->Fill() ||
        !m_writeCache->AppendWhole(source, count))
        return false;
    m_statistics.uncompressedSize += count;
    return true;
}

inline bool YKTFile::WriteInContainer(const ObjectHeader* object) {
    const uint32_t size = object->objectSize;
    const uint32_t type = object->objectType;
    YDataCache* cache = m_writeCache.get();
    // The write cache holds exactly one container and keeps its position at
    // its fill, so an object that passes the room check is appended whole.
    // An object that would fill the container exactly still goes in: the
    // cache is written when the next byte arrives.
    if (cache == nullptr || (m_writeOptions & 1u) != 0 || !IsStoredWhole(type) || size < format::kHeaderSize ||
        size > m_containerSize - cache->Fill())
        return false;
    // Sampled first: the entry records where the object starts.
    SampleTimeIndex(object);
    m_objectBytes = 0;
    AppendToContainer(object, size);
    CountWrittenObject(object, type, object->headerSize);
    return true;
}

}  // namespace orvek

#endif

// Loading the index region of a closed file at a read-only open: the time
// index (object version 0) and the metadata directory (version 1), each a
// payload stream cut into type-115 objects whose first one carries the
// stream's preamble.
//
// The region comes from the file, so every figure in it is checked before it
// is used: an object larger than any index object the writer makes, a
// preamble longer than its payload, an entry size of 0 or a payload length
// beyond the object stops the loading. Whatever was loaded until then stays;
// the reader always goes back to the first object.
#include <algorithm>
#include <cstring>

#include "core/kt_file.h"
#include "io/little_endian.h"

namespace orvek {
namespace {

// The largest index object: its fixed part and the most payload a writer puts
// behind it.
constexpr uint32_t kLargestIndexObject = format::kIndexObjectPayloadOffset + format::kIndexObjectMaxPayload;

// Decodes the entries of one object's payload. Only whole entries are taken;
// an entry longer than the part we know keeps its first bytes, a shorter one
// leaves the rest of ours zero.
template <typename Entry, typename Decode>
void TakeEntries(const uint8_t* payload, uint32_t length, uint32_t offset, uint32_t entrySize, size_t known,
                 std::vector<Entry>& list, Decode decode) {
    while (length - offset >= entrySize) {
        uint8_t bytes[sizeof(uint64_t) * 3] = {};
        std::memcpy(bytes, payload + offset, std::min<size_t>(entrySize, known));
        list.push_back(decode(bytes));
        offset += entrySize;
    }
}

ReadPosition DecodePosition(const uint8_t* bytes) {
    return ReadPosition{le::Get64(bytes), le::Get32(bytes + 8), 0};
}

TimeIndexEntry DecodeTimeIndexEntry(const uint8_t* bytes) {
    return TimeIndexEntry{le::Get64(bytes), DecodePosition(bytes + 8)};
}

// Takes the index objects of one region in stored order.
class IndexRegionLoader {
public:
    IndexRegionLoader(std::vector<TimeIndexEntry>& timeIndex, std::vector<ReadPosition>& directory,
                      uint32_t& interval)
        : m_timeIndex(timeIndex), m_directory(directory), m_interval(interval) {}

    // False when the object is damaged and loading should stop.
    bool Take(const uint8_t* object, uint32_t objectSize) {
        if (objectSize < format::kIndexObjectPayloadOffset) return false;
        // The stored length may claim more than the object holds.
        const uint32_t length = std::min<uint32_t>(le::Get16(object + format::kIndexPayloadLengthOffset),
                                                   objectSize - format::kIndexObjectPayloadOffset);
        const uint8_t* payload = object + format::kIndexObjectPayloadOffset;
        const uint16_t version = le::Get16(object + 22);
        const bool timeIndex = version == format::kIndexVersionTimeIndex;
        if (!timeIndex && version != format::kIndexVersionDirectory) return true;  // a kind we do not know

        StreamState& state = timeIndex ? m_timeStream : m_directoryStream;
        uint32_t offset = 0;
        if (!state.started) {
            if (!(timeIndex ? TakeTimeIndexPreamble(payload, length, state)
                            : TakeDirectoryPreamble(payload, length, state)))
                return false;
            offset = state.preambleSize;
        }
        if (timeIndex)
            TakeEntries(payload, length, offset, state.entrySize, format::kTimeIndexEntrySize, m_timeIndex,
                        DecodeTimeIndexEntry);
        else
            TakeEntries(payload, length, offset, state.entrySize, format::kDirectoryRecordSize, m_directory,
                        DecodePosition);
        return true;
    }

private:
    struct StreamState {
        bool started = false;
        uint32_t preambleSize = 0;
        uint32_t entrySize = 0;
    };

    // u16 preamble size, u16 entry size, u32 sampling interval.
    bool TakeTimeIndexPreamble(const uint8_t* payload, uint32_t length, StreamState& state) {
        if (length < 4) return false;
        uint32_t preambleSize = le::Get16(payload);
        // A preamble that ends before the entry size has none: what stands
        // there is the first entry's bytes.
        constexpr uint32_t kPreambleWithEntrySize = 4;
        if (preambleSize < kPreambleWithEntrySize || preambleSize > length) return false;
        uint32_t entrySize = le::Get16(payload + 2);
        if (entrySize == 0) return false;
        // The interval the file was sampled with, so that the objects a seek
        // passes over are counted as the writer spaced them.
        if (preambleSize >= format::kTimeIndexPreambleSize) {
            uint32_t interval = le::Get32(payload + 4);
            if (interval != 0) m_interval = interval;
        }
        state = StreamState{true, preambleSize, entrySize};
        return true;
    }

    // u32 preamble size, u32 record count (not needed: the records are
    // counted by what the objects hold), u32 record size.
    static bool TakeDirectoryPreamble(const uint8_t* payload, uint32_t length, StreamState& state) {
        if (length < 4) return false;
        uint32_t preambleSize = le::Get32(payload);
        if (preambleSize < format::kDirectoryPreambleSize || preambleSize > length) return false;
        uint32_t entrySize = le::Get32(payload + 8);
        if (entrySize == 0) return false;
        state = StreamState{true, preambleSize, entrySize};
        return true;
    }

    std::vector<TimeIndexEntry>& m_timeIndex;
    std::vector<ReadPosition>& m_directory;
    uint32_t& m_interval;
    StreamState m_timeStream;
    StreamState m_directoryStream;
};

}  // namespace

void YKTFile::LoadTimeIndex() {
    if (m_fileStatistics.apiNumber < format::kApiWithIndexRegion || m_fileStatistics.indexRegionPosition == 0)
        return;
    IndexRegionLoader loader(m_timeIndex, m_metadataDirectory, m_indexInterval);
    if (PositionAt(ReadPosition{m_fileStatistics.indexRegionPosition, 0, 0})) {
        alignas(8) uint8_t object[kLargestIndexObject];
        auto* header = reinterpret_cast<ObjectHeader*>(object);
        while (PeekHeader(header) && header->objectType == format::kTypeIndex &&
               header->objectSize <= kLargestIndexObject && ReadObjectInternal(header)) {
            if (!loader.Take(object, header->objectSize)) break;
        }
    }
    // Also when the region was out of reach: reading starts at the first
    // object.
    PositionAt(m_firstObjectPosition);
}

}  // namespace orvek

// The index region of a closed file: the time index and the metadata
// directory, each a payload stream cut into type-115 objects of at most 2000
// payload bytes, only the first of them carrying the stream's preamble.
#include <cstring>

#include "core/kt_file.h"
#include "io/little_endian.h"

namespace orvek {
namespace {

// Collects one payload stream and emits it as index objects.
class IndexObjectWriter {
public:
    IndexObjectWriter(YKTFile& file, uint16_t version, uint32_t flags, uint64_t timestamp)
        : m_file(file), m_version(version), m_flags(flags), m_timestamp(timestamp) {}

    // Must come once, before the first entry: the loader takes the preamble from the start of the
    // first object of each version and reads later objects as bare entries.
    void AppendPreamble(const uint8_t* bytes, uint32_t size) { Append(bytes, size); }

    // Emits the current object first when the entry would not fit in it.
    bool AppendEntry(const uint8_t* bytes, uint32_t size) {
        // An entry is never split over two objects, since the loader takes only whole entries from
        // each. With 24-byte time entries, the 8-byte preamble and 83 entries fill the first
        // object to exactly 2000 bytes, and the 84th goes into the next.
        if (m_fill + size > format::kIndexObjectMaxPayload && !Emit()) return false;
        Append(bytes, size);
        return true;
    }

    // Sends out what is still collected. A stream without entries still gives one object, holding
    // the preamble alone.
    bool Finish() { return Emit(); }

private:
    // Does not check for room: the preamble goes into an empty object, and AppendEntry empties a
    // full one first.
    void Append(const uint8_t* bytes, uint32_t size) {
        std::memcpy(m_object + format::kIndexObjectPayloadOffset + m_fill, bytes, size);
        m_fill += size;
    }

    // Fills in the fixed part in front of the collected payload and writes both as one object.
    // Zeroing stops at the payload, so the entries survive and fields not set here read as zero.
    bool Emit() {
        std::memset(m_object, 0, format::kIndexObjectPayloadOffset);
        le::Put32(m_object + 0, format::kObjectSignature);
        le::Put16(m_object + 4, static_cast<uint16_t>(format::kHeaderSize));
        le::Put16(m_object + 6, format::kHeaderVersion);
        le::Put32(m_object + 8, format::kIndexObjectPayloadOffset + m_fill);
        le::Put32(m_object + 12, format::kTypeIndex);
        le::Put32(m_object + 16, m_flags);
        le::Put16(m_object + 22, m_version);
        le::Put64(m_object + 24, m_timestamp);
        le::Put16(m_object + format::kIndexPayloadLengthOffset, static_cast<uint16_t>(m_fill));
        // Reset only after both sizes are stored; the next entry then starts at the front of the
        // payload.
        m_fill = 0;
        return m_file.WriteObjectInternal(reinterpret_cast<ObjectHeader*>(m_object), false) != 0;
    }

    YKTFile& m_file;
    uint16_t m_version;
    uint32_t m_flags;
    uint64_t m_timestamp;
    uint32_t m_fill = 0;
    alignas(8) uint8_t m_object[format::kIndexObjectPayloadOffset + format::kIndexObjectMaxPayload];
};

void EncodePosition(const ReadPosition& position, uint8_t* bytes) {
    le::Put64(bytes, position.containerPosition);
    le::Put32(bytes + 8, position.payloadOffset);
    // The last four bytes of a position are stored as zero, and the loader does not read them.
    le::Put32(bytes + 12, 0);
}

}  // namespace

bool YKTFile::WriteTimeIndex() {
    if (!m_storeIndex) return true;

    bool written = true;
    {
        IndexObjectWriter writer(*this, format::kIndexVersionTimeIndex, m_lastObjectFlags, m_lastObjectTime);
        uint8_t preamble[format::kTimeIndexPreambleSize];
        le::Put16(preamble, static_cast<uint16_t>(format::kTimeIndexPreambleSize));
        le::Put16(preamble + 2, static_cast<uint16_t>(format::kTimeIndexEntrySize));
        le::Put32(preamble + 4, m_indexInterval);
        writer.AppendPreamble(preamble, sizeof preamble);
        for (const TimeIndexEntry& entry : m_timeIndex) {
            uint8_t bytes[format::kTimeIndexEntrySize];
            le::Put64(bytes, entry.timestamp);
            EncodePosition(entry.position, bytes + 8);
            if (!writer.AppendEntry(bytes, sizeof bytes)) {
                written = false;
                break;
            }
        }
        written = written && writer.Finish();
    }
    // The directory is written only behind a complete time index.
    if (written) {
        IndexObjectWriter writer(*this, format::kIndexVersionDirectory, m_lastObjectFlags, m_lastObjectTime);
        uint8_t preamble[format::kDirectoryPreambleSize];
        le::Put32(preamble, format::kDirectoryPreambleSize);
        // Counts the records of the whole stream, not of this object.
        le::Put32(preamble + 4, static_cast<uint32_t>(m_metadataDirectory.size()));
        le::Put32(preamble + 8, format::kDirectoryRecordSize);
        writer.AppendPreamble(preamble, sizeof preamble);
        for (const ReadPosition& record : m_metadataDirectory) {
            uint8_t bytes[format::kDirectoryRecordSize];
            EncodePosition(record, bytes);
            if (!writer.AppendEntry(bytes, sizeof bytes)) {
                written = false;
                break;
            }
        }
        written = written && writer.Finish();
    }

    // Runs after a failed write too, so that index objects already accepted are still flushed; the
    // result reports the failure.
    int flushed = FlushContainer();
    RefreshStreamPosition();
    if (flushed) m_flushedObjectCount = m_statistics.objectCount;
    return written && flushed;
}

}  // namespace orvek

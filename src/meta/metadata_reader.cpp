// Metadata records on the read path: each record is assembled from its chunk
// objects, found through the metadata directory when the file has one, and
// handed to the host's function; the host's own reading is left as it was.
// ConsumeMetadata is the way in for records that a provider enumerates.
#include <cstring>
#include <new>

#include "core/kt_file.h"
#include "meta/record_object.h"
#include "meta/suspended_reading.h"

namespace orvek {

bool YKTFile::ReadNextMetadata(std::vector<uint8_t>& bytes, uint8_t& kind) {
    bytes.clear();
    // Invariant: bytes holds the chunks read so far of one record, and
    // expected is the count the next chunk must carry, so that a record cut
    // short is never completed with the chunks of the record behind it.
    bool started = false;
    uint32_t expected = 0;
    uint32_t recordKindBits = 0;
    meta::RecordObject chunk(*this);
    for (;;) {
        if (!chunk.Peek() || !chunk.Read()) break;
        // A comment attribute among the chunks is no part of the record.
        if (chunk.RecordKind() != format::kRecordKindMetadata) continue;
        uint32_t remaining = chunk.ChunkInfo() & format::kChunkInfoRemainingMask;
        uint32_t kindBits = chunk.ChunkInfo() >> format::kChunkInfoKindShift;
        if (!started) {
            started = true;
            expected = remaining;
            recordKindBits = kindBits;
        } else if (remaining != expected || kindBits != recordKindBits) {
            break;
        }
        uint32_t length = chunk.Length();
        // The last chunk holds exactly what is left; more would be damage.
        if (length > remaining) break;
        bytes.insert(bytes.end(), chunk.Data(), chunk.Data() + length);
        if (length == remaining) {
            kind = static_cast<uint8_t>(recordKindBits);
            return true;
        }
        expected = remaining - length;
    }
    bytes.clear();
    return false;
}

BOOL YKTFile::EnumMetadata(KTMetadataCallback callback, void* userData) {
    if (callback == nullptr || m_access != kAccessRead) return 0;
    // Provider mode: the provider's metadata interface enumerates through
    // this object's IMetadataConsumer view, or provider options hold the
    // records (ext/provider_records.cpp).
    if (!HasCaches()) return EnumMetadataThroughProvider(callback, userData);
    if (m_unpackCache == nullptr) return 0;

    meta::SuspendedReading suspended(*this);
    std::vector<uint8_t> bytes;
    uint8_t kind = 0;
    // An empty record cannot be written; one read as empty is damage.
    auto deliver = [&] { return callback(bytes.data(), static_cast<DWORD>(bytes.size()), kind, userData) != 0; };
    if (m_metadataDirectory.empty()) {
        // Without a directory the records are found only where they stand
        // at the very start of the object stream.
        if (PositionAt(m_firstObjectPosition)) {
            while (ReadNextMetadata(bytes, kind)) {
                if (!bytes.empty() && !deliver()) break;
            }
        }
    } else {
        // A copy: the host's function may run anything on this handle.
        const std::vector<ReadPosition> directory = m_metadataDirectory;
        for (const ReadPosition& record : directory) {
            // A position that cannot be reached, or no whole record there,
            // is passed over.
            if (!PositionAt(record) || !ReadNextMetadata(bytes, kind) || bytes.empty()) continue;
            if (!deliver()) break;
        }
    }
    suspended.Resume();
    return 1;
}

bool YKTFile::SetMetadataCallback(KTMetadataCallback callback, void* userData) {
    m_metadataCallback.reset();
    if (callback == nullptr) return true;
    m_metadataCallback.reset(new (std::nothrow) MetadataCallback{callback, userData});
    return m_metadataCallback != nullptr;
}

HRESULT YKTFile::ConsumeMetadata(const BYTE* data, DWORD size, DWORD kind, BOOL* goOn) {
    if (data == nullptr || size == 0 || goOn == nullptr) return E_INVALIDARG;
    *goOn = 0;
    if (m_metadataCallback != nullptr &&
        m_metadataCallback->callback(data, size, static_cast<BYTE>(kind), m_metadataCallback->userData) != 0)
        *goOn = 1;
    return S_OK;
}

}  // namespace orvek

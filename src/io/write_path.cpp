// The write path: objects pass from the host's structure through their type
// handler into the write cache, and every full cache leaves as one log
// container on the stream.
#include <algorithm>
#include <cstring>

#include "core/kt_file.h"
#include "io/compression.h"
#include "io/little_endian.h"
#include "io/write_hot_path.h"
#include "objects/type_table.h"

namespace orvek {
namespace {

// Padding is at most three zero bytes.
constexpr uint8_t kZeros[4] = {};

}  // namespace

bool YKTFile::QueryStreamPosition(uint64_t& position) {
    if (m_stream == nullptr) return false;
    LARGE_INTEGER zero{};
    ULARGE_INTEGER now{};
    if (m_stream->Seek(zero, STREAM_SEEK_CUR, &now) != S_OK) return false;
    position = now.QuadPart;
    return true;
}

void YKTFile::RefreshStreamPosition() {
    uint64_t position;
    if (QueryStreamPosition(position)) m_streamPosition = position;
}

int YKTFile::WriteData(uint32_t direct, const void* source, uint32_t count) {
    if ((direct & 1u) == 0 && AppendToContainer(source, count)) return 1;
    if ((direct & 1u) != 0 || m_writeCache == nullptr) {
        if (m_stream == nullptr) return 0;
        ULONG written = 0;
        if (FAILED(m_stream->Write(source, count, &written))) return 0;
        m_statistics.fileSize += written;
        m_statistics.uncompressedSize += count;
        return 1;
    }
    const auto* bytes = static_cast<const uint8_t*>(source);
    uint32_t done = 0;
    while (done < count) {
        if (m_writeCache->Fill() == m_containerSize) {
            int flushed = FlushFullContainer();
            RefreshStreamPosition();
            if (!flushed) return 0;
            m_flushedObjectCount = m_statistics.objectCount;
            continue;
        }
        uint32_t appended = 0;
        uint32_t wanted = std::min(m_containerSize - m_writeCache->Fill(), count - done);
        if (!m_writeCache->Append(bytes + done, wanted, appended) || appended == 0) return 0;
        done += appended;
    }
    m_statistics.uncompressedSize += count;
    return 1;
}

int YKTFile::WritePadding(uint64_t size) {
    uint32_t padding = format::PaddingFor(size);
    if (padding == 0) return 1;
    m_objectBytes += padding;
    return WriteData(0, kZeros, padding);
}

int YKTFile::FlushContainer() {
    if (m_writeCache == nullptr || m_writeCache->Capacity() == 0) return 1;
    if (m_writeCache->Buffer() == nullptr || m_writeBroken) return 0;
    // Containers on the workers reach the stream before this one, and the
    // flush returns only when all of them have.
    if (m_pipeline != nullptr) {
        if (HandsOffContainers()) return FlushThroughWorkers();
        if (!WritePendingContainers()) return 0;
    }

    uint32_t unpacked = m_writeCache->Fill();
    // A level above 9 can only come from a foreign file opened for update;
    // it is used as 9.
    uint32_t level = std::min<uint32_t>(m_fileStatistics.compressionLevel, format::kMaxCompressionLevel);
    uint32_t method = format::kCompressionStored;
    const uint8_t* payload = m_writeCache->Buffer();
    uint32_t payloadSize = unpacked;
    if (level != 0) {
        if (m_packBuffer == nullptr) return 0;
        method = format::kCompressionDeflate;
        if (m_deflate.CompressBlock(m_packBuffer, m_packCapacity, m_writeCache->Buffer(), unpacked,
                                    static_cast<int>(level), payloadSize) != kDeflateOk)
            return 0;
        payload = m_packBuffer;
    }
    m_objectBytes += format::kContainerHeadersSize;
    const uint64_t start = m_statistics.fileSize;
    if (!WriteContainerBytes(payload, payloadSize, method, unpacked, true)) return 0;
    // Positions taken while containers were on the workers wait for this
    // one too (the level went to 0, say, behind them).
    ResolvePendingPositions(m_containersLeft, start);
    m_writeCache->SetFill(0);
    m_writeCache->SetPosition(0);
    ++m_containersLeft;
    return 1;
}

bool YKTFile::WriteContainerBytes(const uint8_t* payload, uint32_t payloadSize, uint32_t method, uint32_t unpacked,
                                  bool countHeader) {
    uint8_t headers[format::kContainerHeadersSize] = {};
    le::Put32(headers + 0, format::kObjectSignature);
    le::Put16(headers + 4, static_cast<uint16_t>(format::kBaseHeaderSize));
    le::Put16(headers + 6, format::kHeaderVersion);
    le::Put32(headers + 8, payloadSize + format::kContainerHeadersSize);
    le::Put32(headers + 12, format::kTypeContainer);
    le::Put32(headers + format::kContainerMethodOffset, method);
    le::Put32(headers + format::kContainerUnpackedSizeOffset, unpacked);

    // Header, payload and padding are three stream writes, each tried even
    // when an earlier one failed; the caller keeps the payload on failure
    // so that the next attempt writes the whole container again.
    // A file being written is written in sequence from its first byte, so
    // its byte count is where the container begins; a file opened for
    // update is asked.
    const uint64_t fileSizeBefore = m_statistics.fileSize;
    const uint64_t uncompressedBefore = m_statistics.uncompressedSize;
    uint64_t start = fileSizeBefore;
    const bool startKnown = m_access == kAccessWrite || QueryStreamPosition(start);
    ULONG written = 0;
    bool ok = true;
    if (SUCCEEDED(m_stream->Write(headers, sizeof headers, &written))) {
        m_statistics.fileSize += written;
        if (countHeader) m_statistics.uncompressedSize += sizeof headers;
    } else {
        ok = false;
    }
    if (SUCCEEDED(m_stream->Write(payload, payloadSize, &written)))
        m_statistics.fileSize += payloadSize;
    else
        ok = false;
    uint32_t padding = format::PaddingFor(payloadSize);
    if (padding != 0) {
        if (SUCCEEDED(m_stream->Write(kZeros, padding, &written)))
            m_statistics.fileSize += padding;
        else
            ok = false;
    }
    if (!ok) {
        // A container only partly in the file would make a reader take what
        // follows for its payload: the next attempt starts where this one
        // did and writes it whole. Without that place nothing more can be
        // written soundly.
        // The counts say what the stream holds: none of this container.
        m_statistics.fileSize = fileSizeBefore;
        m_statistics.uncompressedSize = uncompressedBefore;
        m_failedWrites = true;
        LARGE_INTEGER back;
        back.QuadPart = static_cast<LONGLONG>(start);
        if (!startKnown || FAILED(m_stream->Seek(back, STREAM_SEEK_SET, nullptr))) m_writeBroken = true;
        return false;
    }
    return true;
}

int YKTFile::FlushBuffers(uint32_t flags) {
    // Whatever a flush returned is in the stream: without bit 0 the
    // containers already on the workers are still written. The close's
    // release (bit 31) writes nothing more.
    int result = (flags & 1u) != 0 ? FlushContainer() : (flags & 0x80000000u) == 0 ? WritePendingContainers() : 1;
    if ((flags & 0x80000000u) != 0) {
        m_readCache.reset();
        m_writeCache.reset();
    }
    if ((flags & 2u) != 0 && m_stream != nullptr && result == 1)
        result = SUCCEEDED(m_stream->Commit(STGC_DEFAULT)) ? 1 : 0;
    if (HasCaches()) RefreshStreamPosition();
    if (result == 1) m_flushedObjectCount = m_statistics.objectCount;
    return result;
}

BOOL YKTFile::FlushFileBuffers(DWORD flags) {
    // Only a file being written has a container to write or a stream to
    // commit. On a reader the position query would move the reader's own
    // bookmark, and on an update handle a container would land on the
    // existing data, so there the call does nothing and fails for any bit.
    if (m_access != kAccessWrite) return (flags & 3u) == 0 ? 1 : 0;
    return FlushBuffers(flags);
}

BOOL YKTFile::SetWriteOptions(DWORD level, DWORD options) {
    if (m_access != kAccessWrite) return 0;
    m_fileStatistics.compressionLevel = static_cast<uint8_t>(std::min<DWORD>(level, format::kMaxCompressionLevel));
    if (m_stream != nullptr) {
        ILoggingFileInfo* info = nullptr;
        if (SUCCEEDED(m_stream->QueryInterface(IID_ILoggingFileInfo, reinterpret_cast<void**>(&info))) &&
            info != nullptr) {
            info->SetCompressionLevel(m_fileStatistics.compressionLevel);
            info->Release();
        }
    }
    m_writeOptions = options;
    return 1;
}

void YKTFile::AddTimeIndexEntry(uint64_t t) {
    m_timeIndex.push_back(
        TimeIndexEntry{t, ReadPosition{ContainerStartForEntry(), m_writeCache ? m_writeCache->Fill() : 0, 0}});
    m_indexCountdown = m_indexInterval;

    constexpr size_t kMaxEntries = 1000;
    if (m_timeIndex.size() > kMaxEntries) {
        // Keep the entries at odd positions: half the entries, twice the
        // interval, the same span of the file.
        m_indexInterval *= 2;
        m_indexCountdown = m_indexInterval;
        size_t kept = 0;
        for (size_t i = 1; i < m_timeIndex.size(); i += 2) m_timeIndex[kept++] = m_timeIndex[i];
        m_timeIndex.resize(kept);
    }
}

void YKTFile::DropPartialObject(uint32_t fillBefore, uint64_t containersBefore, uint64_t uncompressedBefore) {
    if (m_writeCache == nullptr) return;
    // Bytes of a failed object left in the cache would be stored with the
    // next container as the start of an object that never ends there. While
    // no container went out with part of it, the cache is cut back; once one
    // has, the file holds the first part and nothing can follow it soundly.
    if (m_containersLeft != containersBefore || m_writeCache->Fill() < fillBefore) {
        m_writeBroken = true;
        return;
    }
    m_writeCache->SetFill(fillBefore);
    m_writeCache->SetPosition(fillBefore);
    m_statistics.uncompressedSize = uncompressedBefore;
}

int YKTFile::WriteObjectInternal(ObjectHeader* object, bool sampleIndex) {
    if (sampleIndex && HasCaches()) SampleTimeIndex(object);

    uint32_t type = object->objectType;
    uint32_t headerSize = object->headerSize;
    m_objectBytes = 0;
    uint64_t before = m_statistics.uncompressedSize;
    const uint32_t fillBefore = m_writeCache != nullptr ? m_writeCache->Fill() : 0;
    const uint64_t containersBefore = m_containersLeft;

    // Objects stored whole are copied here, without a handler call.
    int result;
    if (IsStoredWhole(type))
        result = AppendToContainer(object, object->objectSize) ? 1 : WriteData(0, object, object->objectSize);
    else
        result = ObjectTypeTable[type].write(*this, object);
    if (result == 0) {
        DropPartialObject(fillBefore, containersBefore, before);
        return 0;
    }

    if (m_stream != nullptr && (m_writeOptions & 1u) != 0) m_stream->Commit(STGC_DEFAULT);
    CountWrittenObject(object, type, headerSize);

    if (HasCaches() && m_checkObjectSize) {
        uint64_t produced = m_statistics.uncompressedSize - before;
        if (produced != static_cast<uint64_t>(object->objectSize) + m_objectBytes) return 0;
    }
    return result;
}

}  // namespace orvek

// Containers on worker threads (io/container_pipeline.h): the hand-over of
// full write caches and their writing in order, the positions recorded
// before a container's start is known, and the containers read ahead.
// Without workers none of this runs and the paths are the single-threaded
// ones.
#include <algorithm>
#include <cstring>

#include "core/kt_file.h"
#include "io/container_pipeline.h"
#include "io/little_endian.h"

namespace orvek {
namespace {

constexpr uint64_t PendingMark(uint64_t sequence) { return ContainerPipeline::kPendingPosition | sequence; }

// The pending positions of a list wait for the container of the mark.
template <typename Entry, typename PositionOf>
void ResolveTail(std::vector<Entry>& entries, PositionOf positionOf, uint64_t mark, uint64_t start) {
    // Pending positions are the newest: the scan stops at the first known one.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        ReadPosition& position = positionOf(*entry);
        if ((position.containerPosition & ContainerPipeline::kPendingPosition) == 0) return;
        if (position.containerPosition == mark) position.containerPosition = start;
    }
}

}  // namespace

bool YKTFile::EnsurePipeline() {
    if (m_pipeline != nullptr) return true;
    if (m_workers == 0) return false;
    m_pipeline = ContainerPipeline::Start(m_workers, m_containerSize, m_containerSize + format::kPackSlack);
    // A system that gives no thread leaves the file single-threaded.
    if (m_pipeline == nullptr) m_workers = 0;
    return m_pipeline != nullptr;
}

bool YKTFile::HandsOffContainers() const {
    // Stored containers need no work; a commit after every object wants
    // each container in the stream when its object returns; a file opened
    // for update keeps its few containers on the host's thread.
    return m_workers != 0 && m_access == kAccessWrite && (m_writeOptions & 1u) == 0 &&
           m_fileStatistics.compressionLevel != 0 && m_packBuffer != nullptr;
}

bool YKTFile::ContainersPending() const { return m_pipeline != nullptr && m_pipeline->PacksPending(); }

int YKTFile::FlushFullContainer() {
    if (!HandsOffContainers() || m_writeCache->Buffer() == nullptr || m_writeBroken || !EnsurePipeline())
        return FlushContainer();
    return HandOffContainer();
}

int YKTFile::HandOffContainer() {
    // A container that failed before fails this call, with the cache as it
    // was: the object that needed room is not taken, as when the single
    // threaded write of the full cache fails.
    if (!WritePackedContainers(false)) return 0;
    PackTask* task = m_pipeline->SparePack();
    if (task == nullptr) {
        // Without memory for a task the container is written here, behind
        // those on the workers.
        if (!WritePendingContainers()) return 0;
        std::unique_ptr<ContainerPipeline> keep = std::move(m_pipeline);
        const int flushed = FlushContainer();
        m_pipeline = std::move(keep);
        return flushed;
    }
    task->sequence = m_containersLeft;
    task->level = std::min<int>(m_fileStatistics.compressionLevel, static_cast<int>(format::kMaxCompressionLevel));
    task->fill = m_writeCache->Fill();
    m_writeCache->ExchangeBuffer(task->input.bytes, task->input.capacity);
    m_pipeline->SendPack();
    // Counted as the single-threaded write counts a container it wrote;
    // fileSize follows when the bytes reach the stream.
    m_objectBytes += format::kContainerHeadersSize;
    m_statistics.uncompressedSize += format::kContainerHeadersSize;
    ++m_containersLeft;
    return 1;
}

int YKTFile::FlushThroughWorkers() {
    if (!HandOffContainer()) return 0;
    if (WritePendingContainers()) return 1;
    // The stream refused a container: as a flush without workers, this one
    // keeps its container in the write cache, so that the next flush or
    // close writes it, and writes it once, where a new hand-over would add
    // a container of nothing behind it. The containers in front stay queued.
    TakeBackFlushedContainer();
    return 0;
}

void YKTFile::TakeBackFlushedContainer() {
    PackTask* task = m_pipeline->TakeBackNewestPack();
    if (task == nullptr) return;
    m_writeCache->ExchangeBuffer(task->input.bytes, task->input.capacity);
    m_writeCache->SetFill(task->fill);
    m_writeCache->SetPosition(task->fill);
    // Counted as the hand-over counted it; a container that failed counts
    // nothing of itself.
    m_statistics.uncompressedSize -= format::kContainerHeadersSize;
    --m_containersLeft;
}

void YKTFile::DropPendingContainers() {
    if (m_pipeline != nullptr) m_pipeline->DropPacks();
}

int YKTFile::WritePendingContainers() { return m_pipeline == nullptr ? 1 : WritePackedContainers(true); }

int YKTFile::WritePackedContainers(bool all) {
    while (PackTask* task = m_pipeline->OldestPack()) {
        if (m_writeBroken) return 0;
        WorkerPool& pool = m_pipeline->Pool();
        if (!pool.Finished(task)) {
            if (!all && !m_pipeline->PackQueueFull()) return 1;
            // Rather than wait, the host's thread packs those still queued.
            while (!pool.Finished(task) && m_pipeline->PackOneOnHost(m_deflate)) {
            }
            pool.Wait(task);
        }
        if (task->result != kDeflateOk) {
            // A worker that failed (out of memory) is retried here, once per
            // call, as a failed compression of the full cache would be.
            task->result = m_deflate.CompressBlock(task->output.bytes.get(), task->output.capacity,
                                                   task->input.bytes.get(), task->fill, task->level, task->packedSize);
            if (task->result != kDeflateOk) return 0;
        }
        const uint64_t start = m_statistics.fileSize;
        if (!WriteContainerBytes(task->output.bytes.get(), task->packedSize, format::kCompressionDeflate, task->fill,
                                 false))
            return 0;
        ResolvePendingPositions(task->sequence, start);
        // A file being written is written in sequence: its byte count is
        // where the next container starts.
        m_streamPosition = m_statistics.fileSize;
        m_pipeline->RetireOldestPack();
    }
    return 1;
}

uint64_t YKTFile::ContainerStartForEntry() const {
    return ContainersPending() ? PendingMark(m_containersLeft) : m_streamPosition;
}

void YKTFile::ResolvePendingPositions(uint64_t sequence, uint64_t start) {
    const uint64_t mark = PendingMark(sequence);
    ResolveTail(m_timeIndex, [](TimeIndexEntry& entry) -> ReadPosition& { return entry.position; }, mark, start);
    ResolveTail(m_metadataDirectory, [](ReadPosition& position) -> ReadPosition& { return position; }, mark, start);
}

int YKTFile::UnpackReadAhead(uint32_t storedSize, uint32_t unpackedSize, uint32_t padding) {
    if (m_access != kAccessRead || (m_pipeline == nullptr && !EnsurePipeline())) return -1;
    const uint64_t next = m_streamPosition + format::kContainerHeadersSize + storedSize + padding;
    InflateTask* task = m_pipeline->AheadAt(m_streamPosition, m_deflate);
    if (task == nullptr) {
        // A container not read ahead (the first, one behind a seek, one a
        // seam cut): the reading ahead goes on behind it, unless it does
        // already (a seek queued the containers behind its first).
        if (!m_pipeline->AheadStartsAt(next)) m_pipeline->RestartAhead(next);
        return -1;
    }
    int result = -1;
    if (task->inflated && task->storedSize == storedSize && task->unpackedSize == unpackedSize &&
        m_unpackCache != nullptr) {
        // The payload is inflated already: its stored bytes are passed over.
        result = PassOverStoredBytes(storedSize + padding) ? 1 : 0;
        if (result == 1) {
            m_unpackCache->ExchangeBuffer(task->unpacked.bytes, task->unpacked.capacity);
            m_unpackCache->SetFill(unpackedSize);
            if (task->judged)
                m_judgedPayload = JudgedPayload{m_streamPosition, task->target, task->judgedFrom, task->earlier};
        }
    }
    m_pipeline->PopAhead();
    if (result == 1 && !ReadAheadInCache(next)) return 0;
    return result;
}

bool YKTFile::PassOverStoredBytes(uint32_t count) {
    // What the read cache holds is taken from it, the rest passed over in
    // the stream, which stands where the cache ends: read into the cache it
    // would be dropped at once (a seek crossing the cache's end would load
    // the cache for nothing). The reading ahead had every byte of them.
    const uint32_t inCache = std::min(count, m_readCache->Fill());
    m_readCache->TakeInPlace(inCache);
    if (inCache == count) return true;
    LARGE_INTEGER move;
    move.QuadPart = count - inCache;
    if (SUCCEEDED(m_stream->Seek(move, STREAM_SEEK_CUR, nullptr))) return true;
    m_readStreamLost = true;
    return false;
}

bool YKTFile::ReadAheadInCache(uint64_t next) {
    // Where the file gives positional reads, the workers fetch the stored
    // bytes themselves and the reader only reads the containers' headers,
    // from the read cache or at their place in the file: its stream never
    // moves. Otherwise the stored bytes come from the read cache, which
    // holds a few containers of a compressed file, and from the stream
    // behind it, which is put back where the cache ends once the
    // containers are queued; behind the cache the reading ahead then goes
    // on only with room for several containers, so that the stream's moves
    // are shared by them. The cache's next byte lies at next.
    if (m_pipeline == nullptr || m_readCache == nullptr) return true;
    const platform::PositionalReads* reads = m_positionalReads.get();
    StreamBehindCache behind(*this, next);
    while (!m_pipeline->AheadStopped() && !m_pipeline->AheadFull()) {
        const uint64_t at = m_pipeline->NextAhead();
        if (at < next || at > m_pipeline->AheadLimit()) {
            m_pipeline->StopAhead();
            break;
        }
        const bool headersInCache = behind.InCache(at, format::kContainerHeadersSize);
        if (reads == nullptr && !headersInCache && !m_pipeline->AheadRoomForMany()) break;
        uint8_t headers[format::kContainerHeadersSize];
        const bool gotHeaders = reads != nullptr && !headersInCache ? reads->ReadAt(at, headers, sizeof headers)
                                                                    : behind.Read(at, headers, sizeof headers);
        if (!gotHeaders) {
            m_pipeline->StopAhead();
            break;
        }
        if (!HandOverAhead(at, headers, reads, &behind)) break;
    }
    if (behind.PutBack()) return true;
    m_readStreamLost = true;
    return false;
}

bool YKTFile::HandOverAhead(uint64_t at, const uint8_t* headers, const platform::PositionalReads* reads,
                            StreamBehindCache* behind) {
    // Only this library's own containers are read ahead: a 16-byte header,
    // deflated, sizes within one container. Anything else (the end, damage,
    // a stored or foreign container) stops the reading ahead, and the usual
    // path meets it.
    const uint32_t objectSize = le::Get32(headers + 8);
    const uint32_t unpacked = le::Get32(headers + format::kContainerUnpackedSizeOffset);
    if (le::Get32(headers) != format::kObjectSignature || le::Get16(headers + 4) != format::kBaseHeaderSize ||
        le::Get32(headers + 12) != format::kTypeContainer ||
        le::Get32(headers + format::kContainerMethodOffset) != format::kCompressionDeflate ||
        objectSize <= format::kContainerHeadersSize ||
        objectSize - format::kContainerHeadersSize > m_containerSize + format::kPackSlack ||
        unpacked > m_containerSize) {
        m_pipeline->StopAhead();
        return false;
    }
    InflateTask* task = m_pipeline->SpareInflate();
    if (task == nullptr) return false;
    task->storedSize = objectSize - format::kContainerHeadersSize;
    task->padding = format::PaddingFor(task->storedSize);
    task->unpackedSize = unpacked;
    task->judge = m_pipeline->Seeking();
    task->target = m_pipeline->SeekTarget();
    task->canMessagesV1 = m_canMessagesFormatV1;
    task->source = reads;
    task->storedAt = at + format::kContainerHeadersSize;
    const bool fetchedByTask = reads != nullptr;
    const uint32_t fetched = task->storedSize + task->padding;
    if (!fetchedByTask && (behind == nullptr || !behind->Read(task->storedAt, task->packed.bytes.get(), fetched))) {
        m_pipeline->StopAhead();
        return false;
    }
    m_pipeline->SendAhead(format::ContainerSpan(objectSize));
    return true;
}

void YKTFile::QueueIntervalAhead(uint64_t first) {
    // The workers inflate while the reader loads its cache and inflates
    // the first container itself; the reader then finds the queue starting
    // right behind that container and keeps it (UnpackReadAhead). What
    // cannot be read here is left to the reading ahead from the cache.
    const platform::PositionalReads* reads = m_positionalReads.get();
    if (reads == nullptr || m_access != kAccessRead || !EnsurePipeline()) return;
    uint8_t headers[format::kContainerHeadersSize];
    if (!reads->ReadAt(first, headers, sizeof headers) || le::Get32(headers) != format::kObjectSignature ||
        le::Get32(headers + 12) != format::kTypeContainer)
        return;
    const uint32_t objectSize = le::Get32(headers + 8);
    if (objectSize < format::kContainerHeadersSize) return;
    m_pipeline->RestartAhead(first + format::ContainerSpan(objectSize));
    while (!m_pipeline->AheadStopped() && !m_pipeline->AheadFull()) {
        const uint64_t at = m_pipeline->NextAhead();
        if (at > m_pipeline->AheadLimit() || !reads->ReadAt(at, headers, sizeof headers)) {
            m_pipeline->StopAhead();
            return;
        }
        if (!HandOverAhead(at, headers, reads, nullptr)) return;
    }
}

YKTFile::StreamBehindCache::StreamBehindCache(YKTFile& file, uint64_t next)
    : m_file(file),
      m_cache(file.m_readCache->Buffer() + file.m_readCache->Position()),
      m_next(next),
      m_cacheEnd(next + file.m_readCache->Fill()) {}

bool YKTFile::StreamBehindCache::InCache(uint64_t position, uint32_t count) const {
    return position >= m_next && position + count <= m_cacheEnd;
}

bool YKTFile::StreamBehindCache::Read(uint64_t position, uint8_t* destination, uint32_t count) {
    // The part the cache holds is copied from it.
    if (position < m_cacheEnd) {
        const uint64_t fromCache = std::min<uint64_t>(count, m_cacheEnd - position);
        std::memcpy(destination, m_cache + (position - m_next), static_cast<size_t>(fromCache));
        position += fromCache;
        destination += fromCache;
        count -= static_cast<uint32_t>(fromCache);
    }
    if (count == 0) return true;
    if (m_state == State::Untouched) {
        // The stream must stand where the cache ends, or the bytes behind
        // the cache are not where they seem.
        uint64_t now = 0;
        if (!m_file.QueryStreamPosition(now) || now != m_cacheEnd) return false;
        m_state = State::At;
        m_at = m_cacheEnd;
    }
    if (m_state == State::Unknown || m_at != position) {
        LARGE_INTEGER move;
        move.QuadPart = static_cast<LONGLONG>(position);
        if (position > static_cast<uint64_t>(INT64_MAX) ||
            FAILED(m_file.m_stream->Seek(move, STREAM_SEEK_SET, nullptr))) {
            m_state = State::Unknown;
            return false;
        }
        m_state = State::At;
        m_at = position;
    }
    ULONG read = 0;
    const bool got = SUCCEEDED(m_file.m_stream->Read(destination, count, &read)) && read == count;
    if (got)
        m_at += read;
    else
        m_state = State::Unknown;  // a failed read may have moved it by any amount
    return got;
}

bool YKTFile::StreamBehindCache::PutBack() {
    if (m_state == State::Untouched || (m_state == State::At && m_at == m_cacheEnd)) return true;
    LARGE_INTEGER back;
    back.QuadPart = static_cast<LONGLONG>(m_cacheEnd);
    return SUCCEEDED(m_file.m_stream->Seek(back, STREAM_SEEK_SET, nullptr));
}

void YKTFile::RouseWorkers() {
    if (m_pipeline != nullptr && m_access == kAccessRead) m_pipeline->Pool().Rouse();
}

void YKTFile::LimitReadAhead(uint64_t last, uint64_t target) {
    if (m_workers != 0 && m_access == kAccessRead && EnsurePipeline()) m_pipeline->LimitNextRun(last, target);
}

void YKTFile::EndSeekReadAhead() {
    if (m_pipeline == nullptr || m_access != kAccessRead) return;
    m_pipeline->LimitNextRun(UINT64_MAX, 0);
    m_pipeline->DropUnstartedAhead();
}

}  // namespace orvek

// Closing: a written file gets its last container, the index and comment
// regions and the final statistics block; a file opened for update gets a
// new comment region when its attributes changed. Both then let go of their
// caches, stream and object.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/kt_file.h"
#include "io/little_endian.h"
#include "stream/byte_sink.h"

namespace orvek {
namespace {

uint32_t Low32Difference(uint64_t later, uint64_t earlier) {
    return static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier);
}

bool SeekTo(IStream* stream, uint64_t position, DWORD origin = STREAM_SEEK_SET) {
    LARGE_INTEGER move;
    move.QuadPart = static_cast<LONGLONG>(position);
    return SUCCEEDED(stream->Seek(move, origin, nullptr));
}

// Whether the stream reaches at least to end. A stream that cannot tell its
// end is taken at its word.
bool StreamReaches(IStream* stream, uint64_t end) {
    LARGE_INTEGER zero{};
    ULARGE_INTEGER length{};
    if (stream->Seek(zero, STREAM_SEEK_END, &length) != S_OK) return true;
    return length.QuadPart >= end;
}

}  // namespace

BOOL YKTFile::Close() {
    switch (m_access) {
        case kAccessWrite: return CloseWriteMode();
        case kAccessUpdate: return CloseUpdateMode();
        default:
            // Any other access value can only come from the provider path,
            // which opened the stream for reading: close it like a reader
            // rather than leave a handle that can never be let go.
            if (m_providerReader != nullptr) m_providerReader->Release();
            m_providerReader = nullptr;
            if (m_stream != nullptr) m_stream->Release();
            m_stream = nullptr;
            ReleaseHostReference();
            return 1;
    }
}

void YKTFile::ComputeLastObjectTime() {
    FILETIME start;
    if (!SystemTimeToFileTime(&m_fileStatistics.measurementStartTime, &start)) return;
    uint64_t ticks = (static_cast<uint64_t>(start.dwHighDateTime) << 32) | start.dwLowDateTime;
    if ((m_lastObjectFlags & format::kFlagTime10Micros) != 0)
        ticks += m_lastObjectTime * 100;
    else if ((m_lastObjectFlags & format::kFlagTimeNanos) != 0)
        ticks += m_lastObjectTime / 100;
    FILETIME last;
    last.dwLowDateTime = static_cast<DWORD>(ticks);
    last.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME converted;
    if (FileTimeToSystemTime(&last, &converted)) m_fileStatistics.lastObjectTime = converted;
}

bool YKTFile::WriteStatisticsBlock() {
    if (m_stream == nullptr) return false;
    if (!SeekTo(m_stream, 0)) return false;
    m_fileStatistics.fileSize = m_statistics.fileSize;
    m_fileStatistics.uncompressedSize = m_statistics.uncompressedSize;
    uint8_t bytes[format::kBlockSize];
    EncodeStatisticsBlock(m_fileStatistics, bytes);
    // A longer foreign block keeps its stored bytes beyond the ones we know.
    uint32_t size = m_fileStatistics.blockSize < format::kBlockSize ? m_fileStatistics.blockSize : format::kBlockSize;
    return WriteData(1, bytes, size) != 0;
}

// A close that fails while the stream refuses bytes keeps the handle open
// and everything it needs: the objects still in the write cache, or, once
// the data is stored, the place where the data ends. The next close starts
// from there, so that it succeeds as soon as the stream takes bytes again.
// Only a file whose writes broke (a host object cut by a failed container)
// is let go at a failure: it keeps what it had stored soundly.
BOOL YKTFile::CloseWriteMode() {
    const bool fileMode = HasCaches();
    const bool retry = m_dataEnd.has_value();
    if (retry) {
        if (!ReturnToDataEnd()) return 0;
    } else {
        // Regions and a block written behind a damaged end would describe
        // bytes that are not there.
        if (m_writeBroken) {
            ReleaseAfterClose(false, 0);
            return 0;
        }
        // A container the stream did not take, also one of those the
        // workers packed, stays for the retry, in the queue or the cache.
        int flushed = FlushContainer();
        if (fileMode) RefreshStreamPosition();
        if (!flushed) {
            if (m_writeBroken) ReleaseAfterClose(false, 0);
            return 0;
        }
        m_flushedObjectCount = m_statistics.objectCount;
        // The data is complete. It ends at the byte count, since a file
        // being written is written in sequence from its first byte.
        if (fileMode) m_dataEnd = DataEnd{m_statistics.fileSize, m_statistics.fileSize, m_statistics.uncompressedSize};
    }

    uint64_t p0 = 0, p1 = 0, p2 = 0;
    if (fileMode) {
        // Without positions the regions cannot be recorded.
        if (!QueryStreamPosition(p0)) return 0;
        m_fileStatistics.indexRegionPosition = p0;
        if (!WriteTimeIndex() || !QueryStreamPosition(p1)) return 0;
        m_fileStatistics.indexRegionSize = Low32Difference(p1, p0);
    }
    const bool commentsStored = WriteCommentAttributes();
    if (fileMode) {
        if (!commentsStored || !QueryStreamPosition(p2)) return 0;
        m_fileStatistics.commentRegionSize = Low32Difference(p2, p1);
        m_fileStatistics.objectCount = m_flushedObjectCount;
        ComputeLastObjectTime();
        if (!WriteStatisticsBlock()) return 0;
    } else {
        SeekTo(m_stream, 0);
    }
    // A failed attempt may have left bytes behind the end that this one
    // did not reach again: the file is cut to what its block describes.
    ReleaseAfterClose(fileMode && (retry || m_failedWrites), ~uint64_t{0});
    return 1;
}

bool YKTFile::ReturnToDataEnd() {
    if (m_stream == nullptr || m_writeCache == nullptr || !SeekTo(m_stream, m_dataEnd->position)) return false;
    // What the failed attempt left in the cache or on the workers, or wrote
    // behind the data, is written again; the data itself is complete.
    DropPendingContainers();
    m_writeCache->SetFill(0);
    m_writeCache->SetPosition(0);
    m_streamPosition = m_dataEnd->position;
    m_statistics.fileSize = m_dataEnd->fileSize;
    m_statistics.uncompressedSize = m_dataEnd->uncompressedSize;
    m_writeBroken = false;
    return true;
}

BOOL YKTFile::CloseUpdateMode() {
    bool anyModified = false;
    for (const auto& attribute : m_commentAttributes) anyModified = anyModified || attribute.second.modified;
    if (!m_commentsLoaded || !anyModified) return ReleaseAfterClose(true, 0);
    if (UpdateWouldContradictObjects()) return LeaveUpdateUnstored();
    if (!HasCaches()) {
        const bool written = WriteCommentAttributes();
        SeekTo(m_stream, 0);
        return written ? ReleaseAfterClose(true, 0) : LeaveUpdateUnstored();
    }

    FileStatisticsBlock& block = m_fileStatistics;

    // Keep whatever follows the comment region, to move it behind the new one.
    std::unique_ptr<uint8_t[]> tail;
    uint64_t tailSize = 0;
    if (block.apiNumber >= format::kApiWithCommentRegion && block.indexRegionPosition != 0) {
        uint64_t end = block.indexRegionPosition + block.indexRegionSize + block.commentRegionSize;
        // Regions that wrap around or end behind the file's size, and a tail
        // the stream does not have, are damage: nothing is allocated for them.
        if (end < block.indexRegionPosition || end > block.fileSize) return LeaveDamagedFileAlone();
        tailSize = block.fileSize - end;
        if (tailSize != 0) {
            if (tailSize >= (uint64_t{1} << 32) || !StreamReaches(m_stream, block.fileSize))
                return LeaveDamagedFileAlone();
            tail.reset(new (std::nothrow) uint8_t[static_cast<size_t>(tailSize)]);
            if (tail == nullptr) return LeaveUpdateUnstored();
            ULONG read = 0;
            if (!SeekTo(m_stream, end) || FAILED(m_stream->Read(tail.get(), static_cast<ULONG>(tailSize), &read)) ||
                read != tailSize)
                return LeaveUpdateUnstored();
        }
    }

    uint64_t start = 0;
    uint64_t removed = 0;
    uint32_t oldRegionSize = 0;
    if (block.apiNumber >= format::kApiWithIndexRegion && block.indexRegionPosition != 0) {
        start = block.indexRegionPosition + block.indexRegionSize;
        oldRegionSize = block.commentRegionSize;
        // A region said to begin behind the end of the file belongs to a
        // damaged block; writing there would only grow the file by a hole.
        ULARGE_INTEGER end{};
        LARGE_INTEGER zero{};
        if (FAILED(m_stream->Seek(zero, STREAM_SEEK_END, &end))) return LeaveUpdateUnstored();
        if (start > end.QuadPart) return LeaveDamagedFileAlone();
        if (!SeekTo(m_stream, start)) return LeaveUpdateUnstored();
        // Measure what the old region unpacked to, container by container.
        for (uint64_t p = start; p < start + oldRegionSize;) {
            uint8_t headers[format::kContainerHeadersSize];
            ULONG read = 0;
            if (!SeekTo(m_stream, p) || FAILED(m_stream->Read(headers, sizeof headers, &read)))
                return LeaveUpdateUnstored();
            if (read != sizeof headers || le::Get32(headers + 12) != format::kTypeContainer)
                return LeaveDamagedFileAlone();
            uint32_t objectSize = le::Get32(headers + 8);
            // A container shorter than its own headers would never advance.
            if (objectSize < format::kContainerHeadersSize) return LeaveDamagedFileAlone();
            removed += format::kContainerHeadersSize + le::Get32(headers + format::kContainerUnpackedSizeOffset);
            // In 64 bits: a size near 4 GiB and its padding would wrap to 0.
            p += uint64_t{objectSize} + format::PaddingFor(objectSize);
        }
        if (!SeekTo(m_stream, start)) return LeaveUpdateUnstored();
    } else {
        // A file from before the index region, or one whose writer never
        // closed it: the region goes to the real end of the file.
        ULARGE_INTEGER end{};
        LARGE_INTEGER zero{};
        if (FAILED(m_stream->Seek(zero, STREAM_SEEK_END, &end))) return LeaveUpdateUnstored();
        block.indexRegionPosition = end.QuadPart;
        block.indexRegionSize = 0;
        start = end.QuadPart;
        if (block.fileSize == 0) m_statistics.fileSize = end.QuadPart;
    }

    m_statistics.uncompressedSize -= removed;
    m_statistics.fileSize -= oldRegionSize;

    // The new region is composed whole before anything of the file changes.
    std::vector<uint8_t> fresh;
    if (!ComposeCommentRegion(fresh)) return LeaveUpdateUnstored();
    block.commentRegionSize = static_cast<uint32_t>(fresh.size());
    if (block.apiNumber < format::kApiNumber) block.apiNumber = format::kApiNumber;
    ULARGE_INTEGER oldEnd{};
    LARGE_INTEGER zero{};
    if (FAILED(m_stream->Seek(zero, STREAM_SEEK_END, &oldEnd))) return LeaveUpdateUnstored();
    try {
        fresh.insert(fresh.end(), tail.get(), tail.get() + tailSize);
    } catch (const std::bad_alloc&) {
        return LeaveUpdateUnstored();
    }
    if (fresh.size() > UINT32_MAX - block.indexRegionSize) return LeaveUpdateUnstored();
    const uint64_t finalEnd = start + fresh.size();

    // Where the new region goes lie the old one and the tail. They are
    // overwritten only once the block names a complete copy: the index
    // region, the new comment region and the tail, staged behind everything
    // the file holds. A failure at any point leaves a block that names
    // complete regions: the old ones until the copy is named, the copy until
    // the regions in their place are named.
    const bool overwrites = start < oldEnd.QuadPart;
    if (overwrites) {
        std::vector<uint8_t> staged;
        if (!ReadStoredBytes(block.indexRegionPosition, block.indexRegionSize, staged)) return LeaveUpdateUnstored();
        staged.insert(staged.end(), fresh.begin(), fresh.end());
        const uint64_t copy = std::max<uint64_t>(oldEnd.QuadPart, finalEnd);
        if (!WriteStoredBytes(copy, staged)) return LeaveUpdateUncut(oldEnd.QuadPart);
        if (!StoreBlockNaming(copy, copy + staged.size())) return LeaveUpdateUncut(oldEnd.QuadPart);
        // From here the copy holds the change; a failure only leaves it
        // where it is, and nothing is cut.
        if (!WriteStoredBytes(start, fresh) || !StoreBlockNaming(block.indexRegionPosition, finalEnd)) {
            ReleaseAfterClose(true, 0);
            return 0;
        }
    } else {
        // Behind the end of the file: nothing stored is overwritten.
        if (!WriteStoredBytes(start, fresh) || !StoreBlockNaming(block.indexRegionPosition, finalEnd))
            return LeaveUpdateUncut(oldEnd.QuadPart);
    }
    // Whatever lies behind the new end (the staged copy, the end of a longer
    // old region) is cut off.
    return ReleaseAfterClose(true, ~uint64_t{0});
}

bool YKTFile::ComposeCommentRegion(std::vector<uint8_t>& region) {
    // The comment objects go through the write cache and leave as
    // containers, as at every close, only into a sink instead of the file.
    // The stream comes back however the writing ends.
    YByteSink sink;
    struct Swap {
        IStream*& slot;
        IStream* kept;
        ~Swap() { slot = kept; }
    } swap{m_stream, m_stream};
    m_stream = &sink;
    const bool composed = WriteCommentAttributes();
    region.swap(sink.Bytes());
    return composed;
}

bool YKTFile::ReadStoredBytes(uint64_t position, uint32_t count, std::vector<uint8_t>& bytes) {
    try {
        bytes.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ULONG read = 0;
    return count == 0 || (SeekTo(m_stream, position) && SUCCEEDED(m_stream->Read(bytes.data(), count, &read)) &&
                          read == count);
}

bool YKTFile::WriteStoredBytes(uint64_t position, const std::vector<uint8_t>& bytes) {
    ULONG written = 0;
    return SeekTo(m_stream, position) &&
           (bytes.empty() || (m_stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written) == S_OK &&
                              written == bytes.size()));
}

bool YKTFile::StoreBlockNaming(uint64_t indexRegionPosition, uint64_t fileSize) {
    // The live counts go into the block; what the block write adds to them
    // is not part of the file's regions.
    const uint64_t keptIndex = m_fileStatistics.indexRegionPosition;
    const uint64_t keptFileSize = m_statistics.fileSize;
    const uint64_t keptUncompressed = m_statistics.uncompressedSize;
    m_fileStatistics.indexRegionPosition = indexRegionPosition;
    m_statistics.fileSize = fileSize;
    const bool stored = WriteStatisticsBlock();
    m_fileStatistics.indexRegionPosition = keptIndex;
    m_statistics.fileSize = keptFileSize;
    m_statistics.uncompressedSize = keptUncompressed;
    return stored;
}

// The change could not be stored: the block still names the old regions.
// Bytes written behind the old end are cut off again.
BOOL YKTFile::LeaveUpdateUncut(uint64_t oldEnd) {
    m_fileStatistics.fileSize = oldEnd;
    ReleaseAfterClose(true, ~uint64_t{0});
    return 0;
}

// The stream failed while the changed attributes were stored: the handle is
// let go all the same, and the close reports the failure, since the host's
// change is not in the file (or the block does not describe it).
BOOL YKTFile::LeaveUpdateUnstored() {
    ReleaseAfterClose(true, 0);
    return 0;
}

// The file's own figures would have the close write where it must not: the
// damaged file is left as it was, and the close succeeds as one that had
// nothing to store.
BOOL YKTFile::LeaveDamagedFileAlone() { return ReleaseAfterClose(true, 0); }

// cutFile: the file is cut to its block's size when shrinkReference lies
// beyond it (an update that shortened the file, a written file retried).
BOOL YKTFile::ReleaseAfterClose(bool cutFile, uint64_t shrinkReference) {
    FlushBuffers(0x80000000u);
    if (m_stream != nullptr) m_stream->Release();
    m_stream = nullptr;
    if (cutFile && !m_fileName.empty() && shrinkReference > m_fileStatistics.fileSize)
        platform::TruncateFile(m_fileName.c_str(), m_fileStatistics.fileSize);
    delete[] m_packBuffer;
    m_packBuffer = nullptr;
    ReleaseHostReference();
    return 1;
}

}  // namespace orvek

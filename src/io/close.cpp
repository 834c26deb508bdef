// Closing: a written file gets its last container, the index and comment
// regions and the final statistics block; a file opened for update gets a
// new comment region when its attributes changed. Both then let go of their
// caches, stream and object.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/kt_file.h"
#include "io/little_endian.h"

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
            Release();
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

BOOL YKTFile::CloseWriteMode() {
    // A file whose writes broke keeps what it had stored soundly; regions
    // and a block written behind a damaged end would describe bytes that
    // are not there.
    if (m_writeBroken) {
        ReleaseAfterClose(false, 0);
        return 0;
    }
    int flushed = FlushContainer();
    // A container the workers packed that the stream did not take: the
    // regions and the block behind it would describe a file that is not
    // there. The file stays as an unclosed one, with what it has soundly.
    if (ContainersPending()) {
        ReleaseAfterClose(false, 0);
        return 0;
    }
    if (HasCaches()) RefreshStreamPosition();
    if (flushed) m_flushedObjectCount = m_statistics.objectCount;

    const bool fileMode = HasCaches();
    uint64_t p0 = 0, p1 = 0, p2 = 0;
    if (fileMode) {
        // Without positions the regions cannot be recorded; the handle stays
        // open so that a later close can try again.
        if (!QueryStreamPosition(p0)) return 0;
        m_fileStatistics.indexRegionPosition = p0;
        WriteTimeIndex();
        if (!QueryStreamPosition(p1)) return 0;
        m_fileStatistics.indexRegionSize = Low32Difference(p1, p0);
    }
    WriteCommentAttributes();
    BOOL result = 1;
    if (fileMode) {
        if (!QueryStreamPosition(p2)) return 0;
        m_fileStatistics.commentRegionSize = Low32Difference(p2, p1);
        m_fileStatistics.objectCount = m_flushedObjectCount;
        ComputeLastObjectTime();
        result = WriteStatisticsBlock() ? 1 : 0;
    } else {
        SeekTo(m_stream, 0);
    }
    ReleaseAfterClose(false, 0);
    return result;
}

BOOL YKTFile::CloseUpdateMode() {
    bool anyModified = false;
    for (const auto& attribute : m_commentAttributes) anyModified = anyModified || attribute.second.modified;
    if (!m_commentsLoaded || !anyModified) return ReleaseAfterClose(true, 0);
    if (!HasCaches()) {
        const bool written = WriteCommentAttributes();
        SeekTo(m_stream, 0);
        return written ? ReleaseAfterClose(true, 0) : LeaveUpdateUnstored();
    }

    FileStatisticsBlock& block = m_fileStatistics;
    const uint64_t shrinkReference = block.apiNumber >= format::kApiWithFileSize ? block.fileSize : 0;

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

    if (!WriteCommentAttributes()) {
        // The new region is incomplete: moving the tail, rewriting the block
        // or shrinking the file would make the loss permanent and invisible.
        // What the stream did not receive leaves the file as it was.
        return LeaveUpdateUnstored();
    }

    uint64_t now = 0;
    if (!QueryStreamPosition(now)) return LeaveUpdateUnstored();
    block.commentRegionSize = Low32Difference(now, start);
    if (tail != nullptr) {
        ULONG written = 0;
        if (m_stream->Write(tail.get(), static_cast<ULONG>(tailSize), &written) != S_OK)
            return LeaveUpdateUnstored();
    }
    if (block.apiNumber < format::kApiNumber) block.apiNumber = format::kApiNumber;
    // Without the new block the file describes its old regions.
    if (!WriteStatisticsBlock()) return LeaveUpdateUnstored();
    return ReleaseAfterClose(true, shrinkReference);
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

BOOL YKTFile::ReleaseAfterClose(bool updateMode, uint64_t shrinkReference) {
    FlushBuffers(0x80000000u);
    if (m_stream != nullptr) m_stream->Release();
    m_stream = nullptr;
    if (updateMode && shrinkReference > m_fileStatistics.fileSize)
        platform::TruncateFile(m_fileName.c_str(), m_fileStatistics.fileSize);
    delete[] m_packBuffer;
    m_packBuffer = nullptr;
    Release();
    return 1;
}

}  // namespace orvek

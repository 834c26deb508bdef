// The statistics block at open and the exports that set and query it.
#include <algorithm>
#include <cstring>
#include <new>

#include "core/kt_file.h"
#include "core/logging_system_time.h"
#include "io/little_endian.h"

namespace orvek {
namespace {

// The provider's file information interface of a stream, or null.
ILoggingFileInfo* FileInfoOf(IStream* stream) {
    if (stream == nullptr) return nullptr;
    ILoggingFileInfo* info = nullptr;
    // A successful query adds a reference, which the caller must release. Null tells the callers
    // that there is no provider to inform.
    if (FAILED(stream->QueryInterface(IID_ILoggingFileInfo, reinterpret_cast<void**>(&info)))) return nullptr;
    return info;
}

}  // namespace

int YKTFile::WriteStatisticsBlockAtOpen() {
    m_fileStatistics.signature = format::kBlockSignature;
    m_fileStatistics.blockSize = format::kBlockSize;
    m_fileStatistics.apiNumber = format::kApiNumber;
    m_fileStatistics.compressionLevel = format::kDefaultCompressionLevel;
    uint8_t bytes[format::kBlockSize];
    EncodeStatisticsBlock(m_fileStatistics, bytes);
    return WriteData(1, bytes, sizeof bytes);
}

int YKTFile::ReadStatisticsBlockAtOpen() {
    // Zeroed so that fields past the end of a shorter block decode as zero.
    uint8_t bytes[format::kBlockSize] = {};
    // Flag 1 makes ReadBytes go to the stream itself even when a read cache exists.
    if (!ReadBytes(1, bytes, 8)) return 0;
    uint32_t signature = le::Get32(bytes);
    uint32_t blockSize = le::Get32(bytes + 4);
    // Signed, so that one test rejects every size without a usable rest: a blockSize of 8 gives 0,
    // 4 wraps to -4, and sizes from 0x80000008 up turn negative too.
    int32_t rest = static_cast<int32_t>(blockSize - 8u);
    if (signature != format::kBlockSignature || rest <= 0) return 0;

    // Never reads past the local buffer. With the 144-byte block, a stored size of 200 gives rest
    // 192, taken 136 and beyond 56; a stored size of 100 gives taken 92 and beyond 0.
    uint32_t taken = std::min<uint32_t>(static_cast<uint32_t>(rest), format::kBlockSize - 8);
    if (!ReadBytes(1, bytes + 8, taken)) return 0;
    DecodeStatisticsBlock(bytes, m_fileStatistics);

    uint32_t beyond = static_cast<uint32_t>(rest) - taken;
    if (beyond > 0) {
        // Skipping through the cache can pull in bytes behind the block, which InitializeFile
        // subtracts again when it works out the first object's position.
        int skipped = m_readCache != nullptr ? ReadData(nullptr, beyond) : ReadBytes(1, nullptr, beyond);
        if (!skipped) return 0;
    }

    // GetFileStatistics answers from m_statistics, so the decoded values are copied there. A block
    // rejected above leaves it untouched.
    m_statistics.applicationId = m_fileStatistics.applicationId;
    m_statistics.applicationMajor = m_fileStatistics.applicationMajor;
    m_statistics.applicationMinor = m_fileStatistics.applicationMinor;
    m_statistics.applicationBuild = m_fileStatistics.applicationBuild;
    m_statistics.fileSize = m_fileStatistics.fileSize;
    m_statistics.uncompressedSize = m_fileStatistics.uncompressedSize;
    m_statistics.objectCount = m_fileStatistics.objectCount;
    m_statistics.measurementStartTime = m_fileStatistics.measurementStartTime;
    m_statistics.lastObjectTime = m_fileStatistics.lastObjectTime;
    return 1;
}

BOOL YKTFile::SetApplication(DWORD id, DWORD major, DWORD minor, DWORD build) {
    if (m_access != kAccessWrite) return 0;
    // Both copies keep only the low byte, so 300 becomes 44, while the provider below receives the
    // full DWORD.
    m_fileStatistics.applicationId = m_statistics.applicationId = static_cast<uint8_t>(id);
    m_fileStatistics.applicationMajor = m_statistics.applicationMajor = static_cast<uint8_t>(major);
    m_fileStatistics.applicationMinor = m_statistics.applicationMinor = static_cast<uint8_t>(minor);
    m_fileStatistics.applicationBuild = m_statistics.applicationBuild = static_cast<uint8_t>(build);
    // Informing the provider is optional: its results are ignored, and a stream without the
    // interface still counts as success.
    if (ILoggingFileInfo* info = FileInfoOf(m_stream)) {
        info->SetApplicationId(id);
        info->SetApplicationMajor(major);
        info->SetApplicationMinor(minor);
        info->SetApplicationBuild(build);
        info->Release();
    }
    return 1;
}

BOOL YKTFile::SetMeasurementStartTime(const SYSTEMTIME* time) {
    if (m_access != kAccessWrite || time == nullptr) return 0;
    m_fileStatistics.measurementStartTime = *time;
    if (ILoggingFileInfo* info = FileInfoOf(m_stream)) {
        if (auto* object = new (std::nothrow) YLoggingSystemTime()) {
            // Holds the object through the block: the count goes to 1 here, 2 with the query, back
            // to 1 when value is released, and 0 at the last Release, which deletes it unless the
            // provider took its own reference.
            object->AddRef();
            ILoggingSystemTime* value = nullptr;
            if (SUCCEEDED(object->QueryInterface(IID_ILoggingSystemTime, reinterpret_cast<void**>(&value)))) {
                object->Time() = *time;
                info->SetMeasurementStartTime(value);
                value->Release();
            }
            object->Release();
        }
        info->Release();
    }
    return 1;
}

BOOL YKTFile::GetFileStatistics(FileStatistics* statistics) {
    // The caller must set size beforehand. It limits the copy, so a caller with a shorter
    // structure gets only the leading fields that fit.
    uint32_t callerSize = statistics->size;
    uint32_t copied = std::min<uint32_t>(callerSize, sizeof(FileStatistics));
    if ((m_access & kWriteBit) != 0 && m_stream != nullptr) {
        // The stream's size counts the containers on the workers too; one
        // the stream refuses now fails the next write or flush.
        WritePendingContainers();
        STATSTG stat{};
        // STATFLAG_NONAME spares a name string that would have to be freed. If Stat fails, the
        // previous fileSize stays.
        if (m_stream->Stat(&stat, STATFLAG_NONAME) == S_OK) m_statistics.fileSize = stat.cbSize.QuadPart;
    }
    std::memcpy(statistics, &m_statistics, copied);
    // The copy may have overwritten size with the library's own value, so the caller's is put
    // back.
    statistics->size = callerSize;
    return 1;
}

}  // namespace orvek

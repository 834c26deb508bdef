// Opening a log file: the stream, the caches and the statistics block.
#include <new>

#include "core/kt_file.h"
#include "core/settings.h"
#include "core/worker_count.h"
#include "stream/file_stream.h"

namespace orvek {
namespace {

constexpr WCHAR kOutOfMemoryAtOpen[] = {
    'O', 'u', 't', ' ', 'o', 'f', ' ', 'm', 'e', 'm', 'o', 'r', 'y', ' ', 'i', 'n', ' ', 'o', 'r', 'v',
    'e', 'k', '.', 'd', 'l', 'l', '.', ' ', 'L', 'o', 'g', ' ', 'f', 'i', 'l', 'e', ' ', 'c', 'o', 'u',
    'l', 'd', ' ', 'n', 'o', 't', ' ', 'b', 'e', ' ', 'o', 'p', 'e', 'n', 'e', 'd', '.', 0};

}  // namespace

int YKTFile::Open(HMODULE module, const WCHAR* fileName, DWORD access, const WCHAR* provider,
                  const WCHAR* reserved, IKTCallback* callback) {
    if (fileName == nullptr) return 0;
    m_fileName = fileName;
    m_callback = callback;

    SetDefaultsForAccess(access);
    // The settings file may change the defaults. It is read at every open,
    // for every access and before any stream, so that a change counts from
    // the next file opened.
    const SettingsSwitches settings = ReadSettings();
    m_canMessagesFormatV1 = settings.canMessagesFormatV1;
    m_storeIndex = settings.storeIndex;
    m_checkObjectSize = settings.checkObjectSize;
    m_workers = WorkersForFile(settings.threads);

    if (provider != nullptr && provider[0] != 0) return OpenProvider(module, fileName, StorageModeFor(access), provider);

    auto* stream = new (std::nothrow) YFileStream();
    if (stream == nullptr) return 0;
    stream->AddRef();
    bool opened = SUCCEEDED(stream->OpenFile(fileName, access)) && stream->IsOpen() == S_OK &&
                  SUCCEEDED(stream->QueryInterface(IID_IStream, reinterpret_cast<void**>(&m_stream)));
    // A reader with workers lets them fetch the containers they inflate,
    // the workers and the reader's own thread at once; without workers the
    // file keeps the one handle of the single-threaded library.
    if (opened && m_workers != 0) m_positionalReads = stream->PositionalReadsBeside(m_workers + 1);
    stream->Release();
    if (!opened) {
        m_stream = nullptr;
        return 0;
    }
    return InitializeFile();
}

void YKTFile::SetDefaultsForAccess(DWORD access) {
    // The settings' defaults. Open then reads the settings file over them;
    // a file attached to a stream of its own (the tests' seam) keeps them.
    const SettingsSwitches defaults;
    m_canMessagesFormatV1 = defaults.canMessagesFormatV1;
    m_storeIndex = defaults.storeIndex;
    m_checkObjectSize = defaults.checkObjectSize;

    m_access = access;
    m_metadataCount = 0;
    m_commentsLoaded = (access & kReadBit) == 0;
}

void YKTFile::AttachStream(IStream* stream, DWORD access) {
    SetDefaultsForAccess(access);
    stream->AddRef();
    m_stream = stream;
}

int YKTFile::InitializeFile() {
    if ((m_access & kReadBit) != 0) {
        m_readCache = YDataCache::Create(m_containerSize);
        if (m_readCache == nullptr) return 0;
    }
    if ((m_access & kWriteBit) != 0) {
        m_writeCache = YDataCache::Create(m_containerSize);
        if (m_writeCache == nullptr) return 0;
    }

    int result = (m_access & kReadBit) != 0 ? ReadStatisticsBlockAtOpen() : WriteStatisticsBlockAtOpen();

    ULARGE_INTEGER position{};
    LARGE_INTEGER zero{};
    if (SUCCEEDED(m_stream->Seek(zero, STREAM_SEEK_CUR, &position))) m_streamPosition = position.QuadPart;
    // The read cache may hold bytes beyond the block already (a block longer
    // than 144 bytes is skipped through it): the first object lies right
    // behind the block, not at the stream position.
    if (m_readCache != nullptr && m_streamPosition >= m_readCache->Fill())
        m_streamPosition -= m_readCache->Fill();

    if ((m_access & kReadBit) != 0) {
        m_unpackCache = YDataCache::Create(m_containerSize + format::kPackSlack);
        if (m_unpackCache == nullptr) {
            ConsumeMessage(2, 2, kOutOfMemoryAtOpen);
            return 0;
        }
    }

    if (m_access == kAccessRead) {
        m_firstObjectPosition = ReadPosition{m_streamPosition, 0, 0};
        // Only a valid block tells where the index region is.
        if (result) LoadTimeIndex();
    } else {
        m_packCapacity = m_containerSize + format::kPackSlack;
        m_packBuffer = new (std::nothrow) uint8_t[m_packCapacity];
        if (m_packBuffer == nullptr) return 0;
    }
    return result;
}

int YKTFile::ReadBytes(uint32_t flags, void* destination, uint32_t count) {
    if ((flags & 1u) == 0 && m_readCache != nullptr) return ReadData(destination, count);
    if (count == 0) return 1;
    if (destination == nullptr) {
        LARGE_INTEGER move;
        move.QuadPart = count;
        return SUCCEEDED(m_stream->Seek(move, STREAM_SEEK_CUR, nullptr)) ? 1 : 0;
    }
    ULONG read = 0;
    return SUCCEEDED(m_stream->Read(destination, count, &read)) && read == count ? 1 : 0;
}

}  // namespace orvek

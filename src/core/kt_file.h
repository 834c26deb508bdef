// YKTFile: the log file object behind every handle. It owns everything of one
// open file: the stream, the caches, the statistics, the index lists and the
// comment map. Its member functions are spread over files by concern:
//   core/kt_file.cpp          construction, COM identity, destruction
//   core/open.cpp             Open, InitializeFile, ReadBytes
//   core/statistics.cpp       the statistics block at open, the statistics exports
//   core/consumer.cpp         messages, events and notification handles
//   ext/open_provider.cpp     the provider path of Open and letting it go
//   io/write_path.cpp         WriteData, containers, WriteObjectInternal, flushing
//   io/read_path.cpp          ReadData, PeekHeader, containers, reading objects
//   io/close.cpp              Close and the two finishing sequences
//   io/time_index_writer.cpp  the index objects stored at close
//   io/time_index_loader.cpp  the index region loaded at a read-only open
//   io/seek.cpp               time seeking and the object it holds
//   io/restore_points.cpp     restore points
//   io/parallel_containers.cpp containers compressed and inflated on workers
//   meta/comment_writer.cpp   the comment attribute objects stored at close
//   meta/comment_loader.cpp   the comment attributes loaded from the file
//   meta/comment_attributes.cpp the comment attribute exports
//   meta/metadata_writer.cpp  metadata records as chunk objects
//   meta/metadata_reader.cpp  metadata records read back, ConsumeMetadata
//   meta/side_reads.cpp       the library's own reads amid the host's
//   objects/member_blocks.cpp member memory of variable-length objects
//
// A handle is the address of the primary view, accepted while the registry
// of open handles (core/handle_registry.h) holds it. Calls on one handle come
// from one thread at a time; only the reference count is changed atomically.
#ifndef ORVEK_CORE_KT_FILE_H
#define ORVEK_CORE_KT_FILE_H

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/access.h"
#include "core/handle_registry.h"
#include "core/read_position.h"
#include "core/statistics_block.h"
#include "io/compression.h"
#include "io/earlier_objects.h"
#include "orvek/orvek.h"
#include "orvek/provider.h"
#include "platform/platform.h"
#include "platform/positional_reads.h"
#include "stream/data_cache.h"
#include "stream/scratch_cache.h"

namespace orvek {

class ContainerPipeline;

inline constexpr uint32_t kHandleTag = 0x01234567u;

// One comment attribute: its text and whether the host changed it.
struct CommentEntry {
    platform::WideString value;
    bool modified = false;
};

class YKTFile final : public ILoggingConsumer2, public ISynchronizeEvent, public IMetadataConsumer {
public:
    YKTFile();

    YKTFile(const YKTFile&) = delete;
    YKTFile& operator=(const YKTFile&) = delete;

    // ---- handles
    HANDLE Handle() { return static_cast<ILoggingConsumer2*>(this); }
    // The object behind a handle that is open and passes the handle rule,
    // else null. The registry of open handles answers first, so that a
    // closed or foreign value is refused without reading a byte behind it.
    // Every call runs it, so it is inline.
    static YKTFile* FromHandle(HANDLE handle) {
        if (handle == INVALID_HANDLE_VALUE || !handles::IsOpen(handle)) return nullptr;
        uint32_t tag;
        std::memcpy(&tag, static_cast<const char*>(handle) + s_tagOffset, sizeof tag);
        if (tag != kHandleTag) return nullptr;
        return static_cast<YKTFile*>(static_cast<ILoggingConsumer2*>(handle));
    }
    // Records the handle as open, before it is handed to the host; false
    // when it cannot be recorded (the open then fails).
    bool RecordHandle() { return handles::Add(Handle()); }
    // Gives up the host's reference: from here on every export refuses the
    // handle, also while a provider keeps the object alive.
    void ReleaseHostReference() {
        handles::Remove(Handle());
        Release();
    }

    // ---- IUnknown, shared by the three views
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // ---- ILoggingConsumer2
    HRESULT STDMETHODCALLTYPE ConsumeMessage(DWORD type, DWORD kind, LPCWSTR text) override;
    HRESULT STDMETHODCALLTYPE ConsumeEvent(DWORD code) override;

    // Follows the two consumer slots in the primary view.
    virtual ~YKTFile();

    // ---- ISynchronizeEvent, delegated to the stream
    HRESULT STDMETHODCALLTYPE GetHandle(HANDLE* handle) override;
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE* handle) override;

    // ---- IMetadataConsumer
    HRESULT STDMETHODCALLTYPE ConsumeMetadata(const BYTE* data, DWORD size, DWORD kind, BOOL* goOn) override;

    // ---- opening
    // module: this library's module; provider and reserved may be null.
    int Open(HMODULE module, const WCHAR* fileName, DWORD access, const WCHAR* provider,
             const WCHAR* reserved, IKTCallback* callback);
    // Takes a reference to an already opened stream as the file's stream; the
    // test seam through which a fake stream stands in for the file stream.
    void AttachStream(IStream* stream, DWORD access);
    int InitializeFile();
    // The provider path of Open (ext/open_provider.cpp): mode is the storage
    // mode that StorageModeFor gives for the access.
    int OpenProvider(HMODULE module, const WCHAR* fileName, DWORD mode, const WCHAR* provider);
    static DWORD StorageModeFor(DWORD access);
    // Flag bit 0 set, or no read cache: straight from the stream (a null
    // destination seeks forward); otherwise ReadData.
    int ReadBytes(uint32_t flags, void* destination, uint32_t count);

    // ---- statistics exports
    BOOL SetApplication(DWORD id, DWORD major, DWORD minor, DWORD build);
    BOOL SetMeasurementStartTime(const SYSTEMTIME* time);
    BOOL GetFileStatistics(FileStatistics* statistics);

    // ---- write path
    int WriteObjectInternal(ObjectHeader* object, bool sampleIndex);
    // The export's shortcut into the hot path (io/write_hot_path.h): true
    // when the object went into the container being filled, false, with
    // nothing written, when WriteObjectInternal must run.
    bool WriteInContainer(const ObjectHeader* object);
    // Direct flag bit 0, or no write cache: one stream write.
    int WriteData(uint32_t direct, const void* source, uint32_t count);
    // (size mod 4) zero bytes, counted in m_objectBytes.
    int WritePadding(uint64_t size);
    int FlushContainer();
    int FlushBuffers(uint32_t flags);
    BOOL SetWriteOptions(DWORD level, DWORD options);
    BOOL FlushFileBuffers(DWORD flags);

    // ---- read path
    int ReadData(void* destination, uint32_t count);
    int SkipPadding(uint64_t count);
    int PeekHeader(ObjectHeader* header);
    int ReadObjectInternal(ObjectHeader* object);
    int SkipObjectInternal(ObjectHeader* header);
    int PositionAt(const ReadPosition& position);
    BOOL PeekObject(ObjectHeader* header);
    BOOL ReadObject(ObjectHeader* object);
    // The exports' shortcuts into the hot paths (io/read_hot_path.h): what
    // PeekObject and ReadObject would do, or false to call them.
    bool PeekObjectInPayload(ObjectHeader* header, int& result);
    bool ReadFromPayload(ObjectHeader* object);
    BOOL ReadObjectSecure(ObjectHeader* object, size_t length);
    BOOL SkipObject(ObjectHeader* header);
    BOOL FreeObject(ObjectHeader* object);

    // ---- time index, seeking and restore points
    // Loads the stored time index and metadata directory (read-only open);
    // the reader stands at the first object afterwards, whatever the region
    // held.
    void LoadTimeIndex();
    BOOL SeekTimeInternal(uint64_t target, void* userData, KTSeekProgressCallback callback, WORD interval);
    BOOL SetRestorePoint(DWORD* index);
    BOOL MoveToRestorePoint(DWORD index);
    BOOL ClearAllRestorePoints();
    // Where the next object starts: the container and the place in its payload.
    ReadPosition CurrentReadPosition() const;
    bool ObjectHeld() const { return m_objectHeld; }

    // ---- closing
    BOOL Close();
    bool WriteStatisticsBlock();
    bool WriteTimeIndex();
    bool WriteCommentAttributes();

    // ---- metadata records (meta/metadata_*.cpp)
    // KTWriteMetadata and KTEnumMetadata behind the handle check.
    BOOL WriteMetadata(const void* data, DWORD size, DWORD kind);
    BOOL EnumMetadata(KTMetadataCallback callback, void* userData);
    // One record as chunk objects at the write position; size is 1 to
    // kMetadataSizeLimit - 1. The first chunk's position joins the directory.
    bool WriteMetadataChunks(const uint8_t* data, uint32_t size, uint32_t kind);
    // The record whose first chunk is the next object; false (bytes empty)
    // when no complete, consistent record stands there.
    bool ReadNextMetadata(std::vector<uint8_t>& bytes, uint8_t& kind);
    // The function ConsumeMetadata hands records to; a null callback clears
    // it. False when the record cannot be had (the callback is then clear).
    bool SetMetadataCallback(KTMetadataCallback callback, void* userData);
    // The provider-mode halves of WriteMetadata and EnumMetadata
    // (ext/provider_records.cpp).
    BOOL WriteMetadataThroughProvider(const uint8_t* data, uint32_t size, uint32_t kind);
    BOOL EnumMetadataThroughProvider(KTMetadataCallback callback, void* userData);

    // ---- comment attributes (meta/comment_*.cpp)
    // Fills the map from the file once per handle; false when the stream
    // failed (the load is tried again later). Leaves the host's reading as
    // it was.
    bool LoadCommentAttributes();
    BOOL SetCommentAttributeString(const WCHAR* name, const WCHAR* value);
    // An update stores a new statistics block. Over a file whose writer never
    // closed it, that block would count no objects and name no index, and
    // the file would read as damaged rather than unclosed: such a file takes
    // no change (the setter refuses, the close leaves it as it is).
    bool UpdateWouldContradictObjects() const {
        return m_access == kAccessUpdate && HasCaches() && WrittenButNeverClosed(m_fileStatistics);
    }
    BOOL GetNumCommentAttributes(DWORD* count);
    BOOL GetCommentAttributeName(DWORD index, WCHAR* buffer, DWORD* bufferBytes);
    BOOL GetCommentAttributeString(const WCHAR* name, WCHAR* buffer, DWORD* bufferBytes);

    // ---- the library's own reads in the middle of the host's (meta/side_reads.cpp)
    // What a host's reading consists of: its place in the file, the objects
    // it has read, and the object a time seek holds for it.
    struct HostReading {
        ReadPosition position;
        uint32_t objectsRead = 0;
        bool objectHeld = false;
    };
    // Puts the host's reading aside: the held object stays in the seek
    // buffer but no longer answers peeks, so the library's reads see the file.
    HostReading SuspendHostReading();
    // Returns to the host's place and gives back its count and held object;
    // the result is whether the place could be reached again.
    int ResumeHostReading(const HostReading& reading);

    // ---- member memory of variable-length objects
    struct MemberRequest {
        void** pointer;  // receives the member's address; null for an absent member
        uint64_t size;   // bytes the member needs (terminator included)
    };
    // Places up to four members in one block: the scratch block when it is
    // free, else a heap block. Shares are rounded up to multiples of 8. False
    // (and every pointer null) when the block cannot be had.
    bool AllocateMemberBlocks(const MemberRequest* requests, int count);
    void ReleaseMemberBlock(void* block);
    // False when the rest of the object being read cannot hold count more
    // bytes: the member readers ask before they allocate for a length that
    // a damaged file claims.
    bool ObjectBytesMayFollow(uint64_t count);

    // ---- worker threads for containers (io/parallel_containers.cpp)
    // Workers for the file's containers (core/worker_count.h); a file
    // attached to a stream of its own has none unless this sets them.
    void SetWorkers(unsigned workers) { m_workers = workers; }
    unsigned Workers() const { return m_workers; }
    // The reads at given places that the workers fetch the containers they
    // read ahead with (the open of a file gives them; a test may attach
    // its own); without, the reader hands them the stored bytes.
    void AttachPositionalReads(std::unique_ptr<platform::PositionalReads> reads) {
        m_positionalReads = std::move(reads);
    }
    // Writes every container handed to the workers, in order, waiting for
    // those still packed; 1 when none is left behind (always without
    // workers), 0 when one could not be written (it stays for a retry).
    int WritePendingContainers();
    bool ContainersPending() const;

    // ---- state the object handlers and the tests read
    bool HasCaches() const { return m_readCache != nullptr || m_writeCache != nullptr; }
    bool HasReadCache() const { return m_readCache != nullptr; }
    uint32_t Access() const { return m_access; }
    void AddObjectBytes(uint32_t count) { m_objectBytes += count; }
    uint32_t ObjectBytes() const { return m_objectBytes; }
    YScratchCache& MemberScratch() { return m_memberScratch; }
    IStream* Stream() const { return m_stream; }
    const FileStatistics& Statistics() const { return m_statistics; }
    FileStatisticsBlock& StatisticsBlock() { return m_fileStatistics; }
    const ReadPosition& FirstObjectPosition() const { return m_firstObjectPosition; }
    YDataCache* UnpackCache() const { return m_unpackCache.get(); }
    YDataCache* WriteCache() const { return m_writeCache.get(); }
    uint64_t StreamPosition() const { return m_streamPosition; }
    int32_t LastReadConsumed() const { return m_lastReadConsumed; }
    void SetCommentsLoaded(bool loaded) { m_commentsLoaded = loaded; }
    void SetCanMessagesFormatV1(bool on) { m_canMessagesFormatV1 = on; }
    void SetStoreIndex(bool on) { m_storeIndex = on; }
    void SetCheckObjectSize(bool on) { m_checkObjectSize = on; }
    std::vector<TimeIndexEntry>& TimeIndex() { return m_timeIndex; }
    std::vector<ReadPosition>& MetadataDirectory() { return m_metadataDirectory; }
    std::map<platform::WideString, CommentEntry>& CommentAttributes() { return m_commentAttributes; }

private:
    // Where m_tag lies behind the primary view.
    static const size_t s_tagOffset;
    // ---- open
    void SetDefaultsForAccess(DWORD access);
    // ---- storage providers
    bool CreateStorageFromLibrary(HMODULE module, const WCHAR* provider);
    void ReadFileInfoAtOpen();
    void LetProviderLibraryGo();
    int ReadStatisticsBlockAtOpen();
    int WriteStatisticsBlockAtOpen();
    // ---- write path
    void SampleTimeIndex(const ObjectHeader* object);
    void AddTimeIndexEntry(uint64_t timestamp);
    // WriteData's common case: all count bytes into the write cache at once.
    // False, with nothing written, when they do not fit.
    bool AppendToContainer(const void* source, uint32_t count);
    void CountWrittenObject(const ObjectHeader* object, uint32_t type, uint32_t headerSize);
    bool QueryStreamPosition(uint64_t& position);
    // After a failed object: its bytes leave the write cache again, or, when
    // part of it already went out in a container, the file stops taking more.
    void DropPartialObject(uint32_t fillBefore, uint64_t containersBefore, uint64_t uncompressedBefore);
    void RefreshStreamPosition();
    // The container's headers, payload and padding to the stream, from where
    // it stands; the size of what reached it goes to fileSize. countHeader:
    // the headers also count in uncompressedSize (a container handed to the
    // workers was counted when it left the cache). On failure fileSize is
    // as before and the stream goes back to the container's start, so that
    // a retry writes it whole; without that place the file is broken.
    bool WriteContainerBytes(const uint8_t* payload, uint32_t payloadSize, uint32_t method, uint32_t unpacked,
                             bool countHeader);
    // ---- worker threads (io/parallel_containers.cpp)
    // WriteData's flush of a full cache: handed to the workers where they
    // take it, else FlushContainer.
    int FlushFullContainer();
    // Whether a full cache goes to the workers (who start with the first).
    bool HandsOffContainers() const;
    int HandOffContainer();
    // FlushContainer with workers: the cache handed over and every pending
    // container written; on failure the cache holds its container again.
    int FlushThroughWorkers();
    void TakeBackFlushedContainer();
    // Forgets the containers on the workers unwritten (a close that goes
    // back to where its data ended writes what lies behind it anew).
    void DropPendingContainers();
    // Writes the packed containers at the front; waits only while the queue
    // is full (all: until it is empty).
    int WritePackedContainers(bool all);
    // Where the container being filled starts, or its pending mark.
    uint64_t ContainerStartForEntry() const;
    void ResolvePendingPositions(uint64_t sequence, uint64_t start);
    bool EnsurePipeline();
    // UnpackContainer's use of the containers read ahead, for one of this
    // library's own deflated containers whose headers were just read: 1
    // with the payload in the unpack cache and the stored bytes passed
    // over, 0 when the stream fails, -1 when the usual path is to unpack it.
    int UnpackReadAhead(uint32_t storedSize, uint32_t unpackedSize, uint32_t padding);
    // Passes over count bytes of the stream from where the read cache
    // stands, without reading those the cache does not hold.
    bool PassOverStoredBytes(uint32_t count);
    // Hands the containers behind the one just read (next: where its
    // successor starts) to the workers, from the read cache and the stream
    // behind it; false when the stream could not be put back where the
    // cache needs it.
    bool ReadAheadInCache(uint64_t next);
    // The bytes of the stream from where the read cache stands on: those
    // the cache holds are copied from it, the rest read from the stream,
    // which PutBack returns to where the cache ends. No stream call is made
    // until bytes behind the cache are asked for.
    class StreamBehindCache {
    public:
        StreamBehindCache(YKTFile& file, uint64_t next);
        bool InCache(uint64_t position, uint32_t count) const;
        // False when the bytes cannot be had (the end, a failed read).
        bool Read(uint64_t position, uint8_t* destination, uint32_t count);
        // False when the stream cannot be put back: the read cache's next
        // refill would then read the wrong bytes.
        bool PutBack();

    private:
        enum class State { Untouched, At, Unknown };
        YKTFile& m_file;
        const uint8_t* m_cache;
        uint64_t m_next;
        uint64_t m_cacheEnd;
        State m_state = State::Untouched;
        uint64_t m_at = 0;
    };
    // Hands the container at `at`, whose 16 header bytes are given, to the
    // workers: with reads they fetch its stored bytes themselves, else they
    // come from behind. False when the reading ahead goes no further now
    // (stopped where nothing more may follow it, or no task to be had).
    bool HandOverAhead(uint64_t at, const uint8_t* headers, const platform::PositionalReads* reads,
                       StreamBehindCache* behind);
    // Where the file gives positional reads: hands the containers behind
    // the one at first, up to the seek's limit, to the workers before the
    // read cache is loaded there, their headers read at their places.
    void QueueIntervalAhead(uint64_t first);
    // From the next restart of the reading ahead on, none goes further than
    // the container at last (a seek's interval ends there; UINT64_MAX: the
    // end of the file).
    void LimitReadAhead(uint64_t last, uint64_t target);
    // Wakes the workers of a reader for the containers about to come.
    void RouseWorkers();
    // At the end of a seek: the reading ahead is no longer bound to its
    // interval, and the containers of the interval that no worker has
    // started are taken back, as they lie behind the object the seek holds
    // and would keep the workers from the next seek's containers.
    void EndSeekReadAhead();
    // ---- read path
    enum class ContainerPeek { Failed, NotContainer, Unpacked };
    int ReadHeaderPart(void* destination, uint32_t count);
    // Moves into a container that follows, or leaves the reader where it was.
    ContainerPeek PeekContainerOnly(ObjectHeader* header);
    bool PutBackReadCache(uint64_t rememberedStream, uint32_t position, uint32_t fill);
    int UnpackContainer(uint8_t (&container)[format::kContainerHeadersSize]);
    bool EnsureUnpackCapacity(uint32_t size);
    // False when the stream surely holds fewer than count more bytes.
    bool StreamMayHold(uint64_t count);
    bool StreamBytesLeft(uint64_t& left);
    bool EnsurePackCapacity(uint32_t size);
    // The hot paths of reading (io/read_hot_path.h): a header or an object
    // stored whole that lies inside the current payload, with bytes behind
    // it, moves in one copy. False when the general path must run.
    bool LiesInsidePayload(uint32_t type, uint32_t rest) const;
    bool PeekInPayload(ObjectHeader* header, int& result);
    int HandOverHeldObject(ObjectHeader* object, size_t requested);
    // Every object the host reads or skips counts, but the library's own
    // index objects.
    void CountObjectRead(uint32_t type) { m_statistics.objectsRead += CountsAsRead(type); }
    void ReportOutOfMemoryWhileReading();
    // ---- seeking
    void PositionNear(uint64_t target);
    void PositionNearThroughProvider(uint64_t target);
    bool ReadAheadIntoSeekBuffer(const ObjectHeader& header);
    // Passes over, in place, the objects older than the target that are
    // stored whole inside the current payload, up to the first that is not;
    // false, with nothing consumed, when the next object must be read into
    // the seek buffer.
    bool PassOverEarlierInPayload(uint64_t target);
    // Gives back the members of the object a seek holds and drops the hold.
    void ReleaseHeldObject();
    // ---- close
    BOOL CloseWriteMode();
    BOOL CloseUpdateMode();
    BOOL ReleaseAfterClose(bool cutFile, uint64_t shrinkReference);
    // Back to where the data of a written file ends, for a close that tries
    // again; false when the stream cannot go there.
    bool ReturnToDataEnd();
    BOOL LeaveUpdateUnstored();
    BOOL LeaveUpdateUncut(uint64_t oldEnd);
    // The update's pieces: the comment region as it will be stored, raw
    // bytes read from and written to the stream at a place, and the block
    // written with the index region at a place and the file's size.
    bool ComposeCommentRegion(std::vector<uint8_t>& region);
    bool ReadStoredBytes(uint64_t position, uint32_t count, std::vector<uint8_t>& bytes);
    bool WriteStoredBytes(uint64_t position, const std::vector<uint8_t>& bytes);
    bool StoreBlockNaming(uint64_t indexRegionPosition, uint64_t fileSize);
    BOOL LeaveDamagedFileAlone();
    void ComputeLastObjectTime();
    // True when the attributes are known (loaded, or none stored); false
    // when the stream failed while they were read.
    bool LoadCommentAttributesIfNeeded();
    void ForgetLoadedCommentAttributes();

    uint32_t m_tag = kHandleTag;
    LONG m_references = 0;

    FileStatisticsBlock m_fileStatistics{};
    bool m_checkObjectSize = false;
    platform::WideString m_fileName;
    uint32_t m_access = 0;
    bool m_comInitialized = false;
    DWORD m_comThreadId = 0;
    bool m_canMessagesFormatV1 = false;
    uint32_t m_writeOptions = 0;
    IKTCallback* m_callback = nullptr;  // the host's, not owned
    HMODULE m_providerModule = nullptr;
    IStorage* m_storage = nullptr;
    IStream* m_stream = nullptr;
    uint32_t m_containerSize = format::kContainerSize;
    std::unique_ptr<YDataCache> m_readCache;
    std::unique_ptr<YDataCache> m_writeCache;
    int32_t m_lastReadConsumed = 1;
    ILoggingRestorePoints* m_providerReader = nullptr;
    uint64_t m_streamPosition = 0;
    uint8_t* m_packBuffer = nullptr;
    uint32_t m_packCapacity = 0;
    std::unique_ptr<YDataCache> m_unpackCache;
    bool m_containerOnlyPeek = false;
    // Set while a handler reads or skips an object's body in file mode: those
    // bytes only ever come from container payloads, never from the raw stream.
    bool m_readingObjectBody = false;
    // The stream no longer stands where the read cache ends (the reading
    // ahead could not put it back): nothing more is read from it until a
    // jump sets it anew, rather than bytes from the wrong place.
    bool m_readStreamLost = false;
    ReadPosition m_firstObjectPosition;
    bool m_storeIndex = false;
    uint32_t m_indexInterval = 1000;
    uint32_t m_indexCountdown = 1000;
    uint64_t m_indexMaxTime = 0;
    uint32_t m_metadataCount = 0;
    uint32_t m_flushedObjectCount = 0;
    uint32_t m_objectBytes = 0;
    FileStatistics m_statistics{};
    uint32_t m_lastObjectFlags = 0;
    uint64_t m_lastObjectTime = 0;
    bool m_commentsLoaded = false;

    std::vector<TimeIndexEntry> m_timeIndex;
    std::vector<ReadPosition> m_restorePoints;
    std::vector<ReadPosition> m_metadataDirectory;
    std::map<platform::WideString, CommentEntry> m_commentAttributes;
    YScratchCache m_memberScratch;
    YScratchCache m_seekBuffer;
    bool m_objectHeld = false;
    // Set when a write failed in a way that leaves the file unable to take
    // more without damage: later container writes and the close refuse.
    bool m_writeBroken = false;
    // Set once a container could not be written: bytes of it may lie behind
    // the end that the file finally has.
    bool m_failedWrites = false;
    // Where the data ends, kept from the first close that got so far.
    struct DataEnd {
        uint64_t position;
        uint64_t fileSize;
        uint64_t uncompressedSize;
    };
    std::optional<DataEnd> m_dataEnd;
    ReadPosition m_heldObjectPosition;  // where the held object starts
    // Library reads in progress amid the host's (metadata enumerations and
    // comment loading, which may run host code): the seek buffer then keeps
    // the host's held object and is not to be reused.
    uint32_t m_sideReads = 0;

    struct MetadataCallback {
        KTMetadataCallback callback;
        void* userData;
    };
    std::unique_ptr<MetadataCallback> m_metadataCallback;
    // The DEFLATE state, kept from one container to the next.
    DeflateCodec m_deflate;

    // Containers that left the write cache (written or handed to the
    // workers): their sequence numbers, and how a failed object tells
    // that part of it has gone out.
    uint64_t m_containersLeft = 0;
    unsigned m_workers = 0;
    // The file's bytes at given places for the workers that read ahead;
    // null without workers and for streams other than the library's own
    // files. Declared before the pipeline, which goes first.
    std::unique_ptr<platform::PositionalReads> m_positionalReads;
    // Started with the first container that needs it; null without workers.
    std::unique_ptr<ContainerPipeline> m_pipeline;
    // What the worker that inflated the current payload judged for a seek:
    // the run of earlier objects from where it took the first object to
    // start. The seek takes it only for that container, target and start,
    // where its own judging would find the same.
    struct JudgedPayload {
        uint64_t container = UINT64_MAX;
        uint64_t target = 0;
        uint32_t from = 0;
        EarlierObjects earlier;
    };
    JudgedPayload m_judgedPayload;
};

}  // namespace orvek

#endif

// The read path: objects come back in stored order. Containers are unpacked
// the moment the reader meets one, and objects are copied from the unpack
// cache straight into the host's structure, across container seams.
//
// Reader states: inside a container (the unpack cache has bytes), between
// containers (the next bytes come from the read cache), or holding an object
// that a time seek read ahead (peek and read serve it, skip drops it).
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/kt_file.h"
#include "io/compression.h"
#include "io/little_endian.h"
#include "io/read_hot_path.h"
#include "objects/type_table.h"
#include "objects/variable_handlers.h"

namespace orvek {
namespace {

constexpr WCHAR kOutOfMemoryWhileReading[] = {
    'O', 'u', 't', ' ', 'o', 'f', ' ', 'm', 'e', 'm', 'o', 'r', 'y', ' ', 'i', 'n', ' ', 'o', 'r', 'v', 'e',
    'k', '.', 'd', 'l', 'l', '.', ' ', 'R', 'e', 'a', 'd', 'i', 'n', 'g', ' ', 'l', 'o', 'g', ' ', 'f', 'i',
    'l', 'e', ' ', 'w', 'i', 'l', 'l', ' ', 'b', 'e', ' ', 'a', 'b', 'o', 'r', 't', 'e', 'd', '.', 0};

// Container header sizes whose fields up to unpackedSize land inside the
// 32-byte header buffer when the rest of the header is read behind the base.
constexpr uint16_t kMinContainerHeaderSize = 16;
constexpr uint16_t kMaxContainerHeaderSize = 24;

// Deflate turns at most 2 bits into 258 bytes: a zlib stream of n bytes never
// inflates to more than this many times n.
constexpr uint64_t kMaxDeflateRatio = 1032;

uint32_t StructureSize(const ObjectHeader* object) {
    const ObjectTypeRow* row = TypeRowFor(object->objectType);
    return row != nullptr ? row->size(object) : object->objectSize;
}

}  // namespace

void YKTFile::ReportOutOfMemoryWhileReading() { ConsumeMessage(2, 2, kOutOfMemoryWhileReading); }

int YKTFile::ReadData(void* destination, uint32_t count) {
    auto* out = static_cast<uint8_t*>(destination);
    const bool startedInContainer = m_unpackCache != nullptr && m_unpackCache->Fill() > 0;
    uint32_t done = 0;
    while (done < count) {
        bool inContainer = m_unpackCache != nullptr && m_unpackCache->Fill() > 0;
        // The rest of an object lies in a payload; between containers there is
        // nothing but the next container's header.
        if (!inContainer && m_readingObjectBody) return 0;
        YDataCache* source = inContainer ? m_unpackCache.get() : m_readCache.get();
        if (source == nullptr) return 0;
        if (source->Fill() == 0) {
            if (m_readStreamLost || !m_readCache->Refill(m_stream) || m_readCache->Fill() == 0) return 0;
            continue;
        }
        uint32_t taken = 0;
        uint32_t wanted = std::min(source->Fill(), count - done);
        if (!source->Take(out != nullptr ? out + done : nullptr, wanted, taken)) return 0;
        done += taken;

        if (startedInContainer && m_unpackCache != nullptr && m_unpackCache->Fill() == 0) {
            // Move into the next container at once, so that the rest of an
            // object that continues there comes from its payload. An object
            // never continues into raw stream bytes: when no container
            // follows, or it cannot be unpacked, the object is damaged.
            ObjectHeader next;
            ContainerPeek peeked = PeekContainerOnly(&next);
            if (done < count && peeked != ContainerPeek::Unpacked) return 0;
            // An empty container has no bytes for the object: keep moving.
            while (done < count && m_unpackCache != nullptr && m_unpackCache->Fill() == 0) {
                if (PeekContainerOnly(&next) != ContainerPeek::Unpacked) return 0;
            }
        }
    }
    return 1;
}

int YKTFile::SkipPadding(uint64_t count) {
    uint32_t padding = format::PaddingFor(count);
    if (padding == 0) return 1;
    uint8_t discard[4];
    return ReadBytes(0, discard, padding);
}

int YKTFile::ReadHeaderPart(void* destination, uint32_t count) {
    if (m_readCache != nullptr) return ReadData(destination, count);
    return ReadBytes(1, destination, count);
}

YKTFile::ContainerPeek YKTFile::PeekContainerOnly(ObjectHeader* header) {
    // The container's own header and payload come from the raw stream.
    const bool readingObjectBody = m_readingObjectBody;
    m_readingObjectBody = false;
    m_containerOnlyPeek = true;
    ContainerPeek result = ContainerPeek::Failed;
    uint64_t rememberedStream = 0;
    if (m_readCache != nullptr && QueryStreamPosition(rememberedStream)) {
        uint32_t rememberedPosition = m_readCache->Position();
        uint32_t rememberedFill = m_readCache->Fill();
        if (ReadData(header, 8) && header->signature == format::kObjectSignature && ReadData(&header->objectSize, 8)) {
            if (header->objectType == format::kTypeContainer) {
                uint8_t container[format::kContainerHeadersSize] = {};
                std::memcpy(container, header, format::kBaseHeaderSize);
                result = UnpackContainer(container) ? ContainerPeek::Unpacked : ContainerPeek::Failed;
            } else {
                result = PutBackReadCache(rememberedStream, rememberedPosition, rememberedFill)
                             ? ContainerPeek::NotContainer
                             : ContainerPeek::Failed;
            }
        }
    }
    m_containerOnlyPeek = false;
    m_readingObjectBody = readingObjectBody;
    return result;
}

bool YKTFile::PutBackReadCache(uint64_t rememberedStream, uint32_t position, uint32_t fill) {
    uint64_t now = 0;
    if (!QueryStreamPosition(now)) return false;
    if (now != rememberedStream) {
        // The cache was refilled while the header was read: load the old
        // contents again from where they began in the stream.
        uint64_t loadedAt = rememberedStream - (static_cast<uint64_t>(position) + fill);
        LARGE_INTEGER move;
        move.QuadPart = static_cast<LONGLONG>(loadedAt);
        if (FAILED(m_stream->Seek(move, STREAM_SEEK_SET, nullptr))) return false;
        if (!m_readCache->Refill(m_stream)) return false;
    }
    m_readCache->SetPosition(position);
    m_readCache->SetFill(fill);
    return true;
}

int YKTFile::PeekHeader(ObjectHeader* header) {
    if (m_objectHeld) {
        std::memcpy(header, m_seekBuffer.Buffer(), format::kBaseHeaderSize);
        return 1;
    }
    int peeked;
    if (PeekInPayload(header, peeked)) return peeked;
    // A loop, not a recursion: a file may hold any number of empty
    // containers in a row (a host that flushes while idle writes them).
    for (;;) {
        const bool fromPayload = m_unpackCache != nullptr && m_unpackCache->Fill() > 0;
        if (!ReadHeaderPart(header, 8) || header->signature != format::kObjectSignature) return 0;
        if (!ReadHeaderPart(&header->objectSize, 8)) return 0;
        if (header->objectType == format::kTypeContainer) {
            // Containers live only at the top level of a file read through
            // the caches; one inside a payload or in a provider's stream is
            // damage.
            if (fromPayload || m_readCache == nullptr) return 0;
            uint8_t container[format::kContainerHeadersSize] = {};
            std::memcpy(container, header, format::kBaseHeaderSize);
            if (!UnpackContainer(container)) return 0;
            continue;
        }
        if (header->objectType == format::kTypeCanMessage2 && m_canMessagesFormatV1)
            header->objectType = format::kTypeCanMessage;
        return 1;
    }
}

bool YKTFile::StreamBytesLeft(uint64_t& left) {
    uint64_t now = 0;
    if (m_readCache == nullptr || !QueryStreamPosition(now)) return false;
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    if (m_stream->Seek(zero, STREAM_SEEK_END, &end) != S_OK) return false;
    LARGE_INTEGER back;
    back.QuadPart = static_cast<LONGLONG>(now);
    if (FAILED(m_stream->Seek(back, STREAM_SEEK_SET, nullptr))) return false;
    left = (end.QuadPart > now ? end.QuadPart - now : 0) + m_readCache->Fill();
    return true;
}

// Sizes up to one container of this library need no check: only a larger
// claim, from a damaged file or a foreign writer, is weighed against the
// bytes that are really there before memory is allocated for it. A stream
// that cannot tell its end is taken at its word.
bool YKTFile::StreamMayHold(uint64_t count) {
    if (count <= m_containerSize + format::kPackSlack) return true;
    uint64_t left = 0;
    return !StreamBytesLeft(left) || count <= left;
}

bool YKTFile::ObjectBytesMayFollow(uint64_t count) {
    uint64_t inPayload = m_unpackCache != nullptr ? m_unpackCache->Fill() : 0;
    if (count <= inPayload + m_containerSize) return true;
    // The rest can only come from the containers still in the stream.
    uint64_t left = 0;
    return !StreamBytesLeft(left) || count - inPayload <= left * kMaxDeflateRatio;
}

bool YKTFile::EnsurePackCapacity(uint32_t size) {
    // The compressed payloads of a file pass through one buffer, the one the
    // writer compresses into; a reader gets it with its first container.
    if (m_packBuffer != nullptr && m_packCapacity >= size) return true;
    uint32_t capacity = std::max(size, m_containerSize + format::kPackSlack);
    auto* larger = new (std::nothrow) uint8_t[capacity];
    if (larger == nullptr) return false;
    delete[] m_packBuffer;
    m_packBuffer = larger;
    m_packCapacity = capacity;
    return true;
}

bool YKTFile::EnsureUnpackCapacity(uint32_t size) {
    if (m_unpackCache != nullptr && m_unpackCache->Capacity() >= size) return true;
    m_unpackCache.reset();
    m_unpackCache = YDataCache::Create(size);
    return m_unpackCache != nullptr;
}

int YKTFile::UnpackContainer(uint8_t (&container)[format::kContainerHeadersSize]) {
    uint16_t headerSize = le::Get16(container + 4);
    uint32_t objectSize = le::Get32(container + 8);
    if (le::Get32(container + 12) != format::kTypeContainer) return 0;

    uint64_t streamNow = 0;
    if (m_readStreamLost || !QueryStreamPosition(streamNow)) return 0;
    m_streamPosition = streamNow - m_readCache->Fill() - format::kBaseHeaderSize;
    // A worker's judging holds only for the payload it inflated.
    m_judgedPayload.container = UINT64_MAX;

    if (m_unpackCache != nullptr && m_unpackCache->Fill() > 0) return 0;
    if (headerSize < kMinContainerHeaderSize || headerSize > kMaxContainerHeaderSize) return 0;
    if (objectSize < format::kContainerHeadersSize) return 0;
    if (!ReadData(container + format::kBaseHeaderSize, format::kContainerHeadersSize - headerSize)) return 0;

    uint32_t method = le::Get32(container + format::kContainerMethodOffset);
    uint32_t unpackedSize = le::Get32(container + format::kContainerUnpackedSizeOffset);
    uint32_t storedSize = objectSize - format::kContainerHeadersSize;

    // Claims that the file cannot back are damage, found before any memory
    // is allocated for them: a few damaged bytes must not cost gigabytes.
    if (!StreamMayHold(storedSize)) return 0;
    if (method == format::kCompressionDeflate && unpackedSize > storedSize * kMaxDeflateRatio) return 0;

    const uint32_t padding = format::PaddingFor(storedSize);
    // With workers, the payload of one of our own containers may have been
    // inflated ahead of the reader.
    const bool readAhead =
        m_workers != 0 && method == format::kCompressionDeflate && headerSize == format::kBaseHeaderSize;
    if (readAhead) {
        const int ahead = UnpackReadAhead(storedSize, unpackedSize, padding);
        if (ahead >= 0) return ahead;
    }
    const uint8_t* packed = m_packBuffer;
    if (method == format::kCompressionDeflate) {
        // A payload that the read cache holds whole, padding included, is
        // inflated where it lies (nothing refills the cache before that);
        // one that continues behind the cache is gathered in the pack buffer.
        if (static_cast<uint64_t>(storedSize) + padding <= m_readCache->Fill()) {
            packed = m_readCache->TakeInPlace(storedSize);
        } else {
            if (!EnsurePackCapacity(storedSize)) {
                ReportOutOfMemoryWhileReading();
                return 0;
            }
            if (!ReadData(m_packBuffer, storedSize)) return 0;
            packed = m_packBuffer;
        }
    } else {
        // A stored payload larger than it claims to unpack to is damage. The
        // stored bytes are all that is served, so they size the cache.
        if (storedSize > unpackedSize) return 0;
        if (!EnsureUnpackCapacity(storedSize)) {
            ReportOutOfMemoryWhileReading();
            return 0;
        }
        if (!ReadData(m_unpackCache->Buffer(), storedSize)) return 0;
    }
    uint8_t discarded[4];
    if (!ReadData(discarded, padding)) return 0;
    // The containers behind this one go to the workers before it is
    // inflated here.
    if (readAhead && !ReadAheadInCache(m_streamPosition + format::kContainerHeadersSize + storedSize + padding))
        return 0;

    uint32_t unpacked = storedSize;
    if (method == format::kCompressionDeflate) {
        if (!EnsureUnpackCapacity(unpackedSize)) {
            ReportOutOfMemoryWhileReading();
            return 0;
        }
        uint32_t inflated = 0;
        if (m_deflate.UncompressBlock(m_unpackCache->Buffer(), unpackedSize, packed, storedSize, inflated) !=
            kDeflateOk)
            return 0;
        // A stream that ends early would leave stale bytes to be served as
        // objects.
        if (inflated != unpackedSize) return 0;
        unpacked = unpackedSize;
    }
    m_unpackCache->SetPosition(0);
    m_unpackCache->SetFill(unpacked);
    return 1;
}

int YKTFile::ReadObjectInternal(ObjectHeader* object) {
    // Every object holds at least its base header; a smaller size cannot be
    // read without a negative count.
    if (object->objectSize < format::kBaseHeaderSize) return 0;
    m_readingObjectBody = m_readCache != nullptr;
    int result;
    if (const ObjectTypeRow* row = TypeRowFor(object->objectType)) {
        result = row->read(*this, object);
    } else {
        uint32_t rest = object->objectSize - format::kBaseHeaderSize;
        result = rest == 0 ? 1 : ReadBytes(0, reinterpret_cast<uint8_t*>(object) + format::kBaseHeaderSize, rest);
    }
    m_readingObjectBody = false;
    if (result) CountObjectRead(object->objectType);
    return result;
}

int YKTFile::SkipObjectInternal(ObjectHeader* header) {
    if (header->objectSize < header->headerSize) return 0;
    if (m_objectHeld) {
        // The seek took the held object back out of the count: skipping it
        // counts it, as reading it does.
        CountObjectRead(reinterpret_cast<ObjectHeader*>(m_seekBuffer.Buffer())->objectType);
        ReleaseHeldObject();
        return 1;
    }
    if (header->objectSize < format::kBaseHeaderSize) return 0;
    uint32_t count = header->objectSize - format::kBaseHeaderSize;
    if (LiesInsidePayload(header->objectType, count)) {
        m_unpackCache->TakeInPlace(count);
        CountObjectRead(header->objectType);
        return 1;
    }
    m_readingObjectBody = m_readCache != nullptr;
    int result;
    if (const ObjectTypeRow* row = TypeRowFor(header->objectType))
        result = row->skip(*this, count);
    else
        result = count == 0 ? 1 : ReadBytes(0, nullptr, count);
    m_readingObjectBody = false;
    if (result) CountObjectRead(header->objectType);
    return result;
}

int YKTFile::HandOverHeldObject(ObjectHeader* object, size_t requested) {
    auto* held = reinterpret_cast<ObjectHeader*>(m_seekBuffer.Buffer());
    CountObjectRead(held->objectType);  // the seek left it to the host's read
    size_t size = std::min<size_t>(StructureSize(held), m_seekBuffer.Capacity());
    size_t copied = std::min(requested, size);
    std::memcpy(object, held, copied);
    if (requested > copied) std::memset(reinterpret_cast<uint8_t*>(object) + copied, 0, requested - copied);
    // A cut copy cannot own the held object's members (see ReadObjectSecure).
    if (copied < size) variable::DetachCutCopy(*this, held, reinterpret_cast<uint8_t*>(object), copied);
    m_objectHeld = false;
    return 1;
}

BOOL YKTFile::PeekObject(ObjectHeader* header) {
    m_lastReadConsumed = 0;
    // A file opened only for writing has nothing to read, and a read on its
    // stream would break it for the writes to come.
    if ((m_access & kReadBit) == 0) return 0;
    return PeekHeader(header);
}

BOOL YKTFile::ReadObject(ObjectHeader* object) {
    if (ReadFromPayload(object)) return 1;
    m_lastReadConsumed = 1;
    if (m_canMessagesFormatV1 && object->objectType == format::kTypeCanMessage &&
        object->objectSize > format::kCanMessageV1Size)
        return ReadObjectSecure(object, format::kCanMessageV1Size);
    if ((m_access & kReadBit) == 0) return 0;
    // The host's structure has room for its type's structure, which for the
    // types with members is not objectSize.
    if (m_objectHeld) return HandOverHeldObject(object, StructureSize(object));
    return ReadObjectInternal(object);
}

BOOL YKTFile::ReadObjectSecure(ObjectHeader* object, size_t length) {
    m_lastReadConsumed = 1;
    if ((m_access & kReadBit) == 0) return 0;
    // The base header is the least a structure holds: a shorter buffer
    // cannot even carry what the peek delivered.
    if (length < format::kBaseHeaderSize) return 0;
    if (m_objectHeld) return HandOverHeldObject(object, length);
    std::memset(reinterpret_cast<uint8_t*>(object) + format::kBaseHeaderSize, 0, length - format::kBaseHeaderSize);
    if (object->objectSize < format::kBaseHeaderSize) return 0;

    size_t needed = StructureSize(object);
    if (needed <= length) return ReadObjectInternal(object);

    // The object is larger than the host's structure: read it whole into a
    // buffer of our own and hand over the part that fits. Member memory stays
    // with us, since the host could not free it through a cut structure.
    // Zeroed, as the host's own bytes behind the header are: readers of
    // foreign variants leave fields they do not find as they were.
    // A size the rest of the file cannot back is refused before the buffer
    // is allocated for it.
    if (!ObjectBytesMayFollow(object->objectSize - format::kBaseHeaderSize)) return 0;
    std::unique_ptr<uint64_t[]> whole(new (std::nothrow) uint64_t[needed / 8 + 1]());
    if (whole == nullptr) return 0;
    auto* wholeObject = reinterpret_cast<ObjectHeader*>(whole.get());
    std::memcpy(wholeObject, object, format::kBaseHeaderSize);
    if (!ReadObjectInternal(wholeObject)) return 0;
    std::memcpy(object, wholeObject, length);
    variable::DetachCutCopy(*this, wholeObject, reinterpret_cast<uint8_t*>(object), length);
    return 1;
}

BOOL YKTFile::SkipObject(ObjectHeader* header) {
    m_lastReadConsumed = 1;
    if ((m_access & kReadBit) == 0) return 0;
    return SkipObjectInternal(header);
}

BOOL YKTFile::FreeObject(ObjectHeader* object) {
    if (const ObjectTypeRow* row = TypeRowFor(object->objectType)) return row->free(*this, object);
    return 1;
}

int YKTFile::PositionAt(const ReadPosition& position) {
    if ((m_access & kReadBit) == 0 || m_readCache == nullptr) return 0;
    // Positions come from the file (index entries, the directory, the block's
    // regions). One beyond every stream position would be a negative seek,
    // and a failed seek leaves a disk file's stream broken for good.
    if (position.containerPosition > static_cast<uint64_t>(INT64_MAX)) return 0;
    LARGE_INTEGER move;
    move.QuadPart = static_cast<LONGLONG>(position.containerPosition);
    if (FAILED(m_stream->Seek(move, STREAM_SEEK_SET, nullptr))) return 0;
    if (!m_readCache->Refill(m_stream) || m_readCache->Fill() == 0) return 0;
    m_readStreamLost = false;
    if (m_unpackCache == nullptr) return 0;
    m_unpackCache->SetFill(0);

    ObjectHeader header;
    ContainerPeek peeked = PeekContainerOnly(&header);
    if (peeked == ContainerPeek::Failed) return 0;
    // An offset into a payload needs a payload: without a container there,
    // only the position itself (offset 0) is a place to stand.
    if (peeked == ContainerPeek::NotContainer && position.payloadOffset != 0) return 0;
    if (position.payloadOffset > m_unpackCache->Fill()) return 0;
    uint32_t fill = m_unpackCache->Fill();
    m_unpackCache->SetPosition(position.payloadOffset);
    m_unpackCache->SetFill(fill - position.payloadOffset);
    m_streamPosition = position.containerPosition;
    return 1;
}

}  // namespace orvek

/*
 * Puts a log file object on bytes in memory and runs the library's reading calls over it in a
 * fixed pattern. FileFrom shapes the input, OpenedBytes holds the stream and the handle, and
 * DriveReadingExports does the pass, giving each object to ReadOneWay. What happens to an object
 * follows from its place in the loop and from variant alone, so the same input repeats the same
 * calls. Failed calls are tolerated, since damaged files are expected here; most of them just end
 * the step they belong to.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/kt_file.h"
#include "fakes/memory_stream.h"
#include "fakes/stream_handles.h"
#include "objects/type_table.h"

namespace orvek::fuzz {
namespace {

// Structures beyond this are skipped, not read: the host would not have them.
constexpr uint32_t kLargestStructure = 1u << 20;
// Counts turns of the loop over both passes together, so that a large input or a jump back cannot
// keep a run going.
constexpr int kMostObjects = 4000;
constexpr DWORD kMostComments = 16;

// Shared between a seek and its callback: calls counts up from 1, so a cancelAt of 0 matches no
// call.
struct SeekControl {
    int calls = 0;
    int cancelAt = 0;  // 0: never
};

int KTCALLBACK Progress(void* userData, float) {
    auto* control = static_cast<SeekControl*>(userData);
    return ++control->calls == control->cancelAt ? 1 : 0;
}

struct MetadataTally {
    int records = 0;
    uint32_t checksum = 0;
};

int KTCALLBACK CountRecord(const void* data, DWORD size, BYTE kind, void* userData) {
    auto* tally = static_cast<MetadataTally*>(userData);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Touch the first and the last byte: the record must be all there.
    if (size != 0) tally->checksum += bytes[0] + bytes[size - 1] + kind;
    // Asks for more records until the 64th, where returning 0 ends the enumeration.
    return ++tally->records < 64 ? 1 : 0;
}

void ReadStatistics(HANDLE handle) {
    FileStatistics statistics{};
    statistics.size = sizeof statistics;
    KTGetFileStatistics(handle, &statistics);
    FileStatistics prefix{};
    // A caller with a shorter structure, which may be filled only as far as 20 bytes.
    prefix.size = 20;
    KTGetFileStatistics(handle, &prefix);
}

void ReadComments(HANDLE handle) {
    DWORD count = 0;
    if (!KTGetNumCommentAttributes(handle, &count)) return;
    // Goes one index past the count: with 2 attributes it asks for 0, 1 and 2, the last of which
    // does not exist.
    for (DWORD i = 0; i < std::min(count, kMostComments) + 1; ++i) {
        WCHAR probe[1];
        DWORD bytes = sizeof probe;
        KTGetCommentAttributeName(handle, i, probe, &bytes);  // asks for the size
        // The size comes from the file, so an absurd one must not turn into an allocation.
        if (bytes == 0 || bytes > (1u << 20)) continue;
        // The extra unit makes up for the rounding down: 5 bytes give 3 units with 2-byte
        // characters, not 2.
        std::vector<WCHAR> name(bytes / sizeof(WCHAR) + 1);
        DWORD nameBytes = bytes;
        if (!KTGetCommentAttributeName(handle, i, name.data(), &nameBytes)) continue;
        DWORD valueBytes = 4;  // short: the size comes back
        std::vector<WCHAR> value(2);
        // The second attempt is made only when the first failed and reported a size above the 4
        // bytes offered.
        if (!KTGetCommentAttributeString(handle, name.data(), value.data(), &valueBytes) && valueBytes > 4 &&
            valueBytes <= (1u << 20)) {
            value.resize(valueBytes / sizeof(WCHAR) + 1);
            KTGetCommentAttributeString(handle, name.data(), value.data(), &valueBytes);
        }
    }
}

// The size of the host's structure as the type's row works it out; a type without a row takes the
// objectSize in its header.
uint32_t StructureSize(const ObjectHeader& header) {
    const ObjectTypeRow* row = TypeRowFor(header.objectType);
    return row != nullptr ? row->size(&header) : header.objectSize;
}

// The ways of handling one object; each is what a host may do.
enum class Way { Read, SecureShort, SecureLong, Skip, ReadTwice, Count };

// Reads the peeked object one way; false when the reader failed.
bool ReadOneWay(HANDLE handle, const ObjectHeader& header, Way way, uint32_t salt, uint64_t& lastTime) {
    uint32_t needed = StructureSize(header);
    ObjectHeader peeked = header;
    if (needed < sizeof header || needed > kLargestStructure || way == Way::Skip)
        return KTSkipObject(handle, &peeked) != 0;

    size_t length = needed;
    // Gives 16 up to the full size, so 16 to 48 for a structure of 48 bytes. needed is no smaller
    // than the header here, which keeps the modulus above zero.
    if (way == Way::SecureShort) length = 16 + salt % (needed - 15);
    // Between 8 and 71 bytes more than the structure needs.
    if (way == Way::SecureLong) length = needed + 8 + salt % 64;
    // Host structures are 8-byte aligned.
    std::vector<uint64_t> buffer(std::max(length, size_t{needed}) / 8 + 1, 0);
    auto* object = reinterpret_cast<ObjectHeader*>(buffer.data());
    // The read calls expect the peeked header at the start of the structure.
    std::memcpy(object, &header, sizeof header);
    BOOL read = way == Way::Read || way == Way::ReadTwice ? KTReadObject(handle, object)
                                                           : KTReadObjectSecure(handle, object, length);
    if (!read) return false;
    // Only the 32-byte header form has this timestamp, and a short read may end before it;
    // otherwise the earlier time stays.
    if (header.headerSize >= 32 && length >= 32) lastTime = reinterpret_cast<const ObjectHeader32*>(object)->timestamp;
    // Objects may own memory that the library allocated, so each successful read is paired with a
    // free.
    KTFreeObject(handle, object);
    return true;
}

}  // namespace

OpenedBytes::OpenedBytes(std::vector<uint8_t> bytes, DWORD access) {
    auto* stream = new test::MemoryStream(std::move(bytes));
    // Our own reference keeps the stream alive after the handle is closed, so that Bytes() still
    // works.
    stream->AddRef();
    m_stream = stream;
    m_handle = test::OpenHandleOn(stream, access);
}

OpenedBytes::~OpenedBytes() {
    // The close still uses the stream, so the release has to come after it.
    Close();
    static_cast<test::MemoryStream*>(m_stream)->Release();
}

bool OpenedBytes::Close() {
    // A second close, or one on a handle that never opened, does nothing and reports success. The
    // destructor relies on this.
    if (m_handle == INVALID_HANDLE_VALUE) return true;
    bool first = test::CloseHandleFully(m_handle, static_cast<test::MemoryStream*>(m_stream)) != 0;
    m_handle = INVALID_HANDLE_VALUE;
    return first;
}

const std::vector<uint8_t>& OpenedBytes::Bytes() const {
    return static_cast<test::MemoryStream*>(m_stream)->Bytes();
}

std::vector<uint8_t> FileFrom(const uint8_t* data, size_t size) {
    if (size >= 4 && std::memcmp(data, "LOGG", 4) == 0) return std::vector<uint8_t>(data, data + size);
    // The 144 in head has to equal this length, because the body is appended directly behind the
    // block.
    std::vector<uint8_t> file(144, 0);
    const uint8_t head[] = {'L', 'O', 'G', 'G', 144, 0, 0, 0, 0xC4, 0x99, 0x4C, 0x00, 0, 6};
    std::memcpy(file.data(), head, sizeof head);
    file.insert(file.end(), data, data + size);
    return file;
}

void DriveReadingExports(HANDLE handle, uint32_t variant) {
    ReadStatistics(handle);
    MetadataTally tally;
    KTEnumMetadata(handle, CountRecord, &tally);
    ReadComments(handle);

    DWORD start = 0, later = 0;
    // Taken before any object is read, so that going back to it repeats the whole file.
    bool haveStart = KTSetRestorePoint(handle, &start) != 0;
    bool haveLater = false, returned = false, sought = false, rewound = false;
    uint64_t lastTime = 0, rememberedTime = 0;
    for (int i = 0; i < kMostObjects; ++i) {
        ObjectHeader header{};
        if (!KTPeekObject(handle, &header)) {
            // At the end (or at damage): go back once to the start and read
            // on from there in other ways.
            if (rewound || !haveStart || !KTMoveToRestorePoint(handle, start)) break;
            // The second pass shifts variant by one, but i runs on, so an object may meet a
            // different way than before. A second failure to peek ends the loop.
            rewound = true;
            ++variant;
            continue;
        }
        // With variant 0 the first five objects take the five ways in turn and the sixth starts
        // again with Read.
        Way way = static_cast<Way>((static_cast<uint32_t>(i) + variant) % static_cast<uint32_t>(Way::Count));
        if (!ReadOneWay(handle, header, way, static_cast<uint32_t>(i) * 2654435761u + variant, lastTime)) break;
        // These steps go by turns of the loop, not by objects: in a file of two objects turn 2 is
        // the rewind, and turn 3 reads the first object again.
        if (i == 3) rememberedTime = lastTime;
        if (i == 5) haveLater = KTSetRestorePoint(handle, &later) != 0;
        if (i == 9 && !sought) {
            // A seek back to an earlier time, cancelled by its callback in
            // one run out of three.
            sought = true;
            // A cancelAt of 1 stops the seek at its first callback; variant may already have been
            // raised by the rewind.
            SeekControl control{0, variant % 3 == 0 ? 1 : 0};
            KTSeekTime(handle, rememberedTime, &control, Progress, static_cast<WORD>(variant % 2));
        }
        if (i == 14 && haveLater && !returned) {
            returned = true;
            KTMoveToRestorePoint(handle, later);
        }
    }
    // A seek beyond everything, one to the very start, and the statistics
    // that the reading changed.
    KTSeekTime(handle, UINT64_MAX, nullptr, nullptr, 0);
    // Reads one object after the seek, to show that the position it left can be read from.
    if (KTSeekTime(handle, 0, nullptr, nullptr, 0)) {
        uint64_t ignored = 0;
        ObjectHeader header{};
        if (KTPeekObject(handle, &header)) ReadOneWay(handle, header, Way::Read, variant, ignored);
    }
    KTClearAllRestorePoints(handle);
    ReadStatistics(handle);
}

}  // namespace orvek::fuzz

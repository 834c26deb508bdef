/*
 * Rewrites a log at another compression level by passing each object from a reading LogFile to a
 * writing one. CopyLogFile wraps Copy, which takes the statistics and comment attributes from the
 * input first, then sets up the output, then loops over the objects. Index objects and comment
 * records are left out of the loop, and metadata chunks go through RecordAssembler so that each
 * record is written whole. Comments follow after the last object and before Close. A ToolError on
 * the way removes the output that was begun.
 */
#include "copy.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "errors.h"
#include "extras.h"
#include "log_file.h"
#include "orvek/format.h"
#include "orvek/objects.h"

namespace orvek::cli {
namespace {

constexpr uint32_t kChunkRemainingMask = 0xFFFFFFu;
constexpr unsigned kChunkKindShift = 24;

// Collects the chunk objects of metadata records (stored one record after
// the other, each as a run of chunks) back into records.
class RecordAssembler {
public:
    // The path only serves the error message.
    explicit RecordAssembler(std::string path) : m_path(std::move(path)) {}

    // True when the chunk completes a record, which is then in Record().
    bool Add(const ObjectType65& chunk) {
        uint32_t info;
        // The second 32-bit word of bytes32 holds both figures: 0x0200000A means kind 2 with 10
        // bytes remaining, this chunk's own included.
        std::memcpy(&info, chunk.bytes32 + sizeof(uint32_t), sizeof info);
        uint32_t remaining = info & kChunkRemainingMask;
        // No bytes gathered yet means that this chunk opens a record, so its remaining count is
        // the size of the whole record.
        if (m_bytes.empty()) {
            m_size = remaining;
            m_kind = static_cast<uint8_t>(info >> kChunkKindShift);
        }
        // A record of 10 bytes in chunks of 4, 4 and 2 must announce 10, 6 and 2 remaining; a lost
        // or repeated chunk breaks that row. Empty chunks are refused because they would leave
        // m_bytes empty and the record looking unopened.
        if (remaining != m_size - m_bytes.size() || chunk.length40 > remaining || chunk.length40 == 0 ||
            chunk.member44 == nullptr)
            throw ToolError(m_path + " holds a damaged metadata record");
        const auto* data = reinterpret_cast<const uint8_t*>(chunk.member44);
        m_bytes.insert(m_bytes.end(), data, data + chunk.length40);
        return m_bytes.size() == m_size;
    }

    bool Open() const { return !m_bytes.empty(); }
    uint8_t Kind() const { return m_kind; }
    std::vector<uint8_t> Take() {
        // The swap leaves m_bytes empty, so Open turns false and the next chunk starts a new
        // record. Kind keeps its value.
        std::vector<uint8_t> bytes;
        bytes.swap(m_bytes);
        return bytes;
    }

private:
    std::string m_path;
    std::vector<uint8_t> m_bytes;
    uint32_t m_size = 0;
    uint8_t m_kind = 0;
};

uint32_t RecordKind(const ObjectHeader* object) {
    uint32_t kind;
    std::memcpy(&kind, reinterpret_cast<const uint8_t*>(object) + KT_RECORD_KIND_OFFSET, sizeof kind);
    return kind;
}

CopyResult Copy(const std::string& inPath, const std::string& outPath, unsigned level,
                const std::function<void()>& objectDone, bool& created) {
    LogFile in(inPath, KT_ACCESS_READ);
    FileStatistics statistics = in.Statistics();
    std::vector<CommentAttribute> comments = ReadComments(in);

    LogFile out(outPath, KT_ACCESS_WRITE);
    created = true;
    KTSetApplication(out.Handle(), statistics.applicationId, statistics.applicationMajor,
                     statistics.applicationMinor, statistics.applicationBuild);
    KTSetMeasurementStartTime(out.Handle(), &statistics.measurementStartTime);
    // Set before the first write, so that the whole output gets the requested level.
    if (!KTSetWriteOptions(out.Handle(), level, 0)) throw ToolError("cannot set the level of " + outPath);

    CopyResult result;
    RecordAssembler records(inPath);
    while (ObjectBuffer* object = in.Next()) {
        // The write takes the read structure as it stands.
        ObjectHeader* o = object->Header();
        // The index and the comment objects are the close's to write.
        if (o->objectType == KT_TYPE_INDEX) continue;
        if (o->objectType == KT_TYPE_RECORD && RecordKind(o) == KT_RECORD_KIND_COMMENT) continue;
        if (o->objectType == KT_TYPE_RECORD && RecordKind(o) == KT_RECORD_KIND_METADATA) {
            ++result.metadataChunks;
            // The record is written where its last chunk stood, which keeps its place among the
            // objects.
            if (records.Add(*reinterpret_cast<const ObjectType65*>(o))) {
                uint8_t kind = records.Kind();
                WriteMetadata(out, records.Take(), kind);
                ++result.metadataRecords;
            }
            continue;
        }
        // Chunks of one record must follow each other; an object to be copied between them means
        // the rest is not coming.
        if (records.Open()) throw ToolError(inPath + " holds a metadata record that ends early");
        out.Write(o);
        ++result.objects;
        if (objectDone) objectDone();
    }
    if (in.Stopped() == ReadStop::Unreadable || in.Stopped() == ReadStop::TooLarge) {
        throw ToolError("cannot read " + inPath + " to its end (object " +
                        std::to_string(in.Statistics().objectsRead + 1) + " is damaged); orvek verify shows where");
    }
    // The loop can also end with chunks gathered but the record incomplete, which no later object
    // was there to reveal.
    if (records.Open()) throw ToolError(inPath + " ends inside a metadata record");
    // A reader that stops early has met damage: the copy would lose the rest.
    FileStatistics read = in.Statistics();
    if (read.objectsRead < statistics.objectCount) {
        throw ToolError("cannot read " + inPath + " to its end (object " + std::to_string(read.objectsRead) +
                        " of " + std::to_string(statistics.objectCount) + "); orvek verify shows where");
    }
    for (const CommentAttribute& attribute : comments) WriteComment(out, attribute);
    result.comments = comments.size();
    out.Close();
    return result;
}

}  // namespace

CopyResult CopyLogFile(const std::string& inPath, const std::string& outPath, unsigned level,
                       const std::function<void()>& objectDone) {
    // Stays false when the input does not open, so a file already at outPath is then left alone.
    bool created = false;
    try {
        return Copy(inPath, outPath, level, objectDone, created);
    } catch (const ToolError&) {
        // No half copy stays behind to be taken for a whole one.
        std::error_code ignored;
        if (created) std::filesystem::remove(outPath, ignored);
        throw;
    }
}

}  // namespace orvek::cli

#include "copy.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "errors.h"
#include "extras.h"
#include "file_walk.h"
#include "frame_text.h"
#include "log_file.h"
#include "orvek/format.h"
#include "orvek/objects.h"
#include "read_end.h"
#include "record_assembler.h"
#include "trace_origin.h"
#include "wall_clock.h"

namespace orvek::cli {
namespace {

// A start the block never got: a file that was never closed keeps none.
bool Unset(const SYSTEMTIME& time) { return !MicrosFromSystemTime(time).has_value(); }

// The comment attributes of the input. A damaged file may have lost them
// with the rest of its end; its intact part is copied without them.
std::vector<CommentAttribute> CommentsOf(LogFile& in, CopyScope scope) {
    if (scope == CopyScope::Whole) return ReadComments(in);
    try {
        return ReadComments(in);
    } catch (const ToolError&) {
        return {};
    }
}

CopyResult Copy(const std::string& inPath, const std::string& outPath, unsigned level,
                const std::function<void()>& objectDone, CopyScope scope, bool& created) {
    // The intact part is known before the copy starts: the library may read
    // on behind damage, which no copy of the intact part may take.
    std::optional<FileEnding> intact;
    if (scope == CopyScope::IntactPart) intact = EndingOf(WalkFile(inPath));

    LogFile in(inPath, KT_ACCESS_READ);
    FileStatistics statistics = in.Statistics();
    OriginFollower origin(CommentsOf(in, scope), statistics);

    LogFile out(outPath, KT_ACCESS_WRITE);
    created = true;
    KTSetApplication(out.Handle(), statistics.applicationId, statistics.applicationMajor,
                     statistics.applicationMinor, statistics.applicationBuild);
    if (!KTSetWriteOptions(out.Handle(), level, 0)) throw ToolError("cannot set the level of " + outPath);

    CopyResult result;
    RecordAssembler records(inPath);
    uint64_t chunksOfTheRecord = 0;
    while (!intact || result.objectsRead < intact->objects) {
        ObjectBuffer* object = in.Next();
        if (object == nullptr) break;
        ++result.objectsRead;
        // The write takes the read structure as it stands.
        ObjectHeader* o = object->Header();
        origin.Seen(o);
        // The index and the comment objects are the close's to write.
        if (IsLibraryObject(o) && !IsMetadataChunk(o)) {
            ++result.libraryObjects;
            continue;
        }
        if (IsMetadataChunk(o)) {
            ++chunksOfTheRecord;
            if (records.Add(*reinterpret_cast<const ObjectType65*>(o))) {
                uint8_t kind = records.Kind();
                WriteMetadata(out, records.Take(), kind);
                ++result.metadataRecords;
                result.metadataChunks += chunksOfTheRecord;
                chunksOfTheRecord = 0;
            }
            continue;
        }
        if (records.Open()) throw ToolError(inPath + " holds a metadata record that ends early");
        out.Write(o);
        ++result.objects;
        if (objectDone) objectDone();
    }
    if (intact) {
        result.ending = *intact;
    } else {
        result.ending = CheckReadToEnd(in, result.objectsRead, true);
    }
    if (records.Open()) {
        // Only the end of a readable part can cut a record: a whole copy
        // of a file whose reading ended there has met damage.
        if (scope == CopyScope::Whole) throw ToolError(inPath + " ends inside a metadata record");
        result.chunksOfACutRecord = chunksOfTheRecord;
        records.Drop();
    }

    std::vector<CommentAttribute> comments = origin.Attributes();
    for (const CommentAttribute& attribute : comments) WriteComment(out, attribute);
    result.comments = comments.size();
    result.commentsFromRecords = origin.FromRecords();
    SYSTEMTIME start = statistics.measurementStartTime;
    if (Unset(start) && origin.FromRecords()) {
        start = SystemTimeFromMicros(origin.Origin().startMicros);
        result.startFromRecords = true;
    }
    KTSetMeasurementStartTime(out.Handle(), &start);
    out.Close();
    return result;
}

}  // namespace

CopyResult CopyLogFile(const std::string& inPath, const std::string& outPath, unsigned level,
                       const std::function<void()>& objectDone, CopyScope scope) {
    bool created = false;
    try {
        return Copy(inPath, outPath, level, objectDone, scope, created);
    } catch (const ToolError&) {
        // No half copy stays behind to be taken for a whole one.
        std::error_code ignored;
        if (created) std::filesystem::remove(outPath, ignored);
        throw;
    }
}

}  // namespace orvek::cli

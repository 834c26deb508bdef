// Loading the comment attributes: the comment region at the end of a closed
// file is read once per handle, in the middle of whatever the host is
// reading, and the host finds its reading as it left it.
#include "core/kt_file.h"
#include "ext/provider_records.h"
#include "meta/comment_text.h"
#include "meta/record_object.h"
#include "meta/suspended_reading.h"

namespace orvek {

bool YKTFile::LoadCommentAttributesIfNeeded() {
    if (!m_commentsLoaded) LoadCommentAttributes();
    return true;
}

bool YKTFile::LoadCommentAttributes() {
    // Tried once: a file without attributes is not searched again.
    m_commentsLoaded = true;
    if (!HasCaches()) {
        // Provider mode: the names come from the provider's comment
        // attribute interface and each value from a provider option.
        ext::LoadCommentAttributes(m_stream, m_commentAttributes);
        return true;
    }
    const FileStatisticsBlock& block = m_fileStatistics;
    if (block.apiNumber < format::kApiWithCommentRegion || block.indexRegionPosition == 0 ||
        block.commentRegionSize == 0)
        return false;
    const uint64_t regionStart = block.indexRegionPosition + block.indexRegionSize;
    const uint64_t regionEnd = regionStart + block.commentRegionSize;

    meta::SuspendedReading suspended(*this);
    if (PositionAt(ReadPosition{regionStart, 0, 0})) {
        meta::RecordObject record(*this);
        for (;;) {
            ReadPosition objectStart = CurrentReadPosition();
            // The region ends where its containers end: what follows it (the
            // tail an update keeps) is not ours to read.
            if (!record.Peek() || StreamPosition() >= regionEnd) break;
            if (!record.Read()) {
                // A record whose text does not fit it: passed over by its
                // size when its frame is sound, else the end of the region.
                ObjectHeader header;
                if (!PositionAt(objectStart) || !PeekHeader(&header) || !SkipObjectInternal(&header)) break;
                continue;
            }
            if (record.RecordKind() != format::kRecordKindComment) break;
            platform::WideString name, value;
            // A text without its two terminators, or of odd length, is
            // passed over; a name met twice keeps its later value.
            if (meta::ParseCommentText(record.Data(), record.Length(), name, value))
                m_commentAttributes[name] = CommentEntry{value, false};
        }
    }
    return suspended.Resume() != 0;
}

}  // namespace orvek

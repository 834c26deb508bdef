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
    return m_commentsLoaded || LoadCommentAttributes();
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
        return true;  // none stored
    const uint64_t regionStart = block.indexRegionPosition + block.indexRegionSize;
    const uint64_t regionEnd = regionStart + block.commentRegionSize;

    meta::SuspendedReading suspended(*this);
    // A stream that failed once may answer a second time; a region that
    // damage puts out of reach fails the same way again and holds nothing.
    const ReadPosition region{regionStart, 0, 0};
    if (PositionAt(region) || PositionAt(region)) {
        meta::RecordObject record(*this);
        // A failure of the moment (the stream, memory) passes on a second
        // try from the record's start; damage fails the same way again, so
        // a load tries a second time once only and the walk cannot stay in
        // place.
        bool retried = false;
        ReadPosition objectStart;
        auto again = [&] {
            if (retried) return false;
            retried = true;
            return PositionAt(objectStart) && record.Peek();
        };
        for (;;) {
            objectStart = CurrentReadPosition();
            // The region ends where its containers end: what follows it (the
            // tail an update keeps) is not ours to read.
            if (!(record.Peek() || again()) || StreamPosition() >= regionEnd) break;
            if (!record.Read() && !(again() && record.Read())) {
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
    if (!suspended.Resume()) {
        // The stream failed: the attributes are unknown, not absent. A
        // setter that went on would have the update close store a region
        // without the ones the file holds; the next call tries again.
        ForgetLoadedCommentAttributes();
        return false;
    }
    return true;
}

void YKTFile::ForgetLoadedCommentAttributes() {
    m_commentsLoaded = false;
    for (auto entry = m_commentAttributes.begin(); entry != m_commentAttributes.end();)
        entry = entry->second.modified ? std::next(entry) : m_commentAttributes.erase(entry);
}

}  // namespace orvek

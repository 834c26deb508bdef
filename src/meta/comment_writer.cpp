// The comment region of a closed file: one type-65 record of kind 0 per
// attribute, in name order, holding the name and the value as UTF-16 texts
// with their terminators.
#include <vector>

#include "core/kt_file.h"
#include "ext/provider_records.h"
#include "meta/comment_text.h"
#include "orvek/objects.h"

namespace orvek {

bool YKTFile::WriteCommentAttributes() {
    bool result = true;
    if (HasCaches()) {
        for (const auto& [name, entry] : m_commentAttributes) {
            std::vector<uint8_t> text = meta::ComposeCommentText(name, entry.value);
            uint64_t length = text.size();
            if (length > UINT32_MAX - format::kRecordObjectFixedSize) {
                result = false;
                break;
            }
            ObjectType65 record{};
            record.header.signature = format::kObjectSignature;
            record.header.headerSize = static_cast<uint16_t>(format::kHeaderSize);
            record.header.headerVersion = format::kHeaderVersion;
            record.header.objectSize = format::kRecordObjectFixedSize + static_cast<uint32_t>(length);
            record.header.objectType = format::kTypeRecord;
            record.length40 = static_cast<uint32_t>(length);
            record.member44 = reinterpret_cast<char*>(text.data());
            if (!WriteObjectInternal(reinterpret_cast<ObjectHeader*>(&record), false)) {
                result = false;
                break;
            }
        }
    } else {
        // Provider mode: only the modified attributes, as string options of
        // the section "KTComment".
        result = ext::WriteCommentAttributes(m_stream, m_commentAttributes);
    }

    int flushed = FlushContainer();
    if (HasCaches()) RefreshStreamPosition();
    if (flushed) m_flushedObjectCount = m_statistics.objectCount;
    return result && flushed;
}

}  // namespace orvek

/*
 * Joins the chunks of a metadata record into one byte run: chunks go to Add in stored order until
 * it returns true, then Take hands the bytes out and empties the buffer, so the next chunk begins
 * a new record.
 */
#include "record_assembler.h"

#include <cstring>

#include "errors.h"
#include "orvek/format.h"

namespace orvek::cli {
namespace {

constexpr uint32_t kChunkRemainingMask = 0xFFFFFFu;
constexpr unsigned kChunkKindShift = 24;

}  // namespace

bool IsMetadataChunk(const ObjectHeader* object) {
    if (object->objectType != KT_TYPE_RECORD || object->objectSize < KT_RECORD_KIND_OFFSET + sizeof(uint32_t))
        return false;
    uint32_t kind;
    std::memcpy(&kind, reinterpret_cast<const uint8_t*>(object) + KT_RECORD_KIND_OFFSET, sizeof kind);
    return kind == KT_RECORD_KIND_METADATA;
}

bool RecordAssembler::Add(const ObjectType65& chunk) {
    uint32_t info;
    std::memcpy(&info, chunk.bytes32 + sizeof(uint32_t), sizeof info);
    uint32_t remaining = info & kChunkRemainingMask;
    if (m_bytes.empty()) {
        m_size = remaining;
        m_kind = static_cast<uint8_t>(info >> kChunkKindShift);
    }
    // Each chunk states the bytes left, its own included: a record of 100 in chunks of 60 and 40
    // says 100, then 40. An empty chunk would leave m_bytes empty, as if no record were begun.
    if (remaining != m_size - m_bytes.size() || chunk.length40 > remaining || chunk.length40 == 0 ||
        chunk.member44 == nullptr)
        throw ToolError(m_path + " holds a damaged metadata record");
    const auto* data = reinterpret_cast<const uint8_t*>(chunk.member44);
    m_bytes.insert(m_bytes.end(), data, data + chunk.length40);
    return m_bytes.size() == m_size;
}

std::vector<uint8_t> RecordAssembler::Take() {
    std::vector<uint8_t> bytes;
    bytes.swap(m_bytes);
    return bytes;
}

}  // namespace orvek::cli

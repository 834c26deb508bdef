// Metadata records as the read stream carries them: chunk objects of type 65,
// one record after the other, each as a run of chunks. A file that was
// never closed has no directory of its records, so this is how a reader of
// such a file finds them.
#ifndef ORVEK_CLI_RECORD_ASSEMBLER_H
#define ORVEK_CLI_RECORD_ASSEMBLER_H

#include <cstdint>
#include <string>
#include <vector>

#include "orvek/objects.h"

namespace orvek::cli {

// Whether the object is a chunk of a metadata record.
bool IsMetadataChunk(const ObjectHeader* object);

class RecordAssembler {
public:
    explicit RecordAssembler(std::string path) : m_path(std::move(path)) {}

    // True when the chunk completes a record, which Take() then gives.
    // Throws ToolError naming the file when the chunk does not continue
    // the record begun (or begin one).
    bool Add(const ObjectType65& chunk);

    // A record is begun and not complete.
    bool Open() const { return !m_bytes.empty(); }
    uint8_t Kind() const { return m_kind; }
    std::vector<uint8_t> Take();
    // Forgets a record begun.
    void Drop() { m_bytes.clear(); }

private:
    std::string m_path;
    std::vector<uint8_t> m_bytes;
    uint32_t m_size = 0;
    uint8_t m_kind = 0;
};

}  // namespace orvek::cli

#endif

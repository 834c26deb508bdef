// Damaged files must fail cleanly: this target opens arbitrary bytes as a
// log file and reads every object it can, the way a host would, in both the
// plain and the secure way, with the frees between. Inputs whose first byte
// is even are taken as the body behind a valid statistics block, so that the
// search reaches the containers quickly.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/kt_file.h"
#include "fakes/memory_stream.h"
#include "objects/type_table.h"

using orvek::YKTFile;

namespace {

constexpr uint32_t kLargestStructure = 1 << 20;

std::vector<uint8_t> FileFrom(const uint8_t* data, size_t size) {
    if (size >= 4 && std::memcmp(data, "LOGG", 4) == 0) return std::vector<uint8_t>(data, data + size);
    std::vector<uint8_t> file(144, 0);
    const uint8_t head[] = {'L', 'O', 'G', 'G', 144, 0, 0, 0, 0xC4, 0x99, 0x4C, 0x00, 0, 6};
    std::memcpy(file.data(), head, sizeof head);
    file.insert(file.end(), data, data + size);
    return file;
}

void ReadAll(YKTFile& file, bool secure) {
    // The structures are 8-byte aligned, as the host's are.
    std::vector<uint64_t> buffer;
    for (int objects = 0; objects < 10000; ++objects) {
        ObjectHeader header{};
        if (!file.PeekObject(&header)) return;
        const orvek::ObjectTypeRow* row = orvek::TypeRowFor(header.objectType);
        uint32_t needed = row != nullptr ? row->size(&header) : header.objectSize;
        if (needed < sizeof header || needed > kLargestStructure) {
            if (!file.SkipObject(&header)) return;
            continue;
        }
        buffer.assign(needed / 8 + 1, 0);
        auto* object = reinterpret_cast<ObjectHeader*>(buffer.data());
        std::memcpy(object, &header, sizeof header);
        BOOL read = secure ? file.ReadObjectSecure(object, needed) : file.ReadObject(object);
        if (!read) return;
        file.FreeObject(object);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One open per input: a plain pass, a rewind to the first object and a
    // secure pass cover both ways of reading at the price of one file.
    auto* stream = new orvek::test::MemoryStream(FileFrom(data, size));
    stream->AddRef();
    auto* file = new YKTFile();
    file->AddRef();
    file->AttachStream(stream, orvek::kAccessRead);
    if (file->InitializeFile()) {
        ReadAll(*file, false);
        if (file->PositionAt(file->FirstObjectPosition())) ReadAll(*file, true);
    }
    file->Release();
    stream->Release();
    return 0;
}

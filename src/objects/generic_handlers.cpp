#include "objects/generic_handlers.h"

#include "core/kt_file.h"

namespace orvek::generic {

uint32_t Size(const ObjectHeader* object) { return object->objectSize; }

int Write(YKTFile& file, ObjectHeader* object) { return file.WriteData(0, object, object->objectSize); }

int Skip(YKTFile& file, uint32_t count) { return count == 0 ? 1 : file.ReadBytes(0, nullptr, count); }

int Read(YKTFile& file, ObjectHeader* object) {
    // The read path refuses objects shorter than their base header before it
    // gets here, so the count cannot wrap.
    uint32_t rest = object->objectSize - format::kBaseHeaderSize;
    return rest == 0 ? 1 : file.ReadBytes(0, reinterpret_cast<uint8_t*>(object) + format::kBaseHeaderSize, rest);
}

int Free(YKTFile&, ObjectHeader*) { return 1; }

}  // namespace orvek::generic

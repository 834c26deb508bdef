// ObjectTypeTable: the handler set of every object type 0 to 132. Types above
// 132 are raw objects with no row; the read and write paths treat them as
// generic objects themselves.
#ifndef ORVEK_OBJECTS_TYPE_TABLE_H
#define ORVEK_OBJECTS_TYPE_TABLE_H

#include <array>
#include <cstdint>

#include "io/file_format.h"
#include "orvek/orvek.h"

namespace orvek {

class YKTFile;

struct ObjectTypeRow {
    uint32_t type;
    // Bytes of the host's structure for this object (objectSize for generic
    // types, the structure size for variable-length ones).
    uint32_t (*size)(const ObjectHeader* object);
    // Writes the whole object through the file's write path; nonzero on success.
    int (*write)(YKTFile& file, ObjectHeader* object);
    // Consumes the count = objectSize - 16 bytes behind the base header.
    int (*skip)(YKTFile& file, uint32_t count);
    // Fills the structure behind its base header, which the peek delivered.
    int (*read)(YKTFile& file, ObjectHeader* object);
    // Gives back what read allocated; never fails.
    int (*free)(YKTFile& file, ObjectHeader* object);
    // The generic handlers: the host's structure is the stored object, so the
    // read and write paths may move its bytes themselves, in one copy.
    bool storedWhole;
};

inline constexpr uint32_t kTypeRowCount = format::kLastTableType + 1;

extern const std::array<ObjectTypeRow, kTypeRowCount> ObjectTypeTable;

// The row of a type, or null for a raw object (type above 132).
inline const ObjectTypeRow* TypeRowFor(uint32_t type) {
    return type < kTypeRowCount ? &ObjectTypeTable[type] : nullptr;
}

// Whether the host's structure of the type is its stored form byte for byte:
// the generic rows and the raw objects.
inline bool IsStoredWhole(uint32_t type) { return type >= kTypeRowCount || ObjectTypeTable[type].storedWhole; }

}  // namespace orvek

#endif

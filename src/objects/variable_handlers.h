// The five handlers of the object types with variable-length members. One
// implementation serves every type: it is driven by the type's entry in
// kLayouts, and the row functions below only bind an entry to the handler
// signatures of ObjectTypeTable.
#ifndef ORVEK_OBJECTS_VARIABLE_HANDLERS_H
#define ORVEK_OBJECTS_VARIABLE_HANDLERS_H

#include <cstddef>
#include <cstdint>

#include "objects/type_table.h"
#include "objects/variable_layouts.h"

namespace orvek::variable {

// Writes fixed part, members and (for the padded family) padding. The host's
// structure is left as it was, apart from the permanent changes of types 118
// and 119 (objectSize lowered to the stored size) and 120 to 123 (u16 at 32
// set to 30), which happen even when the write fails.
int WriteObject(YKTFile& file, ObjectHeader* object, const Layout& layout);
// Fills the structure behind its base header and allocates its members. On
// failure every pointer member is null and nothing stays allocated.
int ReadObject(YKTFile& file, ObjectHeader* object, const Layout& layout);
// Releases what ReadObject allocated and nulls the pointer members.
int FreeObject(YKTFile& file, ObjectHeader* object, const Layout& layout);
// A host structure shorter than its type's structure (a secure read into a
// smaller buffer) cannot own member memory: its free would reach beyond the
// buffer. Releases the members of the whole object read on the host's
// behalf and nulls the pointer members that the cut copy holds. Does
// nothing for types stored whole.
void DetachCutCopy(YKTFile& file, ObjectHeader* whole, uint8_t* cut, size_t cutLength);
// count = objectSize - 16 bytes, then (count mod 4) padding bytes.
int SkipPadded(YKTFile& file, uint32_t count);

template <size_t I>
uint32_t SizeOf(const ObjectHeader*) {
    return kLayouts[I].hostSize;
}
template <size_t I>
int WriteOf(YKTFile& file, ObjectHeader* object) {
    return WriteObject(file, object, kLayouts[I]);
}
template <size_t I>
int ReadOf(YKTFile& file, ObjectHeader* object) {
    return ReadObject(file, object, kLayouts[I]);
}
template <size_t I>
int FreeOf(YKTFile& file, ObjectHeader* object) {
    return FreeObject(file, object, kLayouts[I]);
}

}  // namespace orvek::variable

#endif

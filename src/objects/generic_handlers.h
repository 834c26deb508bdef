// The handlers of the object types stored whole: the host's structure is the
// stored object, objectSize bytes long, with no padding.
#ifndef ORVEK_OBJECTS_GENERIC_HANDLERS_H
#define ORVEK_OBJECTS_GENERIC_HANDLERS_H

#include "objects/type_table.h"

namespace orvek::generic {

uint32_t Size(const ObjectHeader* object);
int Write(YKTFile& file, ObjectHeader* object);
int Skip(YKTFile& file, uint32_t count);
int Read(YKTFile& file, ObjectHeader* object);
int Free(YKTFile& file, ObjectHeader* object);

}  // namespace orvek::generic

#endif

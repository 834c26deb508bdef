// ObjectTypeTable: one row per object type 0 to 132. Every type starts with
// the generic handlers; the variable-length families replace their rows.
#include "objects/type_table.h"

#include "objects/generic_handlers.h"

namespace orvek {
namespace {

constexpr std::array<ObjectTypeRow, kTypeRowCount> BuildTable() {
    std::array<ObjectTypeRow, kTypeRowCount> rows{};
    for (uint32_t type = 0; type < kTypeRowCount; ++type)
        rows[type] = ObjectTypeRow{type, generic::Size, generic::Write, generic::Skip, generic::Read, generic::Free};
    return rows;
}

}  // namespace

constinit const std::array<ObjectTypeRow, kTypeRowCount> ObjectTypeTable = BuildTable();

}  // namespace orvek

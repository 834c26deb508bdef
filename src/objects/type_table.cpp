// ObjectTypeTable: one row per object type 0 to 132. Every type starts with
// the generic handlers; the variable-length families then replace the rows
// of the types their layouts name, so that types sharing a layout share one
// handler set.
#include "objects/type_table.h"

#include <utility>

#include "objects/generic_handlers.h"
#include "objects/variable_handlers.h"

namespace orvek {
namespace {

template <size_t I>
constexpr void PlaceVariableRows(std::array<ObjectTypeRow, kTypeRowCount>& rows) {
    constexpr const variable::Layout& layout = variable::kLayouts[I];
    for (uint8_t i = 0; i < layout.typeCount; ++i) {
        uint32_t type = layout.types[i];
        rows[type] = ObjectTypeRow{type,
                                   variable::SizeOf<I>,
                                   variable::WriteOf<I>,
                                   layout.Padded() ? variable::SkipPadded : generic::Skip,
                                   variable::ReadOf<I>,
                                   variable::FreeOf<I>,
                                   false};
    }
}

template <size_t... I>
constexpr void PlaceAllVariableRows(std::array<ObjectTypeRow, kTypeRowCount>& rows, std::index_sequence<I...>) {
    (PlaceVariableRows<I>(rows), ...);
}

constexpr std::array<ObjectTypeRow, kTypeRowCount> BuildTable() {
    std::array<ObjectTypeRow, kTypeRowCount> rows{};
    for (uint32_t type = 0; type < kTypeRowCount; ++type)
        rows[type] =
            ObjectTypeRow{type, generic::Size, generic::Write, generic::Skip, generic::Read, generic::Free, true};
    PlaceAllVariableRows(rows, std::make_index_sequence<variable::kLayouts.size()>{});
    return rows;
}

}  // namespace

constinit const std::array<ObjectTypeRow, kTypeRowCount> ObjectTypeTable = BuildTable();

}  // namespace orvek

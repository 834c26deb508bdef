// The rows of ObjectTypeTable and the figures of the variable-length layouts,
// pinned on purpose against the published structure sizes: a wrong offset in
// a host structure or a wrong entry in the layout table shows up here first.
#include <gtest/gtest.h>

#include <set>

#include "objects/generic_handlers.h"
#include "objects/type_table.h"
#include "objects/variable_handlers.h"
#include "objects/variable_layouts.h"

namespace orvek::test {
namespace {

using variable::kLayouts;
using variable::LayoutForType;

// host32 and host64 are the structure sizes with 4-byte and 8-byte pointers, storedFixed the bytes
// stored ahead of the members, the same in both builds. Type 118 stores 60 bytes; three 4-byte
// pointers bring the structure to 72, while 8-byte ones start at the aligned offset 64 and end at
// 88.
struct Figures {
    uint32_t type;
    uint32_t host32;
    uint32_t host64;
    uint32_t storedFixed;
    bool padded;
    int members;
};

// These numbers are written out by hand and not computed from the layouts, because a derived table
// would follow a wrong layout and hide it.
constexpr Figures kFigures[] = {
    {6, 48, 56, 48, true, 2},     {7, 48, 56, 48, true, 2},     {8, 48, 56, 48, true, 2},
    {9, 48, 56, 48, true, 2},     {32, 64, 72, 64, true, 1},    {33, 72, 80, 72, true, 1},
    {65, 48, 56, 48, true, 1},    {69, 48, 56, 48, true, 1},    {71, 64, 72, 64, true, 1},
    {72, 64, 72, 64, true, 2},    {76, 72, 80, 72, true, 1},    {77, 72, 80, 72, true, 1},
    {78, 88, 96, 88, true, 1},    {79, 80, 88, 80, true, 1},    {80, 80, 88, 80, true, 1},
    {81, 88, 96, 88, true, 1},    {83, 56, 64, 56, true, 1},    {84, 72, 80, 72, true, 1},
    {85, 72, 80, 72, true, 1},    {90, 64, 72, 64, true, 2},    {92, 48, 56, 48, true, 1},
    {93, 48, 56, 48, true, 1},    {96, 72, 88, 72, true, 3},    {97, 72, 80, 72, true, 1},
    {102, 56, 64, 52, true, 1},   {117, 40, 48, 40, false, 1},  {118, 72, 88, 60, false, 3},
    {119, 72, 80, 56, false, 3},  {120, 72, 72, 64, false, 1},  {121, 72, 72, 64, false, 1},
    {122, 72, 72, 64, false, 1},  {123, 72, 72, 64, false, 1},  {124, 56, 64, 48, false, 2},
    {128, 56, 64, 44, false, 2},  {130, 56, 64, 48, false, 2},  {131, 64, 80, 48, false, 4},
    {132, 40, 48, 36, false, 1},
};

// Picks the column of kFigures that applies to the build the tests run in.
constexpr bool k32Bit = sizeof(void*) == 4;

TEST(VariableLayouts, MatchTheStructureFigures) {
    EXPECT_EQ(std::size(kFigures), 37u);
    for (const Figures& f : kFigures) {
        SCOPED_TRACE(f.type);
        const variable::Layout* layout = LayoutForType(f.type);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->hostSize, k32Bit ? f.host32 : f.host64);
        EXPECT_EQ(layout->storedFixed, f.storedFixed);
        EXPECT_EQ(layout->Padded(), f.padded);
        EXPECT_EQ(layout->memberCount, f.members);
    }
}

// The second field of what insert returns is false for a type already seen, which catches a type
// listed in two layouts. Comparing the sets afterwards catches a missing or an extra type.
TEST(VariableLayouts, EveryTypeHasExactlyOneLayout) {
    std::set<uint32_t> seen;
    for (const auto& layout : kLayouts)
        for (uint8_t i = 0; i < layout.typeCount; ++i) EXPECT_TRUE(seen.insert(layout.types[i]).second);
    std::set<uint32_t> expected;
    for (const Figures& f : kFigures) expected.insert(f.type);
    EXPECT_EQ(seen, expected);
}

TEST(VariableLayouts, PointerSlotsOnlyInsideTheStoredFixedPart) {
    // Type 102 and the unpadded types but 117 keep their pointers behind the
    // stored fixed part; every other type has a 4-byte slot per pointer.
    for (const auto& layout : kLayouts) {
        for (uint8_t m = 0; m < layout.memberCount; ++m) {
            const auto& member = layout.members[m];
            // Looking at the first type is enough, since all types of a layout share its members.
            // Type 117 stores 40 bytes with its pointer slot at 36, inside; type 102 stores 52 and
            // its pointer begins at 52, outside.
            bool inside = layout.types[0] == 117 || (layout.Padded() && layout.types[0] != 102);
            EXPECT_EQ(member.slot != variable::kNoSlot, inside) << "type " << layout.types[0] << " member " << int(m);
        }
    }
}

// Rows are found by using the type as the index, so a row inserted or left out would give every
// later type the handlers of its neighbour. Type 133 is the first without a row.
TEST(ObjectTypeTable, RowsAreIndexedByType) {
    for (uint32_t type = 0; type < kTypeRowCount; ++type) EXPECT_EQ(ObjectTypeTable[type].type, type);
    EXPECT_EQ(TypeRowFor(133), nullptr);
}

TEST(ObjectTypeTable, VariableRowsReplaceTheGenericOnes) {
    int variableRows = 0;
    for (uint32_t type = 0; type < kTypeRowCount; ++type) {
        const ObjectTypeRow& row = ObjectTypeTable[type];
        const variable::Layout* layout = LayoutForType(type);
        SCOPED_TRACE(type);
        if (layout == nullptr) {
            EXPECT_EQ(row.read, &generic::Read);
            EXPECT_EQ(row.write, &generic::Write);
            EXPECT_TRUE(row.storedWhole);
            continue;
        }
        ++variableRows;
        EXPECT_NE(row.read, &generic::Read);
        EXPECT_FALSE(row.storedWhole);
        // Padded objects have bytes behind them that objectSize does not count, so they need a
        // skip of their own; the unpadded ones can be passed by objectSize alone.
        EXPECT_EQ(row.skip, layout->Padded() ? &variable::SkipPadded : &generic::Skip);
    }
    EXPECT_EQ(variableRows, 37);
}

// Comparing function addresses shows that the second type of a pair really owns the handlers of
// the first, so a change to one handler set affects both types.
TEST(ObjectTypeTable, SharedLayoutsShareOneHandlerSet) {
    const std::pair<uint32_t, uint32_t> kShared[] = {{7, 6}, {8, 6}, {9, 6}, {85, 77}, {121, 120}, {123, 122}};
    for (auto [type, owner] : kShared) {
        SCOPED_TRACE(type);
        const ObjectTypeRow& a = ObjectTypeTable[type];
        const ObjectTypeRow& b = ObjectTypeTable[owner];
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(a.write, b.write);
        EXPECT_EQ(a.skip, b.skip);
        EXPECT_EQ(a.read, b.read);
        EXPECT_EQ(a.free, b.free);
    }
}

// The header claims 5000 bytes. A type with a layout ignores that and reports its structure's
// size, while generic type 0 has nothing but objectSize to go by.
TEST(ObjectTypeTable, SizeIsTheStructureWhateverObjectSizeSays) {
    ObjectHeader header{KT_OBJECT_SIGNATURE, 32, 1, 5000, 96};
    EXPECT_EQ(ObjectTypeTable[96].size(&header), k32Bit ? 72u : 88u);
    header.objectType = 0;
    EXPECT_EQ(ObjectTypeTable[0].size(&header), 5000u);
    for (const Figures& f : kFigures) {
        header.objectType = f.type;
        EXPECT_EQ(ObjectTypeTable[f.type].size(&header), k32Bit ? f.host32 : f.host64) << f.type;
    }
}

}  // namespace
}  // namespace orvek::test

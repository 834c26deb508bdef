// The registry of open handles: it knows exactly the values recorded and not
// removed, also when more of them share a window of slots than it holds.
#include <gtest/gtest.h>

#include <vector>

#include "core/handle_registry.h"

namespace orvek::handles {
namespace {

// Values that the registry would place in the same window; they stand for
// addresses and are never read.
std::vector<uintptr_t> ValuesSharingOneWindow(size_t count) {
    const uintptr_t first = 0x7000;
    std::vector<uintptr_t> values;
    for (uintptr_t value = first; values.size() < count; value += 8)
        if (HomeSlot(value) == HomeSlot(first)) values.push_back(value);
    return values;
}

const void* AsHandle(uintptr_t value) { return reinterpret_cast<const void*>(value); }

TEST(HandleRegistry, KnowsExactlyTheRecordedValuesBeyondAFullWindow) {
    const std::vector<uintptr_t> values = ValuesSharingOneWindow(3 * kWindow);
    for (uintptr_t value : values) ASSERT_TRUE(Add(AsHandle(value)));
    for (uintptr_t value : values) EXPECT_TRUE(IsOpen(AsHandle(value))) << value;
    EXPECT_FALSE(IsOpen(AsHandle(values.back() + 8)));
    EXPECT_FALSE(IsOpen(nullptr));

    // Every other one goes, from the window and from the overflow alike.
    for (size_t i = 0; i < values.size(); i += 2) Remove(AsHandle(values[i]));
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(IsOpen(AsHandle(values[i])), i % 2 == 1) << i;
    // Removing twice, or what was never there, changes nothing.
    Remove(AsHandle(values[0]));
    Remove(AsHandle(values.back() + 8));
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(IsOpen(AsHandle(values[i])), i % 2 == 1) << i;

    // The freed slots take new values again.
    for (size_t i = 0; i < values.size(); i += 2) ASSERT_TRUE(Add(AsHandle(values[i])));
    for (uintptr_t value : values) EXPECT_TRUE(IsOpen(AsHandle(value)));
    for (uintptr_t value : values) Remove(AsHandle(value));
    for (uintptr_t value : values) EXPECT_FALSE(IsOpen(AsHandle(value)));
    EXPECT_EQ(g_overflowCount.load(), 0u);
}

}  // namespace
}  // namespace orvek::handles

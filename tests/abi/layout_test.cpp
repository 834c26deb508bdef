// A C host and a C++ host see the same structures: every size and field
// offset of the public headers, computed by a C translation unit, equals the
// C++ figure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvek/can.h"
#include "orvek/objects.h"
#include "orvek/orvek.h"

#include "abi/layout_table.h"

namespace {

#define ORVEK_LAYOUT_SIZE(type) {#type, sizeof(type)},
#define ORVEK_LAYOUT_FIELD(type, field) {#type "." #field, offsetof(type, field)},

const std::vector<OrvekLayoutEntry> kCppLayout = {
#include "abi/layout_fields.h"
};

TEST(CLayout, EverySizeAndOffsetMatchesCpp) {
    ASSERT_EQ(orvek_c_layout_count, kCppLayout.size());
    for (size_t i = 0; i < kCppLayout.size(); ++i) {
        ASSERT_STREQ(orvek_c_layout[i].name, kCppLayout[i].name);
        EXPECT_EQ(orvek_c_layout[i].value, kCppLayout[i].value) << kCppLayout[i].name;
    }
}

}  // namespace

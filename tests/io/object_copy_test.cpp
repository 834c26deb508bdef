// The fixed-size moves of the hot paths copy exactly count bytes, for every
// count an object can have, and nothing around them.
#include <gtest/gtest.h>

#include <vector>

#include "io/object_copy.h"

namespace orvek {
namespace {

TEST(ObjectCopy, CopiesExactlyTheCountAtAnyAlignment) {
    std::vector<uint8_t> source(400);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 31 + 7);
    for (uint32_t offset : {0u, 1u, 3u, 8u}) {
        for (uint32_t count = 0; count <= 2 * kLongObjectCopy + 3; ++count) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", count " << count);
            std::vector<uint8_t> destination(count + 2 * 16 + offset, 0xEE);
            CopyObjectBytes(destination.data() + 16 + offset, source.data() + offset, count);
            for (size_t i = 0; i < destination.size(); ++i) {
                bool inside = i >= 16 + offset && i < 16 + offset + count;
                ASSERT_EQ(destination[i], inside ? source[i - 16] : 0xEE) << "byte " << i;
            }
        }
    }
}

}  // namespace
}  // namespace orvek

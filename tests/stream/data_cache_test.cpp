/*
 * Exercises a fixed-capacity byte buffer and a growing scratch block. The buffer keeps a fill, the
 * end of its valid bytes, and a position: Append moves both forward, Take advances the position as
 * far as the fill, and Refill replaces the contents with one read from a stream. The scratch block
 * grows by powers of two and stays in place while a request fits.
 */
#include "stream/data_cache.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fakes/memory_stream.h"
#include "stream/scratch_cache.h"

namespace orvek {
namespace {

TEST(DataCache, AppendCopiesWhatFitsAndRefusesWhenFull) {
    auto cache = YDataCache::Create(8);
    uint32_t appended = 99;
    const char data[] = "0123456789";
    ASSERT_TRUE(cache->Append(data, 4, appended));
    // Only 4 of the 8 bytes are still free, so 4 of the 10 are copied. A partial copy counts as
    // success, which is why callers must look at the count.
    ASSERT_TRUE(cache->Append(data, 10, appended));
    EXPECT_EQ(appended, 4u);
    EXPECT_EQ(cache->Fill(), 8u);
    EXPECT_EQ(cache->Position(), 8u);
    EXPECT_FALSE(cache->Append(data, 1, appended));
    EXPECT_EQ(appended, 0u);
    EXPECT_EQ(std::memcmp(cache->Buffer(), "01230123", 8), 0);

    auto empty = YDataCache::Create(8);
    EXPECT_FALSE(empty->Append(nullptr, 1, appended));
}

TEST(DataCache, TakeCopiesOrSkipsUpToTheFill) {
    auto cache = YDataCache::Create(8);
    uint32_t n = 0;
    cache->Append("abcdefgh", 8, n);
    cache->SetPosition(0);
    char out[4] = {};
    ASSERT_TRUE(cache->Take(out, 3, n));
    EXPECT_EQ(std::string(out, 3), "abc");
    ASSERT_TRUE(cache->Take(nullptr, 100, n));
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(cache->Position(), 8u);
    EXPECT_FALSE(cache->Take(out, 1, n));
    EXPECT_EQ(n, 0u);
}

TEST(DataCache, FillAndPositionAreClampedToTheCapacity) {
    auto cache = YDataCache::Create(16);
    cache->SetFill(17);
    cache->SetPosition(1000);
    EXPECT_EQ(cache->Fill(), 16u);
    EXPECT_EQ(cache->Position(), 16u);
}

TEST(DataCache, RefillLoadsOneReadAndKeepsItsStateWhenTheReadFails) {
    auto* stream = new test::MemoryStream(std::vector<uint8_t>(20, 7));
    stream->AddRef();
    auto cache = YDataCache::Create(16);
    ASSERT_TRUE(cache->Refill(stream));
    EXPECT_EQ(cache->Fill(), 16u);
    uint32_t n = 0;
    cache->Take(nullptr, 10, n);
    // The 6 bytes not yet taken are dropped, not joined to the new ones: the fill becomes 20 - 16
    // = 4.
    ASSERT_TRUE(cache->Refill(stream));
    EXPECT_EQ(cache->Fill(), 4u);
    EXPECT_EQ(cache->Position(), 0u);
    ASSERT_TRUE(cache->Refill(stream));  // the end of the stream
    EXPECT_EQ(cache->Fill(), 0u);

    cache->SetFill(3);
    // A position past the fill is kept, since only the capacity limits it.
    cache->SetPosition(5);
    stream->FailAt(test::MemoryStream::kRead, stream->Calls(test::MemoryStream::kRead) + 1);
    EXPECT_FALSE(cache->Refill(stream));
    EXPECT_FALSE(cache->Refill(nullptr));
    EXPECT_EQ(cache->Fill(), 3u);
    EXPECT_EQ(cache->Position(), 5u);
    stream->Release();
}

TEST(ScratchCache, GrowsToTheNextPowerOfTwoAndReusesTheBlock) {
    struct Case {
        uint64_t total;
        uint64_t capacity;
    };
    // A total that is itself a power of two moves on to the next, yet Reserve(128) below keeps its
    // block of 128, because growth starts only when a request exceeds the capacity.
    const Case cases[] = {{0, 1}, {8, 16}, {16, 32}, {100, 128}, {128, 256}};
    for (const Case& c : cases) EXPECT_EQ(YScratchCache::GrownCapacity(c.total), c.capacity) << c.total;

    YScratchCache scratch;
    ASSERT_TRUE(scratch.Reserve(100));
    uint8_t* block = scratch.Buffer();
    EXPECT_EQ(scratch.Capacity(), 128u);
    ASSERT_TRUE(scratch.Reserve(128));
    ASSERT_TRUE(scratch.Reserve(24));
    EXPECT_EQ(scratch.Buffer(), block);
    ASSERT_TRUE(scratch.Reserve(129));
    EXPECT_EQ(scratch.Capacity(), 256u);
    // A refused request leaves no block behind, not even the earlier one.
    EXPECT_FALSE(scratch.Reserve(uint64_t{1} << 32));
    EXPECT_EQ(scratch.Buffer(), nullptr);
}

}  // namespace
}  // namespace orvek

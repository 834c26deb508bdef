// The DEFLATE backend: whatever backend the build has, its payloads are zlib
// streams that plain zlib reads, it reads what plain zlib writes at every
// level, keeping its state between containers changes no byte, and damaged
// streams fail without writing beyond the destination.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/compression.h"

namespace orvek {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPayload = 131072;
constexpr uint32_t kSlack = 4096;

// A payload that compresses the way bus traffic does: repeated records
// whose few moving bytes drift.
Bytes TrafficLikePayload(uint32_t size, uint32_t seed) {
    Bytes bytes(size);
    uint32_t state = seed;
    for (uint32_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = i % 48 < 40 ? static_cast<uint8_t>(i % 48) : static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

Bytes Compress(DeflateCodec& codec, const Bytes& payload, int level) {
    Bytes out(kPayload + kSlack);
    uint32_t size = 0;
    EXPECT_EQ(codec.CompressBlock(out.data(), static_cast<uint32_t>(out.size()), payload.data(),
                                  static_cast<uint32_t>(payload.size()), level, size),
              kDeflateOk);
    out.resize(size);
    return out;
}

Bytes PlainZlibInflate(const Bytes& stream, size_t expected) {
    Bytes out(expected + 1);
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) return {};
    out.resize(size);
    return out;
}

Bytes PlainZlibDeflate(const Bytes& payload, int level) {
    uLongf size = compressBound(static_cast<uLong>(payload.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, payload.data(), static_cast<uLong>(payload.size()), level), Z_OK);
    out.resize(size);
    return out;
}

TEST(DeflateCodec, PayloadsAreZlibStreamsAtEveryLevel) {
    DeflateCodec codec;
    const Bytes payload = TrafficLikePayload(kPayload, 1);
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(level);
        Bytes stream = Compress(codec, payload, level);
        ASSERT_FALSE(stream.empty());
        EXPECT_LT(stream.size(), payload.size() / 2);
        EXPECT_EQ(PlainZlibInflate(stream, payload.size()), payload);
    }
}

TEST(DeflateCodec, ReadsPlainZlibAtEveryLevel) {
    DeflateCodec codec;
    const Bytes payload = TrafficLikePayload(kPayload, 2);
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(level);
        Bytes stream = PlainZlibDeflate(payload, level);
        Bytes out(payload.size());
        uint32_t inflated = 0;
        ASSERT_EQ(codec.UncompressBlock(out.data(), static_cast<uint32_t>(out.size()), stream.data(),
                                        static_cast<uint32_t>(stream.size()), inflated),
                  kDeflateOk);
        EXPECT_EQ(inflated, payload.size());
        EXPECT_EQ(out, payload);
    }
}

TEST(DeflateCodec, KeptStateGivesTheBytesOfAFreshOne) {
    // Containers of a file go through one codec, with level changes between
    // them; each must come out as from a codec of its own.
    DeflateCodec kept;
    const int levels[] = {6, 6, 1, 1, 9, 6};
    for (size_t i = 0; i < std::size(levels); ++i) {
        SCOPED_TRACE(i);
        const Bytes payload = TrafficLikePayload(kPayload - static_cast<uint32_t>(i) * 999, static_cast<uint32_t>(i));
        DeflateCodec fresh;
        Bytes stream = Compress(kept, payload, levels[i]);
        EXPECT_EQ(stream, Compress(fresh, payload, levels[i]));
        // zlib's own output, byte for byte, when zlib is the backend.
        if (std::string(DeflateCodec::BackendName()) == "zlib") {
            EXPECT_EQ(stream, PlainZlibDeflate(payload, levels[i]));
        }
    }
}

TEST(DeflateCodec, EmptyPayloadIsAStreamOfNothing) {
    DeflateCodec codec;
    Bytes stream = Compress(codec, Bytes{}, 6);
    ASSERT_FALSE(stream.empty());
    uint8_t out[16];
    uint32_t inflated = 99;
    EXPECT_EQ(codec.UncompressBlock(out, sizeof out, stream.data(), static_cast<uint32_t>(stream.size()), inflated),
              kDeflateOk);
    EXPECT_EQ(inflated, 0u);
}

TEST(DeflateCodec, DestinationTooSmallForTheStreamFails) {
    DeflateCodec codec;
    const Bytes payload = TrafficLikePayload(4096, 3);
    Bytes out(16);
    uint32_t size = 7;
    EXPECT_NE(codec.CompressBlock(out.data(), static_cast<uint32_t>(out.size()), payload.data(),
                                  static_cast<uint32_t>(payload.size()), 6, size),
              kDeflateOk);
    EXPECT_EQ(size, 0u);
}

TEST(DeflateCodec, DamagedStreamsFailWithinTheDestination) {
    DeflateCodec codec;
    const Bytes payload = TrafficLikePayload(20000, 4);
    const Bytes good = PlainZlibDeflate(payload, 6);
    Bytes truncated(good.begin(), good.end() - 9);
    Bytes flipped = good;
    flipped[good.size() / 2] ^= 0x5A;
    Bytes badChecksum = good;
    badChecksum.back() ^= 0x01;
    Bytes badHeader = good;
    badHeader[0] = 0x79;  // not DEFLATE with a 32 KiB window
    struct Case {
        const char* what;
        Bytes stream;
        uint32_t capacity;
    };
    const Case cases[] = {
        {"stream cut short", truncated, 20000},
        {"flipped byte inside", flipped, 20000},
        {"wrong checksum", badChecksum, 20000},
        {"not a zlib header", badHeader, 20000},
        {"no bytes at all", Bytes{}, 20000},
        {"garbage", Bytes(300, 0x55), 20000},
        {"destination one byte short", good, 19999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Guard bytes behind the destination must stay untouched.
        Bytes out(c.capacity + 64, 0xEE);
        uint32_t inflated = 0;
        EXPECT_NE(codec.UncompressBlock(out.data(), c.capacity, c.stream.data(),
                                        static_cast<uint32_t>(c.stream.size()), inflated),
                  kDeflateOk);
        for (size_t i = c.capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << i;
    }
    // A failed stream leaves the codec usable for the next container.
    Bytes out(payload.size());
    uint32_t inflated = 0;
    ASSERT_EQ(codec.UncompressBlock(out.data(), static_cast<uint32_t>(out.size()), good.data(),
                                    static_cast<uint32_t>(good.size()), inflated),
              kDeflateOk);
    EXPECT_EQ(out, payload);
}

}  // namespace
}  // namespace orvek

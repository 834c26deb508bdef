// Reads at given offsets beside a stdio stream: the bytes of the place
// asked for, from several threads at once, without moving the stream, and
// false where the file ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/positional_reads.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using orvek::platform::FileMode;
using orvek::platform::OpenSharedFile;
using orvek::platform::PositionalReads;
using orvek::platform::PositionalReadsOf;

// Checks that reads by offset return the right bytes whatever the stdio stream beside them does.
// The fixture fills a file with bytes computed from their own offsets, so a buffer can be checked
// from its offset alone, without a second copy of the file. One test mixes such reads with stream
// reads on one thread; the other closes the stream first and then reads from six threads.
constexpr size_t kFileSize = 300000;

// The product's low byte repeats every 256 bytes, and the shifted term tells 512-byte blocks
// apart: offset 0 gives 0, offset 512 gives 0 ^ 1 = 1.
uint8_t ByteAt(size_t offset) { return static_cast<uint8_t>((offset * 131) ^ (offset >> 9)); }

class PositionalReadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = fs::temp_directory_path() / ("orvek-positional-" + std::to_string(GetCurrentThreadId()) + ".bin");
        const orvek::platform::WideString name = WidePath(path_);
        FILE* out = OpenSharedFile(name.c_str(), FileMode::WriteTruncate);
        ASSERT_NE(out, nullptr);
        std::vector<uint8_t> bytes(kFileSize);
        for (size_t i = 0; i < kFileSize; ++i) bytes[i] = ByteAt(i);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
        // Buffered bytes may reach the file only at the close, so a failure here counts as a
        // failed write.
        ASSERT_EQ(std::fclose(out), 0);
        file_ = OpenSharedFile(name.c_str(), FileMode::Read);
        ASSERT_NE(file_, nullptr);
    }
    void TearDown() override {
        // Null when SetUp failed before the second open, or when the test closed the stream
        // itself.
        if (file_ != nullptr) std::fclose(file_);
        std::error_code ignored;
        fs::remove(path_, ignored);
    }

    static bool Matches(const std::vector<uint8_t>& bytes, size_t offset) {
        for (size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] != ByteAt(offset + i)) return false;
        return true;
    }

    fs::path path_;
    FILE* file_ = nullptr;
};

TEST_F(PositionalReadsTest, ReadsThePlaceAskedForAndLeavesTheStreamWhereItWas) {
    const std::unique_ptr<PositionalReads> reads = PositionalReadsOf(file_, 2);
    ASSERT_NE(reads, nullptr);
    char start[100];
    ASSERT_EQ(std::fread(start, 1, sizeof start, file_), sizeof start);

    struct Case {
        uint64_t offset;
        uint32_t count;
        bool whole;
    };
    // The last offset has zero low 32 bits: cut to 32 bits it would become 0 and the read would
    // wrongly succeed.
    const Case cases[] = {
        {0, 16, true},
        {123457, 40000, true},
        {kFileSize - 16, 16, true},
        {kFileSize - 16, 17, false},  // one byte behind the end
        {kFileSize, 1, false},
        {uint64_t{1} << 62, 16, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.count);
        EXPECT_EQ(reads->ReadAt(c.offset, bytes.data(), c.count), c.whole) << c.offset;
        if (c.whole) {
            EXPECT_TRUE(Matches(bytes, c.offset)) << c.offset;
        }
    }
    // The stream goes on behind the bytes it read before.
    uint8_t next[16];
    ASSERT_EQ(std::fread(next, 1, sizeof next, file_), sizeof next);
    EXPECT_TRUE(Matches(std::vector<uint8_t>(next, next + sizeof next), sizeof start));
}

TEST_F(PositionalReadsTest, ThreadsReadAtOnceAndOutliveTheStream) {
    const std::unique_ptr<PositionalReads> reads = PositionalReadsOf(file_, 3);
    ASSERT_NE(reads, nullptr);
    // The stream's handle closes; the reads keep handles of their own.
    std::fclose(file_);
    // Keeps TearDown from closing the stream a second time.
    file_ = nullptr;
    // More threads than readers: the others wait their turn.
    std::vector<int> wrong(6, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&reads, &wrong, t] {
            std::vector<uint8_t> bytes(33000);
            for (size_t i = 0; i < 200; ++i) {
                // The remainder stays below 267000, so each read ends inside the file: t = 1, i =
                // 3 gives 322106 % 267000 = 55106.
                const size_t offset = (t * 7919 + i * 104729) % (kFileSize - bytes.size());
                if (!reads->ReadAt(offset, bytes.data(), static_cast<uint32_t>(bytes.size())) ||
                    !Matches(bytes, offset))
                    ++wrong[t];
            }
        });
    }
    // The threads use reads and wrong by reference, so they must end before the counts are read
    // and both go away.
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], 0) << t;
}

}  // namespace

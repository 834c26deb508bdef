// Files cut short and damaged as real recordings are: a closed file cut at
// every byte offset of its last containers, a writer stopped between two
// containers (the file never closed) and cut again, one changed byte in a
// middle container. For each, the one rule for where the readable part ends
// must agree with what the library reads, and a recovery must give a valid
// closed file holding exactly the intact prefix of the original frames.
// The program runs with and without the library's workers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "copy.h"
#include "errors.h"
#include "extras.h"
#include "fakes/temp_files.h"
#include "file_ending.h"
#include "file_walk.h"
#include "log_file.h"
#include "orvek/can.h"
#include "orvek/format.h"
#include "read_end.h"

namespace orvek::cli {
namespace {

using test::TempDir;

// One full container (whose last frame runs on into the next), then small
// containers flushed every kFlushEvery frames, as a recording flushed on
// time writes them: a sweep of every offset of the last ones stays short.
constexpr int kFullContainerFrames = 2800;
constexpr int kFlushEvery = 150;
constexpr int kFrames = kFullContainerFrames + 6 * kFlushEvery;
constexpr uint32_t kContainerHeader = 32;
constexpr uint64_t kIndexRegionPosition = 72;  // the u64 of the statistics block

KTCanFrame Frame(int n) {
    KTCanFrame frame;
    std::memset(&frame, 0, sizeof frame);
    frame.header = ObjectHeader32{KT_OBJECT_SIGNATURE, 32, 1, KT_CAN_FRAME_SIZE, KT_CAN_FRAME_TYPE,
                                  KT_TIME_UNIT_NANOS,  0,  0, static_cast<uint64_t>(n) * 1000000u};
    frame.channel = static_cast<uint16_t>(1 + n % 3);
    frame.length = static_cast<uint8_t>(n % 9);
    frame.id = static_cast<uint32_t>(0x100 + n % 8);
    // Bytes that vary little, so that a container packs into a few
    // kilobytes and a sweep of every offset stays short.
    for (int i = 0; i < frame.length; ++i) frame.data[i] = static_cast<uint8_t>(n / 64 + i);
    return frame;
}

std::vector<uint8_t> FrameBytes(const KTCanFrame& frame) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&frame);
    return std::vector<uint8_t>(bytes, bytes + sizeof frame);
}

// The size of the record in front of the frames: with it, the frame that the
// end of the full container cuts has its header there (32 of its bytes), and
// with kShortCut only 8 bytes of it, less than a header.
constexpr size_t kFirstRecord = 3024;
constexpr size_t kShortCut = 3000;

// A closed file of frames with a metadata record in front and one in the
// middle (records are cut by damage too).
std::vector<uint8_t> WriteSource(const TempDir& dir, std::vector<std::vector<uint8_t>>& frames,
                                 size_t firstRecord = kFirstRecord) {
    std::string path = dir.Narrow("source.log");
    {
        LogFile file(path, KT_ACCESS_WRITE);
        KTSetWriteOptions(file.Handle(), 6, 0);
        WriteMetadata(file, std::vector<uint8_t>(firstRecord, 0x5A), 7);
        for (int n = 0; n < kFrames; ++n) {
            if (n == kFullContainerFrames + 2 * kFlushEvery + 7)
                WriteMetadata(file, std::vector<uint8_t>(5000, 0xA5), 8);
            KTCanFrame frame = Frame(n);
            file.Write(reinterpret_cast<ObjectHeader*>(&frame));
            frames.push_back(FrameBytes(frame));
            if (n >= kFullContainerFrames && (n + 1) % kFlushEvery == 0) KTFlushFileBuffers(file.Handle(), KT_FLUSH_CONTAINER);
        }
        file.Close();
    }
    return test::ReadWholeFile(path);
}

// File offsets of the containers of the data region, and its end.
std::vector<uint64_t> DataContainers(const std::vector<uint8_t>& bytes, uint64_t& end) {
    end = Get64(bytes.data() + kIndexRegionPosition);
    std::vector<uint64_t> starts;
    for (uint64_t p = KT_BLOCK_SIZE; p + kContainerHeader <= end;) {
        starts.push_back(p);
        uint32_t size = Get32(bytes.data() + p + 8);
        p += size + size % 4;
    }
    return starts;
}

// What a writer stopped before its close leaves: the block as the create
// wrote it and the containers flushed up to `end`.
std::vector<uint8_t> NeverClosed(const std::vector<uint8_t>& closed, uint64_t end) {
    std::vector<uint8_t> bytes(closed.begin(), closed.begin() + static_cast<std::ptrdiff_t>(end));
    std::fill(bytes.begin() + 12, bytes.begin() + KT_BLOCK_SIZE, 0);
    bytes[13] = 6;  // the compression level of a new block
    return bytes;
}

struct Reading {
    std::vector<std::vector<uint8_t>> frames;
    uint64_t objects = 0;
    std::optional<std::string> refused;  // CheckReadToEnd's message
};

Reading ReadWhole(const std::string& path) {
    Reading reading;
    LogFile file(path, KT_ACCESS_READ);
    while (ObjectBuffer* object = file.Next()) {
        ++reading.objects;
        const ObjectHeader* o = object->Header();
        if (o->objectType == KT_CAN_FRAME_TYPE)
            reading.frames.emplace_back(object->Bytes(), object->Bytes() + KT_CAN_FRAME_SIZE);
    }
    try {
        CheckReadToEnd(file, reading.objects, true);
    } catch (const ToolError& error) {
        reading.refused = error.what();
    }
    return reading;
}

// The frames among the first `objects` objects of the source's stream.
size_t FramesAmong(const std::vector<int>& framesBefore, uint64_t objects) {
    return objects < framesBefore.size() ? static_cast<size_t>(framesBefore[objects]) : framesBefore.back();
}

struct Tally {
    int complete = 0, neverClosed = 0, damaged = 0;
};

// The checks of one cut or damaged file. framesBefore[i]: the frames among
// the first i objects the library reads of the source.
// cut: the file is a prefix of one the library wrote.
void Check(const TempDir& dir, const std::string& label, const std::vector<uint8_t>& bytes, bool cut,
           const std::vector<std::vector<uint8_t>>& frames, const std::vector<int>& framesBefore, Tally& tally) {
    SCOPED_TRACE(label);
    std::string path = dir.Narrow("cut.log"), out = dir.Narrow("recovered.log");
    test::WriteWholeFile(path, bytes);
    FileEnding ending = EndingOf(WalkFile(path));
    Reading reading = ReadWhole(path);
    size_t kept = FramesAmong(framesBefore, ending.objects);

    switch (ending.kind) {
    case EndKind::Complete:
        ++tally.complete;
        EXPECT_FALSE(reading.refused) << *reading.refused;
        EXPECT_EQ(reading.frames, frames);
        break;
    case EndKind::NeverClosed:
        // A never-closed file reads to its last complete object, and
        // that is its end, not damage.
        ++tally.neverClosed;
        EXPECT_FALSE(reading.refused) << *reading.refused;
        EXPECT_EQ(reading.objects, ending.objects);
        break;
    case EndKind::Damaged:
        ++tally.damaged;
        ASSERT_TRUE(reading.refused) << "read " << reading.objects << " objects of " << ending.Describe();
        EXPECT_NE(reading.refused->find("orvek recover"), std::string::npos) << *reading.refused;
        // A file cut short: the library stops where the intact part ends,
        // with workers or without (behind a damaged container in the
        // middle it reads on at the next one).
        if (cut) {
            EXPECT_EQ(reading.objects, ending.objects);
        }
        break;
    }
    // Whatever the library reads, its frames begin with the intact prefix.
    ASSERT_GE(reading.frames.size(), kept);
    EXPECT_TRUE(std::equal(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(kept), reading.frames.begin()));

    // Stored containers: the copy is checked, not its compression.
    CopyResult copy = CopyLogFile(path, out, 0, {}, CopyScope::IntactPart);
    EXPECT_EQ(copy.ending.Describe(), ending.Describe());
    WalkResult recovered = WalkFile(out);
    EXPECT_TRUE(recovered.Intact()) << recovered.problems.front().message;
    Reading back = ReadWhole(out);
    EXPECT_FALSE(back.refused);
    EXPECT_EQ(back.frames.size(), kept);
    EXPECT_TRUE(back.frames.size() == kept &&
                std::equal(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(kept), back.frames.begin()));
}

// The cut points of a sweep over [from, to]: every offset, but under the
// sanitizers (twenty times slower) only those within kEdge bytes of the
// containers' starts and of the end, where the framing changes, and a
// stride between them, through the middle of a stored deflate stream.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint64_t kStride = 11;
#else
constexpr uint64_t kStride = 1;
#endif
constexpr uint64_t kEdge = 40;

std::vector<uint64_t> CutPoints(uint64_t from, uint64_t to, const std::vector<uint64_t>& containers) {
    std::vector<uint64_t> points;
    for (uint64_t end = from; end <= to; ++end) {
        bool nearEdge = to - end < kEdge;
        for (uint64_t start : containers) nearEdge = nearEdge || (end >= start && end - start < kEdge);
        if (nearEdge || (end - from) % kStride == 0) points.push_back(end);
    }
    return points;
}

// framesBefore[i]: the frames among the first i objects the library reads.
std::vector<int> FramesBefore(const std::string& path) {
    std::vector<int> before{0};
    LogFile file(path, KT_ACCESS_READ);
    while (ObjectBuffer* object = file.Next())
        before.push_back(before.back() + (object->Header()->objectType == KT_CAN_FRAME_TYPE));
    return before;
}

class Recovery : public ::testing::Test {
protected:
    void SetUp() override {
        source = WriteSource(dir, frames);
        framesBefore = FramesBefore(dir.Narrow("source.log"));
        containers = DataContainers(source, dataEnd);
        ASSERT_GE(containers.size(), 4u);
    }

    TempDir dir;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int> framesBefore;
    std::vector<uint8_t> source;
    std::vector<uint64_t> containers;
    uint64_t dataEnd = 0;
};

TEST_F(Recovery, AClosedFileCutAtEveryOffsetOfItsLastContainers) {
    Tally tally;
    // Every offset of the last two data containers, then steps through the
    // index and comment regions behind them.
    std::vector<uint64_t> ends = CutPoints(containers[containers.size() - 2], dataEnd, containers);
    for (uint64_t end = dataEnd + 1; end < source.size(); end += 7) ends.push_back(end);
    ends.push_back(source.size() - 1);
    for (uint64_t end : ends) {
        Check(dir, "closed, cut at " + std::to_string(end),
              std::vector<uint8_t>(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(end)), true, frames,
              framesBefore, tally);
        if (HasFatalFailure() || HasFailure()) break;
    }
    EXPECT_EQ(tally.complete, 0);
    EXPECT_GT(tally.damaged, 0);
}

TEST_F(Recovery, AWriterStoppedBetweenContainersAndItsFileCutAgain) {
    Tally tally;
    // Stopped after each container: never closed, the frame it was writing cut.
    for (size_t k = 1; k < containers.size(); ++k) {
        Check(dir, "never closed after container " + std::to_string(k), NeverClosed(source, containers[k]), true, frames,
              framesBefore, tally);
    }
    EXPECT_EQ(tally.neverClosed, static_cast<int>(containers.size()) - 1);
    {
        // The same where less than the cut frame's header reached the disk.
        TempDir other;
        std::vector<std::vector<uint8_t>> shortFrames;
        std::vector<uint8_t> shortSource = WriteSource(other, shortFrames, kShortCut);
        uint64_t end = 0;
        std::vector<uint64_t> starts = DataContainers(shortSource, end);
        Check(other, "never closed after the full container, 8 bytes of the next frame",
              NeverClosed(shortSource, starts[1]), true, shortFrames, FramesBefore(other.Narrow("source.log")), tally);
        EXPECT_EQ(tally.neverClosed, static_cast<int>(containers.size()));
    }
    // And the last two containers of such a file cut at every offset: a cut
    // container is damage, a cut between two is the end.
    std::vector<uint8_t> stopped = NeverClosed(source, dataEnd);
    for (uint64_t end : CutPoints(containers[containers.size() - 2], dataEnd, containers)) {
        Check(dir, "never closed, cut at " + std::to_string(end),
              std::vector<uint8_t>(stopped.begin(), stopped.begin() + static_cast<std::ptrdiff_t>(end)), true, frames,
              framesBefore, tally);
        if (HasFailure()) break;
    }
    EXPECT_GT(tally.damaged, 0);
}

TEST_F(Recovery, OneChangedByteInAMiddleContainer) {
    Tally tally;
    uint64_t middle = containers[containers.size() / 2];
    uint32_t stored = Get32(source.data() + middle + 8);
    for (uint64_t at : {middle + kContainerHeader + 1, middle + kContainerHeader + stored / 2,
                        middle + kContainerHeader + stored - 5}) {
        for (bool closed : {true, false}) {
            std::vector<uint8_t> bytes = closed ? source : NeverClosed(source, dataEnd);
            bytes[at] ^= 0x40;
            Check(dir, std::string(closed ? "closed" : "never closed") + ", byte " + std::to_string(at) + " changed",
                  bytes, false, frames, framesBefore, tally);
        }
    }
    EXPECT_EQ(tally.damaged, 6);
}

}  // namespace
}  // namespace orvek::cli

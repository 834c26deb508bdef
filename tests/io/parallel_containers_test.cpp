// Containers compressed and inflated on worker threads: the file, the
// statistics, the objects read back and the seeks must be those of the
// single-threaded library, and a stream that fails on the way must fail a
// call without losing what came before.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fakes/log_files.h"
#include "io/read_hot_path.h"
#include "io/write_hot_path.h"
#include "reliability/log_objects.h"

namespace orvek::test {
namespace {

constexpr uint64_t kObjects = 6000;  // about 30 full containers

const SYSTEMTIME kStart = {2026, 12, 4, 24, 9, 30, 0, 0};

bool WriteSequenceObject(YKTFile& file, uint64_t i) {
    std::vector<uint64_t> buffer(SequenceObjectSize(i) / 8 + 1);
    auto* object = reinterpret_cast<ObjectHeader*>(buffer.data());
    MakeSequenceObject(i, reinterpret_cast<uint8_t*>(buffer.data()), 1000);
    // As the export writes: the shortcut first.
    return file.WriteInContainer(object) || file.WriteObjectInternal(object, true) != 0;
}

// Reads at given places of stored bytes, as the library's files give them
// to the workers; the n-th read (counting from 1) fails, and every later
// one too when sticky.
class BytesReads final : public platform::PositionalReads {
public:
    explicit BytesReads(Bytes bytes, int failAt = 0, bool sticky = false)
        : m_bytes(std::move(bytes)), m_failAt(failAt), m_sticky(sticky) {}

    bool ReadAt(uint64_t offset, void* buffer, uint32_t count) const override {
        const int call = ++m_calls;
        if (m_failAt != 0 && (call == m_failAt || (m_sticky && call > m_failAt))) return false;
        if (offset > m_bytes.size() || count > m_bytes.size() - offset) return false;
        std::memcpy(buffer, m_bytes.data() + offset, count);
        return true;
    }
    int Calls() const { return m_calls; }

private:
    Bytes m_bytes;
    int m_failAt;
    bool m_sticky;
    mutable std::atomic<int> m_calls{0};
};

struct WrittenFile {
    Bytes bytes;
    std::vector<FileStatistics> statistics;  // taken along the way and before the close
};

// The sequence with flushes of either kind, a metadata record, a level
// change and a comment in between, then the close.
WrittenFile WriteFile(uint32_t level, unsigned workers) {
    LogFile file = LogFile::Writer();
    file->SetWorkers(workers);
    EXPECT_TRUE(file->SetWriteOptions(level, 0));
    EXPECT_TRUE(file->SetMeasurementStartTime(&kStart));
    WrittenFile written;
    const uint8_t record[300] = {1, 2, 3};
    for (uint64_t i = 0; i < kObjects; ++i) {
        EXPECT_TRUE(WriteSequenceObject(*file, i)) << i;
        if (i % 1700 == 1699) {
            EXPECT_TRUE(file->FlushFileBuffers(1)) << i;
        }
        if (i % 2300 == 2299) {
            EXPECT_TRUE(file->FlushFileBuffers(0)) << i;
        }
        if (i == 2500 || i == 5300) {
            // Its directory record is taken while containers are on the workers.
            EXPECT_TRUE(file->WriteMetadata(record, sizeof record, 7));
        }
        if (i == 4000 && level != 0) {
            EXPECT_TRUE(file->SetWriteOptions(level == 9 ? 1 : level + 1, 0));
        }
        if (i == 5301 && level != 0) {
            // Stored containers from here: written on the host's thread.
            EXPECT_TRUE(file->SetWriteOptions(0, 0));
        }
        if (i % 1000 == 999) {
            FileStatistics statistics{};
            statistics.size = sizeof statistics;
            EXPECT_TRUE(file->GetFileStatistics(&statistics));
            written.statistics.push_back(statistics);
        }
    }
    const WCHAR name[] = {'n', 0};
    const WCHAR value[] = {'v', 0};
    EXPECT_TRUE(file->SetCommentAttributeString(name, value));
    EXPECT_TRUE(file.Close());
    written.bytes = file.Contents();
    return written;
}

bool SameStatistics(const FileStatistics& a, const FileStatistics& b) {
    return a.fileSize == b.fileSize && a.uncompressedSize == b.uncompressedSize && a.objectCount == b.objectCount;
}

TEST(ParallelContainers, FilesAreThoseOfOneThreadAtEveryLevel) {
    for (uint32_t level : {0u, 1u, 6u, 9u}) {
        const WrittenFile alone = WriteFile(level, 0);
        ASSERT_GT(ParseContainers(alone.bytes).size(), 25u);
        for (unsigned workers : {1u, 4u}) {
            const WrittenFile parallel = WriteFile(level, workers);
            EXPECT_EQ(parallel.bytes, alone.bytes) << "level " << level << ", " << workers << " workers";
            ASSERT_EQ(parallel.statistics.size(), alone.statistics.size());
            for (size_t i = 0; i < alone.statistics.size(); ++i)
                EXPECT_TRUE(SameStatistics(parallel.statistics[i], alone.statistics[i]))
                    << "level " << level << ", " << workers << " workers, statistics " << i;
        }
    }
}

// What a reader meets: every object's type, size and time in order, the
// count, and for each target what a seek holds and has counted, then the
// objects read on from there, over several containers, and the count.
struct ReadTrace {
    std::vector<uint64_t> objects;
    uint32_t objectsRead = 0;
    std::vector<uint64_t> seeks;
};

// Reads up to limit objects into trace, each as its type, size and time.
void ReadOn(LogFile& file, size_t limit, std::vector<uint64_t>& trace) {
    std::vector<uint64_t> buffer(4096 / 8);
    auto* object = reinterpret_cast<ObjectHeader*>(buffer.data());
    for (size_t i = 0; i < limit; ++i) {
        if (!file->PeekObject(object) || object->objectSize > 4096) break;
        if (!file->ReadObject(object)) break;
        const auto* timed = reinterpret_cast<const ObjectHeader32*>(object);
        trace.push_back((uint64_t{object->objectType} << 48) ^ (uint64_t{object->objectSize} << 32) ^
                        timed->timestamp);
        file->FreeObject(object);  // the library's own records have members
    }
}

// positional: the workers fetch their containers by positional reads.
ReadTrace TraceReading(const Bytes& bytes, unsigned workers, bool positional = false) {
    LogFile file = LogFile::Open(bytes);
    file->SetWorkers(workers);
    if (positional) file->AttachPositionalReads(std::make_unique<BytesReads>(bytes));
    ReadTrace trace;
    ReadOn(file, SIZE_MAX, trace.objects);
    trace.objectsRead = file->Statistics().objectsRead;
    // Forward, backward, before the start and behind the end.
    for (uint64_t target : {3'000'000ull, 5'500'000ull, 1'000'000ull, 0ull, 1'000'000'000ull, 4'321'000ull}) {
        trace.seeks.push_back(file->SeekTimeInternal(target, nullptr, nullptr, 0));
        trace.seeks.push_back(file->Statistics().objectsRead);
        ReadOn(file, 1500, trace.seeks);
        trace.seeks.push_back(file->Statistics().objectsRead);
    }
    return trace;
}

TEST(ParallelContainers, ReadersMeetTheSameObjectsAndSeeks) {
    for (uint32_t level : {0u, 6u}) {
        const Bytes bytes = WriteFile(level, 0).bytes;
        const ReadTrace alone = TraceReading(bytes, 0);
        ASSERT_GE(alone.objects.size(), kObjects);
        for (unsigned workers : {1u, 4u}) {
            for (bool positional : {false, true}) {
                const ReadTrace parallel = TraceReading(bytes, workers, positional);
                EXPECT_EQ(parallel.objects, alone.objects) << level << ", " << workers << ", " << positional;
                EXPECT_EQ(parallel.objectsRead, alone.objectsRead) << level << ", " << workers << ", " << positional;
                EXPECT_EQ(parallel.seeks, alone.seeks) << level << ", " << workers << ", " << positional;
            }
        }
    }
}

TEST(ParallelContainers, DamagedContainersFailWhereTheyFailAlone) {
    // Damage in a container that the workers inflate ahead must end the
    // reading where the host's own inflation ends it, with the same count.
    const Bytes clean = WriteFile(6, 0).bytes;
    const std::vector<StoredContainerInfo> containers = ParseContainers(clean);
    ASSERT_GT(containers.size(), 12u);
    // One with padding behind its stored bytes, so that a cut can take
    // part of it away.
    size_t chosen = 6;
    while (chosen + 1 < containers.size() && containers[chosen].objectSize % 4 == 0) ++chosen;
    ASSERT_LT(chosen + 1, containers.size());
    const size_t at = static_cast<size_t>(containers[chosen].position);
    struct Damage {
        const char* what;
        void (*apply)(Bytes& bytes, size_t container);
    };
    const Damage damages[] = {
        {"a payload byte", [](Bytes& b, size_t c) { b[c + 40] ^= 0x5A; }},
        {"the check sum", [](Bytes& b, size_t c) { b[c + Get32(b, c + 8) - 1] ^= 1; }},
        {"unpacked size one short", [](Bytes& b, size_t c) { Put32(b, c + 24, Get32(b, c + 24) - 1); }},
        {"stored method", [](Bytes& b, size_t c) { Put32(b, c + 16, 0); }},
        {"signature", [](Bytes& b, size_t c) { b[c] = 'X'; }},
        {"cut inside the payload", [](Bytes& b, size_t c) { b.resize(c + 100); }},
        {"cut inside the padding", [](Bytes& b, size_t c) { b.resize(c + Get32(b, c + 8)); }},
    };
    for (const Damage& damage : damages) {
        Bytes bytes = clean;
        damage.apply(bytes, at);
        const ReadTrace alone = TraceReading(bytes, 0);
        EXPECT_LT(alone.objects.size(), kObjects) << damage.what;
        for (bool positional : {false, true}) {
            const ReadTrace parallel = TraceReading(bytes, 4, positional);
            EXPECT_EQ(parallel.objects, alone.objects) << damage.what << ", " << positional;
            EXPECT_EQ(parallel.objectsRead, alone.objectsRead) << damage.what << ", " << positional;
            EXPECT_EQ(parallel.seeks, alone.seeks) << damage.what << ", " << positional;
        }
    }
}

// The objects of a file that were read back whole, in order, until the
// first that is not the next of the sequence.
uint64_t SequenceReadBack(const Bytes& bytes) {
    LogFile file = LogFile::Open(bytes);
    std::vector<uint64_t> buffer(4096 / 8);
    auto* object = reinterpret_cast<ObjectHeader*>(buffer.data());
    uint64_t i = 0;
    while (file->PeekObject(object) && object->objectSize == SequenceObjectSize(i) && file->ReadObject(object) &&
           IsSequenceObject(i, reinterpret_cast<const uint8_t*>(object), 1000))
        ++i;
    return i;
}

// Objects whose bytes do not compress: each container of them is about as
// large as the read cache, so that the reading ahead takes its containers
// from the stream behind the cache.
constexpr uint64_t kNoiseObjects = 3000;
constexpr uint32_t kNoiseObjectSize = 512;

// The 32-byte header of an object of type 20 stored whole, its time in
// nanoseconds.
ObjectHeader32 HeaderOf(uint32_t size, uint64_t timestamp) {
    ObjectHeader32 header{};
    header.signature = KT_OBJECT_SIGNATURE;
    header.headerSize = 32;
    header.headerVersion = 1;
    header.objectSize = size;
    header.objectType = 20;
    header.flags = KT_TIME_UNIT_NANOS;
    header.timestamp = timestamp;
    return header;
}

void MakeNoiseObject(uint64_t i, uint8_t* object) {
    const ObjectHeader32 header = HeaderOf(kNoiseObjectSize, (i + 1) * 1000);
    std::memcpy(object, &header, sizeof header);
    uint64_t state = i * 0x9E3779B97F4A7C15ull + 1;
    for (uint32_t at = sizeof(ObjectHeader32); at < kNoiseObjectSize; ++at) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        object[at] = static_cast<uint8_t>(state);
    }
}

// Reads until the reader stops or the noise objects end (the library's
// index objects follow them): how many came back, and how many of them
// were not the next noise object byte for byte.
struct NoiseRead {
    uint64_t objects = 0;
    uint64_t wrong = 0;
};

NoiseRead ReadNoise(LogFile& file) {
    std::vector<uint64_t> buffer(4096 / 8);
    auto* object = reinterpret_cast<ObjectHeader*>(buffer.data());
    uint8_t expected[kNoiseObjectSize];
    NoiseRead read;
    while (read.objects < kNoiseObjects && file->PeekObject(object) && object->objectSize <= 4096 &&
           file->ReadObject(object)) {
        MakeNoiseObject(read.objects, expected);
        if (object->objectSize != kNoiseObjectSize || std::memcmp(object, expected, sizeof expected) != 0)
            ++read.wrong;
        ++read.objects;
    }
    return read;
}

// A level-6 file of the noise objects, more than ten containers.
Bytes NoiseFile() {
    LogFile writer = LogFile::Writer();
    EXPECT_TRUE(writer->SetWriteOptions(6, 0));
    uint8_t object[kNoiseObjectSize];
    for (uint64_t i = 0; i < kNoiseObjects; ++i) {
        MakeNoiseObject(i, object);
        EXPECT_TRUE(writer->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(object), true));
    }
    EXPECT_TRUE(writer.Close());
    const Bytes bytes = writer.Contents();
    EXPECT_GT(ParseContainers(bytes).size(), 10u);
    return bytes;
}

TEST(ParallelContainers, AReadingStreamThatFailsServesNoWrongObject) {
    // The reading ahead takes containers from the stream behind the read
    // cache and puts the stream back where the cache ends. A read or a move
    // that fails on the way must stop the reading or leave the container to
    // the usual path: never an object from the wrong bytes.
    const Bytes bytes = NoiseFile();
    for (MemoryStream::Operation operation : {MemoryStream::kRead, MemoryStream::kSeek}) {
        LogFile clean = LogFile::Open(bytes);
        clean->SetWorkers(4);
        const int before = clean.Stream().Calls(operation);
        const NoiseRead whole = ReadNoise(clean);
        ASSERT_EQ(whole.objects, kNoiseObjects);
        ASSERT_EQ(whole.wrong, 0u);
        const int calls = clean.Stream().Calls(operation) - before;
        for (bool sticky : {false, true}) {
            for (int n = 1; n <= calls; ++n) {
                LogFile file = LogFile::Open(bytes);
                file->SetWorkers(4);
                file.Stream().FailAt(operation, file.Stream().Calls(operation) + n, sticky);
                EXPECT_EQ(ReadNoise(file).wrong, 0u) << operation << ", " << n << ", " << sticky;
            }
        }
    }
}

TEST(ParallelContainers, PositionalReadsThatFailLeaveTheContainersToTheStream) {
    // A worker that cannot fetch its container, or a header behind the
    // read cache that cannot be had, leaves the container to the reader's
    // stream, which still holds every byte: all objects come back, right.
    const Bytes bytes = NoiseFile();
    int calls = 0;
    {
        LogFile clean = LogFile::Open(bytes);
        clean->SetWorkers(4);
        auto reads = std::make_unique<BytesReads>(bytes);
        const BytesReads& counted = *reads;
        clean->AttachPositionalReads(std::move(reads));
        const NoiseRead whole = ReadNoise(clean);
        ASSERT_EQ(whole.objects, kNoiseObjects);
        ASSERT_EQ(whole.wrong, 0u);
        calls = counted.Calls();
        ASSERT_GT(calls, 10);
    }
    for (bool sticky : {false, true}) {
        for (int n = 1; n <= calls; n += 3) {
            LogFile file = LogFile::Open(bytes);
            file->SetWorkers(4);
            file->AttachPositionalReads(std::make_unique<BytesReads>(bytes, n, sticky));
            const NoiseRead read = ReadNoise(file);
            EXPECT_EQ(read.objects, kNoiseObjects) << n << ", " << sticky;
            EXPECT_EQ(read.wrong, 0u) << n << ", " << sticky;
        }
    }
}

TEST(ParallelContainers, ASeekIsNotMisledByAHeaderInsideAnObject) {
    // A worker judges a payload for the seek from where its first object
    // seems to start; an object that began in the container before and
    // carries what looks like a header (as any data may) puts that place
    // in the wrong spot, and the seek must judge that payload itself.
    constexpr uint64_t kCount = 3000;
    constexpr uint32_t kSize = 1000;  // containers cut objects, a few hundred bytes in
    LogFile writer = LogFile::Writer();
    ASSERT_TRUE(writer->SetWriteOptions(6, 0));
    std::vector<uint8_t> object(kSize);
    for (uint64_t i = 0; i < kCount; ++i) {
        const ObjectHeader32 header = HeaderOf(kSize, (i + 1) * 1000);
        std::memcpy(object.data(), &header, sizeof header);
        // A header of a short, early object inside the data.
        const ObjectHeader32 inside = HeaderOf(48, 0);
        for (uint32_t at = sizeof header; at + sizeof inside <= kSize; at += sizeof inside)
            std::memcpy(object.data() + at, &inside, sizeof inside);
        ASSERT_TRUE(writer->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(object.data()), true));
    }
    ASSERT_TRUE(writer.Close());
    const Bytes bytes = writer.Contents();
    auto seeks = [&](unsigned workers) {
        LogFile file = LogFile::Open(bytes);
        file->SetWorkers(workers);
        std::vector<uint64_t> trace;
        for (uint64_t target = 1500; target < kCount * 1000; target += 37 * 1000 + 123) {
            trace.push_back(file->SeekTimeInternal(target, nullptr, nullptr, 0));
            trace.push_back(file->Statistics().objectsRead);
            ReadOn(file, 3, trace);
        }
        return trace;
    };
    EXPECT_EQ(seeks(4), seeks(0));
}

// A writer that took the sequence and a comment and is about to close.
LogFile WriterBeforeClose(unsigned workers) {
    LogFile file = LogFile::Writer();
    file->SetWorkers(workers);
    EXPECT_TRUE(file->SetMeasurementStartTime(&kStart));
    for (uint64_t i = 0; i < kObjects; ++i) EXPECT_TRUE(WriteSequenceObject(*file, i)) << i;
    // A comment longer than a container: the comment region, too, hands a
    // full cache to the workers.
    const WCHAR name[] = {'n', 0};
    std::vector<WCHAR> value(100000, 'v');
    value.back() = 0;
    EXPECT_TRUE(file->SetCommentAttributeString(name, value.data()));
    return file;
}

TEST(ParallelContainers, ACloseOnAFullDiskKeepsTheHandleAndItsRetryStoresTheFileOfOneThread) {
    // The disk fills inside each of the file's last containers: those
    // still on the workers, the last one, the index and both comment
    // containers. The close fails and keeps the handle; once there is
    // room, the next close stores the file a single thread stores.
    Bytes alone;
    {
        LogFile file = WriterBeforeClose(0);
        ASSERT_TRUE(file.Close());
        alone = file.Contents();
    }
    const std::vector<StoredContainerInfo> containers = ParseContainers(alone);
    ASSERT_GT(containers.size(), 12u);
    for (unsigned workers : {0u, 4u}) {
        for (size_t c = containers.size() - 12; c < containers.size(); ++c) {
            SCOPED_TRACE(testing::Message() << workers << " workers, the disk full inside container " << c);
            LogFile file = WriterBeforeClose(workers);
            // The container handed over last is always still queued.
            if (workers != 0) {
                ASSERT_TRUE(file->ContainersPending());
            }
            file.Stream().LimitSize(containers[c].position + 20);
            EXPECT_FALSE(file.Close());
            ASSERT_EQ(file.Stream().References(), 2);  // the handle still holds its stream
            file.Stream().LimitSize(0);
            EXPECT_TRUE(file.Close());
            EXPECT_EQ(file.Contents(), alone);
        }
    }
}

TEST(ParallelContainers, AStreamThatFailsFailsALaterCallAndKeepsWhatCameBefore) {
    // The n-th stream write fails: once (the retry succeeds) or from then on.
    for (bool sticky : {false, true}) {
        for (int failingWrite : {4, 20, 41}) {
            LogFile file = LogFile::Writer();
            file->SetWorkers(4);
            file.Stream().FailAt(MemoryStream::kWrite, failingWrite, sticky);
            std::vector<uint64_t> accepted;
            bool failed = false;
            for (uint64_t i = 0; i < kObjects; ++i) {
                const bool ok = WriteSequenceObject(*file, i);
                if (ok && !failed) accepted.push_back(i);
                failed = failed || !ok;
            }
            const BOOL flushed = file->FlushFileBuffers(1);
            failed = failed || !flushed;
            EXPECT_TRUE(failed) << failingWrite;
            const BOOL closed = file.Close();
            const Bytes bytes = file.Contents();
            const uint64_t readBack = SequenceReadBack(bytes);
            if (sticky) {
                EXPECT_FALSE(closed) << failingWrite;
                // Every whole object of the containers in the file reads back,
                // and the block still says the file was never closed.
                uint64_t unpacked = 0;
                // (A container whose last write failed may stand in full
                // without its padding: it is not complete, and not read.)
                for (const StoredContainerInfo& container : ParseContainers(bytes))
                    if (container.position + container.objectSize + container.objectSize % 4 <= bytes.size())
                        unpacked += container.unpackedSize;
                uint64_t whole = 0;
                for (uint64_t i = 0; i < readBack; ++i) whole += SequenceObjectSize(i);
                EXPECT_LE(whole, unpacked) << failingWrite;
                EXPECT_GT(whole + SequenceObjectSize(readBack), unpacked) << failingWrite;
                EXPECT_LE(readBack, accepted.size()) << failingWrite;
                EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 144), StatisticsBlock()) << failingWrite;
            } else {
                EXPECT_TRUE(closed) << failingWrite;
                // The call that reported the failure lost its object; all
                // those accepted before it are in the file.
                EXPECT_EQ(readBack, accepted.size()) << failingWrite;
            }
        }
    }
}

}  // namespace
}  // namespace orvek::test

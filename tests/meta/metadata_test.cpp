// Metadata records: their chunk objects in the file, the directory, the
// enumeration through it and without it, the host's reading left alone, and
// damaged records failing cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "meta/meta_files.h"

namespace orvek::test {
namespace {

constexpr uint32_t kObjectType = 20;  // a generic type the host writes

struct Record {
    uint8_t kind;
    Bytes data;
    bool operator==(const Record&) const = default;
};

// The enumeration's function: collects the records and goes on while the
// count is below stopAfter.
struct Collector {
    std::vector<Record> records;
    size_t stopAfter = SIZE_MAX;

    static int KTCALLBACK Collect(const void* data, DWORD size, BYTE kind, void* userData) {
        auto* self = static_cast<Collector*>(userData);
        const auto* bytes = static_cast<const uint8_t*>(data);
        self->records.push_back(Record{kind, Bytes(bytes, bytes + size)});
        return self->records.size() < self->stopAfter ? 1 : 0;
    }
};

std::vector<Record> Enumerate(YKTFile& file, BOOL expected = 1) {
    Collector collector;
    EXPECT_EQ(file.EnumMetadata(&Collector::Collect, &collector), expected);
    return collector.records;
}

// A file written by our writer, object by object and record by record.
class Written {
public:
    explicit Written(uint32_t level = 0) : m_file(LogFile::Writer()) { m_file->SetWriteOptions(level, 0); }

    Written& Object(uint32_t size, uint64_t time = 0, uint32_t flags = 0) {
        Bytes object = GenericObject(kObjectType, size, time, flags, static_cast<uint8_t>(size));
        EXPECT_TRUE(m_file->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(object.data()), true));
        return *this;
    }
    Written& Metadata(const Record& record) {
        EXPECT_TRUE(m_file->WriteMetadata(record.data.data(), static_cast<DWORD>(record.data.size()), record.kind));
        return *this;
    }
    YKTFile& File() { return *m_file; }
    LogFile& Log() { return m_file; }

    // The closed file's bytes; the directory as the writer kept it.
    Bytes Close() {
        directory = m_file->MetadataDirectory();
        EXPECT_TRUE(m_file.Close());
        return m_file.Contents();
    }
    std::vector<ReadPosition> directory;

private:
    LogFile m_file;
};

// Opens a file of our writer: the directory it stored at close is loaded
// with the time index and is the one the writer kept.
LogFile OpenWritten(const Bytes& bytes, const std::vector<ReadPosition>& kept) {
    LogFile file = LogFile::Open(bytes);
    EXPECT_TRUE(file.Opened());
    const std::vector<ReadPosition>& loaded = file->MetadataDirectory();
    EXPECT_EQ(loaded.size(), kept.size());
    for (size_t i = 0; i < std::min(loaded.size(), kept.size()); ++i) {
        EXPECT_EQ(loaded[i].containerPosition, kept[i].containerPosition) << i;
        EXPECT_EQ(loaded[i].payloadOffset, kept[i].payloadOffset) << i;
    }
    return file;
}

// Opens a crafted file (no index region) with the directory given.
LogFile OpenWithDirectory(const Bytes& bytes, const std::vector<ReadPosition>& directory) {
    LogFile file = LogFile::Open(bytes);
    EXPECT_TRUE(file.Opened());
    file->MetadataDirectory() = directory;
    return file;
}

// The objects of the data region, as stored (with their padding), across
// container seams.
std::vector<Bytes> StoredObjects(const Bytes& file) {
    Bytes stream;
    for (const StoredContainerInfo& container : ParseContainers(file, 144, Get64(file, 72)))
        stream.insert(stream.end(), container.payload.begin(), container.payload.end());
    std::vector<Bytes> objects;
    for (size_t p = 0; p + 16 <= stream.size();) {
        uint32_t size = Get32(stream, p + 8);
        size_t end = std::min(stream.size(), p + size + (Get32(stream, p + 12) == 65 ? size % 4 : 0));
        objects.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(p),
                             stream.begin() + static_cast<std::ptrdiff_t>(end));
        p = end;
    }
    return objects;
}

TEST(MetadataChunks, RecordsAreCutInto2048ByteChunksWithTheirRemainingCounts) {
    struct Case {
        uint32_t size;
        std::vector<uint32_t> lengths, remaining, padding;
    };
    const Case cases[] = {
        {5000, {2048, 2048, 904}, {5000, 2952, 904}, {0, 0, 0}},
        {5001, {2048, 2048, 905}, {5001, 2953, 905}, {0, 0, 1}},
        {1, {1}, {1}, {1}},
        {2048, {2048}, {2048}, {0}},
        {2049, {2048, 1}, {2049, 1}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes data = Pattern(c.size, 3);
        Written written;
        written.Metadata({0x5A, data});
        std::vector<Bytes> chunks = StoredObjects(written.Close());
        ASSERT_EQ(chunks.size(), c.lengths.size());
        size_t offset = 0;
        for (size_t i = 0; i < chunks.size(); ++i) {
            const Bytes& chunk = chunks[i];
            const uint32_t length = c.lengths[i];
            ASSERT_EQ(chunk.size(), 48 + length + c.padding[i]);
            EXPECT_EQ(Get32(chunk, 0), 0x4A424F4Cu);
            EXPECT_EQ(Get16(chunk, 4), 32u);
            EXPECT_EQ(Get16(chunk, 6), 1u);
            EXPECT_EQ(Get32(chunk, 8), 48 + length);
            EXPECT_EQ(Get32(chunk, 12), 65u);
            EXPECT_EQ(Get32(chunk, 16), 0u);   // flags
            EXPECT_EQ(Get32(chunk, 20), 0u);   // storedBodySize, objectVersion
            EXPECT_EQ(Get64(chunk, 24), 0u);   // timestamp
            EXPECT_EQ(Get32(chunk, 32), 2u);   // a metadata chunk
            EXPECT_EQ(Get32(chunk, 36), 0x5A000000u | c.remaining[i]);
            EXPECT_EQ(Get32(chunk, 40), length);
            EXPECT_EQ(Get32(chunk, 44), 0u);   // no address in the file
            EXPECT_EQ(Bytes(chunk.begin() + 48, chunk.begin() + 48 + length),
                      Bytes(data.begin() + static_cast<std::ptrdiff_t>(offset),
                            data.begin() + static_cast<std::ptrdiff_t>(offset + length)));
            EXPECT_EQ(Bytes(chunk.begin() + 48 + length, chunk.end()), Bytes(c.padding[i], 0));
            offset += length;
        }
    }
}

TEST(MetadataChunks, KindAndSizeShareChunkInfoAndRoundTrip) {
    struct Case {
        uint32_t size, kind;
        uint32_t chunkInfo;  // of the first chunk
        uint8_t kindRead;
    };
    const Case cases[] = {
        {10, 0x1FF, 0xFF00000Au, 0xFF},       // only the kind's low 8 bits are stored
        {16777215, 7, 0x07FFFFFFu, 7},        // the largest size 24 bits hold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes data = Pattern(c.size, 9);
        Written written;
        ASSERT_TRUE(written.File().WriteMetadata(data.data(), c.size, c.kind));
        Bytes bytes = written.Close();
        EXPECT_EQ(Get32(StoredObjects(bytes).at(0), 36), c.chunkInfo);
        LogFile reader = OpenWritten(bytes, written.directory);
        EXPECT_EQ(Enumerate(*reader), (std::vector<Record>{{c.kindRead, data}}));
    }
}

TEST(MetadataChunks, ChunksAreCountedObjectsWithoutTime) {
    Written written;
    written.Object(40, 1500000000, 2).Metadata({1, Pattern(5000)});
    EXPECT_EQ(written.File().Statistics().objectCount, 4u);
    // The chunks' zero flags and time are the last object's: the last object
    // time is the measurement start.
    SYSTEMTIME start{2026, 1, 5, 2, 3, 4, 5, 6};  // a Friday
    ASSERT_TRUE(written.File().SetMeasurementStartTime(&start));
    Bytes bytes = written.Close();
    EXPECT_EQ(Get32(bytes, 32), 4u);  // objectCount
    // lastObjectTime (56) is the measurement start (40).
    EXPECT_EQ(Bytes(bytes.begin() + 56, bytes.begin() + 72), Bytes(bytes.begin() + 40, bytes.begin() + 56));
}

TEST(MetadataChunks, RecordsOf2To24BytesOrMoreAreRefusedWithNothingWritten) {
    // The size shares chunkInfo with the kind: 24 bits are all it has.
    Written written;
    YKTFile& file = written.File();
    const uint32_t fillBefore = file.WriteCache()->Fill();
    const uint64_t writtenBefore = file.Statistics().uncompressedSize;
    const uint8_t byte = 0;
    EXPECT_FALSE(file.WriteMetadata(&byte, 16777216u, 1));
    EXPECT_FALSE(file.WriteMetadata(&byte, 0xFFFFFFFFu, 1));
    EXPECT_FALSE(file.WriteMetadata(nullptr, 10, 1));
    EXPECT_FALSE(file.WriteMetadata(&byte, 0, 1));
    EXPECT_EQ(file.WriteCache()->Fill(), fillBefore);
    EXPECT_EQ(file.Statistics().uncompressedSize, writtenBefore);
    EXPECT_EQ(file.Statistics().objectCount, 0u);
    EXPECT_TRUE(file.MetadataDirectory().empty());
}

TEST(MetadataChunks, AFailedChunkEndsTheRecordWithItsFirstChunkInTheDirectory) {
    // The first chunk fits the cache; the second needs a container the
    // stream refuses.
    Written written;
    written.Object(131072 - 3000);
    LogFile& file = written.Log();
    file.Stream().FailAt(MemoryStream::kWrite, 1, true);
    const Bytes data = Pattern(5000);
    EXPECT_FALSE(file->WriteMetadata(data.data(), 5000, 1));
    EXPECT_EQ(file->MetadataDirectory().size(), 1u);
    EXPECT_EQ(file->Statistics().objectCount, 2u);  // the object and the first chunk

    // Refused before anything reaches the cache: no entry at all.
    LogFile full = LogFile::Writer();
    Bytes object = GenericObject(kObjectType, 131072);
    ASSERT_TRUE(full->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(object.data()), true));
    full.Stream().FailAt(MemoryStream::kWrite, 1, true);
    EXPECT_FALSE(full->WriteMetadata(data.data(), 10, 1));
    EXPECT_TRUE(full->MetadataDirectory().empty());
}

TEST(MetadataModes, OnlyAWriterWritesAndOnlyAReaderEnumerates) {
    Written source;
    source.Metadata({1, Pattern(3)});
    const Bytes bytes = source.Close();
    const uint8_t data[3] = {1, 2, 3};
    Collector collector;
    for (DWORD access : {kAccessRead, kAccessUpdate}) {
        SCOPED_TRACE(access);
        LogFile file = LogFile::Open(bytes, access);
        EXPECT_FALSE(file->WriteMetadata(data, 3, 1));
        if (access == kAccessUpdate) {
            EXPECT_FALSE(file->EnumMetadata(&Collector::Collect, &collector));
        }
        EXPECT_TRUE(file.Close());
        EXPECT_EQ(file.Contents(), bytes);
    }
    LogFile writer = LogFile::Writer();
    EXPECT_FALSE(writer->EnumMetadata(&Collector::Collect, &collector));
    LogFile reader = LogFile::Open(bytes);
    EXPECT_FALSE(reader->EnumMetadata(nullptr, &collector));
    EXPECT_TRUE(collector.records.empty());
}

TEST(MetadataEnumeration, ThroughTheDirectoryInTheOrderWritten) {
    const std::vector<Record> records = {{1, Pattern(5000, 1)}, {2, Pattern(17, 2)}, {3, Pattern(2048, 3)}};
    for (uint32_t level : {0u, 6u}) {
        SCOPED_TRACE(level);
        Written written(level);
        written.Object(100).Metadata(records[0]).Object(60).Metadata(records[1]).Object(3000).Metadata(records[2]);
        Bytes bytes = written.Close();
        ASSERT_EQ(written.directory.size(), 3u);
        LogFile reader = OpenWritten(bytes, written.directory);
        EXPECT_EQ(Enumerate(*reader), records);
        EXPECT_EQ(Enumerate(*reader), records);  // every enumeration starts afresh
    }
}

TEST(MetadataEnumeration, AFunctionReturningZeroEndsItAndTheCallStillSucceeds) {
    Written written;
    written.Metadata({1, Pattern(5)}).Metadata({2, Pattern(6)}).Metadata({3, Pattern(7)});
    LogFile reader = OpenWritten(written.Close(), written.directory);
    Collector collector;
    collector.stopAfter = 1;
    EXPECT_TRUE(reader->EnumMetadata(&Collector::Collect, &collector));
    EXPECT_EQ(collector.records, (std::vector<Record>{{1, Pattern(5)}}));
}

TEST(MetadataEnumeration, RecordsAcrossAContainerSeamAndAtAFullCache) {
    // 64 objects of 2048 bytes fill the write cache exactly: the record's
    // first chunk goes to the next container, its directory entry names the
    // end of the full one.
    Written written;
    for (int i = 0; i < 64; ++i) written.Object(2048);
    ASSERT_EQ(written.File().WriteCache()->Fill(), 131072u);
    const Record atSeam{4, Pattern(3000, 4)};
    written.Metadata(atSeam);
    for (int i = 0; i < 63; ++i) written.Object(2048);
    const Record across{5, Pattern(6000, 5)};  // its chunks continue in the third container
    written.Metadata(across);
    Bytes bytes = written.Close();
    EXPECT_EQ(written.directory.at(0).payloadOffset, 131072u);
    LogFile reader = OpenWritten(bytes, written.directory);
    EXPECT_EQ(Enumerate(*reader), (std::vector<Record>{atSeam, across}));
}

TEST(MetadataEnumeration, LeavesTheReaderWhereItStoodAndTheCountAsItWas) {
    Written written;
    written.Object(100).Metadata({1, Pattern(5000)}).Object(200).Object(300).Metadata({2, Pattern(9)}).Object(400);
    const Bytes bytes = written.Close();
    LogFile expected = LogFile::Open(bytes);
    std::vector<Bytes> objects;
    for (Bytes object = ReadNext(*expected); !object.empty(); object = ReadNext(*expected)) objects.push_back(object);
    ASSERT_EQ(objects.size(), 10u);  // four objects, four chunks, the two index objects

    // Before any read, after each read, and between a peek and its read.
    for (size_t readFirst = 0; readFirst <= objects.size(); ++readFirst) {
        SCOPED_TRACE(readFirst);
        LogFile reader = OpenWritten(bytes, written.directory);
        for (size_t i = 0; i < readFirst; ++i) ASSERT_EQ(ReadNext(*reader), objects[i]);
        const uint32_t objectsRead = reader->Statistics().objectsRead;
        EXPECT_EQ(Enumerate(*reader).size(), 2u);
        EXPECT_EQ(reader->Statistics().objectsRead, objectsRead);
        if (readFirst == objects.size()) {
            ObjectHeader header{};
            EXPECT_FALSE(reader->PeekObject(&header));
            continue;
        }
        ObjectHeader header{};
        ASSERT_TRUE(reader->PeekObject(&header));
        EXPECT_EQ(Enumerate(*reader).size(), 2u);
        Bytes object(objects[readFirst].size(), 0);
        std::memcpy(object.data(), &header, sizeof header);
        ASSERT_TRUE(reader->ReadObject(reinterpret_cast<ObjectHeader*>(object.data())));
        reader->FreeObject(reinterpret_cast<ObjectHeader*>(object.data()));
        if (Get32(object, 12) == 65) Put64(object, 48, 0);  // the freed member
        EXPECT_EQ(Bytes(object.begin(), object.begin() + 48), Bytes(objects[readFirst].begin(),
                                                                     objects[readFirst].begin() + 48));
        for (size_t i = readFirst + 1; i < objects.size(); ++i) EXPECT_EQ(ReadNext(*reader), objects[i]);
    }
}

TEST(MetadataEnumeration, WithoutADirectoryOnlyTheRecordsBeforeTheFirstObject) {
    Written written;
    written.File().SetStoreIndex(false);
    written.Metadata({1, Pattern(3000)}).Metadata({2, Pattern(4)}).Object(50).Metadata({3, Pattern(5)});
    Bytes bytes = written.Close();
    EXPECT_EQ(Get32(bytes, 80), 0u);  // no index region
    LogFile reader = LogFile::Open(bytes);
    ASSERT_TRUE(reader->MetadataDirectory().empty());
    EXPECT_EQ(Enumerate(*reader), (std::vector<Record>{{1, Pattern(3000)}, {2, Pattern(4)}}));
}

TEST(MetadataEnumeration, AfterATimeSeekFindsEveryRecordAndKeepsTheHeldObject) {
    // Objects at 1000 ns steps, with records before, amid and after them.
    const std::vector<Record> records = {{1, Pattern(3000, 1)}, {2, Pattern(10, 2)}, {3, Pattern(5000, 3)}};
    Written written;
    written.Metadata(records[0]);
    for (uint32_t i = 1; i <= 3000; ++i) {
        written.Object(100, i * 1000, 2);
        if (i == 1500) written.Metadata(records[1]);
    }
    written.Metadata(records[2]);
    const Bytes bytes = written.Close();
    LogFile expected = OpenWritten(bytes, written.directory);
    std::vector<Bytes> objects;
    for (Bytes object = ReadNext(*expected); !object.empty(); object = ReadNext(*expected)) objects.push_back(object);

    // Target 0 holds the very first object, a chunk with its member; 2000500
    // holds the host's object at 2001000, behind two and one chunks.
    struct Case {
        uint64_t target;
        size_t held;  // index of the held object in stored order
    };
    for (const Case& c : {Case{0, 0}, Case{2000500, (2001 - 1) + 3}}) {
        SCOPED_TRACE(c.target);
        LogFile reader = OpenWritten(bytes, written.directory);
        ASSERT_TRUE(reader->SeekTimeInternal(c.target, nullptr, nullptr, 0));
        ASSERT_TRUE(reader->ObjectHeld());
        const uint32_t objectsRead = reader->Statistics().objectsRead;
        EXPECT_EQ(Enumerate(*reader), records);
        EXPECT_TRUE(reader->ObjectHeld());
        EXPECT_EQ(reader->Statistics().objectsRead, objectsRead);
        for (size_t i = c.held; i < c.held + 3; ++i) EXPECT_EQ(ReadNext(*reader), objects[i]) << i;
    }
}

TEST(MetadataEnumeration, ATimeSeekFromTheFunctionIsRefusedAndTheHostsReadingStays) {
    // The seek buffer holds the host's object while the enumeration reads:
    // a seek from the host's function would overwrite it (its members lost)
    // and answer the enumeration's own peeks with its header.
    const std::vector<Record> records = {{1, Pattern(10, 1)}, {2, Pattern(20, 2)}};
    Written written;
    written.Metadata(records[0]);
    for (uint32_t i = 1; i <= 100; ++i) written.Object(100, i * 1000, 2);
    written.Metadata(records[1]);
    const Bytes bytes = written.Close();
    LogFile reader = OpenWritten(bytes, written.directory);
    ASSERT_TRUE(reader->SeekTimeInternal(50000, nullptr, nullptr, 0));
    const Bytes held = [&] {
        LogFile other = OpenWritten(bytes, written.directory);
        other->SeekTimeInternal(50000, nullptr, nullptr, 0);
        return ReadNext(*other);
    }();

    struct Seeker {
        YKTFile* file;
        std::vector<Record> records;
        std::vector<BOOL> seeks;
        static int KTCALLBACK Take(const void* data, DWORD size, BYTE kind, void* userData) {
            auto* self = static_cast<Seeker*>(userData);
            const auto* bytes = static_cast<const uint8_t*>(data);
            self->records.push_back(Record{kind, Bytes(bytes, bytes + size)});
            self->seeks.push_back(self->file->SeekTimeInternal(90000, nullptr, nullptr, 0));
            return 1;
        }
    } seeker{&*reader, {}, {}};
    EXPECT_TRUE(reader->EnumMetadata(&Seeker::Take, &seeker));
    EXPECT_EQ(seeker.records, records);
    EXPECT_EQ(seeker.seeks, (std::vector<BOOL>{0, 0}));
    EXPECT_TRUE(reader->ObjectHeld());
    EXPECT_EQ(ReadNext(*reader), held);
    // Outside the enumeration seeking works as before.
    EXPECT_TRUE(reader->SeekTimeInternal(90000, nullptr, nullptr, 0));
}

// ---- damaged records

// A data container at 144 holding the objects; each object's payload offset.
struct Crafted {
    Bytes file;
    std::vector<uint32_t> offsets;
};
Crafted CraftedFile(const std::vector<Bytes>& objects) {
    Crafted crafted;
    Bytes payload;
    for (const Bytes& object : objects) {
        crafted.offsets.push_back(static_cast<uint32_t>(payload.size()));
        payload.insert(payload.end(), object.begin(), object.end());
    }
    crafted.file = Concat({StatisticsBlock(), StoredContainer(payload)});
    return crafted;
}

TEST(MetadataDamage, ARecordCutShortIsPassedOverAndTheRestStillReads) {
    const Bytes first = Pattern(2048, 1);
    const Record whole{9, Pattern(10, 2)};
    const Crafted crafted = CraftedFile({
        StoredChunk(8, 5000, first),               // a 5000-byte record whose other chunks are missing
        GenericObject(kObjectType, 40),
        StoredChunk(8, 5000, first),               // cut short by the next record's chunk
        StoredChunk(whole.kind, 10, whole.data),
        StoredChunk(7, 100, Pattern(200)),         // a last chunk longer than its record
        GenericObject(kObjectType, 44),
    });
    std::vector<ReadPosition> directory;
    for (uint32_t offset : crafted.offsets) directory.push_back({144, offset, 0});
    LogFile reader = OpenWithDirectory(crafted.file, directory);
    // Only the sound record, once from its own entry; the others' entries
    // find nothing whole.
    EXPECT_EQ(Enumerate(*reader), (std::vector<Record>{whole}));
    EXPECT_EQ(ReadAllTypes(*reader), (std::vector<uint32_t>{65, kObjectType, 65, 65, 65, kObjectType}));

    // Without a directory the search ends at the first broken record.
    LogFile plain = LogFile::Open(crafted.file);
    EXPECT_TRUE(Enumerate(*plain).empty());
    EXPECT_EQ(ReadAllTypes(*plain).size(), 6u);
}

TEST(MetadataDamage, ARecordWhoseChunksDisagreeOnTheKindIsNotDelivered) {
    const Bytes data = Pattern(5000, 3);
    auto part = [&](size_t from, size_t to) {
        return Bytes(data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(to));
    };
    // Kinds of the three chunks of a 5000-byte record; only the one that
    // agrees throughout is a record.
    const struct {
        uint8_t kinds[3];
        bool delivered;
    } cases[] = {
        {{6, 6, 6}, true},
        {{6, 7, 6}, false},
        {{6, 6, 7}, false},
        {{7, 6, 6}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.kinds[0]} << int{c.kinds[1]} << int{c.kinds[2]});
        const Crafted crafted = CraftedFile({
            StoredChunk(c.kinds[0], 5000, part(0, 2048)),
            StoredChunk(c.kinds[1], 2952, part(2048, 4096)),
            StoredChunk(c.kinds[2], 904, part(4096, 5000)),
            GenericObject(kObjectType, 40),
        });
        LogFile reader = OpenWithDirectory(crafted.file, {{144, 0, 0}});
        const std::vector<Record> expected =
            c.delivered ? std::vector<Record>{Record{c.kinds[0], data}} : std::vector<Record>{};
        EXPECT_EQ(Enumerate(*reader), expected);
    }
}

TEST(MetadataDamage, DirectoryEntriesOutsideTheFileArePassedOver) {
    const Record record{3, Pattern(30)};
    const Crafted crafted = CraftedFile({GenericObject(kObjectType, 40), StoredChunk(3, 30, record.data)});
    const uint64_t size = crafted.file.size();
    const std::vector<ReadPosition> directory = {
        {size + 100, 0, 0},                 // behind the end
        {uint64_t{1} << 63, 0, 0},          // not even a stream position
        {144, 1u << 20, 0},                 // behind the end of the payload
        {10, 0, 0},                         // inside the statistics block
        {144, crafted.offsets[1] + 4, 0},   // inside an object
        {144, crafted.offsets[1], 0},
    };
    LogFile reader = OpenWithDirectory(crafted.file, directory);
    EXPECT_EQ(Enumerate(*reader), (std::vector<Record>{record}));
    EXPECT_EQ(ReadAllTypes(*reader), (std::vector<uint32_t>{kObjectType, 65}));
}

TEST(MetadataDamage, AChunkLengthBeyondItsObjectFailsCleanly) {
    Bytes damaged = StoredRecord(2, 0x01000010u, Pattern(16), 4000);
    const Crafted crafted = CraftedFile({damaged, GenericObject(kObjectType, 40)});
    LogFile reader = OpenWithDirectory(crafted.file, {{144, 0, 0}});
    EXPECT_TRUE(Enumerate(*reader).empty());
    ObjectHeader header{};
    ASSERT_TRUE(reader->PeekObject(&header));
    EXPECT_EQ(header.objectType, 65u);
    ASSERT_TRUE(reader->SkipObject(&header));
    EXPECT_EQ(ReadAllTypes(*reader), std::vector<uint32_t>{kObjectType});
}

// ---- the consumer view a provider hands records to

struct Consumed {
    const void* data = nullptr;
    DWORD size = 0;
    BYTE kind = 0;
    int result = 1;
    int calls = 0;

    static int KTCALLBACK Take(const void* data, DWORD size, BYTE kind, void* userData) {
        auto* self = static_cast<Consumed*>(userData);
        self->data = data;
        self->size = size;
        self->kind = kind;
        ++self->calls;
        return self->result;
    }
};

TEST(MetadataConsumer, ArgumentsResultsAndTheGoOnFlag) {
    LogFile file = LogFile::Writer();
    IMetadataConsumer* consumer = nullptr;
    ASSERT_EQ(file->QueryInterface(IID_IMetadataConsumer, reinterpret_cast<void**>(&consumer)), S_OK);
    const BYTE bytes[4] = {1, 2, 3, 4};
    BOOL goOn = 7;

    EXPECT_EQ(consumer->ConsumeMetadata(nullptr, 4, 1, &goOn), E_INVALIDARG);
    EXPECT_EQ(consumer->ConsumeMetadata(bytes, 0, 1, &goOn), E_INVALIDARG);
    EXPECT_EQ(consumer->ConsumeMetadata(bytes, 4, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(goOn, 7);

    // No enumeration running: taken, and the provider is told to stop.
    EXPECT_EQ(consumer->ConsumeMetadata(bytes, 4, 1, &goOn), S_OK);
    EXPECT_EQ(goOn, 0);

    Consumed consumed;
    ASSERT_TRUE(file->SetMetadataCallback(&Consumed::Take, &consumed));
    for (int result : {5, 0, 1}) {
        SCOPED_TRACE(result);
        consumed.result = result;
        goOn = 7;
        EXPECT_EQ(consumer->ConsumeMetadata(bytes, 4, 0x1234, &goOn), S_OK);
        EXPECT_EQ(goOn, result != 0 ? 1 : 0);
        EXPECT_EQ(consumed.data, bytes);
        EXPECT_EQ(consumed.size, 4u);
        EXPECT_EQ(consumed.kind, 0x34);
    }
    EXPECT_EQ(consumed.calls, 3);
    ASSERT_TRUE(file->SetMetadataCallback(nullptr, nullptr));
    EXPECT_EQ(consumer->ConsumeMetadata(bytes, 4, 1, &goOn), S_OK);
    EXPECT_EQ(consumed.calls, 3);
    consumer->Release();
}

}  // namespace
}  // namespace orvek::test

// Fault injection: one scripted life of a log file (write, flush, metadata,
// comments, close, reopen, read, seek, restore points, statistics, metadata
// and comment reading, update close) on the
// in-memory stream, run once for every stream operation and once for every
// allocation of the script with exactly that one failing. Whatever the fault:
// no crash and no leak (the sanitizer build checks), no export reports success
// for work it lost, and what was stored before the fault reads back intact,
// in order.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "fakes/log_files.h"
#include "fakes/stream_handles.h"
#include "objects/host_objects.h"
#include "objects/type_table.h"
#include "orvek/orvek.h"
#include "reliability/counting_allocator.h"

namespace orvek::test {
namespace {

// What a reader sees of one object: header figures and its content bytes
// (the members for the variable-length types).
struct Record {
    uint32_t type;
    uint32_t size;
    uint64_t timestamp;
    Bytes content;
    bool operator==(const Record&) const = default;
};

void PrintTo(const Record& record, std::ostream* out) {
    *out << "{type " << record.type << ", size " << record.size << ", time " << record.timestamp << ", "
         << record.content.size() << " content bytes}";
}

constexpr uint32_t kVariableType = 6;  // two text members
constexpr uint64_t kTimeStep = 1000;

Record Capture(const ObjectHeader* object) {
    const auto* full = reinterpret_cast<const ObjectHeader32*>(object);
    Record record{object->objectType, object->objectSize, full->timestamp, {}};
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(object);
    if (const Layout* layout = variable::LayoutForType(object->objectType)) {
        for (uint8_t m = 0; m < layout->memberCount; ++m) {
            const Member& member = layout->members[m];
            const uint8_t* p = PointerAt(bytes, member);
            size_t n = static_cast<size_t>(LengthAt(bytes, member)) * UnitBytes(member);
            if (p != nullptr) record.content.insert(record.content.end(), p, p + n);
        }
    } else {
        record.content.assign(bytes + 32, bytes + object->objectSize);
    }
    return record;
}

// The objects of the script: generic and raw objects of many sizes across
// two full containers, with variable-length objects among them.
struct Script {
    std::vector<Bytes> generic;
    std::vector<std::unique_ptr<HostObject>> variable;
    std::vector<ObjectHeader*> order;

    Script() {
        size_t total = 0;
        for (uint32_t i = 0; total < 300000; ++i) {
            uint64_t time = (i + 1) * kTimeStep;
            if (i % 40 == 7) {
                auto object = std::make_unique<HostObject>(kVariableType, std::vector<uint32_t>{i % 9 + 1, 3},
                                                           static_cast<uint8_t>(i));
                object->Header32()->timestamp = time;
                total += object->Header()->objectSize;
                variable.push_back(std::move(object));
                continue;
            }
            uint32_t size = 40 + (i * 7919) % 1500;
            uint32_t type = i % 6 == 0 ? 150 + i % 30 : 20 + i % 10;
            generic.push_back(GenericObject(type, size, time, KT_TIME_UNIT_NANOS, static_cast<uint8_t>(i)));
            total += size;
        }
        // Pointers last: the vectors no longer move.
        size_t g = 0, v = 0;
        for (uint32_t i = 0; g < generic.size() || v < variable.size(); ++i) {
            if (i % 40 == 7 && v < variable.size())
                order.push_back(variable[v++]->Header());
            else if (g < generic.size())
                order.push_back(reinterpret_cast<ObjectHeader*>(generic[g++].data()));
        }
    }
    size_t FlushAfter() const { return order.size() / 2; }
};

// The outcome of one run: which steps reported success, and the bytes left.
struct Outcome {
    std::vector<std::pair<std::string, bool>> steps;
    bool AnyFailed() const {
        for (const auto& step : steps)
            if (!step.second) return true;
        return false;
    }
};

// A file object on the shared stream, from its start; null when the open
// failed.
HANDLE OpenOn(MemoryStream* stream, DWORD access) {
    stream->Rewind();
    HANDLE handle = OpenHandleOn(stream, access);
    return handle != INVALID_HANDLE_VALUE ? handle : nullptr;
}

std::vector<Record> ReadAllRecords(HANDLE handle, Outcome* outcome, int limit = 1 << 30) {
    std::vector<Record> records;
    std::vector<uint64_t> buffer;
    for (int i = 0; i < limit; ++i) {
        ObjectHeader header{};
        if (!KTPeekObject(handle, &header)) break;
        const ObjectTypeRow* row = TypeRowFor(header.objectType);
        uint32_t needed = row != nullptr ? row->size(&header) : header.objectSize;
        {
            allocator::Unarmed bookkeeping;
            buffer.assign(needed / 8 + 2, 0);
        }
        auto* object = reinterpret_cast<ObjectHeader*>(buffer.data());
        std::memcpy(object, &header, sizeof header);
        bool secure = i % 2 == 1;
        BOOL read = secure ? KTReadObjectSecure(handle, object, needed) : KTReadObject(handle, object);
        allocator::Unarmed bookkeeping;
        if (!read) {
            if (outcome != nullptr) outcome->steps.emplace_back("read", false);
            break;
        }
        // The index and comment objects of the close are the library's own.
        if (header.objectType != format::kTypeIndex && header.objectType != format::kTypeRecord)
            records.push_back(Capture(object));
        KTFreeObject(handle, object);
    }
    return records;
}

const WCHAR kCommentName[] = {'N', 'o', 't', 'e', 0};
const WCHAR kAuthorName[] = {'A', 'u', 't', 'h', 'o', 'r', 0};
const WCHAR kCommentValue[] = {'f', 'a', 'u', 'l', 't', 0};
const uint8_t kMetadata[300] = {'<', 'r', 'e', 'c', 'o', 'r', 'd', '/', '>'};

int KTCALLBACK CountRecord(const void*, DWORD, BYTE, void* userData) {
    ++*static_cast<int*>(userData);
    return 1;
}

int MetadataRecords(HANDLE handle) {
    int count = 0;
    return KTEnumMetadata(handle, CountRecord, &count) ? count : -1;
}

DWORD CommentCount(HANDLE handle) {
    DWORD count = 0;
    return KTGetNumCommentAttributes(handle, &count) ? count : 0;
}

// The script itself. Every export's result is recorded.
Outcome RunScript(Script& script, MemoryStream* stream, uint32_t level) {
    Outcome outcome;
    auto step = [&](const char* name, BOOL result) {
        allocator::Unarmed bookkeeping;
        outcome.steps.emplace_back(name, result != 0);
    };

    // ---- write, flush half way, close
    HANDLE writer = OpenOn(stream, kAccessWrite);
    step("open for writing", writer != nullptr);
    if (writer == nullptr) return outcome;
    step("write options", KTSetWriteOptions(writer, level, 0));
    for (size_t i = 0; i < script.order.size(); ++i) {
        if (!KTWriteObject(writer, script.order[i])) {
            step("write", 0);
            break;
        }
        if (i + 1 == script.FlushAfter()) {
            step("flush", KTFlushFileBuffers(writer, 3));
            step("metadata", KTWriteMetadata(writer, kMetadata, sizeof kMetadata, 1));
        }
    }
    step("comment while writing", KTSetCommentAttributeString(writer, kAuthorName, kCommentValue));
    step("close writer", CloseHandleFully(writer, stream));

    // ---- read everything, seek, restore points, statistics
    if (HANDLE reader = OpenOn(stream, kAccessRead)) {
        DWORD point = 0;
        step("restore point", KTSetRestorePoint(reader, &point));
        std::vector<Record> all = ReadAllRecords(reader, &outcome);
        step("read all", all.size() == script.order.size());
        step("seek", KTSeekTime(reader, script.order.size() / 2 * kTimeStep, nullptr, nullptr, 0));
        ReadAllRecords(reader, &outcome, 3);
        step("back to restore point", KTMoveToRestorePoint(reader, point));
        ReadAllRecords(reader, &outcome, 3);
        FileStatistics statistics{};
        statistics.size = sizeof statistics;
        step("statistics", KTGetFileStatistics(reader, &statistics));
        step("metadata records", MetadataRecords(reader) == 1);
        step("comment", CommentCount(reader) >= 1);
        step("close reader", CloseHandleFully(reader, stream));
    } else {
        step("open for reading", 0);
    }

    // ---- update close with a changed comment
    if (HANDLE updater = OpenOn(stream, kAccessUpdate)) {
        step("comment for update", KTSetCommentAttributeString(updater, kCommentName, kCommentValue));
        step("update close", CloseHandleFully(updater, stream));
    } else {
        step("open for update", 0);
    }
    return outcome;
}

// What a reader without faults gets from the bytes: the objects, and
// optionally the number of metadata records and of comment attributes.
std::vector<Record> CleanRead(const Bytes& bytes, int* metadata = nullptr, DWORD* comments = nullptr) {
    auto* stream = new MemoryStream(bytes);
    stream->AddRef();
    std::vector<Record> records;
    if (HANDLE reader = OpenOn(stream, kAccessRead)) {
        if (metadata != nullptr) *metadata = MetadataRecords(reader);
        if (comments != nullptr) *comments = CommentCount(reader);
        records = ReadAllRecords(reader, nullptr);
        KTCloseHandle(reader);
    }
    stream->Release();
    return records;
}

std::vector<Record> Expected(Script& script) {
    std::vector<Record> records;
    for (ObjectHeader* object : script.order) records.push_back(Capture(object));
    return records;
}

bool IsPrefix(const std::vector<Record>& part, const std::vector<Record>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

std::string FirstDifference(const std::vector<Record>& part, const std::vector<Record>& whole) {
    for (size_t i = 0; i < part.size(); ++i) {
        if (i >= whole.size()) return "more objects than written";
        if (!(part[i] == whole[i]))
            return "object " + std::to_string(i) + " of " + std::to_string(part.size()) + ": " +
                   ::testing::PrintToString(part[i]) + " instead of " + ::testing::PrintToString(whole[i]);
    }
    return "";
}

std::string Describe(const Outcome& outcome) {
    std::string text;
    for (const auto& step : outcome.steps)
        if (!step.second) text += step.first + " failed; ";
    return text.empty() ? "every step succeeded" : text;
}

// One run with the fault placed by arm; checks the promises and tells
// whether the fault struck at all (false: n is past the script's end).
template <typename Arm, typename Struck>
bool RunWithFault(Script& script, uint32_t level, const std::vector<Record>& expected, Arm arm, Struck struck,
                  const std::string& label) {
    auto* stream = new MemoryStream();
    stream->AddRef();
    arm(*stream);
    Outcome outcome = RunScript(script, stream, level);
    bool hit = struck(*stream);
    allocator::Disarm();
    stream->FailAtAnyOperation(0);

    SCOPED_TRACE(label + ": " + Describe(outcome));
    int metadata = 0;
    DWORD comments = 0;
    std::vector<Record> after = CleanRead(stream->Bytes(), &metadata, &comments);
    EXPECT_TRUE(IsPrefix(after, expected))
        << "objects read back out of order or damaged: " << FirstDifference(after, expected);
    if (!outcome.AnyFailed()) {
        // No export admitted a failure: then nothing may be missing.
        EXPECT_EQ(after.size(), expected.size()) << "a lost write was reported as success";
        EXPECT_EQ(metadata, 1) << "a lost metadata record was reported as success";
        EXPECT_EQ(comments, 2u) << "a lost comment was reported as success";
    }
    if (hit) {
        // Everything stored before the fault survives it.
        size_t before = CleanRead(stream->BytesAtFailure()).size();
        EXPECT_GE(after.size(), before) << "objects stored before the fault were lost";
    }
    stream->Release();
    return hit;
}

class FaultInjection : public ::testing::TestWithParam<uint32_t> {
protected:
    Script script;
    std::vector<Record> expected = Expected(script);
};

TEST_P(FaultInjection, ScriptWithoutFaultsKeepsEverything) {
    auto* stream = new MemoryStream();
    stream->AddRef();
    Outcome outcome = RunScript(script, stream, GetParam());
    EXPECT_FALSE(outcome.AnyFailed()) << Describe(outcome);
    int metadata = 0;
    DWORD comments = 0;
    EXPECT_EQ(CleanRead(stream->Bytes(), &metadata, &comments), expected);
    EXPECT_EQ(metadata, 1);
    EXPECT_EQ(comments, 2u);
    stream->Release();
}

TEST_P(FaultInjection, EveryStreamOperationFailingInTurn) {
    int runs = 0;
    for (int n = 1;; ++n) {
        bool hit = RunWithFault(
            script, GetParam(), expected, [n](MemoryStream& s) { s.FailAtAnyOperation(n); },
            [](MemoryStream& s) { return s.Failed(); }, "stream operation " + std::to_string(n));
        if (!hit) break;
        ++runs;
        if (HasFailure()) break;
    }
    EXPECT_GT(runs, 20);
    std::printf("level %u: %d stream operations failed in turn\n", GetParam(), runs);
}

TEST_P(FaultInjection, EveryAllocationFailingInTurn) {
    int runs = 0;
    for (long n = 1;; ++n) {
        bool hit = RunWithFault(
            script, GetParam(), expected, [n](MemoryStream&) { allocator::Arm(n); },
            [](MemoryStream&) { return allocator::Struck(); }, "allocation " + std::to_string(n));
        if (!hit) break;
        ++runs;
        if (HasFailure()) break;
    }
    EXPECT_GT(runs, 20);
    std::printf("level %u: %d allocations failed in turn\n", GetParam(), runs);
}

INSTANTIATE_TEST_SUITE_P(Levels, FaultInjection, ::testing::Values(0u, 6u));

}  // namespace
}  // namespace orvek::test

// The exports of the 64-bit DLL with every pointer above 4 GiB: the host's
// structures, texts, buffers and out values, the library's own memory (the
// handle, its caches, scratch and seek buffers, member memory it hands out)
// and a storage provider's objects. Under 64-bit wine all of these would
// otherwise lie below 4 GiB, where a pointer cut to 32 bits somewhere in the
// Windows-only code still works.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fakes/temp_files.h"
#include "orvek/objects.h"
#include "orvek/orvek.h"
#include "provider/test_provider.h"
#include "windows/high_memory.h"

namespace {

using orvek::test::HeapAllocations;
using orvek::test::HeapUser;
using orvek::test::HighArena;
using orvek::test::IsHigh;

// Objects of the sample file: a fixed-size frame every millisecond, every
// tenth a type-6 object with two texts instead.
constexpr int kObjects = 3000;
constexpr uint64_t kStepNanos = 1'000'000;
constexpr DWORD kMetadataKind = 7;
constexpr DWORD kMetadataSize = 3000;
const char kFirstText[] = "CAN1";
const char kSecondText[] = "engine speed";

struct Frame {
    ObjectHeader32 header;
    uint8_t body[16];
};

HighArena* g_arena = nullptr;
HMODULE g_provider = nullptr;

// A T above 4 GiB, value-initialised, in a zeroed block of at least its size.
template <typename T>
T* High(size_t bytes = sizeof(T)) {
    void* block = g_arena->Allocate(bytes < sizeof(T) ? sizeof(T) : bytes);
    if (block == nullptr) throw std::bad_alloc();
    return new (block) T();
}

template <typename Char>
Char* HighText(const std::basic_string<Char>& text) {
    Char* copy = High<Char>((text.size() + 1) * sizeof(Char));
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(Char));
    return copy;
}

bool IsText(int i) { return i % 10 == 0; }

void FillHeader(ObjectHeader32& header, uint32_t type, uint32_t size, int i) {
    header.signature = KT_OBJECT_SIGNATURE;
    header.headerSize = sizeof(ObjectHeader32);
    header.headerVersion = 1;
    header.objectSize = size;
    header.objectType = type;
    header.flags = KT_TIME_UNIT_NANOS;
    header.timestamp = static_cast<uint64_t>(i) * kStepNanos;
}

uint8_t BodyByte(int i, int at) { return static_cast<uint8_t>(i * 7 + at); }

uint8_t MetadataByte(DWORD at) { return static_cast<uint8_t>(at * 13 + 5); }

// The host's objects, each in a structure of its own above 4 GiB, with the
// members of the text objects there as well.
BOOL WriteSample(HANDLE file, int i) {
    if (IsText(i)) {
        auto* object = High<ObjectType6>();
        object->length32 = sizeof kFirstText - 1;
        object->length36 = sizeof kSecondText - 1;
        object->member40 = HighText(std::string(kFirstText));
        object->member44 = HighText(std::string(kSecondText));
        FillHeader(object->header, 6, 48 + object->length32 + object->length36, i);
        return KTWriteObject(file, reinterpret_cast<ObjectHeader*>(object));
    }
    auto* frame = High<Frame>();
    FillHeader(frame->header, 1, sizeof(Frame), i);
    for (int at = 0; at < 16; ++at) frame->body[at] = BodyByte(i, at);
    return KTWriteObject(file, reinterpret_cast<ObjectHeader*>(frame));
}

// Reads the next host object into a structure above 4 GiB and checks it
// against sample i; the library's own objects (index, comments) are passed.
void ExpectSample(HANDLE file, int i) {
    auto* next = High<ObjectHeader>();
    for (;;) {
        ASSERT_TRUE(KTPeekObject(file, next)) << "object " << i;
        if (next->objectType != 115 && next->objectType != 65) break;
        ASSERT_TRUE(KTSkipObject(file, next));
    }
    constexpr size_t kRoom = 256;
    auto* object = High<ObjectHeader32>(kRoom);
    std::memcpy(object, next, sizeof *next);
    ASSERT_TRUE(KTReadObjectSecure(file, reinterpret_cast<ObjectHeader*>(object), kRoom)) << "object " << i;
    EXPECT_EQ(object->timestamp, static_cast<uint64_t>(i) * kStepNanos);
    if (IsText(i)) {
        ASSERT_EQ(object->objectType, 6u);
        auto* text = reinterpret_cast<ObjectType6*>(object);
        // Member memory comes from the library's heap, which lies high too.
        EXPECT_TRUE(IsHigh(text->member40) && IsHigh(text->member44));
        EXPECT_EQ(std::string(text->member40, text->length32), kFirstText);
        EXPECT_EQ(std::string(text->member44, text->length36), kSecondText);
        EXPECT_TRUE(KTFreeObject(file, reinterpret_cast<ObjectHeader*>(object)));
    } else {
        ASSERT_EQ(object->objectType, 1u);
        const auto* frame = reinterpret_cast<const Frame*>(object);
        for (int at = 0; at < 16; ++at) ASSERT_EQ(frame->body[at], BodyByte(i, at)) << "object " << i;
    }
}

struct Progress {
    int calls = 0;
    int foreign = 0;
};
Progress* g_progress = nullptr;

int KTCALLBACK OnProgress(void* user, float) {
    ++g_progress->calls;
    if (user != g_progress) ++g_progress->foreign;
    return 0;
}

struct Records {
    int seen = 0;
    int wrong = 0;
    bool dataHigh = true;
};

int KTCALLBACK OnRecord(const void* data, DWORD size, BYTE kind, void* user) {
    auto* records = static_cast<Records*>(user);
    ++records->seen;
    records->dataHigh = records->dataHigh && IsHigh(data);
    bool same = size == kMetadataSize && kind == kMetadataKind;
    for (DWORD at = 0; same && at < size; ++at) same = static_cast<const uint8_t*>(data)[at] == MetadataByte(at);
    if (!same) ++records->wrong;
    return 1;
}

const std::wstring kCommentName = L"driver";
const std::wstring kCommentValue = L"A. Example, test car 7";

void WriteSampleFile(HANDLE file) {
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(IsHigh(file)) << "the handle is the address of the library's file object";
    auto* start = High<SYSTEMTIME>();
    *start = SYSTEMTIME{2026, 12, 5, 25, 9, 30, 0, 0};
    EXPECT_TRUE(KTSetMeasurementStartTime(file, start));
    EXPECT_TRUE(KTSetApplication(file, 7, 1, 2, 3));
    for (int i = 0; i < kObjects; ++i) ASSERT_TRUE(WriteSample(file, i)) << "object " << i;
    auto* metadata = High<uint8_t>(kMetadataSize);
    for (DWORD at = 0; at < kMetadataSize; ++at) metadata[at] = MetadataByte(at);
    EXPECT_TRUE(KTWriteMetadata(file, metadata, kMetadataSize, kMetadataKind));
    EXPECT_TRUE(KTSetCommentAttributeString(file, HighText(kCommentName), HighText(kCommentValue)));
    EXPECT_TRUE(KTCloseHandle(file));
}

// Reads the whole file back, seeks, returns to a restore point, lists the
// metadata and the comment attributes: every out value above 4 GiB.
// A provider keeps the statistics itself, and its seek is its own.
enum class Storage { Disk, Provider };

void CheckSampleFile(HANDLE file, Storage storage) {
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(IsHigh(file));
    auto* statistics = High<FileStatistics>();
    statistics->size = sizeof *statistics;
    ASSERT_TRUE(KTGetFileStatistics(file, statistics));
    if (storage == Storage::Disk) {
        // The metadata record's chunks count as objects too.
        EXPECT_GT(statistics->objectCount, static_cast<uint32_t>(kObjects));
        EXPECT_EQ(statistics->measurementStartTime.wYear, 2026);
        EXPECT_EQ(statistics->applicationId, 7);
    }

    for (int i = 0; i < kObjects; ++i) {
        ExpectSample(file, i);
        if (testing::Test::HasFatalFailure()) return;
    }

    auto* mark = High<DWORD>();
    constexpr int kTarget = kObjects / 2 + 5;
    if (storage == Storage::Disk) {
        g_progress = High<Progress>();
        ASSERT_TRUE(KTSeekTime(file, kTarget * kStepNanos, g_progress, OnProgress, 1));
        EXPECT_EQ(g_progress->foreign, 0);
        ASSERT_TRUE(KTSetRestorePoint(file, mark));
        ExpectSample(file, kTarget);
        ExpectSample(file, kTarget + 1);
        ASSERT_TRUE(KTMoveToRestorePoint(file, *mark));
        ExpectSample(file, kTarget);
    } else {
        // The provider seeks and keeps the restore points; the test
        // provider's stream stays where it is, at the end.
        KTSeekTime(file, kTarget * kStepNanos, nullptr, nullptr, 0);
        *mark = 99;
        ASSERT_TRUE(KTSetRestorePoint(file, mark));
        EXPECT_EQ(*mark, 0u);
        EXPECT_TRUE(KTMoveToRestorePoint(file, *mark));
    }

    auto* records = High<Records>();
    EXPECT_TRUE(KTEnumMetadata(file, OnRecord, records));
    EXPECT_EQ(records->seen, 1);
    EXPECT_EQ(records->wrong, 0);
    EXPECT_TRUE(records->dataHigh);

    auto* count = High<DWORD>();
    ASSERT_TRUE(KTGetNumCommentAttributes(file, count));
    EXPECT_EQ(*count, 1u);
    constexpr DWORD kTextBytes = 128;
    auto* bytes = High<DWORD>();
    *bytes = kTextBytes;
    auto* name = High<WCHAR>(kTextBytes);
    ASSERT_TRUE(KTGetCommentAttributeName(file, 0, name, bytes));
    EXPECT_EQ(std::wstring(name), kCommentName);
    *bytes = kTextBytes;
    auto* value = High<WCHAR>(kTextBytes);
    ASSERT_TRUE(KTGetCommentAttributeString(file, HighText(kCommentName), value, bytes));
    EXPECT_EQ(std::wstring(value), kCommentValue);
    EXPECT_TRUE(KTCloseHandle(file));
}

std::wstring ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.rfind(L'\\') + 1);
}

class HighAddresses : public testing::Test {
protected:
    static void SetUpTestSuite() {
        g_arena = new HighArena(size_t{1} << 29);
        // The library's heap moves before it opens anything; the provider is
        // loaded here first, so that the library's bar-form load finds this
        // module, already redirected, and never unloads it.
        orvek::test::RedirectHeap(GetModuleHandleW(L"orvek.dll"), HeapUser::Library, *g_arena);
        g_provider = LoadLibraryW((ProgramFolder() + L"orvek_test_provider.dll").c_str());
        orvek::test::RedirectHeap(g_provider, HeapUser::Provider, *g_arena);
    }

    void SetUp() override {
        ASSERT_TRUE(IsHigh(g_arena->Base())) << "no memory above 4 GiB";
        ASSERT_NE(g_provider, nullptr);
    }

    void TearDown() override {
        EXPECT_EQ(g_arena->DamagedBlock(), nullptr) << "a write past the end of a block";
        EXPECT_EQ(g_arena->Exhausted(), 0);
    }

    orvek::test::TempDir m_folder;
};

TEST_F(HighAddresses, TheArenaTakesTheHeapsOfLibraryAndProvider) {
    const long before = HeapAllocations(HeapUser::Library);
    HANDLE file = KTCreateFileW(HighText(std::wstring(m_folder.WidePath("probe.log"))), KT_ACCESS_WRITE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(g_arena->Contains(file));
    EXPECT_TRUE(KTCloseHandle(file));
    EXPECT_GT(HeapAllocations(HeapUser::Library), before);
}

TEST_F(HighAddresses, WriteReadSeekMetadataAndComments) {
    const std::wstring name = m_folder.WidePath("high.log");
    WriteSampleFile(KTCreateFileW(HighText(name), KT_ACCESS_WRITE));
    CheckSampleFile(KTCreateFileW(HighText(name), KT_ACCESS_READ), Storage::Disk);

    // The narrow names pass through the code page conversion.
    HANDLE update = KTCreateFile(HighText(m_folder.Narrow("high.log")), KT_ACCESS_UPDATE);
    ASSERT_NE(update, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(KTSetCommentAttributeString(update, HighText(std::wstring(L"road")), HighText(std::wstring(L"A9"))));
    EXPECT_TRUE(KTCloseHandle(update));
    HANDLE reading = KTCreateFile(HighText(m_folder.Narrow("high.log")), KT_ACCESS_READ);
    auto* count = High<DWORD>();
    EXPECT_TRUE(KTGetNumCommentAttributes(reading, count));
    EXPECT_EQ(*count, 2u);
    EXPECT_TRUE(KTCloseHandle(reading));
}

TEST_F(HighAddresses, ThroughAStorageProvider) {
    auto control = reinterpret_cast<TestProviderControlFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(g_provider, "TestProviderControl")));
    ASSERT_NE(control, nullptr);
    control()->Reset();
    const long before = HeapAllocations(HeapUser::Provider);
    const std::string provider = ORVEK_TEST_PROVIDER_CLSID "|orvek_test_provider.dll";

    HANDLE writing = KTCreateFileEx(HighText(std::string("high stream")), KT_ACCESS_WRITE, HighText(provider),
                                    nullptr);
    ASSERT_NE(writing, INVALID_HANDLE_VALUE);
    // A value longer than a string's inline buffer, so that the library's
    // conversions of it work in its heap rather than on its stack.
    const std::string value = "buffered, flushed every 100 ms";
    EXPECT_TRUE(KTSetProviderOptionStr(writing, HighText(std::string("Cache")), HighText(std::string("Mode")),
                                       HighText(value)));
    constexpr int kBufferSize = 64;
    char* mode = High<char>(kBufferSize);
    EXPECT_TRUE(KTGetProviderOptionStr(writing, HighText(std::string("Cache")), HighText(std::string("Mode")), mode,
                                       kBufferSize));
    EXPECT_EQ(std::string(mode), value);
    WriteSampleFile(writing);
    // The provider's storage, streams and their buffers were made in the arena.
    EXPECT_GT(HeapAllocations(HeapUser::Provider), before);

    CheckSampleFile(KTCreateFileEx(HighText(std::string("high stream")), KT_ACCESS_READ, HighText(provider), nullptr),
                    Storage::Provider);
}

}  // namespace

// The library against a provider whose side of every interface is declared
// apart from orvek/provider.h (tests/provider/independent): each call the
// library makes into a provider, and each call a provider makes back, with
// the arguments it carries and the results that count. A wrong slot, type or
// pointer level in our header shows here as a wrong value or a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fakes/recording_callbacks.h"
#include "fakes/temp_files.h"
#include "orvek/objects.h"
#include "orvek/orvek.h"
#include "platform/platform.h"

namespace orvek::test {
namespace {

// Drives the exported functions against a separately declared provider and compares two records:
// the log of calls the provider received and the values the host gets back. Each test opens a
// writer, closes it, and where data has to come back opens a reader on the same stream name. The
// fixture loads the provider library itself before any open, which keeps its streams and log alive
// between those handles. It also resets the provider first, so that a log line found later was
// caused by the test that looks for it.
typedef const char*(__cdecl* LogFunction)();
typedef void(__cdecl* ResetFunction)();

const WideText kName = Wide("independent.log");

WideText LibraryName() {
#ifdef _WIN32
    return Wide("orvek_independent_provider.dll");
#else
    return Wide("orvek_independent_provider.so");
#endif
}

WideText ProgramFolder() {
    platform::WideString path;
    EXPECT_TRUE(platform::ExecutablePathWide(path));
    // Keeps the trailing separator, so that a file name can be appended directly: /a/b/test
    // becomes /a/b/. Without a separator, npos + 1 wraps to 0 and the result is empty.
    return path.substr(0, path.rfind(static_cast<WCHAR>(platform::kPathSeparator)) + 1);
}

// The provider loaded by the test as well, so that its streams outlive each
// handle and its log can be read.
class IndependentProvider : public ::testing::Test {
protected:
    void SetUp() override {
        // The full path names the same file that the library finds beside the program, so both
        // share one loaded module and one log.
        m_module = LoadLibraryW((ProgramFolder() + LibraryName()).c_str());
        ASSERT_NE(m_module, nullptr);
        m_log = platform::LibraryFunction<LogFunction>(m_module, "IndependentProviderLog");
        auto reset = platform::LibraryFunction<ResetFunction>(m_module, "IndependentProviderReset");
        ASSERT_NE(m_log, nullptr);
        ASSERT_NE(reset, nullptr);
        // Comes after the null checks, as both functions were looked up by name and either lookup
        // could have failed.
        reset();
    }
    void TearDown() override {
        // TearDown runs even when SetUp stopped at a fatal check, so the module may be null here.
        if (m_module != nullptr) FreeLibrary(m_module);
    }

    static WideText BarForm() { return Wide("{3F6C2B8E-91D4-4A57-B0E3-6C1F9A2D4E85}|") + LibraryName(); }
    HANDLE Open(DWORD access, IKTCallback* callback = nullptr) {
        // A failed open is recorded but does not end the test, since this function has to return a
        // handle.
        HANDLE file = KTCreateFileEx2W(kName.c_str(), access, BarForm().c_str(), nullptr, callback);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        return file;
    }
    // Whether the provider logged this line.
    bool Logged(const std::string& line) const {
        const std::string log = m_log();
        for (size_t start = 0; start < log.size();) {
            size_t end = log.find('\n', start);
            // The last line may lack a line break; it then runs to the end of the log.
            if (end == std::string::npos) end = log.size();
            if (log.compare(start, end - start, line) == 0) return true;
            start = end + 1;
        }
        return false;
    }
    std::string Log() const { return m_log(); }

private:
    HMODULE m_module = nullptr;
    LogFunction m_log = nullptr;
};

// SYSTEMTIME is eight 16-bit fields without padding, so comparing the bytes compares exactly the
// fields.
bool SameTime(const SYSTEMTIME& a, const SYSTEMTIME& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(IndependentProvider, FileInfoPassesApplicationCountAndTimesBothWays) {
    // The third field is the day of the week, ahead of the day: 5 is Friday, and 25 is the day of
    // December.
    const SYSTEMTIME start = {2026, 12, 5, 25, 10, 20, 30, 400};
    HANDLE writer = Open(KT_ACCESS_WRITE);
    // 0x1FF needs nine bits. The provider receives the full 511, while the statistics keep the low
    // eight bits and report 0xFF, so the two expectations differ on purpose.
    ASSERT_TRUE(KTSetApplication(writer, 0x1FF, 2, 3, 4));
    ASSERT_TRUE(KTSetMeasurementStartTime(writer, &start));
    // A level of 200 is out of range and reaches the provider as 9.
    ASSERT_TRUE(KTSetWriteOptions(writer, 200, 0));
    ASSERT_TRUE(KTCloseHandle(writer));
    EXPECT_TRUE(Logged("OpenStream(independent.log,null,1,0)")) << Log();
    EXPECT_TRUE(Logged("SetConsumer(consumer)")) << Log();
    // The setters get the host's 32-bit values as passed.
    EXPECT_TRUE(Logged("SetApplicationId(511)")) << Log();
    EXPECT_TRUE(Logged("SetApplicationBuild(4)")) << Log();
    EXPECT_TRUE(Logged("SetMeasurementStartTime(2026-12-25 10:20:30.400 dow 5)")) << Log();
    EXPECT_TRUE(Logged("SetCompressionLevel(9)")) << Log();

    // At open the getters fill the library's time object through the
    // address of its variable.
    HANDLE reader = Open(KT_ACCESS_READ);
    FileStatistics statistics{};
    // The caller states the size of its structure before the call.
    statistics.size = sizeof statistics;
    ASSERT_TRUE(KTGetFileStatistics(reader, &statistics));
    EXPECT_TRUE(Logged("GetLastObjectTime")) << Log();
    EXPECT_EQ(statistics.applicationId, 0xFF);
    EXPECT_EQ(statistics.applicationMajor, 2);
    EXPECT_EQ(statistics.applicationMinor, 3);
    EXPECT_EQ(statistics.applicationBuild, 4);
    // The count and the last object's time are the provider's own answers, as this test writes no
    // objects. The time it reports is the start time with the hour moved from 10 to 11.
    EXPECT_EQ(statistics.objectCount, 42u);
    EXPECT_TRUE(SameTime(statistics.measurementStartTime, start));
    SYSTEMTIME last = start;
    last.wHour = 11;
    EXPECT_TRUE(SameTime(statistics.lastObjectTime, last));
    EXPECT_TRUE(KTCloseHandle(reader));
}

TEST_F(IndependentProvider, TheConsumerCarriesMessagesAndEventsToTheHost) {
    RecordingCallback2 callback;
    HANDLE writer = Open(KT_ACCESS_WRITE, &callback);
    ASSERT_TRUE(KTFlushFileBuffers(writer, KT_FLUSH_COMMIT));  // the provider reports at a commit
    // The provider logs what the consumer returned to it, and 0 is S_OK for both calls.
    EXPECT_TRUE(Logged("ConsumeMessage=0 ConsumeEvent=0")) << Log();
    ASSERT_EQ(callback.messages.size(), 1u);
    EXPECT_EQ(callback.messages[0].type, 0u);  // 5 and 3 are no known type and kind
    EXPECT_EQ(callback.messages[0].kind, 0u);
    EXPECT_EQ(callback.messages[0].text, "committed");
    ASSERT_EQ(callback.events.size(), 1u);
    EXPECT_EQ(callback.events[0].first, writer);
    // The event arrives with the mapped value 1, together with the handle of the file whose flush
    // caused it.
    EXPECT_EQ(callback.events[0].second, 1u);
    EXPECT_TRUE(KTCloseHandle(writer));
}

// Header and body lie together in one block of 32 + 8 = 40 bytes, so a pointer to the header
// serves as a pointer to the whole object.
struct Object {
    ObjectHeader32 header;
    uint8_t body[8];
};

struct Record {
    std::string bytes;
    BYTE kind;
};

// Copies the bytes by their count, so zero bytes inside a record would be kept and nothing points
// into the provider's memory afterwards. Returning 1 lets the enumeration go on to the next
// record.
int KTCALLBACK Collect(const void* data, DWORD size, BYTE kind, void* user) {
    static_cast<std::vector<Record>*>(user)->push_back({std::string(static_cast<const char*>(data), size), kind});
    return 1;
}

TEST_F(IndependentProvider, OptionsMetadataAndCommentsComeBack) {
    HANDLE writer = Open(KT_ACCESS_WRITE);
    ASSERT_TRUE(KTSetProviderOptionInt(writer, "S", "int", -5));
    // A null section is allowed for the host; the provider sees an empty one, as the log line
    // below shows.
    ASSERT_TRUE(KTSetProviderOptionStr(writer, nullptr, "text", "value"));
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 77;
    ASSERT_TRUE(KTSetProviderOptionVar(writer, "S", "variant", &number));
    // The length leaves out the terminating zero, so the record holds exactly the five letters.
    ASSERT_TRUE(KTWriteMetadata(writer, "first", 5, 0x1FF));
    ASSERT_TRUE(KTWriteMetadata(writer, "second", 6, 3));
    // Comment attributes have no call of their own in the provider. They are stored as string
    // options in the section KTComment, with the attribute's name as the key.
    ASSERT_TRUE(KTSetCommentAttributeString(writer, Wide("Driver").c_str(), Wide("Alice").c_str()));
    ASSERT_TRUE(KTCloseHandle(writer));
    EXPECT_TRUE(Logged("SetIntOption(S,int,-5)")) << Log();
    EXPECT_TRUE(Logged("SetStringOption(,text,value)")) << Log();
    // The last value is the variant's type, and 3 is VT_I4.
    EXPECT_TRUE(Logged("SetVariantOption(S,variant,3)")) << Log();
    EXPECT_TRUE(Logged("WriteMetadata(5,511)")) << Log();
    EXPECT_TRUE(Logged("SetStringOption(KTComment,Driver,Alice)")) << Log();

    HANDLE reader = Open(KT_ACCESS_READ);
    int integer = 0;
    ASSERT_TRUE(KTGetProviderOptionInt(reader, "S", "int", &integer));
    EXPECT_EQ(integer, -5);
    char text[16] = {};
    ASSERT_TRUE(KTGetProviderOptionStr(reader, nullptr, "text", text, sizeof text));
    EXPECT_STREQ(text, "value");
    VARIANT read;
    // Initialised before the call because the library or the provider writes into it, and cleared
    // afterwards because a variant can own memory.
    VariantInit(&read);
    ASSERT_TRUE(KTGetProviderOptionVar(reader, "S", "variant", &read));
    EXPECT_EQ(read.vt, VT_I4);
    EXPECT_EQ(read.lVal, 77);
    VariantClear(&read);

    std::vector<Record> records;
    ASSERT_TRUE(KTEnumMetadata(reader, Collect, &records));
    // The consumer refuses a record without bytes with E_INVALIDARG.
    EXPECT_TRUE(Logged("EnumMetadata(empty record: 2147942487)")) << Log();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].bytes, "first");
    EXPECT_EQ(records[0].kind, 0xFF);  // the provider keeps the 32 bits; the host gets 8
    EXPECT_EQ(records[1].bytes, "second");

    WCHAR value[16] = {};
    // The size is given in bytes, not in characters.
    DWORD size = sizeof value;
    ASSERT_TRUE(KTGetCommentAttributeString(reader, Wide("Driver").c_str(), value, &size));
    EXPECT_EQ(WideText(value), Wide("Alice"));
    EXPECT_TRUE(Logged("GetAttributeNames(KTComment)")) << Log();
    EXPECT_TRUE(KTCloseHandle(reader));
}

// Objects of type 1 with 8 body bytes at 1000, 2000, ... nanoseconds.
void WriteObjects(HANDLE file, int count) {
    // The timestamps rise by 1000, so a test can name the object it expects by its time.
    for (int i = 0; i < count; ++i) {
        Object object{};
        object.header.signature = KT_OBJECT_SIGNATURE;
        object.header.headerSize = sizeof(ObjectHeader32);
        object.header.headerVersion = 1;
        object.header.objectSize = sizeof object;
        object.header.objectType = 1;
        object.header.flags = KT_TIME_UNIT_NANOS;
        object.header.timestamp = 1000u * static_cast<unsigned>(i + 1);
        // A failed write ends this helper only; the calling test goes on.
        ASSERT_TRUE(KTWriteObject(file, reinterpret_cast<ObjectHeader*>(&object)));
    }
}

TEST_F(IndependentProvider, ReaderSeeksSetsRestorePointsAndHandsOverTheEvent) {
    HANDLE writer = Open(KT_ACCESS_WRITE);
    WriteObjects(writer, 4);
    ASSERT_TRUE(KTCloseHandle(writer));

    HANDLE reader = Open(KT_ACCESS_READ);
    // Of the times 1000 to 4000, the seek lands on the third object, and the read below confirms
    // it by the time 3000.
    ASSERT_TRUE(KTSeekTime(reader, 3000, nullptr, nullptr, 0));
    EXPECT_TRUE(Logged("SeekTime(21,3000)")) << Log();  // VT_UI8
    EXPECT_TRUE(Logged("GetObjectsRead(4294967295)")) << Log();  // preset to all bits
    Object held{};
    // The peek fills in the header, and the read then completes the same buffer with the body.
    ASSERT_TRUE(KTPeekObject(reader, reinterpret_cast<ObjectHeader*>(&held)));
    ASSERT_TRUE(KTReadObject(reader, reinterpret_cast<ObjectHeader*>(&held)));
    EXPECT_EQ(held.header.timestamp, 3000u);

    // A restore point after a whole read.
    DWORD index = 0;
    ASSERT_TRUE(KTSetRestorePoint(reader, &index));
    // The index is the provider's choice and is passed through unchanged, so it is 7 here although
    // this is the first restore point.
    EXPECT_EQ(index, 7u);
    EXPECT_TRUE(KTMoveToRestorePoint(reader, 7));
    EXPECT_FALSE(KTMoveToRestorePoint(reader, 8));  // S_FALSE is no success
    EXPECT_TRUE(Logged("MoveToRestorePoint(8)")) << Log();
    EXPECT_TRUE(KTClearAllRestorePoints(reader));
    EXPECT_TRUE(Logged("ClearRestorePoints")) << Log();

    // 0x1234 is 4660 in decimal, the form in which the provider logs it.
    const HANDLE event = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1234));
    EXPECT_TRUE(KTSetNotificationEvent(reader, event));
    EXPECT_TRUE(Logged("SetEventHandle(4660)")) << Log();
    EXPECT_TRUE(KTCloseHandle(reader));
}

}  // namespace
}  // namespace orvek::test

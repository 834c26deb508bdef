// Opening log files in a storage provider: the two forms of the provider
// string, the folder order, the storage modes, what passes at open, and
// letting the provider go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/kt_file.h"
#include "ext/provider_support.h"
#include "orvek/objects.h"
#include "orvek/orvek.h"

namespace orvek::test {
namespace {

// Opens, uses and closes files in a test provider and judges the library by the provider's side:
// the bytes in the stream and the log of calls. Most tests go through the exported functions;
// those that depend on folders or threads call OpenCore, which also takes the address that stands
// for the library's own module. The provider's content, file information and features have to be
// set before the open, since that is when the library reads them. Tests clear the call log just
// before the step they examine, because opening alone already leaves entries in it.
const WideText kName = Wide("run.log");

// Writes objects of type 1 with 8 body bytes each through the exports.
void WriteObjects(HANDLE file, int count) {
    for (int i = 0; i < count; ++i) {
        struct {
            ObjectHeader32 header;
            uint8_t body[8];
        } object{};
        object.header.signature = KT_OBJECT_SIGNATURE;
        object.header.headerSize = sizeof(ObjectHeader32);
        object.header.headerVersion = 1;
        // 32 header bytes and 8 body bytes make 40, the figure that the size checks in the tests
        // multiply.
        object.header.objectSize = sizeof object;
        object.header.objectType = 1;
        object.header.flags = KT_TIME_UNIT_NANOS;
        object.header.timestamp = 1000u * static_cast<unsigned>(i + 1);
        // Fills the body with a letter of its own for each object: a for the first, b for the
        // second, so that a reader can tell them apart.
        std::memset(object.body, 'a' + i, sizeof object.body);
        ASSERT_TRUE(KTWriteObject(file, reinterpret_cast<ObjectHeader*>(&object)));
    }
}

using OpenProvider = ProviderTest;

TEST_F(OpenProvider, WrittenObjectsGoStraightToTheStreamAndComeBack) {
    HANDLE writer = KTCreateFileExW(kName.c_str(), KT_ACCESS_WRITE, BarForm().c_str(), nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    WriteObjects(writer, 3);
    // No statistics block and no container: the stream holds the objects.
    EXPECT_EQ(StreamOf(kName).size(), 3u * 40u);
    // The size is checked again after the close, to show that closing adds nothing behind the
    // three objects.
    ASSERT_TRUE(KTCloseHandle(writer));
    const auto stored = StreamOf(kName);
    ASSERT_EQ(stored.size(), 120u);
    EXPECT_EQ(std::memcmp(stored.data(), "LOBJ", 4), 0);

    HANDLE reader = KTCreateFileExW(kName.c_str(), KT_ACCESS_READ, BarForm().c_str(), nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    for (int i = 0; i < 3; ++i) {
        ObjectHeader next{};
        ASSERT_TRUE(KTPeekObject(reader, &next)) << i;
        // A fatal check, because the buffer prepared below holds exactly 40 bytes.
        ASSERT_EQ(next.objectSize, 40u);
        struct {
            ObjectHeader32 header;
            uint8_t body[8];
        } object{};
        // The read continues from the peeked header, so that header has to stand at the front of
        // the larger buffer.
        std::memcpy(&object, &next, sizeof next);
        ASSERT_TRUE(KTReadObject(reader, reinterpret_cast<ObjectHeader*>(&object)));
        EXPECT_EQ(object.header.timestamp, 1000u * static_cast<unsigned>(i + 1));
        // The last body byte is the one a short read would miss.
        EXPECT_EQ(object.body[7], 'a' + i);
    }
    ObjectHeader end{};
    // After the third object the peek fails instead of repeating it.
    EXPECT_FALSE(KTPeekObject(reader, &end));
    EXPECT_TRUE(KTCloseHandle(reader));
}

TEST_F(OpenProvider, ObjectsWithTextsRoundTripWithTheirPadding) {
    HANDLE writer = KTCreateFileExW(kName.c_str(), KT_ACCESS_WRITE, BarForm().c_str(), nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    char hello[] = "hello";
    char world[] = "world!";
    ObjectType6 object{};
    object.header.signature = KT_OBJECT_SIGNATURE;
    object.header.headerSize = sizeof(ObjectHeader32);
    object.header.headerVersion = 1;
    // 48 fixed bytes and texts of 5 and 6 bytes make 59. The terminating zeros and the padding are
    // not part of the object's size.
    object.header.objectSize = 48 + 5 + 6;
    object.header.objectType = 6;
    object.length32 = 5;
    object.length36 = 6;
    object.member40 = hello;
    object.member44 = world;
    ASSERT_TRUE(KTWriteObject(writer, reinterpret_cast<ObjectHeader*>(&object)));
    // The second object shows that the reader skips the padding: 3 bytes too few or too many, and
    // its header would not be found.
    ASSERT_TRUE(KTWriteObject(writer, reinterpret_cast<ObjectHeader*>(&object)));
    ASSERT_TRUE(KTCloseHandle(writer));
    // Two objects of 59 bytes, each followed by 59 mod 4 = 3 zero bytes.
    EXPECT_EQ(StreamOf(kName).size(), 2u * 62u);

    HANDLE reader = KTCreateFileExW(kName.c_str(), KT_ACCESS_READ, BarForm().c_str(), nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    for (int i = 0; i < 2; ++i) {
        ObjectType6 back{};
        ASSERT_TRUE(KTPeekObject(reader, reinterpret_cast<ObjectHeader*>(&back))) << i;
        ASSERT_TRUE(KTReadObject(reader, reinterpret_cast<ObjectHeader*>(&back))) << i;
        ASSERT_NE(back.member40, nullptr);
        ASSERT_NE(back.member44, nullptr);
        // Built with an explicit length, as the stored texts carry no terminating zero that could
        // be relied on.
        EXPECT_EQ(std::string(back.member40, 5), "hello");
        EXPECT_EQ(std::string(back.member44, 6), "world!");
        // Gives back what the read attached to the object, before the structure with the two
        // pointers goes out of scope.
        EXPECT_TRUE(KTFreeObject(reader, reinterpret_cast<ObjectHeader*>(&back)));
    }
    ObjectHeader end{};
    EXPECT_FALSE(KTPeekObject(reader, &end));
    KTCloseHandle(reader);
}

TEST_F(OpenProvider, StorageModesFollowTheAccess) {
    // An empty stream is enough, but it has to be there: opening for reading or updating fails
    // when the name is unknown.
    Control()->PutStream(kName.c_str(), "", 0);
    const struct {
        DWORD access;
        // Only the write and update values have a mode of their own, 1 and 2. Everything else
        // listed here, an unknown value and 0 included, opens as mode 0, the same as reading.
        int mode;
    } cases[] = {{KT_ACCESS_WRITE, 1}, {KT_ACCESS_UPDATE, 2}, {KT_ACCESS_READ, 0}, {0x12345678u, 0}, {0, 0}};
    for (const auto& c : cases) {
        // Without this, the entry of an earlier case with the same mode would satisfy the check
        // below.
        Control()->ClearCalls();
        HANDLE file = KTCreateFileExW(kName.c_str(), c.access, BarForm().c_str(), nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << std::hex << c.access;
        EXPECT_TRUE(Called(Control(), "OpenStream(run.log,null," + std::to_string(c.mode) + ",0)"))
            << std::hex << c.access;
        // Every access value gives a handle that the close lets go.
        EXPECT_TRUE(KTCloseHandle(file)) << std::hex << c.access;
    }
}

TEST_F(OpenProvider, ReadingAFileThatIsNotThereFails) {
    EXPECT_EQ(KTCreateFileExW(kName.c_str(), KT_ACCESS_READ, BarForm().c_str(), nullptr), INVALID_HANDLE_VALUE);
    // Updating does not create the file either; it needs an existing stream just as reading does.
    EXPECT_EQ(KTCreateFileExW(kName.c_str(), KT_ACCESS_UPDATE, BarForm().c_str(), nullptr), INVALID_HANDLE_VALUE);
}

TEST_F(OpenProvider, StatisticsComeFromTheProviderAtOpen) {
    TestProviderFileInfo info{};
    // Each number is different, so that two getters called in the wrong order would show.
    info.applicationId = 7;
    info.applicationMajor = 8;
    info.applicationMinor = 9;
    info.applicationBuild = 10;
    info.objectCount = 1234;
    info.measurementStartTime = SYSTEMTIME{2026, 12, 4, 24, 8, 30, 15, 250};
    info.lastObjectTime = SYSTEMTIME{2026, 12, 4, 24, 9, 0, 0, 1};
    // Set before the open, because the statistics are taken from the provider at that moment.
    Control()->SetFileInfo(info);
    Control()->PutStream(kName.c_str(), "", 0);
    HANDLE file = KTCreateFileExW(kName.c_str(), KT_ACCESS_READ, BarForm().c_str(), nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FileStatistics statistics{};
    statistics.size = sizeof statistics;
    ASSERT_TRUE(KTGetFileStatistics(file, &statistics));
    EXPECT_EQ(statistics.applicationId, 7);
    EXPECT_EQ(statistics.applicationMajor, 8);
    EXPECT_EQ(statistics.applicationMinor, 9);
    EXPECT_EQ(statistics.applicationBuild, 10);
    EXPECT_EQ(statistics.objectCount, 1234u);
    EXPECT_EQ(std::memcmp(&statistics.measurementStartTime, &info.measurementStartTime, sizeof(SYSTEMTIME)), 0);
    EXPECT_EQ(std::memcmp(&statistics.lastObjectTime, &info.lastObjectTime, sizeof(SYSTEMTIME)), 0);
    EXPECT_EQ(statistics.fileSize, 0u);
    // A file opened without a callback still gets a consumer.
    EXPECT_TRUE(Called(Control(), "SetConsumer"));
    KTCloseHandle(file);
}

TEST_F(OpenProvider, ATimeVariableThatTheProviderReplacedIsNeitherReadNorReleased) {
    TestProviderFileInfo info{};
    info.measurementStartTime = SYSTEMTIME{2026, 12, 4, 24, 8, 30, 15, 250};
    Control()->SetFileInfo(info);
    Control()->SetTimeVariableReplaced(true);
    Control()->PutStream(kName.c_str(), "", 0);
    HANDLE file = KTCreateFileExW(kName.c_str(), KT_ACCESS_READ, BarForm().c_str(), nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FileStatistics statistics{};
    statistics.size = sizeof statistics;
    ASSERT_TRUE(KTGetFileStatistics(file, &statistics));
    // Our own object was not filled, so neither time was delivered; the
    // provider's object was not touched, and ours went with its references.
    const SYSTEMTIME zero{};
    EXPECT_EQ(std::memcmp(&statistics.measurementStartTime, &zero, sizeof zero), 0);
    EXPECT_EQ(std::memcmp(&statistics.lastObjectTime, &zero, sizeof zero), 0);
    // rfind with position 0 matches at the start of the entry only, so this says that no call
    // begins with that prefix.
    for (const std::string& call : Calls(Control())) EXPECT_EQ(call.rfind("OwnTime.", 0), std::string::npos) << call;
    // The second time is still asked for after the first one came back in a replaced variable.
    EXPECT_TRUE(Called(Control(), "GetLastObjectTime"));
    KTCloseHandle(file);
}

TEST_F(OpenProvider, WithoutFileInfoTheStatisticsStayZero) {
    TestProviderFileInfo info{};
    info.applicationId = 7;
    info.objectCount = 99;
    info.measurementStartTime = SYSTEMTIME{2026, 12, 4, 24, 8, 30, 15, 250};
    Control()->SetFileInfo(info);
    // The information is filled in but the interface is switched off, so zeros can only mean that
    // the library did not get at it.
    Control()->SetFeatures(kTestAllFeatures & ~kTestFileInfo);
    Control()->PutStream(kName.c_str(), "", 0);
    HANDLE file = KTCreateFileExW(kName.c_str(), KT_ACCESS_READ, BarForm().c_str(), nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FileStatistics statistics{};
    statistics.size = sizeof statistics;
    ASSERT_TRUE(KTGetFileStatistics(file, &statistics));
    FileStatistics zero{};
    // The whole structures are compared, so the size that the caller filled in has to be the same
    // in both.
    zero.size = sizeof zero;
    EXPECT_EQ(std::memcmp(&statistics, &zero, sizeof zero), 0);
    KTCloseHandle(file);
}

TEST_F(OpenProvider, WritersHandApplicationStartTimeAndLevelToTheProvider) {
    HANDLE file = KTCreateFileExW(kName.c_str(), KT_ACCESS_WRITE, BarForm().c_str(), nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The provider is given 511, all nine bits of 0x1FF, while the file's own statistics hold
    // 0xFF.
    EXPECT_TRUE(KTSetApplication(file, 0x1FF, 2, 3, 4));
    const SYSTEMTIME start{2026, 1, 0, 2, 3, 4, 5, 6};
    EXPECT_TRUE(KTSetMeasurementStartTime(file, &start));
    // The level is limited to 9 before the provider sees it, so 12 arrives as 9.
    EXPECT_TRUE(KTSetWriteOptions(file, 12, 0));
    for (const char* call : {"SetApplicationId(511)", "SetApplicationMajor(2)", "SetApplicationMinor(3)",
                             "SetApplicationBuild(4)", "SetMeasurementStartTime(2026-1-2 3:4:5.6)",
                             "SetCompressionLevel(9)"})
        EXPECT_TRUE(Called(Control(), call)) << call;
    FileStatistics statistics{};
    statistics.size = sizeof statistics;
    ASSERT_TRUE(KTGetFileStatistics(file, &statistics));
    EXPECT_EQ(statistics.applicationId, 0xFF);
    KTCloseHandle(file);
}

TEST_F(OpenProvider, FlushWritesNothingAndCommitsTheStream) {
    HANDLE file = KTCreateFileExW(kName.c_str(), KT_ACCESS_WRITE, BarForm().c_str(), nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    WriteObjects(file, 1);
    Control()->ClearCalls();
    // Succeeds without reaching the provider's Commit. There is no container to write out, as the
    // object already lies in the stream with its 40 bytes.
    EXPECT_TRUE(KTFlushFileBuffers(file, KT_FLUSH_CONTAINER));
    EXPECT_EQ(StreamOf(kName).size(), 40u);
    EXPECT_FALSE(Called(Control(), "Commit(0)"));
    EXPECT_TRUE(KTFlushFileBuffers(file, KT_FLUSH_COMMIT));
    // Counted rather than just looked for, so that a second commit for one flush would show.
    EXPECT_EQ(CountOf(Control(), "Commit(0)"), 1u);
    EXPECT_EQ(StreamOf(kName).size(), 40u);
    KTCloseHandle(file);
}

TEST_F(OpenProvider, AContainerInTheProvidersStreamFailsCleanly) {
    // A stored container: 32 header bytes and 8 bytes of payload.
    uint8_t container[40] = {'L', 'O', 'B', 'J', 16, 0, 1, 0, 40, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             8,   0,   0,   0,   0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    Control()->PutStream(kName.c_str(), container, sizeof container);
    HANDLE file = KTCreateFileExW(kName.c_str(), KT_ACCESS_READ, BarForm().c_str(), nullptr);
    // The open succeeds despite the content; the failure comes with the first attempt to read an
    // object.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ObjectHeader next{};
    EXPECT_FALSE(KTPeekObject(file, &next));
    KTCloseHandle(file);
}

TEST_F(OpenProvider, BarFormTokens) {
    const WideText clsid = Wide(ORVEK_TEST_PROVIDER_CLSID);
    const WideText library = ProviderFileName();
    // Bars separate the tokens, and empty tokens are skipped: a doubled or leading bar changes
    // nothing, and a third token is ignored. Both a class id and a library name are needed, so one
    // of them alone does not open.
    const struct {
        WideText provider;
        bool opens;
    } cases[] = {
        {clsid + Wide("|") + library, true},
        {clsid + Wide("||") + library, true},
        {Wide("|") + clsid + Wide("|") + library + Wide("|ignored"), true},
        {Wide("|") + library, false},
        {clsid + Wide("|"), false},
        {Wide("|||"), false},
        {Wide("{00000000-0000-0000-0000-000000000000}|") + library, false},
        {Wide("not a class id|") + library, false},
        {clsid + Wide("|no_such_provider.so"), false},
    };
    for (const auto& c : cases) {
        HANDLE file = KTCreateFileExW(kName.c_str(), KT_ACCESS_WRITE, c.provider.c_str(), nullptr);
        // The wide text is narrowed letter by letter, for the failure message only.
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << std::string(c.provider.begin(), c.provider.end());
        if (file != INVALID_HANDLE_VALUE) KTCloseHandle(file);
    }
}

TEST_F(OpenProvider, LongProviderStringsFailWithoutHarm) {
    // Each part is overlong in turn: a library name of 300 characters, a program id of 1000
    // without a bar, and a class id of 300.
    const WideText longName(300, 'p');
    const WideText longerProgId(1000, 'q');
    for (const WideText& provider : {Wide(ORVEK_TEST_PROVIDER_CLSID "|") + longName, longerProgId,
                                     longName + Wide("|") + ProviderFileName()})
        EXPECT_EQ(KTCreateFileExW(kName.c_str(), KT_ACCESS_WRITE, provider.c_str(), nullptr), INVALID_HANDLE_VALUE);
}

#ifndef _WIN32
TEST_F(OpenProvider, ComposedPathsLongerThanMaxPathLoad) {
    // A provider in a folder below the program's whose path is well over
    // 260 characters.
    namespace fs = std::filesystem;
    std::string program;
    ASSERT_TRUE(platform::ExecutablePath(program));
    const fs::path base = fs::path(program).parent_path() / "long-provider-path";
    std::string relative;
    // Four folder names of 80 letters, each with its slash, make 4 * 81 = 324 characters before
    // the program's folder is even counted.
    for (int i = 0; i < 4; ++i) relative += std::string(80, static_cast<char>('a' + i)) + "/";
    fs::create_directories(base / relative);
    // Overwriting matters when an earlier run stopped before it could clean up; the copy would
    // otherwise fail on the existing file.
    fs::copy_file(fs::path(program).parent_path() / "orvek_test_provider.so", base / relative / "provider.so",
                  fs::copy_options::overwrite_existing);
    // The path in the provider string is relative, so the library has to put the program's folder
    // in front of it.
    const WideText provider = Wide(ORVEK_TEST_PROVIDER_CLSID "|long-provider-path/") + Wide(relative.c_str()) +
                              Wide("provider.so");
    // Makes sure that the test really exercises a long path, should the folder names above be
    // shortened.
    ASSERT_GT(provider.size(), 300u);
    HANDLE file = KTCreateFileExW(kName.c_str(), KT_ACCESS_WRITE, provider.c_str(), nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    if (file != INVALID_HANDLE_VALUE) KTCloseHandle(file);
    // Comes after the close, when the library no longer needs the file.
    fs::remove_all(base);
}
#endif

TEST_F(OpenProvider, TheHostsFolderWinsOverThisLibrarysFolder) {
    // A second copy under the same file name in the folder below the program's. Its address later
    // stands for the library's own module, which makes that folder the second place to look.
    LoadedProvider beside(ProgramFolder() + Wide("beside") + static_cast<WCHAR>(platform::kPathSeparator) +
                          ProviderFileName());
    ASSERT_NE(beside.Control(), nullptr);
    // The identity proves that the two copies are separate modules with separate logs. If the
    // loader had returned the first one again, the checks below would mean nothing.
    ASSERT_EQ(beside.Control()->Identity(), 2u);
    beside.Control()->Reset();
    // As if this library lay in the other folder: a name found beside the
    // host comes from there.
    YKTFile* file = OpenCore(kName, BarForm(), KT_ACCESS_WRITE, beside.Address());
    ASSERT_NE(file, nullptr);
    // The request for the class object is the first thing a chosen provider sees, so its presence
    // in one log and absence in the other tells which folder won.
    EXPECT_TRUE(Called(Control(), "DllGetClassObject"));
    EXPECT_FALSE(Called(beside.Control(), "DllGetClassObject"));
    file->Close();

    // A name found only beside the library comes from there.
    Control()->ClearCalls();
    file = OpenCore(kName, BarForm("orvek_beside_provider"), KT_ACCESS_WRITE, beside.Address());
    ASSERT_NE(file, nullptr);
    // The same name rule seen from the other side: the copy beside the program has a different
    // file name and must not be called.
    EXPECT_FALSE(Called(Control(), "DllGetClassObject"));
    file->Close();
    // Without a module of its own the library has no second folder.
    EXPECT_EQ(OpenCore(kName, BarForm("orvek_beside_provider"), KT_ACCESS_WRITE, nullptr), nullptr);
}

TEST_F(OpenProvider, RegisteredProgIdOpensAndAnUnregisteredOneLoadsNothing) {
    // Registering and dropping again removes what an interrupted earlier run
    // may have left in the wine prefix.
    { RegisteredProgId stale; }
    EXPECT_EQ(KTCreateFileExW(kName.c_str(), KT_ACCESS_WRITE, Wide(ORVEK_TEST_PROVIDER_PROGID).c_str(), nullptr),
              INVALID_HANDLE_VALUE);
    // The failed open did not touch the provider, although the fixture keeps it loaded and could
    // see any call.
    EXPECT_EQ(Control()->CallCount(), 0u);
    // Registers the program id for the rest of this test; its destructor takes the registration
    // away again.
    RegisteredProgId registered;
    ASSERT_TRUE(registered.Ok());
    EXPECT_EQ(KTCreateFileExW(kName.c_str(), KT_ACCESS_WRITE, Wide("Orvek.NotRegistered.1").c_str(), nullptr),
              INVALID_HANDLE_VALUE);
    // With one id registered, an unknown id must still not lead to the provider.
    EXPECT_EQ(Control()->CallCount(), 0u);
    HANDLE file = KTCreateFileExW(kName.c_str(), KT_ACCESS_WRITE, Wide(ORVEK_TEST_PROVIDER_PROGID).c_str(), nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Called(Control(), "OpenStream(run.log,null,1,0)"));
    WriteObjects(file, 2);
    EXPECT_TRUE(KTCloseHandle(file));
    // Two objects of 40 bytes, in the same stream that a class id and library name would have
    // opened.
    EXPECT_EQ(StreamOf(kName).size(), 80u);

    // The narrow create functions take it as well.
    file = KTCreateFileEx("narrow.log", KT_ACCESS_WRITE, ORVEK_TEST_PROVIDER_PROGID, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Called(Control(), "OpenStream(narrow.log,null,1,0)"));
    EXPECT_TRUE(KTCloseHandle(file));
}

// The library itself, loaded a second time by the test so that its state
// shows whether it stayed loaded in between.
TEST_F(OpenProvider, ALibraryThatCannotUnloadNowStaysLoaded) {
    const WideText path = ProgramFolder() + Wide("beside") + static_cast<WCHAR>(platform::kPathSeparator) +
                          ProviderFileName("orvek_beside_provider");
    // Lies in the same folder as the library under test but is a different file, so it supplies an
    // address in that folder without keeping the other library loaded.
    LoadedProvider anchor(ProgramFolder() + Wide("beside") + static_cast<WCHAR>(platform::kPathSeparator) +
                          ProviderFileName());
    // S_FALSE means that the library is still in use, S_OK that it may go. The refusal comes
    // first, so the second round also depends on the first one being tidied up.
    for (HRESULT answer : {S_FALSE, S_OK}) {
        {
            // The inner braces end the test's own hold on the library. From then on it stays
            // loaded only if the code under test kept its reference.
            LoadedProvider own(path);
            ASSERT_NE(own.Control(), nullptr);
            own.Control()->Reset();
            own.Control()->SetCanUnloadNowAnswer(answer);
            YKTFile* file = OpenCore(kName, BarForm("orvek_beside_provider"), KT_ACCESS_WRITE, anchor.Address());
            ASSERT_NE(file, nullptr);
            file->Close();
            EXPECT_TRUE(Called(own.Control(), "DllCanUnloadNow"));
        }
        LoadedProvider again(path);
        ASSERT_NE(again.Control(), nullptr);
        // Still loaded: the record of the earlier calls is still there.
        EXPECT_EQ(Called(again.Control(), "DllCanUnloadNow"), answer != S_OK) << answer;
        if (answer != S_OK) {
            // Give back the reference the library kept.
            again.Control()->SetCanUnloadNowAnswer(S_OK);
            // Without this extra release the library would stay loaded into the next round, and
            // the S_OK case would find an old log.
            FreeLibrary(again.Module());
        }
        again.Control()->Reset();
    }
}

TEST_F(OpenProvider, TheProviderGoesAfterTheStreamAndTheStorage) {
    // Needed for reading and updating, which do not create the stream themselves.
    Control()->PutStream(kName.c_str(), "", 0);
    for (DWORD access : {KT_ACCESS_READ, KT_ACCESS_WRITE, KT_ACCESS_UPDATE}) {
        HANDLE file = KTCreateFileExW(kName.c_str(), access, BarForm().c_str(), nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // Leaves only the calls made by the close in the log.
        Control()->ClearCalls();
        ASSERT_TRUE(KTCloseHandle(file));
        const auto calls = Calls(Control());
        // Gives the position of the first such entry, or the number of entries if there is none.
        const auto at = [&](const char* call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
        // With this upper bound the next two checks also catch a missing destructor entry: its
        // position would be the number of entries and could not come before DllCanUnloadNow.
        ASSERT_LT(at("DllCanUnloadNow"), static_cast<long>(calls.size())) << std::hex << access;
        EXPECT_LT(at("~Stream"), at("~Storage")) << std::hex << access;
        EXPECT_LT(at("~Storage"), at("DllCanUnloadNow")) << std::hex << access;
    }
}

TEST_F(OpenProvider, ALibraryWithoutTheClassIsAskedBeforeItIsUnloaded) {
    const WideText folder = ProgramFolder() + Wide("beside") + static_cast<WCHAR>(platform::kPathSeparator);
    LoadedProvider anchor(folder + ProviderFileName());
    LoadedProvider own(folder + ProviderFileName("orvek_beside_provider"));
    ASSERT_NE(own.Control(), nullptr);
    own.Control()->Reset();
    // A well-formed class id that the library does not offer, so the library is loaded and asked,
    // and only then turns out to be of no use.
    const WideText provider =
        Wide("{00000000-0000-0000-0000-000000000001}|") + ProviderFileName("orvek_beside_provider");
    EXPECT_EQ(OpenCore(kName, provider, KT_ACCESS_WRITE, anchor.Address()), nullptr);
    // The full list is compared, so nothing may come between the failed request and the question
    // whether the library can go.
    EXPECT_EQ(Calls(own.Control()), (std::vector<std::string>{"DllGetClassObject", "DllCanUnloadNow"}));
    own.Control()->Reset();
}

TEST_F(OpenProvider, ComIsUndoneOnTheOpeningThreadOnly) {
    // Destroyed on the opening thread: that thread is back to uninitialised.
    std::thread([] {
        // A new thread has no COM initialisation yet, so what is found afterwards comes from the
        // open alone.
        YKTFile* file = OpenCore(kName, BarForm(), KT_ACCESS_WRITE);
        ASSERT_NE(file, nullptr);
        // S_FALSE means that COM was already initialised here in this model. The call still
        // counts, which is why it is undone right away.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        CoUninitialize();
        file->Close();
        // S_OK means a first initialisation: the close has taken back the one made at the open.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    }).join();

    // Destroyed on another thread: the opening thread stays initialised.
    YKTFile* opened = nullptr;
    // Carried out of the thread, because the answer depends on the thread that asks.
    bool openedThreadStillInitialised = false;
    std::thread opener([&] {
        opened = OpenCore(kName, BarForm(), KT_ACCESS_WRITE);
        // Joined at once, so the close is finished before the opening thread looks at its own
        // state.
        std::thread([&] { opened->Close(); }).join();
        openedThreadStillInitialised = CoInitializeEx(nullptr, COINIT_MULTITHREADED) == S_FALSE;
        // Two calls for two initialisations: one made by the check above, and one left from the
        // open because the close ran on another thread.
        CoUninitialize();
        CoUninitialize();
    });
    // The thread writes to both variables, so they may be read only after it has ended.
    opener.join();
    EXPECT_NE(opened, nullptr);
    EXPECT_TRUE(openedThreadStillInitialised);

    // A thread in the other model still opens.
    std::thread([] {
        // The thread chooses the apartment model first. COM does not let a thread change its model
        // while it is initialised, so the library has to work with what it finds.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        YKTFile* file = OpenCore(kName, BarForm(), KT_ACCESS_WRITE);
        EXPECT_NE(file, nullptr);
        // The file goes before COM does, since closing it still releases the provider's objects.
        if (file != nullptr) file->Close();
        CoUninitialize();
        // One CoUninitialize was enough to bring the thread back to the start, so the open and the
        // close left its count as they found it.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    }).join();
}

}  // namespace
}  // namespace orvek::test

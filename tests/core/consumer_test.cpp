// Messages and events reach the host's callback with their values mapped and
// their text in the ANSI code page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kt_file.h"
#include "fakes/recording_callbacks.h"
#include "fakes/temp_files.h"

namespace orvek::test {
namespace {

// A file object opened on a disk file with the callback.
YKTFile* OpenWith(TempDir& dir, IKTCallback* callback) {
    // The reference taken here passes to the caller, and each test ends with a Release that gives
    // it back.
    auto* file = new YKTFile();
    file->AddRef();
    EXPECT_TRUE(file->Open(nullptr, dir.WidePath("f.log").c_str(), kAccessWrite, nullptr, nullptr, callback));
    return file;
}

TEST(Consumer, MessagesAreMappedAndConverted) {
    TempDir dir;
    RecordingCallback callback;
    YKTFile* file = OpenWith(dir, &callback);
    struct Case {
        DWORD type, kind;
        uint32_t mappedType, mappedKind;
    };
    // Types 1 to 3 and kinds 1 and 2 pass through unchanged, while type 5 and kinds 3 and 7 arrive
    // as 0. An unknown value is still delivered with S_OK, not refused.
    const Case cases[] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 0, 3, 0}, {5, 3, 0, 0}, {0, 7, 0, 0}};
    const WCHAR text[] = {'h', 0x00E9, 'l', 'l', 'o', 0};  // one character outside ASCII
    for (const Case& c : cases) EXPECT_EQ(file->ConsumeMessage(c.type, c.kind, text), S_OK);
    // The loop below indexes the recorded messages, so a missing one has to stop the test here.
    ASSERT_EQ(callback.messages.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(callback.messages[i].type, cases[i].mappedType) << i;
        EXPECT_EQ(callback.messages[i].kind, cases[i].mappedKind) << i;
    }
    std::string expected;
    // The byte for 0x00E9 depends on the machine's ANSI code page, so the expected text comes from
    // the conversion itself and not from a literal.
    ASSERT_TRUE(platform::AnsiFromWide(text, expected));
    EXPECT_EQ(callback.messages[0].text, expected);

    // A null text still reaches the callback, marked as having none.
    EXPECT_EQ(file->ConsumeMessage(2, 2, nullptr), S_OK);
    EXPECT_FALSE(callback.messages.back().hasText);

    WideText longText(300, 'x');
    EXPECT_EQ(file->ConsumeMessage(2, 2, longText.c_str()), S_OK);
    EXPECT_EQ(callback.messages.back().text, std::string(300, 'x'));

    // Events need the second callback interface.
    EXPECT_EQ(file->ConsumeEvent(0), S_FALSE);
    file->Release();
}

TEST(Consumer, EventsCarryTheHandleAndTheMappedCode) {
    TempDir dir;
    RecordingCallback2 callback;
    YKTFile* file = OpenWith(dir, &callback);
    // Codes 0, 1 and 2 arrive one higher, as 1, 2 and 3; codes 3 and 9 both become 0 and are
    // delivered all the same.
    for (DWORD code : {0u, 1u, 2u, 3u, 9u}) EXPECT_EQ(file->ConsumeEvent(code), S_OK);
    const uint32_t expected[] = {1, 2, 3, 0, 0};
    ASSERT_EQ(callback.events.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(callback.events[i].first, file->Handle());
        EXPECT_EQ(callback.events[i].second, expected[i]);
    }
    file->Release();
}

TEST(Consumer, WithoutCallbackNothingIsDelivered) {
    TempDir dir;
    YKTFile* file = OpenWith(dir, nullptr);
    const WCHAR text[] = {'x', 0};
    // S_FALSE is a success code, so a caller that tests with SUCCEEDED sees no error when nobody
    // listens.
    EXPECT_EQ(file->ConsumeMessage(2, 2, text), S_FALSE);
    EXPECT_EQ(file->ConsumeEvent(0), S_FALSE);
    file->Release();
}

}  // namespace
}  // namespace orvek::test

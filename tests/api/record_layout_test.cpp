// The host structure of a type-65 record as a host compiled without
// orvek/objects.h lays it out from the published figures: 48 bytes with the
// text pointer at 44 in a 32-bit build, 56 bytes with it at 48 in a 64-bit
// one (the pointer aligned to 8, four bytes of padding before it). The
// library must fill that structure whole and write nothing behind the
// length a host gives KTReadObjectSecure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fakes/temp_files.h"
#include "orvek/orvek.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr bool k64Bit = sizeof(void*) == 8;
constexpr size_t kRecordSize = k64Bit ? 56 : 48;
constexpr size_t kLengthAt = 40;
constexpr size_t kPointerAt = k64Bit ? 48 : 44;
constexpr size_t kStoredFixed = 48;
constexpr uint8_t kUntouched = 0xEE;
constexpr size_t kGuard = 16;  // marked bytes behind the host's structure

char kText[] = "hello";
constexpr uint32_t kTextLength = 5;

// A record of kind 5 with the text, as the host's structure.
Bytes Record() {
    Bytes record(kRecordSize, 0);
    const ObjectHeader32 header{KT_OBJECT_SIGNATURE, 32, 1, kStoredFixed + kTextLength, 65,
                                KT_TIME_UNIT_NANOS,  0,  0, 1000};
    std::memcpy(record.data(), &header, sizeof header);
    const uint32_t kind = 5, chunk = 0x01020304;
    std::memcpy(record.data() + 32, &kind, 4);
    std::memcpy(record.data() + 36, &chunk, 4);
    std::memcpy(record.data() + kLengthAt, &kTextLength, 4);
    char* text = kText;
    std::memcpy(record.data() + kPointerAt, &text, sizeof text);
    return record;
}

TEST(RecordLayout, TheWholeHostStructureIsFilledAndNothingBehindTheGivenLength) {
    orvek::test::TempDir temp;
    const std::string path = temp.Narrow("records.log");
    HANDLE writer = KTCreateFile(path.c_str(), KT_ACCESS_WRITE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    Bytes written = Record();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(KTWriteObject(writer, reinterpret_cast<ObjectHeader*>(written.data())));
    ASSERT_TRUE(KTCloseHandle(writer));

    HANDLE reader = KTCreateFile(path.c_str(), KT_ACCESS_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The first record by a secure read into the bytes before the pointer
    // (on a 64-bit build the 32-bit structure's size), the second by one
    // into the whole structure, the third by a plain read, which fills the
    // structure the type has.
    const std::pair<size_t, bool> reads[] = {{kPointerAt, true}, {kRecordSize, true}, {kRecordSize, false}};
    for (const auto& [length, secure] : reads) {
        SCOPED_TRACE(testing::Message() << (secure ? "secure read of " : "read of ") << length);
        alignas(8) uint8_t object[kRecordSize + kGuard];
        std::memset(object, kUntouched, sizeof object);
        auto* header = reinterpret_cast<ObjectHeader*>(object);
        ASSERT_TRUE(KTPeekObject(reader, header));
        ASSERT_EQ(header->objectType, 65u);
        ASSERT_EQ(header->objectSize, kStoredFixed + kTextLength);
        ASSERT_TRUE(secure ? KTReadObjectSecure(reader, header, length) : KTReadObject(reader, header));
        // Everything before the pointer as written: the header, the kind and
        // chunk fields, the length and, where a secure read clears them, the
        // four bytes of padding before a 64-bit pointer (a plain read leaves
        // those as the host had them).
        const size_t before = std::min(length, secure ? kPointerAt : kLengthAt + 4);
        EXPECT_EQ(Bytes(object, object + before), Bytes(written.begin(), written.begin() + before));
        EXPECT_EQ(Bytes(object + length, object + sizeof object), Bytes(sizeof object - length, kUntouched));
        if (length < kRecordSize) continue;
        const char* text = nullptr;
        std::memcpy(&text, object + kPointerAt, sizeof text);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text, kTextLength + 1), std::string(kText, kTextLength + 1));
        EXPECT_TRUE(KTFreeObject(reader, header));
    }
    EXPECT_TRUE(KTCloseHandle(reader));
}

}  // namespace

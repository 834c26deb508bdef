// Metadata records and comment attributes through the exports and a disk
// file, as a host uses them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/temp_files.h"
#include "orvek/orvek.h"

namespace {

using Bytes = std::vector<uint8_t>;
using orvek::test::ReadWholeFile;
using orvek::test::TempDir;
using orvek::test::Wide;
using orvek::test::WideText;

// Collects the records of an enumeration in the order in which they arrive. The callback is static
// and finds its object through userData, so the caller must pass the address of a Records.
struct Records {
    std::vector<std::pair<BYTE, std::string>> seen;
    static int KTCALLBACK Take(const void* data, DWORD size, BYTE kind, void* userData) {
        // The data comes with a length and no terminator, and is copied so that nothing depends on
        // the pointer after the callback returns.
        static_cast<Records*>(userData)->seen.emplace_back(kind, std::string(static_cast<const char*>(data), size));
        return 1;
    }
};

// The size goes in as the buffer's bytes and comes back as the bytes of the text with its
// terminator: B-7 gives 8, and 8 / 2 - 1 is 3 characters. A missing attribute and an empty one
// both give an empty text.
WideText Value(HANDLE file, const char* name) {
    WCHAR buffer[64];
    DWORD size = sizeof buffer;
    if (!KTGetCommentAttributeString(file, Wide(name).c_str(), buffer, &size)) return {};
    return WideText(buffer, size / sizeof(WCHAR) - 1);
}

TEST(MetadataAndComments, StoredAtCloseAndFoundAfterOpening) {
    TempDir folder;
    const std::string path = folder.Narrow("meta.log");
    HANDLE writer = KTCreateFile(path.c_str(), GENERIC_WRITE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    const std::string first(3000, 'm'), second = "second record";
    EXPECT_TRUE(KTWriteMetadata(writer, first.data(), static_cast<DWORD>(first.size()), 0x11));
    EXPECT_TRUE(KTWriteMetadata(writer, second.data(), static_cast<DWORD>(second.size()), 0x22));
    // One byte more than a 24-bit size can express. The source holds only 3000 bytes, so the
    // refusal must come before any data is read.
    EXPECT_FALSE(KTWriteMetadata(writer, first.data(), 1u << 24, 0x33));
    EXPECT_FALSE(KTWriteMetadata(writer, nullptr, 4, 0x33));
    EXPECT_TRUE(KTSetCommentAttributeString(writer, Wide("Operator").c_str(), Wide("R. Lind").c_str()));
    EXPECT_TRUE(KTSetCommentAttributeString(writer, Wide("Car").c_str(), Wide("").c_str()));
    Records none;
    EXPECT_FALSE(KTEnumMetadata(writer, &Records::Take, &none));
    ASSERT_TRUE(KTCloseHandle(writer));

    HANDLE reader = KTCreateFile(path.c_str(), GENERIC_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    Records records;
    EXPECT_TRUE(KTEnumMetadata(reader, &Records::Take, &records));
    EXPECT_EQ(records.seen, (std::vector<std::pair<BYTE, std::string>>{{0x11, first}, {0x22, second}}));
    EXPECT_FALSE(KTEnumMetadata(reader, nullptr, &records));
    EXPECT_FALSE(KTWriteMetadata(reader, first.data(), 4, 1));

    DWORD count = 0;
    ASSERT_TRUE(KTGetNumCommentAttributes(reader, &count));
    EXPECT_EQ(count, 2u);
    WCHAR name[16];
    DWORD size = sizeof name;
    // Car was set second but is found at index 0: the index does not follow the order of setting.
    ASSERT_TRUE(KTGetCommentAttributeName(reader, 0, name, &size));
    EXPECT_EQ(WideText(name), Wide("Car"));
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(Value(reader, "Operator"), Wide("R. Lind"));
    // An attribute with an empty value is still stored; the count of 2 above shows it, since Value
    // cannot.
    EXPECT_EQ(Value(reader, "Car"), WideText());
    EXPECT_FALSE(KTGetNumCommentAttributes(reader, nullptr));
    // Set on a reader, lost at its close.
    EXPECT_TRUE(KTSetCommentAttributeString(reader, Wide("Lost").c_str(), Wide("x").c_str()));
    const Bytes before = ReadWholeFile(folder.Path("meta.log"));
    EXPECT_TRUE(KTCloseHandle(reader));
    EXPECT_EQ(ReadWholeFile(folder.Path("meta.log")), before);

    HANDLE update = KTCreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(update, INVALID_HANDLE_VALUE);
    // An update handle refuses to enumerate, though it can change attributes.
    EXPECT_FALSE(KTEnumMetadata(update, &Records::Take, &records));
    EXPECT_TRUE(KTSetCommentAttributeString(update, Wide("Car").c_str(), Wide("B-7").c_str()));
    EXPECT_TRUE(KTCloseHandle(update));

    HANDLE again = KTCreateFile(path.c_str(), GENERIC_READ);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Value(again, "Car"), Wide("B-7"));
    EXPECT_EQ(Value(again, "Operator"), Wide("R. Lind"));
    EXPECT_EQ(Value(again, "Lost"), WideText());
    Records kept;
    EXPECT_TRUE(KTEnumMetadata(again, &Records::Take, &kept));
    // The update changed one attribute and left the metadata records as they were. It also shows
    // that the refused enumeration added nothing to records.
    EXPECT_EQ(kept.seen, records.seen);
    EXPECT_TRUE(KTCloseHandle(again));
}

}  // namespace

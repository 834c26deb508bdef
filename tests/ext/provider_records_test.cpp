// Metadata records and comment attributes as a provider keeps them, through
// its options where it has no interface of its own for them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ext/provider_records.h"
#include "ext/provider_support.h"

namespace orvek::test {
namespace {

// Gives each test a file open for writing through the provider, with the record of calls emptied
// once the open is done, so tests see the calls they cause themselves.
class ProviderRecords : public ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        m_file = OpenCore(Wide("m.log"), BarForm(), KT_ACCESS_WRITE);
        ASSERT_NE(m_file, nullptr);
        // The open reaches the provider too. Without this, its calls would be counted in checks
        // such as the one expecting CallCount() to be 1.
        Control()->ClearCalls();
    }
    void TearDown() override {
        // The file is closed before the base class runs, because ProviderTest::TearDown expects no
        // live provider objects. gtest calls TearDown even when SetUp failed, hence the null
        // check.
        if (m_file != nullptr) m_file->Close();
        ProviderTest::TearDown();
    }
    YKTFile* m_file = nullptr;
};

struct Record {
    std::vector<uint8_t> bytes;
    uint32_t kind;
};

// Copies the bytes, so a record can be compared after the enumeration has returned. The tests with
// several records rely on a return of 1 letting the enumeration go on.
int KTCALLBACK Collect(const void* data, DWORD size, BYTE kind, void* user) {
    auto* records = static_cast<std::vector<Record>*>(user);
    const auto* bytes = static_cast<const uint8_t*>(data);
    records->push_back({std::vector<uint8_t>(bytes, bytes + size), kind});
    return 1;
}

TEST_F(ProviderRecords, MetadataOptionsTakeAtMostTheRecordsBytes) {
    // No zero byte inside the record, and none after it: the text must stop
    // at the record's end.
    const uint8_t record[] = {'a', 'b', 'c'};
    ASSERT_TRUE(ext::WriteMetadataOptions(*m_file, 1, record, sizeof record, 7));
    // The option packs the kind into the top byte and the size below it: kind 7 with 3 bytes gives
    // 117440512 + 3 = 117440515.
    EXPECT_TRUE(Called(Control(), "SetIntOption(KTMetadata,type1," + std::to_string((7 << 24) | 3) + ")"));
    EXPECT_TRUE(Called(Control(), "SetStringOption(KTMetadata,doc1,abc)"));
}

TEST_F(ProviderRecords, MetadataOptionsRoundTripWithTheirSizeAndKind) {
    const uint8_t first[] = {'o', 'n', 'e'};
    const uint8_t second[] = {'t', 'w', 0, 'o', '!'};  // the text ends at the zero
    ASSERT_TRUE(ext::WriteMetadataOptions(*m_file, 1, first, sizeof first, 1));
    // Kind 255 fills the whole top byte, including the sign bit of a 32-bit option, and must still
    // come back as 255.
    ASSERT_TRUE(ext::WriteMetadataOptions(*m_file, 2, second, sizeof second, 255));
    std::vector<Record> records;
    EXPECT_TRUE(ext::EnumMetadataOptions(*m_file, Collect, &records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].bytes, std::vector<uint8_t>(first, first + 3));
    EXPECT_EQ(records[0].kind, 1u);
    // The size option still says 5, but the text option carries just "tw", so the remaining three
    // bytes come back as zeros.
    EXPECT_EQ(records[1].bytes, (std::vector<uint8_t>{'t', 'w', 0, 0, 0}));
    EXPECT_EQ(records[1].kind, 255u);
}

TEST_F(ProviderRecords, MetadataOptionsStopAtTheFirstMissingRecord) {
    const uint8_t record[] = {'x'};
    ASSERT_TRUE(ext::WriteMetadataOptions(*m_file, 1, record, 1, 0));
    ASSERT_TRUE(ext::WriteMetadataOptions(*m_file, 3, record, 1, 0));
    std::vector<Record> records;
    // Number 2 was not written, so record 3 is not reached. Running out of records still counts as
    // success.
    EXPECT_TRUE(ext::EnumMetadataOptions(*m_file, Collect, &records));
    EXPECT_EQ(records.size(), 1u);
}

TEST_F(ProviderRecords, OnlyModifiedCommentsAreHandedOver) {
    std::map<platform::WideString, CommentEntry> attributes;
    attributes[Wide("kept")] = {Wide("as loaded"), false};
    attributes[Wide("changed")] = {Wide("new text"), true};
    EXPECT_TRUE(ext::WriteCommentAttributes(m_file->Stream(), attributes));
    EXPECT_TRUE(Called(Control(), "SetStringOption(KTComment,changed,new text)"));
    // The count shows that the unmodified entry caused no call at all.
    EXPECT_EQ(Control()->CallCount(), 1u);
}

TEST_F(ProviderRecords, CommentsLoadFromTheNamesAndTheirOptions) {
    std::map<platform::WideString, CommentEntry> stored;
    stored[Wide("alpha")] = {Wide("first"), true};
    stored[Wide("beta")] = {Wide("second"), true};
    ASSERT_TRUE(ext::WriteCommentAttributes(m_file->Stream(), stored));
    Control()->ClearCalls();

    std::map<platform::WideString, CommentEntry> loaded;
    ext::LoadCommentAttributes(m_file->Stream(), loaded);
    EXPECT_TRUE(Called(Control(), "GetAttributeNames(KTComment)"));
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[Wide("alpha")].value, Wide("first"));
    EXPECT_EQ(loaded[Wide("beta")].value, Wide("second"));
    // A loaded entry starts unmodified, so writing the map back would not hand it over again.
    EXPECT_FALSE(loaded[Wide("beta")].modified);

    // Names handed by reference load the same, and the array is destroyed
    // (the sanitizer run would see it leak otherwise).
    Control()->SetNamesByReference(true);
    std::map<platform::WideString, CommentEntry> byReference;
    ext::LoadCommentAttributes(m_file->Stream(), byReference);
    EXPECT_EQ(byReference.size(), 2u);

    // Without the interface nothing is loaded.
    Control()->SetFeatures(kTestAllFeatures & ~kTestCommentAttributes);
    std::map<platform::WideString, CommentEntry> none;
    ext::LoadCommentAttributes(m_file->Stream(), none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace orvek::test

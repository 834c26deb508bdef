// Metadata records and comment attributes of a file in a storage provider,
// through the exports: the provider's own interfaces where its stream has
// them, provider options where it has not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ext/provider_support.h"
#include "orvek/orvek.h"

namespace orvek::test {
namespace {

// The tests write records or comment attributes to one stream through a writing handle, close it,
// and read them back through a second handle, so the data has to pass through the provider. The
// feature mask on Control() selects the route: the stream's own interface, or numbered and named
// provider options when that interface is masked out. Tests set the mask before opening the
// handles it is meant for. The recorded calls show which route was taken, and the records that
// come back show that nothing was lost on it.
const WideText kName = Wide("meta.log");

// Holds its own copy of the bytes, so records can be compared after the reader is closed.
struct Record {
    std::string bytes;
    uint32_t kind;
};

struct Collected {
    std::vector<Record> records;
    size_t stopAfter = SIZE_MAX;
    int goOn = 1;  // what the function returns before stopAfter
};

// The user pointer must be a Collected. The record is stored before the limit is tested, so the
// one that reaches the limit is kept: with stopAfter 1 the size becomes 1, 1 < 1 is false, and the
// function returns 0 with one record held.
int KTCALLBACK Collect(const void* data, DWORD size, BYTE kind, void* user) {
    auto* collected = static_cast<Collected*>(user);
    collected->records.push_back({std::string(static_cast<const char*>(data), size), kind});
    return collected->records.size() < collected->stopAfter ? collected->goOn : 0;
}

class ProviderMeta : public ProviderTest {
protected:
    HANDLE Open(DWORD access) {
        HANDLE file = KTCreateFileExW(kName.c_str(), access, BarForm().c_str(), nullptr);
        // A googletest ASSERT cannot be used in a function that returns a value, so a failed open
        // is reported and the invalid handle still goes to the caller.
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        return file;
    }
    void WriteRecords() {
        HANDLE writer = Open(KT_ACCESS_WRITE);
        ASSERT_TRUE(KTWriteMetadata(writer, "first", 5, 7));
        // Kind 200 does not fit a signed byte, so it comes back as 200 only if the kind stays
        // unsigned all the way.
        ASSERT_TRUE(KTWriteMetadata(writer, "second record", 13, 200));
        ASSERT_TRUE(KTWriteMetadata(writer, "third", 5, 1));
        ASSERT_TRUE(KTCloseHandle(writer));
    }
    Collected ReadRecords(size_t stopAfter = SIZE_MAX, int goOn = 1) {
        Collected collected;
        collected.stopAfter = stopAfter;
        collected.goOn = goOn;
        HANDLE reader = Open(KT_ACCESS_READ);
        // The enumeration counts as successful even when the host's function ends it early with 0.
        EXPECT_TRUE(KTEnumMetadata(reader, Collect, &collected));
        KTCloseHandle(reader);
        return collected;
    }
};

TEST_F(ProviderMeta, MetadataThroughTheProvidersInterface) {
    WriteRecords();
    EXPECT_TRUE(Called(Control(), "WriteMetadata(13,200)"));
    // This is how the first record would look as an option: the kind in the top eight bits and the
    // length below, 7 * 16777216 + 5 = 117440517. It must not appear while the interface is there.
    EXPECT_FALSE(Called(Control(), "SetIntOption(KTMetadata,type1," + std::to_string((7 << 24) | 5) + ")"));
    Collected all = ReadRecords();
    ASSERT_EQ(all.records.size(), 3u);
    EXPECT_EQ(all.records[1].bytes, "second record");
    EXPECT_EQ(all.records[1].kind, 200u);
    // A zero from the host's function stops the provider's enumeration.
    EXPECT_EQ(ReadRecords(1).records.size(), 1u);
    EXPECT_TRUE(Called(Control(), "EnumMetadata"));
}

TEST_F(ProviderMeta, MetadataThroughOptionsWithoutTheInterface) {
    Control()->SetFeatures(kTestAllFeatures & ~kTestMetadata);
    WriteRecords();
    // Records are numbered from 1, each with a typeN number for kind and length and a docN string
    // for the bytes.
    EXPECT_TRUE(Called(Control(), "SetIntOption(KTMetadata,type1," + std::to_string((7 << 24) | 5) + ")"));
    EXPECT_TRUE(Called(Control(), "SetStringOption(KTMetadata,doc2,second record)"));
    EXPECT_TRUE(Called(Control(), "SetIntOption(KTMetadata,type3," + std::to_string((1 << 24) | 5) + ")"));
    Collected all = ReadRecords();
    ASSERT_EQ(all.records.size(), 3u);
    EXPECT_EQ(all.records[0].bytes, "first");
    EXPECT_EQ(all.records[0].kind, 7u);
    EXPECT_EQ(all.records[2].bytes, "third");
    EXPECT_EQ(ReadRecords(2).records.size(), 2u);
}

TEST_F(ProviderMeta, OnlyAOneGoesOnThroughOptionsAnyNonzeroThroughTheInterface) {
    // The host's function answers 2, which is neither 0 nor 1.
    const struct {
        // Through options only a 1 continues, so the answer 2 ends the enumeration after the first
        // record. Through the interface any nonzero answer continues and all three arrive.
        uint32_t features;
        size_t delivered;
    } cases[] = {
        {kTestAllFeatures & ~kTestMetadata, 1u},
        {kTestAllFeatures, 3u},
    };
    for (const auto& c : cases) {
        Control()->Reset();
        Control()->SetFeatures(c.features);
        WriteRecords();
        EXPECT_EQ(ReadRecords(SIZE_MAX, 2).records.size(), c.delivered) << c.features;
    }
}

// The size is passed along, so a zero byte would not end the text.
std::string Text(const uint8_t* bytes, size_t size) { return std::string(reinterpret_cast<const char*>(bytes), size); }

TEST_F(ProviderMeta, AFailedRecordThroughOptionsHidesNoLaterRecord) {
    Control()->SetFeatures(kTestAllFeatures & ~kTestMetadata);
    HANDLE writer = Open(KT_ACCESS_WRITE);
    ASSERT_TRUE(KTWriteMetadata(writer, "first", 5, 1));
    // The provider takes the second record's number, then refuses its text.
    Control()->RefuseOptionOnce(Wide("doc2").c_str());
    EXPECT_FALSE(KTWriteMetadata(writer, "refused", 7, 2));
    // Bytes that are text in no UTF-8 reading; in a single-byte code page
    // every byte is a character.
    const uint8_t binary[] = {0x01, 0xFF, 0x02};
    // Whether these bytes can be stored depends on the ANSI code page, so the result is kept and
    // decides what is expected below.
    const BOOL binaryStored = KTWriteMetadata(writer, binary, sizeof binary, 3);
#ifdef _WIN32
    if (GetACP() == 1252) {
        EXPECT_TRUE(binaryStored);
    }
#else
    EXPECT_FALSE(binaryStored);
#endif
    ASSERT_TRUE(KTWriteMetadata(writer, "last", 4, 4));
    ASSERT_TRUE(KTCloseHandle(writer));

    // The refused record is expected in neither case: reading gives two records, or three if the
    // binary one was stored. "last" must arrive although earlier writes failed, so a gap must not
    // end the enumeration.
    std::vector<Record> expected = {{"first", 1}};
    if (binaryStored) expected.push_back({Text(binary, sizeof binary), 3});
    expected.push_back({"last", 4});
    const Collected all = ReadRecords();
    ASSERT_EQ(all.records.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(all.records[i].bytes, expected[i].bytes) << i;
        EXPECT_EQ(all.records[i].kind, expected[i].kind) << i;
    }
}

TEST_F(ProviderMeta, MetadataFollowsTheAccessRules) {
    HANDLE writer = Open(KT_ACCESS_WRITE);
    Collected collected;
    EXPECT_FALSE(KTEnumMetadata(writer, Collect, &collected));
    // A record of zero bytes is refused even on a handle that may write.
    EXPECT_FALSE(KTWriteMetadata(writer, "x", 0, 1));
    KTCloseHandle(writer);
    HANDLE reader = Open(KT_ACCESS_READ);
    EXPECT_FALSE(KTWriteMetadata(reader, "x", 1, 1));
    KTCloseHandle(reader);
    EXPECT_FALSE(Called(Control(), "WriteMetadata(1,1)"));
}

WideText Attribute(HANDLE file, const WideText& name) {
    WCHAR buffer[64] = {};
    // The size goes in as bytes, not characters. The marker returned on failure keeps a missing
    // attribute distinct from an empty one.
    DWORD size = sizeof buffer;
    if (!KTGetCommentAttributeString(file, name.c_str(), buffer, &size)) return Wide("<none>");
    return WideText(buffer);
}

TEST_F(ProviderMeta, CommentsAreStoredAsOptionsOnlyWhenModified) {
    HANDLE writer = Open(KT_ACCESS_WRITE);
    ASSERT_TRUE(KTSetCommentAttributeString(writer, Wide("Driver").c_str(), Wide("Alice").c_str()));
    ASSERT_TRUE(KTSetCommentAttributeString(writer, Wide("Route").c_str(), Wide("A9").c_str()));
    ASSERT_TRUE(KTCloseHandle(writer));
    EXPECT_TRUE(Called(Control(), "SetStringOption(KTComment,Driver,Alice)"));
    EXPECT_TRUE(Called(Control(), "SetStringOption(KTComment,Route,A9)"));

    // Loaded through the names the provider lists.
    HANDLE reader = Open(KT_ACCESS_READ);
    DWORD count = 0;
    ASSERT_TRUE(KTGetNumCommentAttributes(reader, &count));
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(Called(Control(), "GetAttributeNames(KTComment)"));
    EXPECT_EQ(Attribute(reader, Wide("Route")), Wide("A9"));
    KTCloseHandle(reader);

    // An update hands over only what it changed.
    Control()->ClearCalls();
    // The record was cleared first because the first writer's Driver call would otherwise still be
    // in it and fail the check that Driver is not sent again.
    HANDLE updater = Open(KT_ACCESS_UPDATE);
    ASSERT_TRUE(KTSetCommentAttributeString(updater, Wide("Route").c_str(), Wide("B27").c_str()));
    ASSERT_TRUE(KTCloseHandle(updater));
    EXPECT_TRUE(Called(Control(), "SetStringOption(KTComment,Route,B27)"));
    EXPECT_FALSE(Called(Control(), "SetStringOption(KTComment,Driver,Alice)"));

    reader = Open(KT_ACCESS_READ);
    EXPECT_EQ(Attribute(reader, Wide("Route")), Wide("B27"));
    // Driver was not handed over by the update and must still be there: leaving it out does not
    // delete it.
    EXPECT_EQ(Attribute(reader, Wide("Driver")), Wide("Alice"));
    KTCloseHandle(reader);
}

TEST_F(ProviderMeta, CommentsNoProviderOptionCanKeepAreRefusedWhereTheyWouldBeStored) {
    // The stream is created while options are still available, so that the update and read cases
    // have something to open.
    HANDLE writer = Open(KT_ACCESS_WRITE);
    ASSERT_TRUE(KTCloseHandle(writer));
    Control()->SetFeatures(kTestAllFeatures & ~kTestOptions);
    // A reading handle keeps attributes in memory only, as with a file.
    const struct {
        DWORD access;
        // Used both as the expected result and as the expected number of attributes: a refused
        // attribute leaves 0, an accepted one leaves 1.
        BOOL set;
    } cases[] = {{KT_ACCESS_WRITE, 0}, {KT_ACCESS_UPDATE, 0}, {KT_ACCESS_READ, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.access);
        HANDLE file = Open(c.access);
        EXPECT_EQ(KTSetCommentAttributeString(file, Wide("Driver").c_str(), Wide("Alice").c_str()), c.set);
        DWORD count = 99;
        ASSERT_TRUE(KTGetNumCommentAttributes(file, &count));
        EXPECT_EQ(count, static_cast<DWORD>(c.set));
        EXPECT_TRUE(KTCloseHandle(file));
    }
}

TEST_F(ProviderMeta, WithoutTheCommentInterfaceNothingLoads) {
    HANDLE writer = Open(KT_ACCESS_WRITE);
    ASSERT_TRUE(KTSetCommentAttributeString(writer, Wide("Driver").c_str(), Wide("Alice").c_str()));
    ASSERT_TRUE(KTCloseHandle(writer));
    Control()->SetFeatures(kTestAllFeatures & ~kTestCommentAttributes);
    HANDLE reader = Open(KT_ACCESS_READ);
    // The count starts at 99 so that the 0 must have been written by the call, which succeeds even
    // though no names can be listed.
    DWORD count = 99;
    ASSERT_TRUE(KTGetNumCommentAttributes(reader, &count));
    EXPECT_EQ(count, 0u);
    KTCloseHandle(reader);
}

}  // namespace
}  // namespace orvek::test

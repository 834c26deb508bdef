// Provider options through the six exports: what reaches the provider, the
// argument and buffer rules, and what the caller gets back.
#include <gtest/gtest.h>

#include <cstring>

#include "ext/provider_support.h"
#include "orvek/orvek.h"

namespace orvek::test {
namespace {

// Each test drives the option exports on one write handle and then checks both ends: what the
// caller got back, and the calls recorded by Control(). SetUp opens that handle through the bar
// form and clears the record afterwards, so a test that expects zero calls counts only its own
// requests. The refusing tests fill their outputs with marker values first, which shows whether a
// failed call wrote anything.
class ProviderOptions : public ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        m_file = KTCreateFileExW(Wide("o.log").c_str(), KT_ACCESS_WRITE, BarForm().c_str(), nullptr);
        ASSERT_NE(m_file, INVALID_HANDLE_VALUE);
        Control()->ClearCalls();
    }
    void TearDown() override {
        KTCloseHandle(m_file);
        ProviderTest::TearDown();
    }
    HANDLE m_file = INVALID_HANDLE_VALUE;
};

TEST_F(ProviderOptions, IntegersAndStringsRoundTrip) {
    ASSERT_TRUE(KTSetProviderOptionInt(m_file, "section", "number", -42));
    int number = 0;
    ASSERT_TRUE(KTGetProviderOptionInt(m_file, "section", "number", &number));
    EXPECT_EQ(number, -42);
    ASSERT_TRUE(KTSetProviderOptionStr(m_file, "section", "text", "hello"));
    char buffer[16];
    ASSERT_TRUE(KTGetProviderOptionStr(m_file, "section", "text", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "hello");
    EXPECT_TRUE(Called(Control(), "SetIntOption(section,number,-42)"));
    EXPECT_TRUE(Called(Control(), "GetStringOption(section,text)"));
}

TEST_F(ProviderOptions, ANullSectionArrivesAsAnEmptyString) {
    ASSERT_TRUE(KTSetProviderOptionInt(m_file, nullptr, "n", 5));
    EXPECT_TRUE(Called(Control(), "SetIntOption(,n,5)"));
    // The provider must not see a null pointer, so the form with <null> has to be absent as well
    // as the empty one present. Reading back with "" below then finds the 5 stored under the null
    // section, as both name the same section.
    EXPECT_FALSE(Called(Control(), "SetIntOption(<null>,n,5)"));
    int value = 0;
    EXPECT_TRUE(KTGetProviderOptionInt(m_file, "", "n", &value));
    EXPECT_EQ(value, 5);
}

TEST_F(ProviderOptions, StringBufferMustHoldTheTerminator) {
    ASSERT_TRUE(KTSetProviderOptionStr(m_file, "s", "five", "12345"));
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // "12345" takes five characters plus the terminator, so 6 is the smallest size that works.
    EXPECT_TRUE(KTGetProviderOptionStr(m_file, "s", "five", buffer, 6));
    EXPECT_STREQ(buffer, "12345");
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(KTGetProviderOptionStr(m_file, "s", "five", buffer, 5));
    // With room for only 5 the text is not cut short: the buffer becomes an empty string and the
    // byte after it keeps its 'x'. A partial copy would have left '2' there.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 'x');
}

TEST_F(ProviderOptions, BrokenArgumentsAskNothingOfTheProvider) {
    // These values must survive every call below. A refused argument leaves the buffer as it was,
    // unlike a buffer that is merely too short, which is emptied.
    char buffer[8] = "keep";
    int number = 3;
    VARIANT variant;
    VariantInit(&variant);
    // Each call breaks one argument and keeps the others usable, so a failure can be traced to a
    // single check.
    EXPECT_FALSE(KTGetProviderOptionStr(m_file, "s", "n", buffer, 0));
    EXPECT_FALSE(KTGetProviderOptionStr(m_file, "s", "n", buffer, -1));
    EXPECT_FALSE(KTGetProviderOptionStr(m_file, "s", "n", nullptr, 8));
    EXPECT_FALSE(KTGetProviderOptionStr(m_file, "s", nullptr, buffer, 8));
    EXPECT_FALSE(KTSetProviderOptionStr(m_file, "s", "n", nullptr));
    EXPECT_FALSE(KTSetProviderOptionStr(m_file, "s", nullptr, "v"));
    EXPECT_FALSE(KTGetProviderOptionInt(m_file, "s", "n", nullptr));
    EXPECT_FALSE(KTGetProviderOptionInt(m_file, "s", nullptr, &number));
    EXPECT_FALSE(KTSetProviderOptionInt(m_file, "s", nullptr, 1));
    EXPECT_FALSE(KTGetProviderOptionVar(m_file, "s", "n", nullptr));
    EXPECT_FALSE(KTSetProviderOptionVar(m_file, "s", "n", nullptr));
    EXPECT_FALSE(KTSetProviderOptionVar(m_file, "s", nullptr, &variant));
#ifndef _WIN32
    // Texts that are not valid in the ANSI code page (UTF-8) are refused too.
    EXPECT_FALSE(KTSetProviderOptionStr(m_file, "s", "n", "\xFF\xFE"));
#endif
    // The arguments are checked before the provider is asked; even one request passed on would
    // raise this count.
    EXPECT_EQ(Control()->CallCount(), 0u);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(number, 3);
}

TEST_F(ProviderOptions, SFalseIsFailureAndLeavesOutputsAlone) {
    // A real value is stored while the provider still accepts it. If a failed read leaked it,
    // number would turn from 17 to 9 below.
    ASSERT_TRUE(KTSetProviderOptionInt(m_file, "s", "n", 9));
    // S_FALSE passes the SUCCEEDED macro although it is not S_OK, so an export that tested its
    // result that way would report success here. E_FAIL is the plain failure beside it.
    for (HRESULT result : {S_FALSE, E_FAIL}) {
        Control()->SetOptionResult(result);
        int number = 17;
        EXPECT_FALSE(KTGetProviderOptionInt(m_file, "s", "n", &number));
        EXPECT_EQ(number, 17);
        EXPECT_FALSE(KTSetProviderOptionInt(m_file, "s", "n", 1));
        char buffer[8] = "keep";
        EXPECT_FALSE(KTGetProviderOptionStr(m_file, "s", "n", buffer, sizeof buffer));
        EXPECT_STREQ(buffer, "keep");
        EXPECT_FALSE(KTSetProviderOptionStr(m_file, "s", "n", "v"));
        VARIANT caller;
        VariantInit(&caller);
        // The variant serves twice: as an output that must keep its type and 1234 after the failed
        // read, and then as a valid input, so that the last refusal can only come from the
        // provider's result.
        caller.vt = VT_I4;
        caller.lVal = 1234;
        EXPECT_FALSE(KTGetProviderOptionVar(m_file, "s", "n", &caller));
        EXPECT_EQ(caller.vt, VT_I4);
        EXPECT_EQ(caller.lVal, 1234);
        EXPECT_FALSE(KTSetProviderOptionVar(m_file, "s", "n", &caller));
    }
}

TEST_F(ProviderOptions, VariantsAreDeepCopiesBothWays) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(Wide("variant text").c_str());
    ASSERT_TRUE(KTSetProviderOptionVar(m_file, "s", "v", &value));
    // The caller still owns its value.
    EXPECT_EQ(Wide("variant text"), value.bstrVal);
    // The source string is freed before the option is read back, so a provider that had kept only
    // the pointer could not return the text.
    VariantClear(&value);

    VARIANT delivered;
    std::memset(&delivered, 0xCD, sizeof delivered);  // overwritten, never cleared
    ASSERT_TRUE(KTGetProviderOptionVar(m_file, "s", "v", &delivered));
    ASSERT_EQ(delivered.vt, VT_BSTR);
    EXPECT_EQ(Wide("variant text"), delivered.bstrVal);
    // The delivered string belongs to the caller, who frees it here.
    VariantClear(&delivered);

    // An integer option read as a variant.
    ASSERT_TRUE(KTSetProviderOptionInt(m_file, "s", "i", 77));
    VARIANT number;
    VariantInit(&number);
    ASSERT_TRUE(KTGetProviderOptionVar(m_file, "s", "i", &number));
    EXPECT_EQ(number.vt, VT_I4);
    EXPECT_EQ(number.lVal, 77);
}

TEST_F(ProviderOptions, AStringEndsAtItsFirstZeroUnit) {
    const WCHAR units[] = {'a', 'b', 0, 'c', 'd'};
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    // SysAllocStringLen takes the length from its argument and so keeps the zero in the middle;
    // SysAllocString would have stopped at it and the test would prove nothing.
    value.bstrVal = SysAllocStringLen(units, 5);
    ASSERT_TRUE(KTSetProviderOptionVar(m_file, "s", "z", &value));
    VariantClear(&value);
    char buffer[8];
    // Three bytes hold "ab" and its terminator. The call succeeds only if the length is taken up
    // to the first zero; counting all five units would need 6 bytes and fail.
    ASSERT_TRUE(KTGetProviderOptionStr(m_file, "s", "z", buffer, 3));
    EXPECT_STREQ(buffer, "ab");
}

TEST_F(ProviderOptions, WithoutTheOptionsInterfaceEveryRequestFails) {
    // SetUp has already opened the file, so it is the option request itself that has to find the
    // interface gone.
    Control()->SetFeatures(kTestAllFeatures & ~kTestOptions);
    int number = 0;
    EXPECT_FALSE(KTSetProviderOptionInt(m_file, "s", "n", 1));
    EXPECT_FALSE(KTGetProviderOptionInt(m_file, "s", "n", &number));
    EXPECT_EQ(Control()->CallCount(), 0u);
}

}  // namespace
}  // namespace orvek::test

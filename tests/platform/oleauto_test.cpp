// BSTR, VARIANT and SAFEARRAY of BSTR: the memory contract that the library
// and its storage providers share. The same cases hold for oleaut32.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"
#include "support.h"

namespace {

TEST(Bstr, KeepsLengthUnitsAndTerminator) {
    const auto text = Wide(u"h\u00e9llo");
    BSTR string = SysAllocString(text.c_str());
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(SysStringLen(string), 5u);
    EXPECT_EQ(SysStringByteLen(string), 10u);
    // Twelve bytes are the five units of two bytes plus the terminator, which neither length
    // function counts.
    EXPECT_EQ(std::memcmp(string, text.c_str(), 12), 0);
    uint32_t prefix;
    // The length in bytes lies in the four bytes before the first unit. A provider that reads the
    // prefix directly depends on it, so it is checked apart from SysStringByteLen.
    std::memcpy(&prefix, reinterpret_cast<const char*>(string) - 4, 4);
    EXPECT_EQ(prefix, 10u);
    SysFreeString(string);
}

TEST(Bstr, EmbeddedZerosNullTextAndEmpty) {
    const WCHAR units[] = {'a', 0, 'b'};
    // The length comes from the argument, so the zero in the middle does not end the string. Index
    // 3 is the terminator added behind the three units.
    BSTR string = SysAllocStringLen(units, 3);
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(SysStringLen(string), 3u);
    EXPECT_EQ(string[2], 'b');
    EXPECT_EQ(string[3], 0);
    SysFreeString(string);

    // A null source with a length still allocates room for that many units; only the length is
    // checked, not what they contain.
    BSTR zeros = SysAllocStringLen(nullptr, 4);
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(SysStringLen(zeros), 4u);
    SysFreeString(zeros);

    // Null text gives a null BSTR, while empty text below gives a real allocation with a
    // terminator. Both report length 0.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);

    BSTR empty = SysAllocString(Wide(u"").c_str());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    EXPECT_EQ(empty[0], 0);
    SysFreeString(empty);
}

// An array of names, as a provider hands one over and the library destroys it.
SAFEARRAY* NamesArray(std::initializer_list<std::u16string_view> names, LONG lowerBound = 0) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, lowerBound, static_cast<ULONG>(names.size()));
    if (array == nullptr) return nullptr;
    BSTR* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)))) return nullptr;
    size_t i = 0;
    // The elements are filled from offset 0 whatever the lower bound is. Each string now belongs
    // to the array, which frees it when destroyed, so it is not freed here.
    for (std::u16string_view name : names) data[i++] = SysAllocString(Wide(name).c_str());
    // Releases the lock taken by SafeArrayAccessData; a locked array could not be destroyed by the
    // caller, who owns the result.
    SafeArrayUnaccessData(array);
    return array;
}

TEST(SafeArray, VectorOfStrings) {
    // With lower bound 2 and three names the indexes run 2, 3, 4, so the upper bound is 2 + 3 - 1
    // = 4.
    SAFEARRAY* array = NamesArray({u"one", u"two", u"three"}, 2);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(SafeArrayGetDim(array), 1u);
    LONG lower = 0, upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, 2);
    EXPECT_EQ(upper, 4);
    // Dimensions are numbered from 1, so both 2 and 0 are out of range for a vector.
    EXPECT_EQ(SafeArrayGetLBound(array, 2, &lower), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(array, 0, &upper), DISP_E_BADINDEX);
    VARTYPE type = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(array, &type), S_OK);
    EXPECT_EQ(type, VT_BSTR);
    EXPECT_NE(array->fFeatures & FADF_BSTR, 0);
    EXPECT_EQ(array->cbElements, sizeof(BSTR));

    BSTR* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)), S_OK);
    // The raw pointer ignores the lower bound: data[2] is the element with index 4.
    EXPECT_EQ(Wide(u"three"), data[2]);
    // A locked array stays alive.
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArray, EmptyVectorAndNull) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 0);
    ASSERT_NE(array, nullptr);
    LONG upper = 0;
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    // The upper bound is 0 + 0 - 1, so a loop from the lower to the upper bound does not run at
    // all.
    EXPECT_EQ(upper, -1);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
}

TEST(Variant, InitClearAndDeepCopy) {
    VARIANT text;
    VariantInit(&text);
    EXPECT_EQ(text.vt, VT_EMPTY);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(Wide(u"value").c_str());

    VARIANT copy;
    // VariantCopy clears its target first, so the target must hold a valid type before the call.
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
    EXPECT_EQ(copy.vt, VT_BSTR);
    // Different pointers mean that each VARIANT owns its string, and clearing both frees each
    // string once.
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    EXPECT_EQ(Wide(u"value"), copy.bstrVal);
    EXPECT_EQ(VariantClear(&text), S_OK);
    EXPECT_EQ(text.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(&copy), S_OK);

    VARIANT names;
    VariantInit(&names);
    names.vt = VT_ARRAY | VT_BSTR;
    names.parray = NamesArray({u"a", u"b"});
    VARIANT namesCopy;
    VariantInit(&namesCopy);
    ASSERT_EQ(VariantCopy(&namesCopy, &names), S_OK);
    EXPECT_NE(namesCopy.parray, names.parray);
    BSTR* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(namesCopy.parray, reinterpret_cast<void**>(&data)), S_OK);
    EXPECT_EQ(Wide(u"b"), data[1]);
    // The lock has to go before VariantClear, which destroys the array and would otherwise be
    // refused.
    SafeArrayUnaccessData(namesCopy.parray);
    EXPECT_EQ(VariantClear(&names), S_OK);
    EXPECT_EQ(VariantClear(&namesCopy), S_OK);

    VARIANT number;
    VariantInit(&number);
    number.vt = VT_UI8;
    // The number needs more than 32 bits, so a copy of the low half alone would show.
    number.ullVal = 1234567890123ull;
    VARIANT numberCopy;
    VariantInit(&numberCopy);
    ASSERT_EQ(VariantCopy(&numberCopy, &number), S_OK);
    EXPECT_EQ(numberCopy.vt, VT_UI8);
    EXPECT_EQ(numberCopy.ullVal, 1234567890123ull);
}

// The caller does not clear the target itself: VariantCopy releases the old string and then takes
// over the type and value of the source.
TEST(Variant, CopyOverAnOwningTargetFreesItFirst) {
    VARIANT target;
    VariantInit(&target);
    target.vt = VT_BSTR;
    target.bstrVal = SysAllocString(Wide(u"old").c_str());
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_I4;
    source.lVal = -5;
    ASSERT_EQ(VariantCopy(&target, &source), S_OK);
    EXPECT_EQ(target.vt, VT_I4);
    EXPECT_EQ(target.lVal, -5);
}

#ifndef _WIN32
// The layouts that a provider compiled against the Windows layout of Win64
// expects: checked here because only the POSIX header is ours.
TEST(Layouts, MatchWin64) {
    // The type and reserved fields fill 8 bytes, and the union behind them takes 16, the size of
    // two pointers.
    EXPECT_EQ(sizeof(VARIANT), 24u);
    EXPECT_EQ(offsetof(VARIANT, bstrVal), 8u);
    EXPECT_EQ(sizeof(SAFEARRAY), 32u);
    // The fields before pvData end at byte 12; alignment of the pointer moves it to 16.
    EXPECT_EQ(offsetof(SAFEARRAY, pvData), 16u);
    EXPECT_EQ(offsetof(SAFEARRAY, rgsabound), 24u);
}

TEST(Variant, UnknownTypeIsRefused) {
    VARIANT odd;
    VariantInit(&odd);
    odd.vt = 0x0FFF;
    EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
    VARIANT target;
    VariantInit(&target);
    EXPECT_EQ(VariantCopy(&target, &odd), DISP_E_BADVARTYPE);
    // A refused copy must leave the target empty, not marked with the unknown type.
    EXPECT_EQ(target.vt, VT_EMPTY);
}
#endif

}  // namespace

// MultiByteToWideChar and WideCharToMultiByte with CP_UTF8, and the ANSI
// text helpers over them. The cases hold for the Windows functions as well.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "support.h"

namespace {

using orvek::platform::WideString;

// U+FFFD stands in for malformed input in both directions. The UTF-16 results are checked unit by
// unit against this constant, the UTF-8 results against the three-byte form below.
constexpr WCHAR kReplacement = 0xFFFD;
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Converts as callers do, size query first; nullopt on failure, with the
// last error of the failing call in error.
std::optional<WideString> Utf16Of(std::string_view utf8, DWORD flags, DWORD& error) {
    // The length is passed explicitly, so zeros inside the text are converted like other
    // characters and no terminator is added. Empty text would give length 0, which the function
    // rejects, so it comes back as nullopt.
    const int length = static_cast<int>(utf8.size());
    const int size = MultiByteToWideChar(CP_UTF8, flags, utf8.data(), length, nullptr, 0);
    // The last error is not cleared beforehand, so error means something only when nullopt is
    // returned; after a success it may hold an older value.
    error = GetLastError();
    if (size == 0) return std::nullopt;
    WideString wide(static_cast<size_t>(size), u'\0');
    const int written = MultiByteToWideChar(CP_UTF8, flags, utf8.data(), length, wide.data(), size);
    error = GetLastError();
    // Catches a failed second call, which returns 0, and also a conversion that disagrees with its
    // own size query.
    if (written != size) return std::nullopt;
    return wide;
}

// The mirror of Utf16Of, with the same size query and the same meaning of error. The two trailing
// null pointers are required, since CP_UTF8 rejects a default character and a used-default flag.
std::optional<std::string> Utf8Of(const WideString& utf16, DWORD flags, DWORD& error) {
    const int length = static_cast<int>(utf16.size());
    const int size = WideCharToMultiByte(CP_UTF8, flags, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    error = GetLastError();
    if (size == 0) return std::nullopt;
    std::string narrow(static_cast<size_t>(size), '\0');
    const int written =
        WideCharToMultiByte(CP_UTF8, flags, utf16.data(), length, narrow.data(), size, nullptr, nullptr);
    error = GetLastError();
    if (written != size) return std::nullopt;
    return narrow;
}

struct WellFormed {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

// The entries sit at the limits of each encoded length. U+1F600 lies above U+FFFF, so it needs two
// units: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits give 0xD83D and lower ten 0xDE00.
// EmbeddedZero states its length of 3 because a string built from the bare literal would end after
// "a".
const WellFormed kWellFormed[] = {
    {"Ascii", "abc", u"abc"},
    {"TwoBytes", "\xC3\xA9", u"\u00E9"},
    {"ThreeBytes", "\xE2\x82\xAC", u"\u20AC"},
    {"LastOfBasicPlane", "\xEF\xBF\xBF", u"\uFFFF"},
    {"SurrogatePair", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"LastCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    {"EmbeddedZero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
};

TEST(Utf8Conversion, ConvertsWellFormedTextBothWays) {
    for (const WellFormed& text : kWellFormed) {
        SCOPED_TRACE(text.name);
        DWORD error = 0;
        // The strict flags are set in both directions, so a valid sequence wrongly taken for
        // malformed yields nullopt instead of a replacement character.
        EXPECT_EQ(Utf16Of(text.utf8, MB_ERR_INVALID_CHARS, error), Wide(text.utf16));
        EXPECT_EQ(Utf8Of(Wide(text.utf16), WC_ERR_INVALID_CHARS, error), text.utf8);
    }
}

// Each sits between "a" and "b"; without the flag it turns into one or more
// U+FFFD and the neighbours survive.
struct IllFormedUtf8 {
    const char* name;
    std::string bytes;
};

// The overlong entries all spell 0x2F, which must be written as one byte: C0 AF carries the bits
// 00000 and 101111. ED A0 80 and ED BF BF decode to the surrogates 0xD800 and 0xDFFF, and F4 90 80
// 80 to 0x110000, one past the last code point. E2 82 lacks its third byte, and the "b" that
// follows cannot serve as one.
const IllFormedUtf8 kIllFormedUtf8[] = {
    {"LoneContinuation", "\x80"},
    {"InvalidLead", "\xFF"},
    {"OverlongTwoBytes", "\xC0\xAF"},
    {"OverlongThreeBytes", "\xE0\x80\xAF"},
    {"OverlongFourBytes", "\xF0\x80\x80\xAF"},
    {"EncodedHighSurrogate", "\xED\xA0\x80"},
    {"EncodedLowSurrogate", "\xED\xBF\xBF"},
    {"AboveLastCodePoint", "\xF4\x90\x80\x80"},
    {"TruncatedSequence", "\xE2\x82"},
};

TEST(MultiByteToWideChar, FailsOnIllFormedInputWithTheFlag) {
    for (const IllFormedUtf8& bad : kIllFormedUtf8) {
        SCOPED_TRACE(bad.name);
        DWORD error = 0;
        EXPECT_EQ(Utf16Of("a" + bad.bytes + "b", MB_ERR_INVALID_CHARS, error), std::nullopt);
        EXPECT_EQ(error, ERROR_NO_UNICODE_TRANSLATION);
    }
}

TEST(MultiByteToWideChar, ReplacesIllFormedInputWithoutTheFlag) {
    for (const IllFormedUtf8& bad : kIllFormedUtf8) {
        SCOPED_TRACE(bad.name);
        DWORD error = 0;
        const std::optional<WideString> wide = Utf16Of("a" + bad.bytes + "b", 0, error);
        ASSERT_TRUE(wide.has_value());
        // Both neighbours and at least one replacement must be present. This is fatal because
        // front and back need a non-empty string.
        ASSERT_GE(wide->size(), 3u);
        EXPECT_EQ(wide->front(), u'a');
        EXPECT_EQ(wide->back(), u'b');
        // The number of replacements for one bad sequence is left open; only their value is
        // checked.
        for (size_t i = 1; i + 1 < wide->size(); ++i) {
            EXPECT_EQ((*wide)[i], kReplacement) << "unit " << i;
        }
    }
}

// Unlike the UTF-8 cases, the replaced text is exact: each unpaired surrogate becomes one U+FFFD,
// so a reversed pair gives two.
struct IllFormedUtf16 {
    const char* name;
    std::u16string units;
    std::string replaced;  // the result without the flag
};

// The literals are split before "b" because b is a hexadecimal digit and would otherwise be read
// as part of the escape.
const IllFormedUtf16 kIllFormedUtf16[] = {
    {"LoneHighSurrogate", u"a\xD800" u"b", "a" + std::string(kReplacementUtf8) + "b"},
    {"LoneLowSurrogate", u"a\xDC00" u"b", "a" + std::string(kReplacementUtf8) + "b"},
    {"HighSurrogateAtEnd", u"a\xD800", "a" + std::string(kReplacementUtf8)},
    {"ReversedPair", u"a\xDC00\xD800" u"b", "a" + std::string(kReplacementUtf8) + std::string(kReplacementUtf8) + "b"},
};

TEST(WideCharToMultiByte, FailsOrReplacesLoneSurrogates) {
    for (const IllFormedUtf16& bad : kIllFormedUtf16) {
        SCOPED_TRACE(bad.name);
        DWORD error = 0;
        EXPECT_EQ(Utf8Of(Wide(bad.units), WC_ERR_INVALID_CHARS, error), std::nullopt);
        EXPECT_EQ(error, ERROR_NO_UNICODE_TRANSLATION);
        EXPECT_EQ(Utf8Of(Wide(bad.units), 0, error), bad.replaced);
    }
}

// Buffer sizes against one text: "h", U+00E9 and U+1F600, which are 4 units
// or 7 bytes, one more each with the terminator.
struct SizeCase {
    const char* name;
    // Counted in units of the source: bytes towards UTF-16, WCHARs towards UTF-8. targetSize and
    // result count units of the target.
    int sourceLength;  // -1: up to and with the terminator
    int targetSize;    // 0: size query
    int result;
    DWORD error;  // when the result is 0
};

constexpr char kSizedUtf8[] = "h\xC3\xA9\xF0\x9F\x98\x80";
const WideString kSizedUtf16 = Wide(u"h\u00E9\U0001F600");
// The filler values occur nowhere in the sized text, so a unit that still holds one was not
// written.
constexpr WCHAR kUntouchedUnit = 0x7777;
constexpr char kUntouchedByte = 0x77;

// LengthCutsSequence passes "h" and the lone lead byte C3. Its target of 9 is ample, so the
// failure can come only from the cut sequence. TerminatorDoesNotFit offers 4 units where the text
// alone would fit but the terminator makes 5.
const SizeCase kToWideSizes[] = {
    {"QueryCountsTerminator", -1, 0, 5, 0},
    {"QueryOfLength", 7, 0, 4, 0},
    {"ConvertsTerminator", -1, 5, 5, 0},
    {"ExactBuffer", 7, 4, 4, 0},
    {"LargerBuffer", 7, 9, 4, 0},
    {"BufferTooSmall", 7, 1, 0, ERROR_INSUFFICIENT_BUFFER},
    {"TerminatorDoesNotFit", -1, 4, 0, ERROR_INSUFFICIENT_BUFFER},
    {"LengthCutsSequence", 2, 9, 0, ERROR_NO_UNICODE_TRANSLATION},
};

TEST(MultiByteToWideChar, HonoursLengthsAndBufferSizes) {
    // The terminator is appended as a real element so that the cases with length -1 can compare it
    // too.
    const WideString expected = kSizedUtf16 + WCHAR{0};
    for (const SizeCase& size : kToWideSizes) {
        SCOPED_TRACE(size.name);
        // 16 units exceed every targetSize in the table, so the unit after the result can be read
        // even when the target is filled exactly.
        WideString buffer(16, kUntouchedUnit);
        SetLastError(0);
        const int result = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, kSizedUtf8, size.sourceLength,
                                               size.targetSize ? buffer.data() : nullptr, size.targetSize);
        EXPECT_EQ(result, size.result);
        if (result == 0) {
            EXPECT_EQ(GetLastError(), size.error);
        } else if (size.targetSize != 0) {
            EXPECT_EQ(buffer.substr(0, result), expected.substr(0, result));
            // Nothing may be written past the result. In LargerBuffer 4 of 9 units are used, and
            // the fifth must keep its filler: an explicit length adds no terminator.
            EXPECT_EQ(buffer[result], kUntouchedUnit);
        }
    }
}

// The text takes 1 + 2 + 4 bytes. With 6 offered, 3 are left for the four-byte sequence, and the
// whole call fails instead of returning the part that fits. LengthCutsPair stops after 3 units,
// between the two surrogates.
const SizeCase kToNarrowSizes[] = {
    {"QueryCountsTerminator", -1, 0, 8, 0},
    {"QueryOfLength", 4, 0, 7, 0},
    {"ConvertsTerminator", -1, 8, 8, 0},
    {"ExactBuffer", 4, 7, 7, 0},
    {"LargerBuffer", 4, 12, 7, 0},
    {"SequenceDoesNotFit", 4, 6, 0, ERROR_INSUFFICIENT_BUFFER},
    {"TerminatorDoesNotFit", -1, 7, 0, ERROR_INSUFFICIENT_BUFFER},
    {"LengthCutsPair", 3, 12, 0, ERROR_NO_UNICODE_TRANSLATION},
};

TEST(WideCharToMultiByte, HonoursLengthsAndBufferSizes) {
    // sizeof counts the terminator, giving the 8 bytes that a source length of -1 must produce.
    const std::string expected(kSizedUtf8, sizeof kSizedUtf8);
    for (const SizeCase& size : kToNarrowSizes) {
        SCOPED_TRACE(size.name);
        std::string buffer(16, kUntouchedByte);
        SetLastError(0);
        const int result =
            WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, kSizedUtf16.c_str(), size.sourceLength,
                                size.targetSize ? buffer.data() : nullptr, size.targetSize, nullptr, nullptr);
        EXPECT_EQ(result, size.result);
        if (result == 0) {
            EXPECT_EQ(GetLastError(), size.error);
        } else if (size.targetSize != 0) {
            EXPECT_EQ(buffer.substr(0, result), expected.substr(0, result));
            EXPECT_EQ(buffer[result], kUntouchedByte);
        }
    }
}

struct Rejection {
    const char* name;
    // The calls capture the test's local buffers by reference, so they may run only while that
    // test is active.
    std::function<int()> call;
    bool wineAccepts = false;  // wine takes a default character for UTF-8
};

TEST(Utf8Conversion, RejectsInvalidArguments) {
    constexpr UINT kUnknownCodePage = 12345;
    WCHAR wide[8];
    // Eight bytes are just enough for the sized text with its terminator, so no case here can fail
    // for lack of room.
    char narrow[8];
    BOOL used = FALSE;
    const WCHAR* text = kSizedUtf16.c_str();
    const Rejection rejections[] = {
        {"ToWideNullSource", [&] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, wide, 8); }},
        {"ToWideZeroLength", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 8); }},
        {"ToWideNegativeSize", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", -1, wide, -1); }},
        {"ToWideNullTarget", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", -1, nullptr, 8); }},
        {"ToWideUnknownCodePage", [&] { return MultiByteToWideChar(kUnknownCodePage, 0, "a", -1, wide, 8); }},
        {"ToNarrowNullSource",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, nullptr, -1, narrow, 8, nullptr, nullptr); }},
        {"ToNarrowZeroLength", [&] { return WideCharToMultiByte(CP_UTF8, 0, text, 0, narrow, 8, nullptr, nullptr); }},
        {"ToNarrowNegativeSize",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, -1, nullptr, nullptr); }},
        {"ToNarrowNullTarget",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 8, nullptr, nullptr); }},
        {"ToNarrowUnknownCodePage",
         [&] { return WideCharToMultiByte(kUnknownCodePage, 0, text, -1, narrow, 8, nullptr, nullptr); }},
        // UTF-8 has no default character.
        {"ToNarrowDefaultChar", [&] { return WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, 8, "?", nullptr); },
         true},
        {"ToNarrowUsedDefaultChar",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, 8, nullptr, &used); }, true},
    };
    for (const Rejection& rejection : rejections) {
        if (rejection.wineAccepts && RunsUnderWine()) continue;
        SCOPED_TRACE(rejection.name);
        // Cleared before each call, so an error left by the previous case cannot pass for this
        // one.
        SetLastError(0);
        EXPECT_EQ(rejection.call(), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

// The ANSI code page is UTF-8 on POSIX; on Windows it depends on the system.
bool AnsiIsUtf8() {
#ifdef _WIN32
    // Asked at run time, because a Windows process can have UTF-8 as its ANSI code page.
    return GetACP() == CP_UTF8;
#else
    return true;
#endif
}

struct AnsiText {
    const char* name;
    std::string ansi;
    std::u16string wide;
    // Marks text whose bytes mean something else, or which cannot be expressed, in another code
    // page.
    bool utf8Only;
};

const AnsiText kAnsiTexts[] = {
    {"Empty", "", u"", false},
    {"Ascii", "Log 1.dat", u"Log 1.dat", false},
    {"NonAscii", "M\xC3\xBCller \xE6\xBC\xA2 \xF0\x9F\x98\x80", u"M\u00FCller \u6F22 \U0001F600", true},
};

TEST(AnsiText, ConvertsBothWays) {
    for (const AnsiText& text : kAnsiTexts) {
        SCOPED_TRACE(text.name);
        if (text.utf8Only && !AnsiIsUtf8()) continue;
        // The old content must be replaced, not appended to; for the empty text this shows that
        // success also clears the output.
        WideString wide = Wide(u"stale");
        EXPECT_TRUE(orvek::platform::WideFromAnsi(text.ansi.c_str(), wide));
        EXPECT_EQ(wide, Wide(text.wide));
        std::string ansi = "stale";
        EXPECT_TRUE(orvek::platform::AnsiFromWide(Wide(text.wide).c_str(), ansi));
        EXPECT_EQ(ansi, text.ansi);
    }
}

TEST(AnsiText, RefusesWhatTheCodePageCannotHold) {
    WideString wide;
    std::string ansi;
    EXPECT_FALSE(orvek::platform::WideFromAnsi(nullptr, wide));
    EXPECT_FALSE(orvek::platform::AnsiFromWide(nullptr, ansi));
    // No code page holds a lone surrogate.
    EXPECT_FALSE(orvek::platform::AnsiFromWide(Wide(u"a\xD800").c_str(), ansi));
    // Other code pages may assign a character to the byte FF, while in UTF-8 it is never valid.
    if (AnsiIsUtf8()) {
        wide = Wide(u"stale");
        EXPECT_FALSE(orvek::platform::WideFromAnsi("a\xFF", wide));
        // A failed conversion leaves the output empty, with neither the stale text nor the
        // converted "a".
        EXPECT_TRUE(wide.empty());
    }
}

}  // namespace

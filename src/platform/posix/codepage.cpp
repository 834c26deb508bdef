// MultiByteToWideChar and WideCharToMultiByte for the code pages of a POSIX
// build, which are all UTF-8. The results, the size query and the errors
// follow Windows, so that callers handle both targets with one piece of code.
#include "platform/posix/kernel.h"

#include <climits>
#include <cstring>

namespace {

// Windows reports flags that a code page does not know with this error.
constexpr DWORD kErrorInvalidFlags = 1004;  // ERROR_INVALID_FLAGS

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kIllFormed = 0xFFFFFFFF;

bool IsUtf8CodePage(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == CP_UTF8;
}

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// Decodes one sequence at p and moves p behind it. An ill-formed sequence
// yields kIllFormed after consuming its longest well-formed beginning (at
// least one byte), so that each such piece becomes one U+FFFD as Windows
// replaces it. The second-byte ranges keep out overlong forms, surrogates and
// code points above U+10FFFF.
char32_t DecodeUtf8(const unsigned char*& p, const unsigned char* end) {
    const unsigned char lead = *p++;
    if (lead < 0x80) return lead;
    int continuations;
    char32_t code;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return kIllFormed;
    }
    for (int i = 0; i < continuations; ++i) {
        if (p == end || *p < low || *p > high) return kIllFormed;
        code = code << 6 | (*p++ & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return code;
}

// Decodes one code point at p and moves p behind it; a surrogate without its
// partner yields kIllFormed after one unit.
char32_t DecodeUtf16(const WCHAR*& p, const WCHAR* end) {
    const char32_t unit = *p++;
    if (unit < 0xD800 || unit > 0xDFFF) return unit;
    if (unit <= 0xDBFF && p != end && *p >= 0xDC00 && *p <= 0xDFFF) {
        return 0x10000 + ((unit - 0xD800) << 10 | (*p++ - 0xDC00));
    }
    return kIllFormed;
}

int EncodeUtf8(char32_t code, unsigned char* out) {
    if (code < 0x80) {
        out[0] = static_cast<unsigned char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | code >> 6);
        out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | code >> 12);
        out[1] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | code >> 18);
    out[1] = static_cast<unsigned char>(0x80 | (code >> 12 & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 4;
}

size_t WideLength(const WCHAR* text) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

// The checks both directions share, in the order Windows makes them. The
// source length becomes the unit count, terminator included for -1.
bool CheckArguments(UINT codePage, const void* source, int& sourceLength, const void* target, int targetLength,
                    size_t terminatedLength) {
    if (source == nullptr || sourceLength == 0 || targetLength < 0 || (targetLength > 0 && target == nullptr) ||
        source == target || !IsUtf8CodePage(codePage)) {
        return false;
    }
    if (sourceLength < 0) {
        if (terminatedLength > static_cast<size_t>(INT_MAX)) return false;
        sourceLength = static_cast<int>(terminatedLength);
    }
    return true;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR target,
                        int targetLength) {
    const size_t terminated = source != nullptr && sourceLength < 0 ? std::strlen(source) + 1 : 0;
    if (!CheckArguments(codePage, source, sourceLength, target, targetLength, terminated)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if ((flags & ~MB_ERR_INVALID_CHARS) != 0) return Fail(kErrorInvalidFlags);

    const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    const auto* p = reinterpret_cast<const unsigned char*>(source);
    const auto* end = p + sourceLength;
    // Every byte gives at most one unit (four bytes give two), so the count
    // stays within the int that sourceLength fits in.
    int written = 0;
    while (p != end) {
        char32_t code = DecodeUtf8(p, end);
        if (code == kIllFormed) {
            if (strict) return Fail(ERROR_NO_UNICODE_TRANSLATION);
            code = kReplacement;
        }
        const int units = code >= 0x10000 ? 2 : 1;
        if (targetLength != 0) {
            if (units > targetLength - written) return Fail(ERROR_INSUFFICIENT_BUFFER);
            if (units == 2) {
                target[written] = static_cast<WCHAR>(0xD800 + ((code - 0x10000) >> 10));
                target[written + 1] = static_cast<WCHAR>(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                target[written] = static_cast<WCHAR>(code);
            }
        }
        written += units;
    }
    return written;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR target,
                        int targetLength, LPCSTR defaultChar, BOOL* usedDefaultChar) {
    const size_t terminated = source != nullptr && sourceLength < 0 ? WideLength(source) + 1 : 0;
    if (!CheckArguments(codePage, source, sourceLength, target, targetLength, terminated)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // UTF-8 encodes every code point, so Windows refuses a default character
    // for it, and the question whether one was used.
    if (defaultChar != nullptr || usedDefaultChar != nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if ((flags & ~WC_ERR_INVALID_CHARS) != 0) return Fail(kErrorInvalidFlags);

    const bool strict = (flags & WC_ERR_INVALID_CHARS) != 0;
    const WCHAR* p = source;
    const WCHAR* end = p + sourceLength;
    // Up to three bytes per unit: the count can outgrow an int.
    long long written = 0;
    while (p != end) {
        char32_t code = DecodeUtf16(p, end);
        if (code == kIllFormed) {
            if (strict) return Fail(ERROR_NO_UNICODE_TRANSLATION);
            code = kReplacement;
        }
        unsigned char bytes[4];
        const int count = EncodeUtf8(code, bytes);
        if (targetLength != 0) {
            if (count > targetLength - written) return Fail(ERROR_INSUFFICIENT_BUFFER);
            std::memcpy(target + written, bytes, static_cast<size_t>(count));
        }
        written += count;
        if (written > INT_MAX) return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    return static_cast<int>(written);
}

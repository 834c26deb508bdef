/*
 * Converts text between UTF-16 and UTF-8 one code point at a time: each direction decodes a
 * character, puts U+FFFD where the units or bytes do not form one, and encodes the result.
 */
#include "utf16.h"

namespace orvek::cli {
namespace {

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

constexpr uint32_t kReplacement = 0xFFFD;

}  // namespace

std::string Utf16ToUtf8(const uint16_t* units, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00) {
            if (i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
                // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                // The extra ++i keeps the low half from being read again as an unpaired one.
                c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
                ++i;
            } else {
                c = kReplacement;
            }
        } else if (c >= 0xDC00 && c < 0xE000) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::vector<uint16_t> Utf8ToUtf16(const std::string& text) {
    std::vector<uint16_t> out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char lead = s[i];
        uint32_t c = kReplacement;
        size_t length = 1;
        if (lead < 0x80) {
            c = lead;
        } else if (lead >= 0xC0 && lead < 0xF8) {
            // The mask keeps the lead's payload bits. For E2 82 AC, extra is 2 and the mask 0x0F,
            // so value goes 0x2, 0x82, 0x20AC.
            size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
            uint32_t value = lead & (0x3Fu >> extra);
            size_t k = 1;
            for (; k <= extra && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k) value = value << 6 | (s[i + k] & 0x3Fu);
            // An incomplete sequence gives one replacement for what it had.
            if (k == extra + 1 && value <= 0x10FFFF) c = value;
            // Only the bytes that belonged to the sequence are passed over; the byte that broke it
            // is read next as a lead of its own.
            length = k;
        }
        i += length;
        if (c >= 0x10000) {
            c -= 0x10000;
            // The reverse of the pairing above: 0x1F600 less 0x10000 is 0xF600, which splits into
            // D83D and DE00.
            out.push_back(static_cast<uint16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<uint16_t>(c));
        }
    }
    out.push_back(0);
    return out;
}

}  // namespace orvek::cli

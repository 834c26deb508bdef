/*
 * Converts between candump text lines and CAN frames. ParseTraceLine peels blank-separated fields
 * off the line from left to right and stops at the first problem, returning its reason as text.
 * The identifier must be parsed before the payload, because it decides whether the frame is an
 * error frame, which may not be remote. FormatTraceLine builds the same layout from a frame, using
 * the same digit counts and error flag.
 */
#include "can_trace.h"

#include <cstdio>

namespace orvek::cli {
namespace {

// The Linux CAN layer's error flag, which candump prints inside the eight
// identifier digits of an error frame.
constexpr uint32_t kLinuxErrorFlag = 0x20000000u;
// The digit count, not the value, selects the identifier kind: 123 is standard, 00000123 is
// extended.
constexpr size_t kStandardIdDigits = 3;
constexpr size_t kExtendedIdDigits = 8;
constexpr size_t kMicroDigits = 6;
// Up to the year 5000: ten digits now, and the microseconds stay far from
// overflowing 64 bits.
constexpr size_t kMaxSecondDigits = 11;

// Returns -1 for a character that is not a hex digit; callers must test for it before shifting.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The next run of non-blank characters, after skipping blanks.
std::string_view NextField(std::string_view& rest) {
    size_t start = 0;
    while (start < rest.size() && IsBlank(rest[start])) ++start;
    size_t end = start;
    while (end < rest.size() && !IsBlank(rest[end])) ++end;
    std::string_view field = rest.substr(start, end - start);
    // Advances the caller's view past the field, so repeated calls walk the line; at its end they
    // return an empty field.
    rest.remove_prefix(end);
    return field;
}

// Has no overflow check, so callers must bound the number of digits. On failure value may already
// hold a partial result.
bool ParseDecimal(std::string_view digits, uint64_t& value) {
    if (digits.empty()) return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// The identifier digits in front of '#'.
std::string ParseId(std::string_view digits, KTCanFrame& frame) {
    // Also bounds the loop below: eight digits of four bits exactly fill value.
    if (digits.size() != kStandardIdDigits && digits.size() != kExtendedIdDigits)
        return "the identifier must have 3 or 8 hex digits";
    uint32_t value = 0;
    for (char c : digits) {
        int v = HexValue(c);
        if (v < 0) return "the identifier is not hex";
        value = value << 4 | static_cast<uint32_t>(v);
    }
    if (digits.size() == kStandardIdDigits) {
        // Three hex digits hold 12 bits, so 800 to FFF have to be turned away here.
        if (value > KT_CAN_STANDARD_ID_MASK) return "an 11-bit identifier above 7FF";
        frame.id = value;
    } else if (value & kLinuxErrorFlag) {
        // The error flag lies above the 29-bit mask, hence this case comes before the extended
        // range check. 20000080 becomes identifier 80 with the error flag set in frame.flags.
        if (value & ~(kLinuxErrorFlag | KT_CAN_ID_MASK)) return "an error frame with flags beyond its class bits";
        frame.id = value & KT_CAN_ID_MASK;
        frame.flags |= KT_CAN_FLAG_ERROR;
    } else {
        if (value > KT_CAN_ID_MASK) return "a 29-bit identifier above 1FFFFFFF";
        frame.id = value | KT_CAN_ID_EXTENDED;
    }
    return "";
}

// What follows '#': data bytes, or R and an optional length.
std::string ParsePayload(std::string_view text, KTCanFrame& frame) {
    // text starts after the first '#', so another one here means the line had "##".
    if (!text.empty() && text[0] == '#') return "CAN FD frames (##) are not supported";
    if (!text.empty() && (text[0] == 'R' || text[0] == 'r')) {
        if (frame.flags & KT_CAN_FLAG_ERROR) return "an error frame cannot be a remote frame";
        frame.flags |= KT_CAN_FLAG_REMOTE;
        // A bare R leaves the length at the 0 that ParseTraceLine set.
        if (text.size() == 1) return "";
        // R8 gives 8; R9 and RF give 9 and 15 and fail the range test, and more than one character
        // after R gives -1.
        int length = text.size() == 2 ? HexValue(text[1]) : -1;
        if (length < 0 || length > static_cast<int>(KT_CAN_MAX_LENGTH))
            return "a remote frame's length must be one digit from 0 to 8";
        frame.length = static_cast<uint8_t>(length);
        return "";
    }
    size_t i = 0;
    while (i < text.size()) {
        // Dots may stand between bytes, as in 11.22, but not inside one: 1.1 fails as not hex.
        if (text[i] == '.') {
            ++i;
            continue;
        }
        if (text[i] == '_') return "a length code above 8 is not supported";
        if (i + 1 >= text.size()) return "the data has an odd number of hex digits";
        int high = HexValue(text[i]), low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) return "the data is not hex";
        // frame.length doubles as the write index, so this test must precede the store to stay
        // inside data.
        if (frame.length == KT_CAN_MAX_LENGTH) return "more than 8 data bytes";
        frame.data[frame.length++] = static_cast<uint8_t>(high << 4 | low);
        i += 2;
    }
    return "";
}

// Masks to the low four bits, so callers can pass a whole byte or a shifted identifier.
char HexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }

}  // namespace

// micros is written only on success.
bool ParseTraceTime(std::string_view text, uint64_t& micros) {
    size_t dot = text.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot > kMaxSecondDigits) return false;
    std::string_view fraction = text.substr(dot + 1);
    uint64_t seconds = 0, part = 0;
    // Exactly six decimals are required, so the fraction can be added as microseconds without
    // scaling. A second dot fails as a non-digit.
    if (fraction.size() != kMicroDigits || !ParseDecimal(text.substr(0, dot), seconds) ||
        !ParseDecimal(fraction, part))
        return false;
    micros = seconds * 1000000u + part;
    return true;
}

std::string FormatTraceTime(uint64_t micros) {
    char text[40];
    // Zero padding keeps both parts at their usual widths: 5 becomes 0000000000.000005.
    std::snprintf(text, sizeof text, "%010llu.%06llu", static_cast<unsigned long long>(micros / 1000000u),
                  static_cast<unsigned long long>(micros % 1000000u));
    return text;
}

std::string ParseTraceLine(std::string_view text, TraceLine& line) {
    // The parsers below OR into flags and count length upward, so values from a previous line
    // would leak into this one. After an error, line may be partly filled.
    line = TraceLine{};
    // A carriage return is not a blank here and would otherwise stick to the last field.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    std::string_view rest = text;
    std::string_view time = NextField(rest);
    // The size test comes first: front and back need a nonempty field, and size minus 2 must not
    // wrap.
    if (time.size() < 2 || time.front() != '(' || time.back() != ')' ||
        !ParseTraceTime(time.substr(1, time.size() - 2), line.micros))
        return "no time (seconds.microseconds) in parentheses at the start";
    line.device = NextField(rest);
    if (line.device.empty()) return "no interface after the time";
    // Names travel as comment attributes and back; Linux names are ASCII.
    for (char c : line.device) {
        if (c < '!' || c > '~') return "the interface name is not printable ASCII";
    }
    std::string_view frame = NextField(rest);
    if (frame.empty()) return "no frame after the interface";
    size_t hash = frame.find('#');
    if (hash == std::string_view::npos) return "the frame has no '#' after its identifier";
    if (std::string error = ParseId(frame.substr(0, hash), line.frame); !error.empty()) return error;
    if (std::string error = ParsePayload(frame.substr(hash + 1), line.frame); !error.empty()) return error;
    std::string_view mark = NextField(rest);
    if (!mark.empty()) {
        // This R means received and sets no flag, unlike the R after '#', which means remote.
        // marked records that a direction was given, so it can be written back.
        if (mark != "T" && mark != "R") return "unexpected text after the frame";
        line.marked = true;
        if (mark == "T") line.frame.flags |= KT_CAN_FLAG_TX;
    }
    if (!NextField(rest).empty()) return "unexpected text after the frame";
    return "";
}

std::string FormatTraceLine(uint64_t micros, std::string_view device, const KTCanFrame& frame, bool marked) {
    std::string out;
    out.reserve(64);
    out += '(';
    out += FormatTraceTime(micros);
    out += ") ";
    out.append(device);
    out += ' ';
    // Strips the extended marker, which the text expresses only through the number of digits.
    uint32_t id = frame.id & KT_CAN_ID_MASK;
    size_t digits = kStandardIdDigits;
    // Tested before the extended bit so that an error frame gets its flag back: identifier 80
    // prints as 20000080.
    if (frame.flags & KT_CAN_FLAG_ERROR) {
        id |= kLinuxErrorFlag;
        digits = kExtendedIdDigits;
    } else if (frame.id & KT_CAN_ID_EXTENDED) {
        digits = kExtendedIdDigits;
    }
    // Highest digit first, with leading zeros: a standard 12 shifts by 8, 4 and 0 and prints 012.
    for (size_t i = digits; i-- > 0;) out += HexDigit(id >> (4 * i));
    out += '#';
    // Limits an oversized length so that the loop below stays inside the data array.
    uint8_t length = frame.length > KT_CAN_MAX_LENGTH ? KT_CAN_MAX_LENGTH : frame.length;
    if (frame.flags & KT_CAN_FLAG_REMOTE) {
        out += 'R';
        // Length 0 is left out, so R0 and R both come back as R.
        if (length > 0) out += HexDigit(length);
    } else {
        for (uint8_t i = 0; i < length; ++i) {
            out += HexDigit(frame.data[i] >> 4);
            out += HexDigit(frame.data[i]);
        }
    }
    if (marked) out += (frame.flags & KT_CAN_FLAG_TX) ? " T" : " R";
    return out;
}

}  // namespace orvek::cli

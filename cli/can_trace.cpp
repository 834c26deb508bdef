/*
 * Translates single candump log lines to and from BusFrame values. ParseTraceLine peels
 * blank-separated fields off the text from left to right (time, interface, frame, optional mark)
 * and hands the frame field to ParseId and then to ParsePayload, which picks the FD, remote or
 * data form. The helpers return an empty string for success and otherwise the reason for the
 * refusal, which goes up to the caller unchanged. FormatTraceLine goes the other way and caps
 * lengths, since its frames need not come from the parser. The functions share no mutable state;
 * what one step learns reaches the next through the frame's flags and length.
 */
#include "can_trace.h"

#include <cstdio>

#include "can_lengths.h"

namespace orvek::cli {
namespace {

// The Linux CAN layer's error flag, which candump prints inside the eight
// identifier digits of an error frame.
constexpr uint32_t kLinuxErrorFlag = 0x20000000u;
constexpr size_t kStandardIdDigits = 3;
constexpr size_t kExtendedIdDigits = 8;
constexpr size_t kMicroDigits = 6;
// Up to the year 5000: ten digits now, and the microseconds stay far from
// overflowing 64 bits.
constexpr size_t kMaxSecondDigits = 11;
constexpr char kLengthCodeMark = '_';
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Takes either case and gives -1 for a character that is no hex digit, so callers test the sign
// before they shift the value.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The mask lets callers pass a value whose higher bits are still set: 0x12C gives 'C'.
char HexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The next run of non-blank characters, after skipping blanks.
std::string_view NextField(std::string_view& rest) {
    // The field is a view into the caller's text, not a copy. When only blanks are left it is
    // empty, which callers read as a missing field.
    size_t start = 0;
    while (start < rest.size() && IsBlank(rest[start])) ++start;
    size_t end = start;
    while (end < rest.size() && !IsBlank(rest[end])) ++end;
    std::string_view field = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return field;
}

// Does not check for overflow: a caller that uses the value must bound the digit count first, as
// ParseTraceTime does. On false, value may already hold the digits read so far.
bool ParseDecimal(std::string_view digits, uint64_t& value) {
    if (digits.empty()) return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// Why the first field of a line is no time, naming what it holds.
std::string TimeProblem(std::string_view field) {
    // The byte order marks are tested first, because such a line also fails the parenthesis test
    // below and would get the less telling message.
    if (field.substr(0, kUtf8Bom.size()) == kUtf8Bom)
        return "the line starts with a UTF-8 byte order mark (EF BB BF); candump writes none";
    if (field.size() >= 2 && ((field[0] == '\xFF' && field[1] == '\xFE') || (field[0] == '\xFE' && field[1] == '\xFF')))
        return "the line starts with a UTF-16 byte order mark: the trace is UTF-16 text, candump writes ASCII";
    // The size test comes first: front() and back() need a character, and the substr below
    // subtracts 2.
    if (field.size() < 2 || field.front() != '(' || field.back() != ')')
        return "no time (seconds.microseconds) in parentheses at the start";
    std::string_view time = field.substr(1, field.size() - 2);
    size_t dot = time.find('.');
    if (dot == std::string_view::npos) return "the time (" + std::string(time) + ") has no fraction of 6 digits";
    size_t digits = time.size() - dot - 1;
    uint64_t unused = 0;
    // The digit count is blamed only when both parts are otherwise decimal: "(1701998281.317)" is
    // told it has 3 digits. An empty fraction needs its own test, since ParseDecimal refuses empty
    // text.
    if (digits != kMicroDigits && ParseDecimal(time.substr(0, dot), unused) &&
        (digits == 0 || ParseDecimal(time.substr(dot + 1), unused)))
        return "the time's fraction has " + std::to_string(digits) + " digits (" + std::string(time) +
               "), candump writes 6 (microseconds)";
    return "the time (" + std::string(time) + ") is not seconds.microseconds of up to 11 and 6 digits";
}

// The identifier digits in front of '#'.
std::string ParseId(std::string_view digits, BusFrame& frame) {
    // At most eight digits of four bits each fit the 32-bit value below, so its shift loses
    // nothing.
    if (digits.size() != kStandardIdDigits && digits.size() != kExtendedIdDigits)
        return "the identifier must have 3 or 8 hex digits";
    uint32_t value = 0;
    for (char c : digits) {
        int v = HexValue(c);
        if (v < 0) return "the identifier is not hex";
        value = value << 4 | static_cast<uint32_t>(v);
    }
    // The digit count decides the kind, not the value: "123" is a standard identifier, while
    // "00000123" is an extended one with the same number.
    if (digits.size() == kStandardIdDigits) {
        if (value > KT_CAN_STANDARD_ID_MASK) return "an 11-bit identifier above 7FF";
        frame.id = value;
    } else if (value & kLinuxErrorFlag) {
        // Only the class bits are kept as the identifier: 20000004 becomes id 4 with the error
        // flag set. The Linux flag bit itself is dropped, and FormatTraceLine adds it again.
        if (value & ~(kLinuxErrorFlag | KT_CAN_ID_MASK)) return "an error frame with flags beyond its class bits";
        frame.id = value & KT_CAN_ID_MASK;
        frame.flags |= KT_CAN_FLAG_ERROR;
    } else {
        if (value > KT_CAN_ID_MASK) return "a 29-bit identifier above 1FFFFFFF";
        frame.id = value | KT_CAN_ID_EXTENDED;
    }
    return "";
}

// Data bytes in hex, dots between them taken, up to the end or a length
// code mark (left in text); at most max of them.
std::string ParseData(std::string_view& text, BusFrame& frame, unsigned max) {
    // Bytes are appended at frame.length, so the frame must come in with length 0, as
    // ParseTraceLine's reset provides.
    size_t i = 0;
    while (i < text.size() && text[i] != kLengthCodeMark) {
        if (text[i] == '.') {
            ++i;
            continue;
        }
        // Looking for the mark here keeps it from being taken as a low digit: "112_9" has a lone 2
        // before the mark.
        if (i + 1 >= text.size() || text[i + 1] == kLengthCodeMark)
            return "the data has an odd number of hex digits";
        int high = HexValue(text[i]), low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) return "the data is not hex";
        // Tested before the store, so that data is never written past max; exactly max bytes are
        // still accepted.
        if (frame.length == max) {
            // Appended piece by piece: the 32-bit cross compiler warns (wrongly)
            // of overlapping copies in a chain of string additions here.
            std::string message = "more than ";
            message += std::to_string(max);
            message += " data bytes";
            return message;
        }
        frame.data[frame.length++] = static_cast<uint8_t>(high << 4 | low);
        i += 2;
    }
    // What is left is either empty or starts with the length code mark, the two forms
    // ParseLengthCode expects.
    text.remove_prefix(i);
    return "";
}

// "_C" behind a classic frame of 8 bytes: the length code it carried.
std::string ParseLengthCode(std::string_view text, BusFrame& frame) {
    if (text.empty()) return "";
    if (frame.length != KT_CAN_MAX_LENGTH)
        return "a length code (_) follows 8 data bytes only, not " + std::to_string(frame.length);
    // Two characters are the mark and one digit. A wrong size or a character that is not hex gives
    // -1, which the comparison with 9 refuses together with the codes 0 to 8.
    int code = text.size() == 2 ? HexValue(text[1]) : -1;
    if (code < static_cast<int>(kFirstLongCode))
        return "the length code behind '_' must be one hex digit from 9 to F";
    frame.flags |= static_cast<uint8_t>(code << KT_CAN_LENGTH_CODE_SHIFT);
    return "";
}

// Expects text to start with the 'R'. "R" alone gives length 0, and "R8_F" gives length 8 with
// length code 15; the data bytes stay zero.
std::string ParseRemote(std::string_view text, BusFrame& frame) {
    if (frame.flags & KT_CAN_FLAG_ERROR) return "an error frame cannot be a remote frame";
    frame.flags |= KT_CAN_FLAG_REMOTE;
    text.remove_prefix(1);
    if (text.empty()) return "";
    int length = HexValue(text[0]);
    if (length < 0 || length > static_cast<int>(KT_CAN_MAX_LENGTH))
        return "a remote frame's length must be one digit from 0 to 8";
    frame.length = static_cast<uint8_t>(length);
    text.remove_prefix(1);
    // Refuses a second digit, so "R12" is not read as length 1 with something behind it.
    if (!text.empty() && text[0] != kLengthCodeMark) return "a remote frame's length must be one digit from 0 to 8";
    return ParseLengthCode(text, frame);
}

// What follows "##": the flags digit and the data.
std::string ParseFdPayload(std::string_view text, BusFrame& frame) {
    // Set before any check, so a refused line may leave the frame partly filled; its contents
    // count only when the returned text is empty.
    frame.header.objectType = KT_CAN_FD_FRAME_TYPE;
    if (frame.flags & KT_CAN_FLAG_ERROR) return "an error frame cannot be a CAN FD frame";
    if (text.empty()) return "a CAN FD frame needs one hex digit of flags after ##";
    int flags = HexValue(text[0]);
    if (flags < 0) return "the CAN FD flags digit '" + std::string(1, text[0]) + "' is not hex";
    if (static_cast<unsigned>(flags) & ~KT_CAN_FD_FLAGS)
        return "the CAN FD flags digit " + std::string(1, HexDigit(static_cast<unsigned>(flags))) +
               " sets a bit FD frames do not have (0 to 7: 1 bit-rate switch, 2 error state, 4 FD format)";
    frame.fdFlags = static_cast<uint8_t>(flags);
    text.remove_prefix(1);
    // Without this test the letter would reach ParseData and be reported as data that is not hex.
    if (!text.empty() && (text[0] == 'R' || text[0] == 'r')) return "CAN FD frames have no remote form";
    if (std::string error = ParseData(text, frame, KT_CAN_FD_MAX_LENGTH); !error.empty()) return error;
    if (!text.empty()) return "a length code (_) belongs to classic frames; an FD frame's length is its bytes";
    // ParseData limits only the maximum, so the gaps between the FD lengths are caught here: 9
    // bytes are refused, 12 are accepted.
    if (!IsFdLength(frame.length))
        return "a CAN FD frame of " + std::to_string(frame.length) + " data bytes; FD lengths are " + kFdLengthsText;
    return "";
}

// What follows the identifier's '#'.
std::string ParsePayload(std::string_view text, BusFrame& frame) {
    // The second '#' is looked for first, as ParseData would refuse it as a non-hex character. 'R'
    // is no hex digit, so the remote form cannot be confused with data.
    if (!text.empty() && text[0] == '#') return ParseFdPayload(text.substr(1), frame);
    if (!text.empty() && (text[0] == 'R' || text[0] == 'r')) return ParseRemote(text, frame);
    if (std::string error = ParseData(text, frame, KT_CAN_MAX_LENGTH); !error.empty()) return error;
    return ParseLengthCode(text, frame);
}

// Reads exactly length bytes, so the caller must have capped it to what the frame holds.
void AppendData(std::string& out, const uint8_t* data, unsigned length) {
    for (unsigned i = 0; i < length; ++i) {
        out += HexDigit(data[i] >> 4);
        out += HexDigit(data[i]);
    }
}

// Writes the mark only in the cases ParseLengthCode accepts, a code of 9 to 15 with a length of
// exactly 8; otherwise the code is left out of the line.
void AppendLengthCode(std::string& out, const BusFrame& frame) {
    unsigned code = (frame.flags & KT_CAN_FLAG_LENGTH_CODE) >> KT_CAN_LENGTH_CODE_SHIFT;
    if (code < kFirstLongCode || frame.length != KT_CAN_MAX_LENGTH) return;
    out += kLengthCodeMark;
    out += HexDigit(code);
}

}  // namespace

// A carriage return counts as blank, so an empty line of a CRLF file is Blank. Blanks before '#'
// do not stop a line from being a Comment.
LineKind KindOfLine(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (IsBlank(text[i]) || text[i] == '\r')) ++i;
    if (i == text.size()) return LineKind::Blank;
    return text[i] == '#' ? LineKind::Comment : LineKind::Frame;
}

bool ParseTraceTime(std::string_view text, uint64_t& micros) {
    size_t dot = text.find('.');
    // Bounding the seconds here is what lets ParseDecimal go without an overflow check. A time
    // without digits before the dot is refused too.
    if (dot == std::string_view::npos || dot == 0 || dot > kMaxSecondDigits) return false;
    std::string_view fraction = text.substr(dot + 1);
    uint64_t seconds = 0, part = 0;
    if (fraction.size() != kMicroDigits || !ParseDecimal(text.substr(0, dot), seconds) ||
        !ParseDecimal(fraction, part))
        return false;
    // "1701998281.317190" gives 1701998281317190. micros is written only on success.
    micros = seconds * 1000000u + part;
    return true;
}

// Zero padding keeps six fraction digits, which ParseTraceTime insists on: 5 microseconds become
// "0000000000.000005". Even the largest 64-bit value needs only 14 digits of seconds, so the
// buffer suffices.
std::string FormatTraceTime(uint64_t micros) {
    char text[40];
    std::snprintf(text, sizeof text, "%010llu.%06llu", static_cast<unsigned long long>(micros / 1000000u),
                  static_cast<unsigned long long>(micros % 1000000u));
    return text;
}

std::string ParseTraceLine(std::string_view text, TraceLine& line) {
    // Clears what an earlier call left, so a caller can reuse one TraceLine for a whole file.
    line = TraceLine{};
    line.frame.header.objectType = KT_CAN_FRAME_TYPE;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    switch (KindOfLine(text)) {
    case LineKind::Blank: return "a blank line, no frame";
    case LineKind::Comment: return "a comment line ('#'), no frame";
    case LineKind::Frame: break;
    }
    std::string_view rest = text;
    std::string_view time = NextField(rest);
    if (time.size() < 2 || time.front() != '(' || time.back() != ')' ||
        !ParseTraceTime(time.substr(1, time.size() - 2), line.micros))
        return TimeProblem(time);
    // A view into text, so the caller must keep the line's text alive as long as it uses device.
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
    // The identifier goes first because ParseId sets the error flag, which the remote and FD forms
    // check in order to refuse such frames.
    if (std::string error = ParseId(frame.substr(0, hash), line.frame); !error.empty()) return error;
    if (std::string error = ParsePayload(frame.substr(hash + 1), line.frame); !error.empty()) return error;
    std::string_view mark = NextField(rest);
    if (!mark.empty()) {
        if (mark != "T" && mark != "R") return "unexpected text after the frame";
        // Tells an R mark from no mark at all, as both leave the TX flag clear.
        line.marked = true;
        if (mark == "T") line.frame.flags |= KT_CAN_FLAG_TX;
    }
    if (!NextField(rest).empty()) return "unexpected text after the frame";
    return "";
}

// device is written as it comes; a blank in it would make ParseTraceLine split the line
// differently.
std::string FormatTraceLine(uint64_t micros, std::string_view device, const BusFrame& frame, bool marked) {
    std::string out;
    out.reserve(IsFd(frame) ? 176 : 64);
    out += '(';
    out += FormatTraceTime(micros);
    out += ") ";
    out.append(device);
    out += ' ';
    // The mask removes the extended bit, which the text expresses by its eight digits instead.
    uint32_t id = frame.id & KT_CAN_ID_MASK;
    size_t digits = kStandardIdDigits;
    if (frame.flags & KT_CAN_FLAG_ERROR) {
        id |= kLinuxErrorFlag;
        digits = kExtendedIdDigits;
    } else if (frame.id & KT_CAN_ID_EXTENDED) {
        digits = kExtendedIdDigits;
    }
    // Highest digit first: for id 0x123 with three digits the shifts are 8, 4 and 0.
    for (size_t i = digits; i-- > 0;) out += HexDigit(id >> (4 * i));
    out += '#';
    if (IsFd(frame)) {
        out += '#';
        out += HexDigit(frame.fdFlags);
        // The cap keeps AppendData inside the data array when a frame claims more than 64 bytes.
        AppendData(out, frame.data, frame.length > KT_CAN_FD_MAX_LENGTH ? KT_CAN_FD_MAX_LENGTH : frame.length);
    } else if (frame.flags & KT_CAN_FLAG_REMOTE) {
        out += 'R';
        uint8_t length = frame.length > KT_CAN_MAX_LENGTH ? KT_CAN_MAX_LENGTH : frame.length;
        // Length 0 is written as a bare 'R', which ParseRemote reads back as 0.
        if (length > 0) out += HexDigit(length);
        AppendLengthCode(out, frame);
    } else {
        AppendData(out, frame.data, frame.length > KT_CAN_MAX_LENGTH ? KT_CAN_MAX_LENGTH : frame.length);
        AppendLengthCode(out, frame);
    }
    if (marked) out += (frame.flags & KT_CAN_FLAG_TX) ? " T" : " R";
    return out;
}

}  // namespace orvek::cli

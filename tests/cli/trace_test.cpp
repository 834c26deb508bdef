// The candump log lines the tool reads and writes, the wall clock of the
// traces, and the line reader under lines that are no text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "can_lengths.h"
#include "can_trace.h"
#include "errors.h"
#include "fakes/temp_files.h"
#include "line_reader.h"
#include "wall_clock.h"

namespace orvek::cli {
namespace {

// One row is a candump line and the frame it must parse to. Members are filled by position, so
// their order must match the rows; the last two have defaults, and rows for classic frames leave
// them out.
struct GoodLine {
    const char* text;
    // Seconds times 1,000,000 plus the six-digit fraction: 1701998281.317190 becomes
    // 1701998281317190.
    uint64_t micros;
    const char* device;
    // Eight hex digits set KT_CAN_ID_EXTENDED even when the value would fit three: 00000123 is
    // expected as 0x123 with that bit, while 123 comes without it. An error frame has eight digits
    // too, but its error bit moves to `flags` and 20000004 leaves plain 0x4 here.
    uint32_t id;
    // The low bits hold direction, remote and error marks, the high four a classic length code
    // above 8. So `_F T` gives 0xF0 with KT_CAN_FLAG_TX, and `R8_A` gives 0xA0 with
    // KT_CAN_FLAG_REMOTE.
    uint8_t flags;
    // Kept apart from `data.size()` because a remote frame states a length without carrying bytes:
    // `R8` expects length 8 and empty data.
    uint8_t length;
    std::vector<uint8_t> data;
    // True when the line ended in T or R. The frame alone cannot tell this: `123#11 R` and
    // `123#11` both leave the flags at 0, so the mark has to travel beside it for the text to come
    // back the same.
    bool marked;
    bool fd = false;
    // The value of the single digit behind `##`; stays 0 for classic frames.
    uint8_t fdFlags = 0;
};

// Every form candump writes comes back from the frame as the same text.
TEST(TraceLine, EveryFormParsesAndFormatsBackTheSame) {
    const GoodLine cases[] = {
        {"(1701998281.317190) can0 200#0003C000C000C000", 1701998281317190u, "can0", 0x200, 0, 8,
         {0x00, 0x03, 0xC0, 0x00, 0xC0, 0x00, 0xC0, 0x00}, false},
        {"(1701998281.317649) can0 215#00000000000000", 1701998281317649u, "can0", 0x215, 0, 7,
         {0, 0, 0, 0, 0, 0, 0}, false},
        {"(0000000001.000000) vcan12 000#", 1000000u, "vcan12", 0, 0, 0, {}, false},
        {"(1700000000.000001) can1 18DAF110#0211", 1700000000000001u, "can1", 0x18DAF110u | KT_CAN_ID_EXTENDED, 0,
         2, {0x02, 0x11}, false},
        {"(1700000000.000001) can1 00000123#", 1700000000000001u, "can1", 0x123u | KT_CAN_ID_EXTENDED, 0, 0, {},
         false},
        {"(1700000000.000002) can0 7FF#R", 1700000000000002u, "can0", 0x7FF, KT_CAN_FLAG_REMOTE, 0, {}, false},
        {"(1700000000.000003) can0 123#R8", 1700000000000003u, "can0", 0x123, KT_CAN_FLAG_REMOTE, 8, {}, false},
        {"(1700000000.000004) can0 1FFFFFFF#R3", 1700000000000004u, "can0", 0x1FFFFFFFu | KT_CAN_ID_EXTENDED,
         KT_CAN_FLAG_REMOTE, 3, {}, false},
        // An error frame: the Linux error flag in the digits, the class bits kept.
        {"(1700000000.000005) can0 20000004#0000000800000000", 1700000000000005u, "can0", 0x4, KT_CAN_FLAG_ERROR,
         8, {0, 0, 0, 8, 0, 0, 0, 0}, false},
        {"(1700000000.000006) can0 123#11 T", 1700000000000006u, "can0", 0x123, KT_CAN_FLAG_TX, 1, {0x11}, true},
        {"(1700000000.000007) can0 123#11 R", 1700000000000007u, "can0", 0x123, 0, 1, {0x11}, true},
        // A classic frame's length code above 8 rides in the flags' high bits.
        {"(1700000000.000008) can0 123#1122334455667788_9", 1700000000000008u, "can0", 0x123, 0x90, 8,
         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, false},
        {"(1700000000.000008) can0 12345678#0102030405060708_F T", 1700000000000008u, "can0",
         0x12345678u | KT_CAN_ID_EXTENDED, 0xF0 | KT_CAN_FLAG_TX, 8, {1, 2, 3, 4, 5, 6, 7, 8}, true},
        {"(1700000000.000009) can0 123#R8_A", 1700000000000009u, "can0", 0x123, 0xA0 | KT_CAN_FLAG_REMOTE, 8, {},
         false},
        // CAN FD: flags digit, then the data.
        {"(1700000000.000010) can0 123##1112233445566778899AABBCC", 1700000000000010u, "can0", 0x123, 0, 12,
         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC}, false, true, 1},
        {"(1700000000.000011) can1 18DAF110##7 T", 1700000000000011u, "can1", 0x18DAF110u | KT_CAN_ID_EXTENDED,
         KT_CAN_FLAG_TX, 0, {}, true, true, 7},
        {"(1700000000.000012) can0 7FF##0FF R", 1700000000000012u, "can0", 0x7FF, 0, 1, {0xFF}, true, true, 0},
    };
    for (const GoodLine& c : cases) {
        SCOPED_TRACE(c.text);
        TraceLine line;
        // An empty string means the line was accepted. The assertion ends the whole test on a
        // refusal, since the fields compared below would then say nothing.
        ASSERT_EQ(ParseTraceLine(c.text, line), "");
        EXPECT_EQ(line.micros, c.micros);
        EXPECT_EQ(line.device, c.device);
        EXPECT_EQ(line.frame.id, c.id);
        EXPECT_EQ(line.frame.flags, c.flags);
        EXPECT_EQ(line.frame.length, c.length);
        // Compares as many bytes as the row lists, not `length`, so that a remote frame of length
        // 8 compares none here.
        EXPECT_EQ(std::vector<uint8_t>(line.frame.data, line.frame.data + c.data.size()), c.data);
        // Whatever the line did not supply must be zero up to the end of the array. For a remote
        // frame this covers the entire array.
        for (size_t i = c.data.size(); i < sizeof line.frame.data; ++i) EXPECT_EQ(line.frame.data[i], 0);
        EXPECT_EQ(line.marked, c.marked);
        EXPECT_EQ(line.frame.header.objectType, c.fd ? KT_CAN_FD_FRAME_TYPE : KT_CAN_FRAME_TYPE);
        EXPECT_EQ(line.frame.fdFlags, c.fdFlags);
        // The way back needs all four parts: time and device are not taken from the frame, and
        // `marked` decides whether a receive direction is written as ` R` or left out.
        EXPECT_EQ(FormatTraceLine(line.micros, line.device, line.frame, line.marked), c.text);
    }
}

// Every FD flags digit with every FD length, both identifier widths and
// direction marks, comes back as the same text.
TEST(TraceLine, EveryFdFlagsDigitAndLengthFormatsBackTheSame) {
    for (const char* id : {"7DF", "18DAF110"}) {
        // The upper bound is included and also indexes the string "01234567" below, so it must not
        // exceed 7; at 8 the index would give the terminating zero.
        for (unsigned flags = 0; flags <= KT_CAN_FD_FLAGS; ++flags) {
            for (uint8_t length : kFdLengths) {
                for (const char* mark : {"", " T", " R"}) {
                    static const char kHex[] = "0123456789ABCDEF";
                    std::string data;
                    // Two digits per byte from different steps, so that swapped, dropped or
                    // shifted digits show up. With flags 1 the first byte is "15" (1 and 5) and
                    // the second "88" (7+1 and 3+5). Upper case is needed because the formatter
                    // writes it.
                    for (unsigned i = 0; i < length; ++i) {
                        data += kHex[(i * 7 + flags) % 16];
                        data += kHex[(i * 3 + 5) % 16];
                    }
                    // With 7DF, flags 1, length 2 and the mark T this builds `(1700000000.123456)
                    // can3 7DF##11588 T`: the first 1 behind `##` is the flags digit, the rest is
                    // data.
                    std::string text = std::string("(1700000000.123456) can3 ") + id + "##" +
                                       "01234567"[flags] + data + mark;
                    SCOPED_TRACE(text);
                    TraceLine line;
                    ASSERT_EQ(ParseTraceLine(text, line), "");
                    EXPECT_TRUE(IsFd(line.frame));
                    EXPECT_EQ(line.frame.fdFlags, flags);
                    EXPECT_EQ(line.frame.length, length);
                    EXPECT_EQ(FormatTraceLine(line.micros, line.device, line.frame, line.marked), text);
                }
            }
        }
    }
}

// What other writers of the format allow is read, and written back the way
// candump writes it.
TEST(TraceLine, LenientFormsAreWrittenBackInCandumpsForm) {
    // Input first, then the text expected back. The rows cover lower-case hex, dots between bytes,
    // a trailing carriage return, a tab or several spaces between fields, seconds without leading
    // zeros, and a lower-case length code.
    const std::pair<const char*, const char*> cases[] = {
        {"(1700000000.000001) can0 1ab#c0.ff\r", "(1700000000.000001) can0 1AB#C0FF"},
        {"(1700000000.000001)\tcan0   123#11", "(1700000000.000001) can0 123#11"},
        {"(1.000001) can0 123#11", "(0000000001.000001) can0 123#11"},
        {"(1700000000.000001) can0 123##1c0.ff.00.11.22.33.44.55.66.77.88.99",
         "(1700000000.000001) can0 123##1C0FF00112233445566778899"},
        {"(1700000000.000001) can0 123#1122334455667788_c", "(1700000000.000001) can0 123#1122334455667788_C"},
    };
    for (const auto& [text, written] : cases) {
        TraceLine line;
        ASSERT_EQ(ParseTraceLine(text, line), "") << text;
        EXPECT_EQ(FormatTraceLine(line.micros, line.device, line.frame, line.marked), written);
    }
}

TEST(TraceLine, LinesThatAreNoFrameSayWhy) {
    // Each line is paired with a fragment of its error. Several rows sit just past a limit: 800 is
    // one above 7FF, and the two long FD rows carry 63 bytes, within 64 but no FD length, and 65.
    // The UTF-16 literal is split so that `\0` does not take the 1 as an octal digit; read as a C
    // string, it ends at that zero after three bytes.
    const std::pair<const char*, const char*> cases[] = {
        {"", "a blank line"},
        {" \t\r", "a blank line"},
        {"# candump -l can0", "a comment line"},
        {"  #", "a comment line"},
        {"\xEF\xBB\xBF(1700000000.000001) can0 123#11", "UTF-8 byte order mark (EF BB BF)"},
        {"\xFF\xFE(\0" "1", "UTF-16 byte order mark"},
        {"1700000000.000001 can0 123#11", "no time"},
        {"(1700000000.0001) can0 123#11", "fraction has 4 digits (1700000000.0001), candump writes 6"},
        {"(1700000000.0000012) can0 123#11", "fraction has 7 digits"},
        {"(1700000000) can0 123#11", "(1700000000) has no fraction"},
        {"(1700000000.000001x) can0 123#11", "is not seconds.microseconds"},
        {"(1700000000.000001)", "no interface"},
        {"(1700000000.000001) can0", "no frame"},
        {"(1700000000.000001) can\x7f 123#11", "not printable ASCII"},
        {"(1700000000.000001) can\xc3\xa4 123#11", "not printable ASCII"},
        {"(1700000000.000001) can0 12311", "no '#'"},
        {"(1700000000.000001) can0 12#11", "3 or 8 hex digits"},
        {"(1700000000.000001) can0 12G#11", "not hex"},
        {"(1700000000.000001) can0 800#11", "above 7FF"},
        {"(1700000000.000001) can0 40000000#11", "above 1FFFFFFF"},
        {"(1700000000.000001) can0 60000001#11", "error frame with flags"},
        {"(1700000000.000001) can0 123##", "needs one hex digit of flags"},
        {"(1700000000.000001) can0 123##8", "flags digit 8 sets a bit FD frames do not have"},
        {"(1700000000.000001) can0 123##F11", "flags digit F sets a bit"},
        {"(1700000000.000001) can0 123##G11", "flags digit 'G' is not hex"},
        {"(1700000000.000001) can0 123##011223", "odd number"},
        {"(1700000000.000001) can0 123##0112233445566778899", "FD frame of 9 data bytes; FD lengths are 0 to 8, 12"},
        {"(1700000000.000001) can0 123##000112233445566778899AABBCC", "FD frame of 13 data bytes"},
        {"(1700000000.000001) can0 123##0" "00112233445566778899AABBCCDDEEFF" "00112233445566778899AABBCCDDEEFF"
         "00112233445566778899AABBCCDDEEFF" "00112233445566778899AABBCCDDEE",
         "FD frame of 63 data bytes"},
        {"(1700000000.000001) can0 123##1" "00112233445566778899AABBCCDDEEFF" "00112233445566778899AABBCCDDEEFF"
         "00112233445566778899AABBCCDDEEFF" "00112233445566778899AABBCCDDEEFF" "00",
         "more than 64 data bytes"},
        {"(1700000000.000001) can0 123##1XY", "not hex"},
        {"(1700000000.000001) can0 123##0R", "no remote form"},
        {"(1700000000.000001) can0 123##01122334455667788_9", "length code (_) belongs to classic frames"},
        {"(1700000000.000001) can0 20000004##0", "error frame cannot be a CAN FD frame"},
        {"(1700000000.000001) can0 123#R9", "remote frame's length"},
        {"(1700000000.000001) can0 123#RR", "remote frame's length"},
        {"(1700000000.000001) can0 20000004#R", "error frame cannot be a remote"},
        {"(1700000000.000001) can0 123#112", "odd number"},
        {"(1700000000.000001) can0 123#1G", "not hex"},
        {"(1700000000.000001) can0 123#112233445566778899", "more than 8"},
        {"(1700000000.000001) can0 123#11223344556677_9", "follows 8 data bytes only, not 7"},
        {"(1700000000.000001) can0 123#1122334455667788_8", "one hex digit from 9 to F"},
        {"(1700000000.000001) can0 123#1122334455667788_", "one hex digit from 9 to F"},
        {"(1700000000.000001) can0 123#1122334455667788_9A", "one hex digit from 9 to F"},
        {"(1700000000.000001) can0 123#R7_9", "follows 8 data bytes only"},
        {"(1700000000.000001) can0 123#R_9", "remote frame's length"},
        {"(1700000000.000001) can0 123#11 X", "unexpected text"},
        {"(1700000000.000001) can0 123#11 T more", "unexpected text"},
    };
    for (const auto& [text, reason] : cases) {
        TraceLine line;
        std::string error = ParseTraceLine(text, line);
        // The fragment may stand anywhere in the message, so wording around it can change. A line
        // wrongly accepted fails too, because no fragment is found in an empty error.
        EXPECT_NE(error.find(reason), std::string::npos) << "'" << text << "' gave '" << error << "'";
    }
}

TEST(WallClock, CalendarTimesOfTraceClocks) {
    // The expected fields follow the comparison below, with the day before the day of the week;
    // SYSTEMTIME itself declares these two the other way round. Sunday is 0, so 1 January 1970, a
    // Thursday, has 4.
    struct Case {
        uint64_t micros;
        WORD year, month, day, dayOfWeek, hour, minute, second, milliseconds;
    };
    const Case cases[] = {
        {0, 1970, 1, 1, 4, 0, 0, 0, 0},
        {1701998281317190u, 2023, 12, 8, 5, 1, 18, 1, 317},
        {1709164800999999u, 2024, 2, 29, 4, 0, 0, 0, 999},  // a leap day
        {4102444799000000u, 2099, 12, 31, 4, 23, 59, 59, 0},
    };
    for (const Case& c : cases) {
        // Microseconds below a millisecond are cut, not rounded: 999999 gives 999 ms, where
        // rounding up would move the leap-day row into the next second.
        SYSTEMTIME t = SystemTimeFromMicros(c.micros);
        // Compared as one list, so a failure prints all eight fields together.
        EXPECT_EQ((std::vector<WORD>{t.wYear, t.wMonth, t.wDay, t.wDayOfWeek, t.wHour, t.wMinute, t.wSecond,
                                     t.wMilliseconds}),
                  (std::vector<WORD>{c.year, c.month, c.day, c.dayOfWeek, c.hour, c.minute, c.second,
                                     c.milliseconds}))
            << c.micros;
        // Back to the millisecond: the SYSTEMTIME holds no more.
        EXPECT_EQ(MicrosFromSystemTime(t), c.micros / 1000 * 1000);
    }
    // A zeroed SYSTEMTIME has month 0 and day 0, which is no calendar date, so the conversion must
    // give a result that tests false.
    EXPECT_FALSE(MicrosFromSystemTime(SYSTEMTIME{}));
}

TEST(LineReader, LinesThatAreNoTextComeBackMarkedWithoutLosingTheNext) {
    test::TempDir dir;
    std::string path = dir.Narrow("lines.txt");
    // Five lines in 5025 bytes: a plain one, one longer than the reader's limit, a plain one, one
    // with a zero byte inside, and a last one without a newline. The zero is added as a string of
    // length 1 because a literal would end there.
    std::string text = "first\n" + std::string(5000, 'x') + "\nthird\nfou" + std::string(1, '\0') + "rth\nlast";
    // Binary mode keeps each newline a single byte on Windows, which the byte count at the end
    // relies on.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    // Closing writes out the buffered bytes before the reader opens the same path.
    std::fclose(file);

    LineReader reader(path);
    std::vector<std::pair<std::string, bool>> lines;
    // Text and mark are taken right after each Next, because Problem() speaks of the line just
    // returned. The view is copied into a string so that the list does not depend on the reader's
    // storage.
    std::string_view line;
    while (reader.Next(line)) lines.push_back({std::string(line), reader.Problem() != nullptr});
    // Must hold before the fixed indexes below are used.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], std::make_pair(std::string("first"), false));
    // The long line comes back cut to the limit and marked; its remaining bytes are skipped, or
    // they would appear as further lines before "third".
    EXPECT_EQ(lines[1].first.size(), LineReader::kMaxLine);
    EXPECT_TRUE(lines[1].second);
    EXPECT_EQ(lines[2], std::make_pair(std::string("third"), false));
    // Only the mark is checked here; what text is returned for a line with a zero byte is left
    // open.
    EXPECT_TRUE(lines[3].second);
    EXPECT_EQ(lines[4], std::make_pair(std::string("last"), false));
    // Numbers start at 1 and marked lines count as well, so a message about a later line still
    // names its place in the file.
    EXPECT_EQ(reader.Number(), 5u);
    // The count includes newlines and the skipped part of the long line, not just the text handed
    // out.
    EXPECT_EQ(reader.BytesRead(), text.size());
    // A file that cannot be opened is reported by the constructor, before any call of Next.
    EXPECT_THROW(LineReader(dir.Narrow("missing.txt")), ToolError);
}

}  // namespace
}  // namespace orvek::cli

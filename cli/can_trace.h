// One line of a Linux candump log (`candump -l`):
//
//   (1701998281.317190) can0 200#0003C000C000C000
//   (1701998281.317190) can1 123##1112233445566778899AABBCC
//
// a wall-clock time in seconds with six decimals, the interface, and the
// frame as its identifier (three hex digits for 11 bits, eight for 29 bits or
// an error frame), then either '#' and the data bytes in hex (behind eight
// bytes, '_' and a length code of 9 to F may follow), or 'R', an optional
// length and length code for a remote frame; or, for a CAN FD frame, "##",
// one hex digit of FD flags and 0 to 64 data bytes. `candump -x` adds a
// direction mark, T or R. Parsing and formatting are inverses for every line
// candump writes.
#ifndef ORVEK_CLI_CAN_TRACE_H
#define ORVEK_CLI_CAN_TRACE_H

#include <cstdint>
#include <string>
#include <string_view>

#include "orvek/can.h"

namespace orvek::cli {

// A frame of either kind as the tool handles it: the classic frame's fields
// sit at the same offsets in both structures, so one structure serves, with
// header.objectType telling the kind (KT_CAN_FRAME_TYPE or
// KT_CAN_FD_FRAME_TYPE); a classic frame uses 8 of its data bytes.
using BusFrame = KTCanFdFrame;

inline bool IsFd(const BusFrame& frame) { return frame.header.objectType == KT_CAN_FD_FRAME_TYPE; }

struct TraceLine {
    uint64_t micros = 0;    // microseconds since the Unix epoch
    std::string_view device;  // the interface name, pointing into the parsed line
                              // (not "interface": a macro of the Windows headers)
    BusFrame frame{};       // its kind set, channel and the rest of the header
                            // left 0; flags TX from a T mark
    bool marked = false;    // the line carried a direction mark
};

// What kind of line a trace holds besides frames: none, a blank line (only
// blanks, if anything) or a comment ('#' first).
enum class LineKind { Frame, Blank, Comment };
LineKind KindOfLine(std::string_view text);

// Fills line from text (one line without its end). Returns "" when the line
// is a frame of the format, else why it is not.
std::string ParseTraceLine(std::string_view text, TraceLine& line);

// The line candump writes for a frame (without the line end): the time, the
// interface, the frame and, when marked, its direction.
std::string FormatTraceLine(uint64_t micros, std::string_view device, const BusFrame& frame, bool marked);

// The time as the format writes it, "1701998281.317190".
std::string FormatTraceTime(uint64_t micros);
// The inverse of FormatTraceTime; false for anything else.
bool ParseTraceTime(std::string_view text, uint64_t& micros);

}  // namespace orvek::cli

#endif

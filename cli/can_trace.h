// One line of a Linux candump log (`candump -l`):
//
//   (1701998281.317190) can0 200#0003C000C000C000
//
// a wall-clock time in seconds with six decimals, the interface, and the
// frame as its identifier (three hex digits for 11 bits, eight for 29 bits or
// an error frame), '#' and the data bytes in hex, or 'R' and an optional
// length for a remote frame; `candump -x` adds a direction mark, T or R.
// Parsing and formatting are inverses for every line candump writes.
#ifndef ORVEK_CLI_CAN_TRACE_H
#define ORVEK_CLI_CAN_TRACE_H

#include <cstdint>
#include <string>
#include <string_view>

#include "orvek/can.h"

namespace orvek::cli {

struct TraceLine {
    uint64_t micros = 0;    // microseconds since the Unix epoch
    std::string_view device;  // the interface name, pointing into the parsed line
                              // (not "interface": a macro of the Windows headers)
    KTCanFrame frame{};     // channel and header left 0; flags TX from a T mark
    bool marked = false;    // the line carried a direction mark
};

// Fills line from text (one line without its end). Returns "" when the line
// is a classic CAN frame of the format, else why it is not.
std::string ParseTraceLine(std::string_view text, TraceLine& line);

// The line candump writes for a frame (without the line end): the time, the
// interface, the frame and, when marked, its direction.
std::string FormatTraceLine(uint64_t micros, std::string_view device, const KTCanFrame& frame, bool marked);

// The time as the format writes it, "1701998281.317190".
std::string FormatTraceTime(uint64_t micros);
// The inverse of FormatTraceTime; false for anything else.
bool ParseTraceTime(std::string_view text, uint64_t& micros);

}  // namespace orvek::cli

#endif

// What a log file keeps of the candump trace it was imported from, as
// comment attributes, so that export writes the trace back as it was:
//
//   candump.start        the first frame's wall-clock time, "1701998281.317190";
//                        frame times count nanoseconds from it. The
//                        statistics block's measurement start holds it to
//                        the millisecond only.
//   candump.interface.N  the interface name of channel N ("can0")
//   candump.direction    "1" when the lines carried direction marks (T/R)
//
// A file without them (written by another host) exports with its
// measurement start and interface names can0, can1, ... for channels 1, 2, ...
#ifndef ORVEK_CLI_TRACE_ORIGIN_H
#define ORVEK_CLI_TRACE_ORIGIN_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "extras.h"

namespace orvek::cli {

struct TraceOrigin {
    uint64_t startMicros = 0;  // wall-clock time of timestamp 0, µs since the Unix epoch
    std::map<uint16_t, std::string> interfaces;  // channel -> interface name
    bool directionMarks = false;
};

// The attributes that hold origin.
std::vector<CommentAttribute> OriginAttributes(const TraceOrigin& origin);
// Whether an attribute is one of those (a copy that renumbers channels or
// moves the start writes them anew).
bool IsOriginAttribute(const std::string& name);

// The origin of a file from its attributes and statistics.
TraceOrigin ReadOrigin(const std::vector<CommentAttribute>& comments, const FileStatistics& statistics);

// The name of a channel: the kept one, else can0 for channel 1 and so on.
std::string InterfaceName(const TraceOrigin& origin, uint16_t channel);

// The highest channel the origin names (0 when none).
uint16_t HighestChannel(const TraceOrigin& origin);

}  // namespace orvek::cli

#endif

/*
 * Carries facts about a candump trace through a log file's comment attributes: start time,
 * interface names by channel and whether directions were marked. OriginAttributes writes them,
 * ReadOrigin restores them under the same names, and IsOriginAttribute recognises them among other
 * comments.
 */
#include "trace_origin.h"

#include "can_trace.h"
#include "wall_clock.h"

namespace orvek::cli {
namespace {

const std::string kStart = "candump.start";
const std::string kInterfacePrefix = "candump.interface.";
const std::string kDirection = "candump.direction";

// Five digits at most keep value from overflowing, and the range check then refuses 0 and, say,
// 70000. The channel is set only on success.
bool ParseChannel(const std::string& digits, uint16_t& channel) {
    if (digits.empty() || digits.size() > 5) return false;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 0xFFFF) return false;
    channel = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

std::vector<CommentAttribute> OriginAttributes(const TraceOrigin& origin) {
    std::vector<CommentAttribute> attributes{{kStart, FormatTraceTime(origin.startMicros)}};
    for (const auto& [channel, name] : origin.interfaces)
        attributes.push_back({kInterfacePrefix + std::to_string(channel), name});
    // Written only when true; ReadOrigin takes any value but "1" as false.
    if (origin.directionMarks) attributes.push_back({kDirection, "1"});
    return attributes;
}

bool IsOriginAttribute(const std::string& name) {
    return name == kStart || name == kDirection || name.rfind(kInterfacePrefix, 0) == 0;
}

TraceOrigin ReadOrigin(const std::vector<CommentAttribute>& comments, const FileStatistics& statistics) {
    TraceOrigin origin;
    // The measurement start stands in when no start attribute can be parsed, and 0 when it cannot
    // be converted either.
    origin.startMicros = MicrosFromSystemTime(statistics.measurementStartTime).value_or(0);
    for (const CommentAttribute& attribute : comments) {
        uint16_t channel = 0;
        uint64_t micros = 0;
        if (attribute.name == kStart && ParseTraceTime(attribute.value, micros)) {
            origin.startMicros = micros;
        } else if (attribute.name == kDirection) {
            origin.directionMarks = attribute.value == "1";
        } else if (attribute.name.rfind(kInterfacePrefix, 0) == 0 &&
                   ParseChannel(attribute.name.substr(kInterfacePrefix.size()), channel) &&
                   !attribute.value.empty() && attribute.value.find_first_of(" \t\r\n") == std::string::npos) {
            // Empty names and names with white space do not get here, so InterfaceName makes one
            // up for them. A later attribute for the same channel replaces an earlier one.
            origin.interfaces[channel] = attribute.value;
        }
    }
    return origin;
}

std::string InterfaceName(const TraceOrigin& origin, uint16_t channel) {
    auto it = origin.interfaces.find(channel);
    if (it != origin.interfaces.end()) return it->second;
    // Channels count from 1 but these names from 0: channel 3 becomes can2, and both 0 and 1
    // become can0.
    return "can" + std::to_string(channel == 0 ? 0 : channel - 1);
}

uint16_t HighestChannel(const TraceOrigin& origin) {
    return origin.interfaces.empty() ? 0 : origin.interfaces.rbegin()->first;
}

}  // namespace orvek::cli

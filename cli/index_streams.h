// The payload streams of the index region: the time index and the metadata
// directory, checked entry by entry.
#ifndef ORVEK_CLI_INDEX_STREAMS_H
#define ORVEK_CLI_INDEX_STREAMS_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvek::cli {

// Whether a stored position names an object place of the data region.
using PositionCheck = std::function<bool(uint64_t containerPosition, uint32_t payloadOffset)>;

struct TimeIndexFigures {
    uint32_t entries = 0;
    uint32_t interval = 0;
    std::optional<uint64_t> firstTime, lastTime;  // nanoseconds
};

// The first problem of the time index stream, or none; figures as far as it
// is sound.
std::optional<std::string> CheckTimeIndex(const std::vector<uint8_t>& stream, const PositionCheck& valid,
                                          TimeIndexFigures& figures);

// The first problem of the directory stream, or none; records counts those
// that are sound.
std::optional<std::string> CheckDirectory(const std::vector<uint8_t>& stream, const PositionCheck& valid,
                                          uint32_t& records);

}  // namespace orvek::cli

#endif

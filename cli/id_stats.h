// What a recording holds per channel and identifier: frames, first and last
// time, the mean period and its jitter, the data lengths. One pass, memory
// by the number of identifiers, not of frames.
#ifndef ORVEK_CLI_ID_STATS_H
#define ORVEK_CLI_ID_STATS_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "can_trace.h"

namespace orvek::cli {

class JsonWriter;

struct IdKey {
    uint16_t channel;
    uint32_t id;  // with KT_CAN_ID_EXTENDED
    bool error;   // error frames, whose id holds error classes
    bool operator<(const IdKey& other) const {
        return std::tie(channel, error, id) < std::tie(other.channel, other.error, other.id);
    }
};

struct IdFigures {
    uint64_t frames = 0;
    uint64_t first = 0, last = 0;  // nanoseconds after the measurement start
    // The periods between frames (Welford's running mean and sum of squared
    // deviations, stable over millions of frames).
    double meanPeriod = 0, squares = 0;
    uint64_t fdFrames = 0;  // of frames, those of CAN FD
    uint16_t lengths = 0;   // bit n: a frame of kFdLengths[n] data bytes

    std::optional<double> MeanPeriod() const;  // none below two frames
    std::optional<double> Jitter() const;      // standard deviation of the periods
};

class IdTable {
public:
    // Frames in stored order; one that is earlier than the identifier's
    // last counts a period of 0.
    void Add(const BusFrame& frame, uint64_t nanos);
    const std::map<IdKey, IdFigures>& Rows() const { return m_rows; }
    uint64_t Frames() const { return m_frames; }
    uint64_t FdFrames() const { return m_fdFrames; }

private:
    std::map<IdKey, IdFigures> m_rows;
    uint64_t m_frames = 0;
    uint64_t m_fdFrames = 0;
};

// Reads every frame of a log file (ToolError when it cannot be opened).
IdTable GatherIds(const std::string& path);

void PrintIds(const IdTable& table);
// An "ids" field: {"frames", "identifiers", "rows": [...]}.
void AddIdsJson(JsonWriter& json, const IdTable& table);

}  // namespace orvek::cli

#endif

/*
 * Checks the two index streams, handed over as plain bytes. Each function tests the preamble and
 * the total size first, then steps through entries of fixed size and asks the caller's
 * PositionCheck about each stored position. The first problem ends the check and is returned as
 * text; the figures then cover the entries before it.
 */
#include "index_streams.h"

#include <cstddef>

#include "bytes.h"
#include "orvek/format.h"

namespace orvek::cli {
namespace {

constexpr size_t kEntry = sizeof(KTTimeIndexEntry);
constexpr size_t kRecord = sizeof(KTReadPosition);

bool Valid(const PositionCheck& valid, const uint8_t* position) {
    return valid(Get64(position + offsetof(KTReadPosition, containerPosition)),
                 Get32(position + offsetof(KTReadPosition, payloadOffset)));
}

}  // namespace

std::optional<std::string> CheckTimeIndex(const std::vector<uint8_t>& t, const PositionCheck& valid,
                                          TimeIndexFigures& figures) {
    // The size test stands first so that the reads after it stay inside a short stream. Requiring
    // whole entries keeps the loop from reading a partial one at the end.
    if (t.size() < KT_TIME_INDEX_PREAMBLE_SIZE || Get16(t.data()) != KT_TIME_INDEX_PREAMBLE_SIZE ||
        Get16(t.data() + 2) != kEntry || (t.size() - KT_TIME_INDEX_PREAMBLE_SIZE) % kEntry != 0)
        return "the time index is not complete or not well formed";
    figures.interval = Get32(t.data() + 4);
    uint64_t previous = 0;
    for (size_t e = KT_TIME_INDEX_PREAMBLE_SIZE; e < t.size(); e += kEntry) {
        uint64_t time = Get64(t.data() + e + offsetof(KTTimeIndexEntry, timestamp));
        // Equal times pass, only a step back is a problem. The entry number in the message counts
        // from zero, provided the caller hands in fresh figures.
        if (time < previous) return "time index entry " + std::to_string(figures.entries) + " goes back in time";
        if (!Valid(valid, t.data() + e + offsetof(KTTimeIndexEntry, position)))
            return "time index entry " + std::to_string(figures.entries) + " points to no object of the data region";
        previous = time;
        if (!figures.firstTime) figures.firstTime = time;
        figures.lastTime = time;
        ++figures.entries;
    }
    return std::nullopt;
}

std::optional<std::string> CheckDirectory(const std::vector<uint8_t>& d, const PositionCheck& valid,
                                          uint32_t& records) {
    // This preamble states its record count, which must match the stream's size exactly. The
    // product is formed in 64 bits, so a huge count cannot wrap round to a matching size.
    if (d.size() < KT_DIRECTORY_PREAMBLE_SIZE || Get32(d.data()) != KT_DIRECTORY_PREAMBLE_SIZE ||
        Get32(d.data() + 8) != kRecord ||
        static_cast<uint64_t>(Get32(d.data() + 4)) * kRecord != d.size() - KT_DIRECTORY_PREAMBLE_SIZE)
        return "the metadata directory is not complete or not well formed";
    for (size_t r = KT_DIRECTORY_PREAMBLE_SIZE; r < d.size(); r += kRecord) {
        if (!Valid(valid, d.data() + r))
            return "metadata directory record " + std::to_string(records) + " points to no object of the data region";
        ++records;
    }
    return std::nullopt;
}

}  // namespace orvek::cli

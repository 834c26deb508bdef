#include "id_stats.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "can_lengths.h"
#include "frame_text.h"
#include "json.h"
#include "log_file.h"
#include "times.h"

namespace orvek::cli {
namespace {

std::string Lengths(uint16_t bits) {
    std::string out;
    for (size_t n = 0; n < kFdLengths.size(); ++n) {
        if (!(bits & (1u << n))) continue;
        if (!out.empty()) out += ',';
        out += std::to_string(kFdLengths[n]);
    }
    return out;
}

// The bit of IdFigures::lengths for a frame: lengths that are none of the
// FD lengths (a damaged frame) count as the next longer one.
uint16_t LengthBit(unsigned length) {
    for (size_t n = 0; n < kFdLengths.size(); ++n)
        if (length <= kFdLengths[n]) return static_cast<uint16_t>(1u << n);
    return static_cast<uint16_t>(1u << (kFdLengths.size() - 1));
}

std::string FdFrames(uint64_t count) { return count == 0 ? "-" : std::to_string(count); }

std::string Milliseconds(const std::optional<double>& nanos) {
    if (!nanos) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *nanos / 1e6);
    return text;
}

}  // namespace

std::optional<double> IdFigures::MeanPeriod() const {
    if (frames < 2) return std::nullopt;
    return meanPeriod;
}

// There is one period fewer than frames, and dividing by that full count gives the population
// deviation. Two frames have a single period and so a jitter of 0, not none.
std::optional<double> IdFigures::Jitter() const {
    if (frames < 2) return std::nullopt;
    return std::sqrt(squares / static_cast<double>(frames - 1));
}

void IdTable::Add(const BusFrame& frame, uint64_t nanos) {
    bool error = (frame.flags & KT_CAN_FLAG_ERROR) != 0;
    IdFigures& row = m_rows[IdKey{frame.channel, frame.id, error}];
    if (row.frames == 0) {
        row.first = row.last = nanos;
    } else {
        double period = nanos > row.last ? static_cast<double>(nanos - row.last) : 0.0;
        double n = static_cast<double>(row.frames);  // periods so far + 1
        double delta = period - row.meanPeriod;
        row.meanPeriod += delta / n;
        row.squares += delta * (period - row.meanPeriod);
        if (nanos > row.last) row.last = nanos;
    }
    ++row.frames;
    if (IsFd(frame)) {
        ++row.fdFrames;
        ++m_fdFrames;
    }
    row.lengths |= LengthBit(IsFd(frame) || frame.length <= KT_CAN_MAX_LENGTH ? frame.length : KT_CAN_MAX_LENGTH);
    ++m_frames;
}

IdTable GatherIds(const std::string& path) {
    IdTable table;
    LogFile file(path, KT_ACCESS_READ);
    while (ObjectBuffer* object = file.Next()) {
        BusFrame frame;
        if (!ReadBusFrame(object->Header(), frame)) continue;
        const ObjectHeader32& h = frame.header;
        table.Add(frame, TimestampNanos(h.headerSize, h.flags, h.timestamp).value_or(0));
    }
    return table;
}

void PrintIds(const IdTable& table) {
    std::set<uint16_t> channels;
    for (const auto& [key, row] : table.Rows()) channels.insert(key.channel);
    std::printf("  identifiers    %zu on %zu channel%s, %llu frames", table.Rows().size(), channels.size(),
                channels.size() == 1 ? "" : "s", static_cast<unsigned long long>(table.Frames()));
    if (table.FdFrames() > 0)
        std::printf(" (%llu of them CAN FD)", static_cast<unsigned long long>(table.FdFrames()));
    std::printf("\n");
    if (table.Rows().empty()) return;
    std::printf("    %7s  %-14s %10s  %10s  %16s  %16s  %12s  %10s  %s\n", "channel", "id", "frames", "fd", "first s",
                "last s", "period ms", "jitter ms", "lengths");
    for (const auto& [key, row] : table.Rows()) {
        BusFrame frame{};
        frame.id = key.id;
        frame.flags = key.error ? KT_CAN_FLAG_ERROR : 0;
        std::string id = (key.error ? "error " : "") + FrameIdText(frame);
        std::printf("    %7u  %-14s %10llu  %10s  %16s  %16s  %12s  %10s  %s\n", key.channel, id.c_str(),
                    static_cast<unsigned long long>(row.frames), FdFrames(row.fdFrames).c_str(),
                    FormatSeconds(row.first).c_str(),
                    FormatSeconds(row.last).c_str(), Milliseconds(row.MeanPeriod()).c_str(),
                    Milliseconds(row.Jitter()).c_str(), Lengths(row.lengths).c_str());
    }
}

void AddIdsJson(JsonWriter& json, const IdTable& table) {
    json.BeginObject("ids")
        .Field("frames", table.Frames())
        .Field("fdFrames", table.FdFrames())
        .Field("identifiers", static_cast<uint64_t>(table.Rows().size()));
    json.BeginArray("rows");
    for (const auto& [key, row] : table.Rows()) {
        json.BeginObject()
            .Field("channel", static_cast<uint64_t>(key.channel))
            .Field("id", static_cast<uint64_t>(key.id & KT_CAN_ID_MASK))
            .Field("extended", (key.id & KT_CAN_ID_EXTENDED) != 0)
            .Field("error", key.error)
            .Field("frames", row.frames)
            .Field("fdFrames", row.fdFrames)
            .Field("firstTimeNanos", row.first)
            .Field("lastTimeNanos", row.last);
        std::optional<double> period = row.MeanPeriod(), jitter = row.Jitter();
        if (period) json.Field("meanPeriodNanos", *period); else json.Null("meanPeriodNanos");
        if (jitter) json.Field("jitterNanos", *jitter); else json.Null("jitterNanos");
        json.BeginArray("lengths");
        for (size_t n = 0; n < kFdLengths.size(); ++n)
            if (row.lengths & (1u << n)) json.Field(nullptr, static_cast<uint64_t>(kFdLengths[n]));
        json.EndArray().EndObject();
    }
    json.EndArray().EndObject();
}

}  // namespace orvek::cli

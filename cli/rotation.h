// Long recordings as a numbered series of files: the current one is closed
// and the next begun when it reaches a size or a span of time. Every part
// keeps the recording's start and channels, so that each reads on its own
// and `orvek merge` of the parts gives back the recording.
#ifndef ORVEK_CLI_ROTATION_H
#define ORVEK_CLI_ROTATION_H

#include <cstdint>
#include <optional>
#include <string>

namespace orvek::cli {

struct RotateLimit {
    std::optional<uint64_t> bytes;  // the part's size in the file system
    std::optional<uint64_t> nanos;  // from the part's first frame to a frame at or after this
};

// "100MB", "512KiB", "1GB" (decimal units; KiB, MiB, GiB binary; B bytes)
// or "30s", "10min", "2h", "1d". Throws ToolError otherwise.
RotateLimit ParseRotateLimit(const std::string& text);

// The name of part number part (from 1) of a series written as path:
// run.log -> run-001.log, run-002.log, ... (three digits, more beyond 999,
// so that the names sort in order up to there).
std::string SeriesPartPath(const std::string& path, unsigned part);

// The attributes every part carries: which series (the same text for all
// its parts) and its number.
inline const char* const kSeriesAttribute = "orvek.series";
inline const char* const kSeriesPartAttribute = "orvek.series.part";

}  // namespace orvek::cli

#endif

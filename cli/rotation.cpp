/*
 * Turns the text of a rotation limit into bytes or nanoseconds by a table of units, and builds the
 * numbered file names of a series.
 */
#include "rotation.h"

#include <cstdio>
#include <filesystem>

#include "errors.h"

namespace orvek::cli {
namespace {

struct Unit {
    const char* suffix;
    uint64_t factor;
    // True when factor counts bytes, false when it counts nanoseconds.
    bool size;
};

// The one table of the units --rotate takes.
constexpr Unit kUnits[] = {
    {"B", 1, true},
    {"kB", 1000, true},
    {"MB", 1000 * 1000, true},
    {"GB", 1000ull * 1000 * 1000, true},
    {"KiB", 1024, true},
    {"MiB", 1024 * 1024, true},
    {"GiB", 1024ull * 1024 * 1024, true},
    {"s", 1000ull * 1000 * 1000, false},
    {"min", 60ull * 1000 * 1000 * 1000, false},
    {"h", 3600ull * 1000 * 1000 * 1000, false},
    {"d", 86400ull * 1000 * 1000 * 1000, false},
};

}  // namespace

RotateLimit ParseRotateLimit(const std::string& text) {
    size_t digits = text.find_first_not_of("0123456789");
    std::string number = text.substr(0, digits), suffix = digits == std::string::npos ? "" : text.substr(digits);
    for (const Unit& unit : kUnits) {
        // The suffix must match in full, case included: 512KiB gives 512 * 1024 = 524288 bytes,
        // while a bare 100 has an empty suffix, matches no unit and ends in the error below.
        if (number.empty() || number.size() > 9 || suffix != unit.suffix) continue;
        uint64_t value = std::stoull(number) * unit.factor;
        if (value == 0) break;
        RotateLimit limit;
        (unit.size ? limit.bytes : limit.nanos) = value;
        return limit;
    }
    throw ToolError("--rotate " + text + ": a size (100MB, 512KiB, 1GB) or a duration (30s, 10min, 2h, 1d) above 0");
}

std::string SeriesPartPath(const std::string& path, unsigned part) {
    std::filesystem::path name(path);
    char number[16];
    std::snprintf(number, sizeof number, "-%03u", part);
    // Only the last extension moves behind the number: part 2 of run.tar.gz becomes
    // run.tar-002.gz.
    std::filesystem::path file = name.stem().string() + number + name.extension().string();
    return (name.parent_path() / file).string();
}

}  // namespace orvek::cli

// Trace lines of arbitrary bytes: the candump line parser takes or refuses
// each without reading outside it, and a line it takes, formatted and parsed
// again, gives the same fields and the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "can_trace.h"

namespace {

bool SameFields(const orvek::cli::TraceLine& a, const orvek::cli::TraceLine& b) {
    return a.micros == b.micros && a.device == b.device && a.marked == b.marked &&
           std::memcmp(&a.frame, &b.frame, sizeof a.frame) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvek::cli;
    // A copy of exactly the input's bytes, so that a read past them is a
    // finding of the sanitizers.
    std::string text(reinterpret_cast<const char*>(data), size);
    TraceLine line;
    if (!ParseTraceLine(text, line).empty()) return 0;
    std::string formatted = FormatTraceLine(line.micros, line.device, line.frame, line.marked);
    TraceLine again;
    if (!ParseTraceLine(formatted, again).empty() || !SameFields(line, again) ||
        FormatTraceLine(again.micros, again.device, again.frame, again.marked) != formatted)
        std::abort();
    return 0;
}

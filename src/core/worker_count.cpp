/*
 * Settles a file's worker count in three steps: the setting is the first request, a number in the
 * environment replaces it, and the cap has the last word. Parsing already squeezes its result into
 * -1 to kMostWorkers, so no text, however long, can overflow the later steps.
 */
#include "core/worker_count.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/platform.h"

namespace orvek {

std::optional<long long> ParseWorkerCount(std::string_view text) {
    constexpr std::string_view kBlanks = " \t";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // A number too long for 64 bits is still a number: a very large request.
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Tested before the range error because from_chars passes over all digits even when they
    // overflow: "4x" and an overlong number with a trailing letter are both refused here.
    if (end != text.data() + text.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range)
        value = ~0ull;
    else if (error != std::errc{})
        return std::nullopt;
    // The size of a negative number is dropped, since CappedWorkers turns anything below 1 into 0.
    if (negative) return value == 0 ? 0 : -1;
    return static_cast<long long>(std::min<unsigned long long>(value, kMostWorkers));
}

unsigned CappedWorkers(long long requested, unsigned processors) {
    if (requested <= 0) return 0;
    // A processor count of 0 is taken as 1, so a positive request gets at least one worker: 6
    // requested gives 4 on four processors and 1 on a reported zero.
    const unsigned long long cap = std::min<unsigned long long>(std::max(processors, 1u), kMostWorkers);
    return static_cast<unsigned>(std::min<unsigned long long>(static_cast<unsigned long long>(requested), cap));
}

unsigned WorkersForFile(int fromSettings) {
    long long requested = fromSettings;
    try {
        std::string value;
        // A parsed 0 also replaces the setting, so the environment can switch workers off.
        if (platform::EnvironmentValue(kWorkersVariable, value))
            if (const std::optional<long long> parsed = ParseWorkerCount(value)) requested = *parsed;
    } catch (...) {
        // Out of memory for a short text: the settings file's value holds.
    }
    return CappedWorkers(requested, platform::ProcessorCount());
}

}  // namespace orvek

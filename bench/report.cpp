/*
 * Turns the figures of a finished run into a terminal table in Markdown form and a JSON file, and
 * holds the small helpers the measuring code shares: the median, the build's names and the fatal
 * exit. PrintHeading comes before the rows are measured and needs the object, byte and run counts
 * already set; PrintSummary and WriteJson read the completed Report and leave it unchanged. Parts
 * that were not measured are left out of the summary but stay in the JSON as zeros or empty lists.
 */
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace orvek::bench {
namespace {

// Binary units, for memory; the heading's object bytes are in decimal MB, divided by 1e6.
double MiB(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

// _WIN64 has to be tested first, because 64-bit Windows builds define _WIN32 as well.
const char* TargetName() {
#if defined(_WIN64)
    return "win64-x86_64";
#elif defined(_WIN32)
    return "win32-i686";
#else
    return "linux-x86_64";
#endif
}

const char* BackendName() {
#if defined(ORVEK_BENCH_DEFLATE)
    return ORVEK_BENCH_DEFLATE;
#else
    return "zlib";
#endif
}

// Takes its own copy, so sorting leaves the caller's order alone. An even count averages the
// middle two: 4, 1, 3, 2 gives 2.5. No values give 0.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// std::exit does not unwind the stack, so destructors of the callers' locals do not run. In a
// child started by RunThisProgram, status 1 makes that call return false.
void Fail(const std::string& message) {
    std::fprintf(stderr, "orvek_side_by_side: %s\n", message.c_str());
    std::exit(1);
}

void PrintHeading(const Report& report) {
    std::printf("orvek side by side: %s, %s backend, ORVEK_THREADS=%s, %zu objects (%.1f MB), medians of %d runs "
                "(level 0: %d)\n",
                TargetName(), BackendName(), report.workers.empty() ? "(unset)" : report.workers.c_str(),
                report.objects, static_cast<double>(report.objectBytes) / 1e6, report.runs,
                kPlainRunFactor * report.runs);
    std::printf("  %-24s %10s %10s %7s %9s\n", "", "library", "floor", "ratio", "ns/object");
    // Flushed so that the heading shows before the long measurements begin, even when the output
    // goes to a pipe.
    std::fflush(stdout);
}

void PrintSummary(const Report& report) {
    std::printf("\n| %s, %s, ORVEK_THREADS=%s | library s | floor s | library / floor | ns/object above the floor |\n", TargetName(),
                BackendName(), report.workers.empty() ? "(unset)" : report.workers.c_str());
    std::printf("|---|---|---|---|---|\n");
    for (const Row& row : report.rows)
        std::printf("| %s | %.3f | %.3f | %.3f | %.1f |\n", row.name.c_str(), row.librarySeconds, row.floorSeconds,
                    row.ratio, row.overheadNs);
    // Read rows keep the default ratio of 0 and print no line here.
    for (const Row& row : report.rows)
        if (row.fileRatio > 0) std::printf("file size / object bytes, %s: %.3f\n", row.name.c_str(), row.fileRatio);
    // Peaks at N and 4N objects side by side: the signed difference shows whether memory grows
    // with the length of the file.
    if (report.memoryObjects != 0)
        std::printf("peak resident memory: %.2f MiB at %zu objects, %.2f MiB at %zu (%+.2f MiB)\n", MiB(report.peakAtN),
                    report.memoryObjects, MiB(report.peakAt4N), 4 * report.memoryObjects,
                    MiB(report.peakAt4N) - MiB(report.peakAtN));
    for (const SeekFigure& seek : report.seeks)
        std::printf("seek on %zu objects: %.1f us, %.0f objects read after positioning (at most %.0f)\n",
                    seek.objects, seek.medianMicros, seek.objectsRead, seek.maxObjectsRead);
    // A ratio needs exactly two files and a divisor above zero: 200 us on the first and 250 us on
    // the second print 1.25.
    if (report.seeks.size() == 2 && report.seeks[0].medianMicros > 0)
        std::printf("seek time, %zu against %zu objects: %.2f\n", report.seeks[1].objects, report.seeks[0].objects,
                    report.seeks[1].medianMicros / report.seeks[0].medianMicros);
}

bool WriteJson(const Report& report, const std::string& path) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return false;
    std::fprintf(out, "{\n  \"target\": \"%s\",\n  \"backend\": \"%s\",\n  \"workers\": \"%s\",\n", TargetName(),
                 BackendName(), report.workers.c_str());
    std::fprintf(out, "  \"objects\": %zu,\n  \"object_bytes\": %zu,\n  \"runs\": %d,\n  \"rows\": [\n", report.objects,
                 report.objectBytes, report.runs);
    // JSON allows no comma after the last element, so each row but the last ends with one.
    for (size_t i = 0; i < report.rows.size(); ++i) {
        const Row& row = report.rows[i];
        std::fprintf(out,
                     "    {\"name\": \"%s\", \"library_s\": %.6f, \"floor_s\": %.6f, \"ratio\": %.4f, "
                     "\"overhead_ns_per_object\": %.2f, \"file_ratio\": %.4f}%s\n",
                     row.name.c_str(), row.librarySeconds, row.floorSeconds, row.ratio, row.overheadNs, row.fileRatio,
                     i + 1 < report.rows.size() ? "," : "");
    }
    // uint64_t is a different type from platform to platform; the casts make it match %llu on all
    // of them.
    std::fprintf(out, "  ],\n  \"memory\": {\"objects_n\": %zu, \"peak_n_bytes\": %llu, \"peak_4n_bytes\": %llu},\n",
                 report.memoryObjects, static_cast<unsigned long long>(report.peakAtN),
                 static_cast<unsigned long long>(report.peakAt4N));
    std::fprintf(out, "  \"seek\": [");
    for (size_t i = 0; i < report.seeks.size(); ++i) {
        const SeekFigure& seek = report.seeks[i];
        std::fprintf(out, "%s\n    {\"objects\": %zu, \"median_us\": %.2f, \"objects_read\": %.1f, "
                     "\"max_objects_read\": %.1f}",
                     i == 0 ? "" : ",", seek.objects, seek.medianMicros, seek.objectsRead, seek.maxObjectsRead);
    }
    // With no seeks the list closes at once as []; otherwise the bracket goes on a line of its
    // own.
    std::fprintf(out, "%s]\n}\n", report.seeks.empty() ? "" : "\n  ");
    // Buffered text may fail to reach the disk only at the close, so its result decides.
    return std::fclose(out) == 0;
}

}  // namespace orvek::bench

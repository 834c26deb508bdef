// The figures of one side-by-side run: the table on the terminal and the
// same as JSON for machines.
#ifndef ORVEK_BENCH_REPORT_H
#define ORVEK_BENCH_REPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvek::bench {

struct Row {
    std::string name;
    double librarySeconds = 0;
    double floorSeconds = 0;
    double ratio = 0;       // library / floor, the median of the runs' own ratios
    double overheadNs = 0;  // (library - floor) per object
    double fileRatio = 0;   // written file / object bytes; 0 where it does not apply
};

struct SeekFigure {
    size_t objects = 0;
    double medianMicros = 0;    // one KTSeekTime to a random time
    double objectsRead = 0;     // median of the objects a seek read after positioning the reader
    double maxObjectsRead = 0;  // the most of them
};

// Plain writes and reads take a fraction of the time and vary the most with
// the disk cache: they get this many times the runs of the others.
inline constexpr int kPlainRunFactor = 3;

struct Report {
    size_t objects = 0;
    size_t objectBytes = 0;
    int runs = 0;
    std::string workers;  // ORVEK_THREADS as the run had it, "" when unset
    std::vector<Row> rows;
    size_t memoryObjects = 0;  // N; 0 when memory was not measured
    uint64_t peakAtN = 0;
    uint64_t peakAt4N = 0;
    std::vector<SeekFigure> seeks;
};

// The build's target and DEFLATE backend.
const char* TargetName();
const char* BackendName();

double Median(std::vector<double> values);
[[noreturn]] void Fail(const std::string& message);

void PrintHeading(const Report& report);
void PrintSummary(const Report& report);
bool WriteJson(const Report& report, const std::string& path);

}  // namespace orvek::bench

#endif

// The library against the physical floor, side by side in one run: writing
// at levels 0, 1 and 6, reading those files back, the peak memory of
// writing and reading N and 4N objects (each in a process of its own), and
// the time of a seek on a large and a very large file. No benchmark
// framework, so that the same program runs natively and, cross-built, under
// wine.
//
//   orvek_side_by_side [--objects N] [--runs R] [--workers W] [--json FILE] [--skip memory,throughput,seek]
//
// --workers sets ORVEK_THREADS for the library's files of the run (0: none;
// without it the environment's value holds). --peak-of N, with which the
// program runs itself for the memory figures, streams N objects and prints
// the peak alone.
// Prints a table and writes the same figures as JSON. Each ratio is the
// library's time over the floor's measured in the same run; the figures are
// the medians of the runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "environment.h"
#include "floor.h"
#include "orvek/orvek.h"
#include "peak_memory.h"
#include "report.h"
#include "seek_timing.h"
#include "traffic.h"

namespace {

using namespace orvek::bench;

constexpr uint32_t kIndexType = 115;

struct Options {
    size_t objects = 4'000'000;
    int runs = 3;
    int workers = -1;  // -1: as the environment says
    std::string json = "side-by-side.json";
    bool memory = true;
    bool throughput = true;  // the write and read rows against their floors
    bool seek = true;
    size_t peakOf = 0;  // --peak-of N: only stream N objects and print the peak
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::filesystem::path Folder() {
    static const std::filesystem::path folder = [] {
        // One folder per process: two runs at once must not share files.
        auto path = std::filesystem::temp_directory_path() /
                    ("orvek-side-by-side-" + std::to_string(ProcessId()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

std::string PathOf(const std::string& name) { return (Folder() / name).string(); }

// ---- the library, through its exports only

bool LibraryWrite(const std::string& path, const uint8_t* objects, size_t size, DWORD level) {
    HANDLE file = KTCreateFile(path.c_str(), KT_ACCESS_WRITE);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = KTSetWriteOptions(file, level, 0) != 0;
    for (size_t at = 0; ok && at < size;) {
        auto* object = reinterpret_cast<ObjectHeader*>(const_cast<uint8_t*>(objects + at));
        ok = KTWriteObject(file, object) != 0;
        at += object->objectSize;
    }
    return KTCloseHandle(file) != 0 && ok;
}

struct LibraryRead {
    bool ok = false;
    uint64_t objects = 0;   // host objects, the library's own index objects left out
    uint64_t checksum = 0;  // ByteSum of their bytes
};

// Peek and read of every object into one structure, the bytes summed.
LibraryRead ReadWithLibrary(const std::string& path) {
    LibraryRead result;
    HANDLE file = KTCreateFile(path.c_str(), KT_ACCESS_READ);
    if (file == INVALID_HANDLE_VALUE) return result;
    alignas(8) static uint8_t structure[1 << 16];
    auto* header = reinterpret_cast<ObjectHeader*>(structure);
    result.ok = true;
    while (KTPeekObject(file, header)) {
        if (header->objectSize > sizeof structure) {
            result.ok = KTSkipObject(file, header) != 0;
        } else if (!KTReadObject(file, header)) {
            result.ok = false;
        } else if (header->objectType != kIndexType) {
            ++result.objects;
            result.checksum += ByteSum(structure, header->objectSize);
        }
        if (!result.ok) break;
    }
    KTCloseHandle(file);
    return result;
}

// ---- peak memory: objects stream from the generator, so that nothing but
// the library's own memory could grow with their number

uint64_t PeakAfterStreaming(size_t count) {
    const std::string path = PathOf("memory.log");
    HANDLE file = KTCreateFile(path.c_str(), KT_ACCESS_WRITE);
    if (file == INVALID_HANDLE_VALUE) return 0;
    BusObjectSource source;
    alignas(8) uint8_t object[kMaxBusObjectSize];
    for (size_t i = 0; i < count; ++i) {
        source.Next(object);
        KTWriteObject(file, reinterpret_cast<ObjectHeader*>(object));
    }
    KTCloseHandle(file);
    LibraryRead read = ReadWithLibrary(path);
    std::filesystem::remove(path);
    return read.ok && read.objects == count ? PeakResidentBytes() : 0;
}

// The peak of a process that streams count objects and does nothing else.
// Each count gets a process of its own: in one process the second count
// would meet what the first left behind, and under wine the threads a
// process starts after others have ended raise its peak by about 1 MiB
// once, with or without the library, which is no growth with the count.
uint64_t PeakInOwnProcess(size_t count) {
    std::string output;
    if (!RunThisProgram("--peak-of " + std::to_string(count), output)) return 0;
    return std::strtoull(output.c_str(), nullptr, 10);
}

// ---- one operation, library and floor in turn, runs times; which of the
// two goes first alternates, so that neither always meets the disk cache
// as the other left it

template <typename Operation>
double TimeOf(const std::string& what, Operation operation) {
    auto started = std::chrono::steady_clock::now();
    if (!operation()) Fail(what + " failed");
    return Seconds(started);
}

template <typename Library, typename Floor>
Row Measure(const std::string& name, size_t objects, int runs, Library library, Floor floor) {
    std::vector<double> libraryTimes, floorTimes, ratios, overheads;
    for (int run = 0; run < runs; ++run) {
        double libraryTime = 0, floorTime = 0;
        if (run % 2 == 0) {
            libraryTime = TimeOf(name + ": the library", library);
            floorTime = TimeOf(name + ": the floor", floor);
        } else {
            floorTime = TimeOf(name + ": the floor", floor);
            libraryTime = TimeOf(name + ": the library", library);
        }
        libraryTimes.push_back(libraryTime);
        floorTimes.push_back(floorTime);
        ratios.push_back(libraryTime / floorTime);
        overheads.push_back((libraryTime - floorTime) * 1e9 / static_cast<double>(objects));
    }
    Row row{name, Median(libraryTimes), Median(floorTimes), Median(ratios), Median(overheads)};
    std::printf("  %-24s %8.3f s %8.3f s %7.3f %9.1f\n", row.name.c_str(), row.librarySeconds, row.floorSeconds,
                row.ratio, row.overheadNs);
    std::fflush(stdout);
    return row;
}

Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Fail(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--objects") {
            options.objects = std::strtoull(value().c_str(), nullptr, 10);
        } else if (arg == "--runs") {
            options.runs = std::max(1, std::atoi(value().c_str()));
        } else if (arg == "--workers") {
            options.workers = std::max(0, std::atoi(value().c_str()));
        } else if (arg == "--peak-of") {
            options.peakOf = std::strtoull(value().c_str(), nullptr, 10);
        } else if (arg == "--json") {
            options.json = value();
        } else if (arg == "--skip") {
            std::string skipped = value();
            options.memory = skipped.find("memory") == std::string::npos;
            options.throughput = skipped.find("throughput") == std::string::npos;
            options.seek = skipped.find("seek") == std::string::npos;
        } else {
            Fail("unknown argument " + arg +
                 " (--objects N, --runs R, --workers W, --json FILE, --skip memory,throughput,seek)");
        }
    }
    if (options.objects < 4) Fail("--objects must be at least 4");
    return options;
}

// The write and read rows: the library against its floors at every level.
void MeasureThroughput(const Options& options, Report& report) {
    const std::vector<uint8_t> objects = GenerateBusObjects({}, options.objects);
    const uint64_t expected = ByteSum(objects.data(), objects.size());
    report.objectBytes = objects.size();
    PrintHeading(report);

    const DWORD levels[] = {6, 1, 0};
    auto runsAt = [&](DWORD level) { return level == 0 ? kPlainRunFactor * options.runs : options.runs; };
    for (DWORD level : levels) {
        const std::string library = PathOf("library-" + std::to_string(level) + ".log");
        const std::string floor = PathOf("floor-" + std::to_string(level) + ".bin");
        Row row = Measure(
            "write, level " + std::to_string(level), options.objects, runsAt(level),
            [&] { return LibraryWrite(library, objects.data(), objects.size(), level); },
            [&] { return WriteFloor(floor, objects.data(), objects.size(), static_cast<int>(level)); });
        row.fileRatio = static_cast<double>(std::filesystem::file_size(library)) / static_cast<double>(objects.size());
        report.rows.push_back(row);
    }
    for (DWORD level : levels) {
        const std::string library = PathOf("library-" + std::to_string(level) + ".log");
        const std::string floor = PathOf("floor-" + std::to_string(level) + ".bin");
        report.rows.push_back(Measure(
            "read, level " + std::to_string(level), options.objects, runsAt(level),
            [&] {
                LibraryRead read = ReadWithLibrary(library);
                // A reader that loses or garbles objects must not look fast.
                return read.ok && read.objects == options.objects && read.checksum == expected;
            },
            [&] {
                FloorRead read = ReadFloor(floor);
                return read.ok && read.bytes == objects.size() && read.objects == options.objects &&
                       read.checksum == expected;
            }));
    }
    for (DWORD level : levels) {
        std::filesystem::remove(PathOf("library-" + std::to_string(level) + ".log"));
        std::filesystem::remove(PathOf("floor-" + std::to_string(level) + ".bin"));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    if (options.peakOf != 0) {
        std::printf("%llu\n", static_cast<unsigned long long>(PeakAfterStreaming(options.peakOf)));
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
        return 0;
    }
    Report report;
    report.objects = options.objects;
    report.runs = options.runs;
    if (options.workers >= 0 &&
        !SetEnvironmentValue("ORVEK_THREADS", std::to_string(options.workers).c_str()))
        Fail("cannot set ORVEK_THREADS");
    report.workers = EnvironmentValue("ORVEK_THREADS");

    // Memory first, in processes of their own, so that their figure is that
    // of streaming alone.
    if (options.memory) {
        report.memoryObjects = options.objects / 4;
        report.peakAtN = PeakInOwnProcess(report.memoryObjects);
        report.peakAt4N = PeakInOwnProcess(4 * report.memoryObjects);
        if (report.peakAtN == 0 || report.peakAt4N == 0)
            Fail("memory: a streaming process failed or did not read its file back whole");
    }

    if (options.throughput) MeasureThroughput(options, report);
    if (options.seek) report.seeks = TimeSeeks(Folder(), {1'000'000, 10'000'000});

    PrintSummary(report);
    if (!WriteJson(report, options.json)) Fail("cannot write " + options.json);
    std::printf("figures written to %s\n", options.json.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
    return 0;
}

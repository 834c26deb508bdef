// A small host: creates a log file, names the application and the start of
// the measurement, writes a few objects, closes it, opens it again for
// reading and prints its statistics.
#include <cstdio>
#include <cstring>

#include "orvek/orvek.h"

// Each step returns 1 as soon as it fails, so the statistics are printed only for a file that was
// written, closed and opened again.
int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "example.log";

    HANDLE file = KTCreateFile(path, KT_ACCESS_WRITE);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot create %s\n", path);
        return 1;
    }
    // The fields not set below stay zero: the measurement starts at 09:30:00.000, and the day of
    // the week is left at 0.
    SYSTEMTIME start{};
    start.wYear = 2026;
    start.wMonth = 12;
    start.wDay = 22;
    start.wHour = 9;
    start.wMinute = 30;
    // The four numbers are the application's id, 7, and its version, 1.2.3, in the order in which
    // they are printed at the end.
    KTSetApplication(file, 7, 1, 2, 3);
    KTSetMeasurementStartTime(file, &start);

    // Three objects of a fixed-size type, 250 ms apart.
    struct Sample {
        // The header must stay the first member, because the sample is handed over through a
        // pointer to it.
        ObjectHeader32 header;
        uint8_t body[16];
    };
    for (uint64_t i = 1; i <= 3; ++i) {
        Sample sample{};
        // The values are given by position and so depend on the order of the header's members. The
        // last is the timestamp in nanoseconds: 250, 500 and 750 ms for i = 1, 2 and 3.
        sample.header = ObjectHeader32{KT_OBJECT_SIGNATURE, sizeof(ObjectHeader32), 1, sizeof(Sample), 1,
                                       KT_TIME_UNIT_NANOS, 0, 0, i * 250000000u};
        // Fills each body with its own number, which tells the three objects apart in the file.
        std::memset(sample.body, static_cast<int>(i), sizeof sample.body);
        if (!KTWriteObject(file, reinterpret_cast<ObjectHeader*>(&sample))) {
            std::fprintf(stderr, "cannot write to %s\n", path);
            return 1;
        }
    }
    if (!KTCloseHandle(file)) {
        std::fprintf(stderr, "cannot close %s\n", path);
        return 1;
    }

    // The first handle is closed by now, so the variable can be used again for reading.
    file = KTCreateFile(path, KT_ACCESS_READ);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    FileStatistics statistics;
    std::memset(&statistics, 0, sizeof statistics);
    // Must be set before the call, as the library learns from it how large the caller's structure
    // is.
    statistics.size = sizeof statistics;
    KTGetFileStatistics(file, &statistics);
    KTCloseHandle(file);

    // These refer to the local structure, not to the file, so they remain good after the handle is
    // closed.
    const SYSTEMTIME& t = statistics.measurementStartTime;
    const SYSTEMTIME& l = statistics.lastObjectTime;
    std::printf("file %s\n", path);
    std::printf("  application      %u %u.%u.%u\n", statistics.applicationId, statistics.applicationMajor,
                statistics.applicationMinor, statistics.applicationBuild);
    // The casts match %llu on platforms where a 64-bit integer is an unsigned long.
    std::printf("  file size        %llu bytes\n", static_cast<unsigned long long>(statistics.fileSize));
    std::printf("  uncompressed     %llu bytes\n", static_cast<unsigned long long>(statistics.uncompressedSize));
    std::printf("  objects          %u\n", statistics.objectCount);
    std::printf("  measurement from %04u-%02u-%02u %02u:%02u:%02u.%03u\n", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, t.wMilliseconds);
    std::printf("  last object at   %04u-%02u-%02u %02u:%02u:%02u.%03u\n", l.wYear, l.wMonth, l.wDay, l.wHour,
                l.wMinute, l.wSecond, l.wMilliseconds);
    return 0;
}

// A small host: creates a log file, names the application and the start of
// the measurement, closes it, opens it again for reading and prints its
// statistics.
#include <cstdio>
#include <cstring>

#include "orvek/orvek.h"

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "example.log";

    HANDLE file = KTCreateFile(path, KT_ACCESS_WRITE);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot create %s\n", path);
        return 1;
    }
    SYSTEMTIME start{};
    start.wYear = 2026;
    start.wMonth = 12;
    start.wDay = 22;
    start.wHour = 9;
    start.wMinute = 30;
    KTSetApplication(file, 7, 1, 2, 3);
    KTSetMeasurementStartTime(file, &start);
    if (!KTCloseHandle(file)) {
        std::fprintf(stderr, "cannot close %s\n", path);
        return 1;
    }

    file = KTCreateFile(path, KT_ACCESS_READ);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    FileStatistics statistics;
    std::memset(&statistics, 0, sizeof statistics);
    statistics.size = sizeof statistics;
    KTGetFileStatistics(file, &statistics);
    KTCloseHandle(file);

    const SYSTEMTIME& t = statistics.measurementStartTime;
    std::printf("file %s\n", path);
    std::printf("  application      %u %u.%u.%u\n", statistics.applicationId, statistics.applicationMajor,
                statistics.applicationMinor, statistics.applicationBuild);
    std::printf("  file size        %llu bytes\n", static_cast<unsigned long long>(statistics.fileSize));
    std::printf("  uncompressed     %llu bytes\n", static_cast<unsigned long long>(statistics.uncompressedSize));
    std::printf("  objects          %u\n", statistics.objectCount);
    std::printf("  measurement from %04u-%02u-%02u %02u:%02u:%02u.%03u\n", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, t.wMilliseconds);
    return 0;
}

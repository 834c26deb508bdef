#include "seek_timing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

#include "orvek/orvek.h"
#include "traffic.h"

namespace orvek::bench {
namespace {

constexpr int kSeeks = 101;  // odd, for a median of its own; enough that a few slow seeks do not move it

// The seek reports its progress (objects read over objects in the file)
// once when it has positioned the reader and once when it is done: the
// difference is what it read after positioning. The count adds up over the
// seeks of one handle while the progress stops at 1, so each counting seek
// runs on a handle of its own.
struct Progress {
    int calls = 0;
    float first = 0;
    float last = 0;
};

int KTCALLBACK OnProgress(void* userData, float progress) {
    auto* p = static_cast<Progress*>(userData);
    if (p->calls++ == 0) p->first = progress;
    p->last = progress;
    return 0;
}

struct Written {
    uint64_t firstTime = 0;
    uint64_t lastTime = 0;
};

Written WriteStreamed(const std::string& path, size_t count) {
    Written written;
    HANDLE file = KTCreateFile(path.c_str(), KT_ACCESS_WRITE);
    if (file == INVALID_HANDLE_VALUE) Fail("seek: cannot create " + path);
    BusObjectSource source;
    alignas(8) uint8_t object[kMaxBusObjectSize];
    for (size_t i = 0; i < count; ++i) {
        source.Next(object);
        const auto* header = reinterpret_cast<const ObjectHeader32*>(object);
        if (i == 0) written.firstTime = header->timestamp;
        written.lastTime = header->timestamp;
        if (!KTWriteObject(file, reinterpret_cast<ObjectHeader*>(object))) Fail("seek: a write failed");
    }
    if (!KTCloseHandle(file)) Fail("seek: the close failed");
    return written;
}

SeekFigure TimeSeeksOn(const std::string& path, size_t count) {
    const Written written = WriteStreamed(path, count);
    HANDLE file = KTCreateFile(path.c_str(), KT_ACCESS_READ);
    if (file == INVALID_HANDLE_VALUE) Fail("seek: cannot open " + path);
    FileStatistics statistics{};
    statistics.size = sizeof statistics;
    KTGetFileStatistics(file, &statistics);

    std::mt19937_64 random(7);
    std::uniform_int_distribution<uint64_t> when(written.firstTime, written.lastTime);
    std::vector<double> micros, objectsRead;
    for (int i = 0; i < kSeeks; ++i) {
        const uint64_t target = when(random);
        // Timed without progress reports, then once more with them to count.
        auto started = std::chrono::steady_clock::now();
        if (!KTSeekTime(file, target, nullptr, nullptr, 0)) Fail("seek: KTSeekTime found no object");
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
        Progress progress;
        HANDLE counting = KTCreateFile(path.c_str(), KT_ACCESS_READ);
        if (counting == INVALID_HANDLE_VALUE) Fail("seek: cannot open " + path);
        if (!KTSeekTime(counting, target, &progress, OnProgress, 0xFFFF)) Fail("seek: KTSeekTime found no object");
        KTCloseHandle(counting);
        // The held object is counted by the host's read, not by the seek.
        objectsRead.push_back(std::round((progress.last - progress.first) * statistics.objectCount) + 1);
    }
    KTCloseHandle(file);

    SeekFigure figure;
    figure.objects = count;
    figure.medianMicros = Median(micros);
    figure.objectsRead = Median(objectsRead);
    figure.maxObjectsRead = *std::max_element(objectsRead.begin(), objectsRead.end());
    return figure;
}

}  // namespace

std::vector<SeekFigure> TimeSeeks(const std::filesystem::path& folder, const std::vector<size_t>& counts) {
    std::vector<SeekFigure> figures;
    for (size_t count : counts) {
        const std::string path = (folder / ("seek-" + std::to_string(count) + ".log")).string();
        figures.push_back(TimeSeeksOn(path, count));
        std::filesystem::remove(path);
        const SeekFigure& f = figures.back();
        std::printf("  seek on %zu objects: %.1f us, %.0f objects read after positioning (at most %.0f)\n", count,
                    f.medianMicros, f.objectsRead, f.maxObjectsRead);
        std::fflush(stdout);
    }
    return figures;
}

}  // namespace orvek::bench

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

// Odd, for a median of its own. With 101 the 10 M / 1 M ratio of one build
// still moved from 1.22 to 1.58 between calls: the 10 M seeks spread from
// about 160 to 300 us (one round of the workers or two), and the median of
// a hundred of them moves with the few around it.
constexpr int kSeeks = 301;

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

// One file's seeks: its handle, its targets and what they measured.
struct SeekedFile {
    std::string path;
    size_t count = 0;
    Written written;
    HANDLE handle = INVALID_HANDLE_VALUE;
    uint32_t objectCount = 0;
    std::mt19937_64 random{7};
    std::vector<double> micros, objectsRead;
};

void OpenForSeeks(SeekedFile& file) {
    file.written = WriteStreamed(file.path, file.count);
    file.handle = KTCreateFile(file.path.c_str(), KT_ACCESS_READ);
    if (file.handle == INVALID_HANDLE_VALUE) Fail("seek: cannot open " + file.path);
    FileStatistics statistics{};
    statistics.size = sizeof statistics;
    KTGetFileStatistics(file.handle, &statistics);
    file.objectCount = statistics.objectCount;
}

void SeekOnce(SeekedFile& file) {
    std::uniform_int_distribution<uint64_t> when(file.written.firstTime, file.written.lastTime);
    const uint64_t target = when(file.random);
    // Timed without progress reports, then once more with them to count.
    auto started = std::chrono::steady_clock::now();
    if (!KTSeekTime(file.handle, target, nullptr, nullptr, 0)) Fail("seek: KTSeekTime found no object");
    const auto took = std::chrono::steady_clock::now() - started;
    file.micros.push_back(std::chrono::duration<double, std::micro>(took).count());
    Progress progress;
    HANDLE counting = KTCreateFile(file.path.c_str(), KT_ACCESS_READ);
    if (counting == INVALID_HANDLE_VALUE) Fail("seek: cannot open " + file.path);
    if (!KTSeekTime(counting, target, &progress, OnProgress, 0xFFFF)) Fail("seek: KTSeekTime found no object");
    KTCloseHandle(counting);
    // The held object is counted by the host's read, not by the seek.
    file.objectsRead.push_back(std::round((progress.last - progress.first) * file.objectCount) + 1);
}

}  // namespace

std::vector<SeekFigure> TimeSeeks(const std::filesystem::path& folder, const std::vector<size_t>& counts) {
    std::vector<SeekedFile> files(counts.size());
    for (size_t i = 0; i < counts.size(); ++i) {
        files[i].count = counts[i];
        files[i].path = (folder / ("seek-" + std::to_string(counts[i]) + ".log")).string();
        OpenForSeeks(files[i]);
    }
    // The files take turns, a seek each, so that the ratio of their times
    // compares seeks made under the same conditions: timed one file after
    // the other, the machine's drift between the two halves moved the
    // ratio of one build by a third from run to run. The order flips every
    // round, so that each file's seeks follow the other file's work as
    // often as their own: what ran just before moved a seek's time too.
    for (int i = 0; i < kSeeks; ++i) {
        for (size_t f = 0; f < files.size(); ++f) SeekOnce(files[i % 2 == 0 ? f : files.size() - 1 - f]);
    }

    std::vector<SeekFigure> figures;
    for (SeekedFile& file : files) {
        KTCloseHandle(file.handle);
        std::filesystem::remove(file.path);
        SeekFigure f;
        f.objects = file.count;
        f.medianMicros = Median(file.micros);
        f.objectsRead = Median(file.objectsRead);
        f.maxObjectsRead = *std::max_element(file.objectsRead.begin(), file.objectsRead.end());
        figures.push_back(f);
        std::printf("  seek on %zu objects: %.1f us, %.0f objects read after positioning (at most %.0f)\n",
                    f.objects, f.medianMicros, f.objectsRead, f.maxObjectsRead);
        std::fflush(stdout);
    }
    return figures;
}

}  // namespace orvek::bench

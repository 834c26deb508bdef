// Throughput and allocations of writing and reading log files through the
// exports, with generated traffic shaped like real vehicle buses and, when
// the recorded traces are at hand, with the traces themselves.
//
//   ORVEK_CAN_TRAFFIC  folder of candump traces (*.log) to calibrate against
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "traffic.h"

namespace {

using orvek::bench::CanFrame;

// Every operator new in the process, the library's included: the read and
// write paths must not allocate per object.
std::atomic<uint64_t> g_allocations{0};

// The folder is created on the first call and reused after that; main finds it again through
// parent_path to remove it.
std::filesystem::path BenchFile(const char* name) {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / "orvek-bench";
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder / name;
}

// Built once and kept until the process ends, since the registered benchmarks hold a pointer to
// it.
const std::vector<CanFrame>& Generated() {
    static const std::vector<CanFrame> frames = orvek::bench::GenerateTraffic({}, 200000);
    return frames;
}

// Gives the size of the finished file, taken after the close so that what the library writes while
// closing is counted, or 0 when the file cannot be created.
uint64_t WriteFile(const std::filesystem::path& path, const std::vector<CanFrame>& frames, DWORD level) {
    HANDLE file = KTCreateFile(path.string().c_str(), KT_ACCESS_WRITE);
    if (file == INVALID_HANDLE_VALUE) return 0;
    KTSetWriteOptions(file, level, 0);
    for (const CanFrame& frame : frames) {
        // KTWriteObject takes a non-const header; the copy keeps the shared frames out of its
        // reach.
        CanFrame copy = frame;
        KTWriteObject(file, reinterpret_cast<ObjectHeader*>(&copy));
    }
    KTCloseHandle(file);
    return std::filesystem::file_size(path);
}

// Times whole files, with open and close included. The allocation count covers the same span, so
// the fixed cost of a file is spread over its objects: 400 allocations for 200000 frames show as
// 0.002 per object.
void Write(benchmark::State& state, const std::vector<CanFrame>* frames) {
    const DWORD level = static_cast<DWORD>(state.range(0));
    const auto path = BenchFile("write.log");
    uint64_t size = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        uint64_t before = g_allocations.load();
        size = WriteFile(path, *frames, level);
        allocations += g_allocations.load() - before;
    }
    const double objects = static_cast<double>(frames->size()) * static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(objects));
    state.SetBytesProcessed(static_cast<int64_t>(objects * sizeof(CanFrame)));
    // size is that of the last iteration: 0.25 means the file takes a quarter of the frames'
    // bytes.
    state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(frames->size() * sizeof(CanFrame));
    state.counters["allocs/object"] = static_cast<double>(allocations) / objects;
}

// The file is written once, before the timed loop. Opening and closing it count towards the time,
// but the allocations are taken only between the two, around the loop over the objects.
void Read(benchmark::State& state, const std::vector<CanFrame>* frames) {
    const DWORD level = static_cast<DWORD>(state.range(0));
    const auto path = BenchFile("read.log");
    WriteFile(path, *frames, level);
    uint64_t allocations = 0;
    size_t read = 0;
    for (auto _ : state) {
        HANDLE file = KTCreateFile(path.string().c_str(), KT_ACCESS_READ);
        uint64_t before = g_allocations.load();
        CanFrame frame;
        read = 0;
        while (KTPeekObject(file, reinterpret_cast<ObjectHeader*>(&frame))) {
            // Only objects of exactly a CanFrame's size are read into the structure; others are
            // skipped, which also moves the reader on so that the next peek sees a new object.
            if (frame.header.objectSize == sizeof frame) {
                KTReadObject(file, reinterpret_cast<ObjectHeader*>(&frame));
                ++read;
            } else {
                KTSkipObject(file, reinterpret_cast<ObjectHeader*>(&frame));
            }
        }
        allocations += g_allocations.load() - before;
        KTCloseHandle(file);
    }
    // The count starts again in each iteration, so this checks the last one.
    if (read != frames->size()) state.SkipWithError("objects were lost");
    const double objects = static_cast<double>(frames->size()) * static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(objects));
    state.SetBytesProcessed(static_cast<int64_t>(objects * sizeof(CanFrame)));
    state.counters["allocs/object"] = static_cast<double>(allocations) / objects;
}

void PrintFigures(const char* what, const orvek::bench::TrafficFigures& f) {
    std::printf("%-22s %8zu frames %4zu ids %7.0f frames/s %5.2f changed bytes/frame %4.0f%% full length\n", what,
                f.frames, f.identifiers, f.framesPerSecond, f.changedBytesPerFrame, 100 * f.fullLengthShare);
}

// The recorded traces, kept alive for the benchmarks registered on them.
std::vector<std::vector<CanFrame>>& Traces() {
    static std::vector<std::vector<CanFrame>> traces;
    return traces;
}

void RegisterTraces() {
    const char* folder = std::getenv("ORVEK_CAN_TRAFFIC");
    // Without a usable folder no trace benchmarks are registered and the generated traffic runs
    // alone.
    if (folder == nullptr || !std::filesystem::is_directory(folder)) return;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".log") paths.push_back(entry.path());
    // A directory iterator promises no order; sorting keeps the benchmarks in the same order from
    // run to run.
    std::sort(paths.begin(), paths.end());
    // The benchmarks registered below keep pointers to the elements. Without the reserve, a later
    // push_back could reallocate the vector and leave the earlier pointers dangling.
    Traces().reserve(paths.size());
    for (const auto& path : paths) {
        Traces().push_back(orvek::bench::ReadTrace(path.string()));
        PrintFigures(path.filename().string().c_str(), orvek::bench::Measure(Traces().back()));
        const std::string name = "WriteTrace/" + path.stem().string();
        // The arguments are compression levels, which Write takes from state.range(0).
        benchmark::RegisterBenchmark(name.c_str(), Write, &Traces().back())->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

// Replaces the global operator so that allocations can be counted. malloc(0) may return null,
// which would look like exhausted memory, so at least one byte is requested. Relaxed order is
// enough, as the counter guards no other data.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, which does the counting, so an array adds one and not two.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Memory from the operators above comes from malloc, so each form of delete must hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// Registration has to come before RunSpecifiedBenchmarks, which runs what is registered by then.
int main(int argc, char** argv) {
    PrintFigures("generated", orvek::bench::Measure(Generated()));
    RegisterTraces();
    benchmark::RegisterBenchmark("WriteGenerated", Write, &Generated())->Arg(0)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ReadGenerated", Read, &Generated())->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // The name x only serves to reach the folder. With the error_code a failed removal neither
    // throws nor changes the exit status.
    std::filesystem::remove_all(BenchFile("x").parent_path(), ignored);
    return 0;
}

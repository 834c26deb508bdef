// orvek demo FILE: a sample log file of synthetic bus traffic shaped like
// recorded vehicles (the benchmark's generator), with a text object every
// second, a metadata record and comment attributes.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "commands.h"
#include "errors.h"
#include "extras.h"
#include "log_file.h"
#include "output_file.h"
#include "orvek/objects.h"
#include "progress.h"
#include "traffic.h"

namespace orvek::cli {
namespace {

struct DemoOptions {
    std::string path;
    double duration = 60;
    unsigned level = 6;
    uint32_t seed = 1;
    bool force = false;
};

// Traffic is generated a minute at a time, so that long files need little
// memory; each minute continues the clock of the one before.
constexpr uint64_t kChunkNanos = 60'000'000'000ull;
constexpr uint64_t kSecondNanos = 1'000'000'000ull;
constexpr uint32_t kDemoApplication = 1;

void WriteMarker(LogFile& file, uint64_t second) {
    std::string source = "orvek demo";
    std::string text = "second " + std::to_string(second);
    ObjectType6 marker;
    std::memset(&marker, 0, sizeof marker);
    marker.header.signature = KT_OBJECT_SIGNATURE;
    marker.header.headerSize = sizeof(ObjectHeader32);
    marker.header.headerVersion = 1;
    marker.header.objectType = 6;
    marker.header.flags = KT_TIME_UNIT_NANOS;
    marker.header.timestamp = second * kSecondNanos;
    // The stored size: the 48-byte fixed part and the two texts.
    marker.header.objectSize = static_cast<uint32_t>(48 + source.size() + text.size());
    marker.length32 = static_cast<uint32_t>(source.size());
    marker.length36 = static_cast<uint32_t>(text.size());
    marker.member40 = source.data();
    marker.member44 = text.data();
    file.Write(reinterpret_cast<ObjectHeader*>(&marker));
}

int Run(const DemoOptions& options) {
    if (!(options.duration > 0 && options.duration <= 7 * 24 * 3600.0))
        throw ToolError("--duration must be more than 0 and at most a week of seconds");
    uint64_t end = static_cast<uint64_t>(options.duration * 1e9);

    OutputFile output(options.path, {}, options.force);
    LogFile file(output.TemporaryPath(), KT_ACCESS_WRITE);
    SYSTEMTIME start{};
    start.wYear = 2026;
    start.wMonth = 12;
    start.wDay = 24;
    start.wDayOfWeek = 4;
    start.wHour = 8;
    KTSetApplication(file.Handle(), kDemoApplication, 0, 1, 0);
    KTSetMeasurementStartTime(file.Handle(), &start);
    if (!KTSetWriteOptions(file.Handle(), options.level, 0)) throw ToolError("cannot set the level");

    bench::TrafficProfile profile;
    std::string description = "{\"generator\":\"orvek demo\",\"seed\":" + std::to_string(options.seed) +
                              ",\"identifiers\":" + std::to_string(profile.identifiers) + "}";
    // The record goes first: a record's chunks are counted objects without a
    // time, and the last counted object gives the file its last object time.
    WriteMetadata(file, std::vector<uint8_t>(description.begin(), description.end()), 1);

    Progress progress("demo", end);
    uint64_t frames = 0, nextMarker = 0, reported = 0;
    for (uint64_t chunkStart = 0, chunk = 0; chunkStart < end; chunkStart += kChunkNanos, ++chunk) {
        profile.seed = options.seed + static_cast<uint32_t>(chunk);
        uint64_t chunkEnd = std::min(end, chunkStart + kChunkNanos);
        // A tenth more than the mean rate asks for, so that the minute is full.
        size_t count = static_cast<size_t>(profile.framesPerSecond * 1.1 * static_cast<double>(kChunkNanos) / 1e9);
        for (bench::CanFrame& frame : bench::GenerateTraffic(profile, count)) {
            uint64_t time = chunkStart + frame.header.timestamp;
            if (time >= chunkEnd) break;
            while (nextMarker * kSecondNanos <= time) WriteMarker(file, nextMarker++);
            frame.header.timestamp = time;
            file.Write(reinterpret_cast<ObjectHeader*>(&frame));
            ++frames;
            if (frames % 4096 == 0) {
                progress.Add(time - reported);
                reported = time;
            }
        }
        progress.Add(chunkEnd - reported);
        reported = chunkEnd;
    }
    WriteComment(file, {"generator", "orvek demo"});
    WriteComment(file, {"seed", std::to_string(options.seed)});
    // What info and verify count: every object the statistics count, which
    // are the frames, the markers and the chunks of the metadata record.
    uint32_t counted = file.Statistics().objectCount;
    file.Close();
    output.Commit();
    std::printf("%s: %llu frames and %llu markers over %.3f s at level %u, a metadata record and 2 comment "
                "attributes; %u objects counted by the statistics\n",
                options.path.c_str(), static_cast<unsigned long long>(frames),
                static_cast<unsigned long long>(nextMarker), options.duration, options.level, counted);
    return kExitOk;
}

}  // namespace

void AddDemo(CLI::App& app, Runner& run) {
    auto options = std::make_shared<DemoOptions>();
    CLI::App* command = app.add_subcommand("demo", "Write a sample log file of synthetic vehicle bus traffic");
    command->add_option("file", options->path, "Log file to write")->required();
    command->add_option("-d,--duration", options->duration, "Seconds of traffic (default 60)");
    command->add_option("-l,--level", options->level, "0 stores containers, 1 to 9 are zlib levels (default 6)")
        ->check(CLI::Range(0u, 9u));
    command->add_option("--seed", options->seed, "Seed of the generator (default 1)");
    command->add_flag("-f,--force", options->force, "Replace an existing file");
    command->callback([options, &run] { run = [options] { return Run(*options); }; });
}

}  // namespace orvek::cli

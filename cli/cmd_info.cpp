// orvek info FILE|FOLDER...: what a log file holds, from its statistics
// block, a walk over its containers and the library's exports.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>

#include "commands.h"
#include "errors.h"
#include "extras.h"
#include "file_sizes.h"
#include "file_ending.h"
#include "file_walk.h"
#include "id_stats.h"
#include "inputs.h"
#include "json.h"
#include "log_file.h"
#include "parallel.h"
#include "progress.h"
#include "times.h"

namespace orvek::cli {
namespace {

// Examines log files and prints what was found as text or as one JSON document. Run expands the
// paths and lets RunParallel call Gather for each file, which first walks the file's bytes and
// then asks the library for metadata, comments and, if wanted, identifier statistics. The calls
// share one Progress. Printing starts once the results are in, in the order of the inputs, so the
// output does not depend on which file was done first. A file with an error is named on stderr and
// left out of the listing.
struct InfoOptions {
    std::vector<std::string> paths;
    bool json = false;
    bool ids = false;
    unsigned jobs = 1;
};

// Filled in two stages. The walk comes first; if it throws, error is set and the rest stays at its
// defaults. The later members come from the library and keep whatever was read before a failure,
// so an empty list can also mean that reading stopped early.
struct FileInfo {
    WalkResult walk;
    FileStatistics statistics{};
    bool opened = false;  // the library accepted the file
    std::vector<MetadataRecord> metadata;
    std::vector<CommentAttribute> comments;
    std::optional<IdTable> ids;  // with --ids
    std::optional<std::string> error;  // why nothing can be shown of the file
};

// Lets no ToolError out: a failed walk becomes info.error, a failed library read just leaves
// members empty. Both ways out call FileDone once, which keeps the file count of the shared
// progress right.
FileInfo Gather(const std::string& path, bool ids, Progress& progress) {
    FileInfo info;
    uint64_t reported = 0;
    try {
        info.walk = WalkFile(path, [&](uint64_t done) {
            // done is a running position, while Progress takes increments. A position that does
            // not advance is dropped, as the unsigned subtraction would wrap: 100, 80, 250 add
            // 100, nothing and 150.
            if (done <= reported) return;
            progress.Add(done - reported);
            reported = done;
        });
    } catch (const ToolError& error) {
        info.error = error.what();
        progress.FileDone();
        return info;
    }
    // Adds what the walk did not report, so that the file counts with its full size: 900 reported
    // of 1000 adds 100. The min keeps the difference from wrapping if more than the size was
    // reported.
    progress.Add(info.walk.fileSize - std::min(reported, info.walk.fileSize));
    try {
        LogFile file(path, KT_ACCESS_READ);
        info.opened = true;
        info.statistics = file.Statistics();
        // The order matters on failure: a throw here also skips the comments and identifiers,
        // while the statistics above are kept.
        info.metadata = ReadMetadata(file);
        info.comments = ReadComments(file);
        if (ids) info.ids = GatherIds(path);
    } catch (const ToolError&) {
        // The walk's problems say why; info shows what the bytes tell.
    }
    progress.FileDone();
    return info;
}

// An empty whole gives 0.0 instead of a division by zero, as for a file without container payload.
double Ratio(uint64_t part, uint64_t whole) { return whole == 0 ? 0.0 : static_cast<double>(part) / whole; }

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

// A missing time prints as "-", which keeps it apart from a real time of 0.
std::string Seconds(const std::optional<uint64_t>& nanos) { return nanos ? FormatSeconds(*nanos) + " s" : "-"; }

// Expects a file that Run left without an error, so the statistics block is valid. The figures
// come from the walk and its copy of the block, and so can be shown even when the library refused
// the file.
void PrintText(const std::string& path, const FileInfo& info) {
    const WalkResult& w = info.walk;
    const KTFileStatisticsBlock& b = w.block;
    std::printf("%s\n", path.c_str());
    std::printf("  size           %llu bytes\n", static_cast<unsigned long long>(w.fileSize));
    std::printf("  format         %u, statistics block of %u bytes%s\n", b.apiNumber, b.blockSize,
                w.closed ? "" : ", never closed");
    std::printf("  application    %u %u.%u.%u\n", b.applicationId, b.applicationMajor, b.applicationMinor,
                b.applicationBuild);
    std::printf("  measurement    %s to %s\n", OrDash(FormatSystemTime(b.measurementStartTime)).c_str(),
                OrDash(FormatSystemTime(b.lastObjectTime)).c_str());
    // The percentage is stored size over unpacked size, so smaller means better compression: 400
    // bytes stored for 1000 unpacked print as 40.0%.
    std::printf("  compression    level %u; %u containers (%u deflated, %u stored), %llu bytes unpacked to %llu "
                "stored (%.1f%%)\n",
                b.compressionLevel, w.containers, w.deflatedContainers, w.storedContainers,
                static_cast<unsigned long long>(w.unpackedPayloadBytes),
                static_cast<unsigned long long>(w.storedPayloadBytes),
                100.0 * Ratio(w.storedPayloadBytes, w.unpackedPayloadBytes));
    // The walk's own count stands beside the one the block claims, so that a difference between
    // them can be seen.
    std::printf("  objects        %llu counted (statistics block: %u); %llu stored with the library's own index "
                "and comment objects\n",
                static_cast<unsigned long long>(w.countedObjects), b.objectCount,
                static_cast<unsigned long long>(w.objects));
    std::printf("  by type       ");
    for (const auto& [type, count] : w.objectsByType)
        std::printf(" %u:%llu", type, static_cast<unsigned long long>(count));
    // The leading newline ends the "by type" line, which the loop above leaves open; the metadata
    // line below is ended the same way.
    std::printf("\n  times          %s to %s\n", Seconds(w.firstTime).c_str(), Seconds(w.lastTime).c_str());
    std::printf("  regions        data %llu+%llu, index %llu+%llu, comments %llu+%llu\n",
                static_cast<unsigned long long>(w.data.offset), static_cast<unsigned long long>(w.data.size),
                static_cast<unsigned long long>(w.index.offset), static_cast<unsigned long long>(w.index.size),
                static_cast<unsigned long long>(w.comments.offset), static_cast<unsigned long long>(w.comments.size));
    std::printf("  time index     %u entries, one every %u objects, %s to %s; %u metadata directory records\n",
                w.timeIndexEntries, w.indexInterval, Seconds(w.firstIndexTime).c_str(),
                Seconds(w.lastIndexTime).c_str(), w.directoryRecords);
    std::printf("  metadata       %zu records", info.metadata.size());
    for (const MetadataRecord& record : info.metadata)
        std::printf("; kind %u, %zu bytes", record.kind, record.bytes.size());
    std::printf("\n  comments       %zu attributes\n", info.comments.size());
    // Names and values go through JsonString so that a line break or quote inside one is escaped
    // and each attribute stays on one line.
    for (const CommentAttribute& attribute : info.comments)
        std::printf("    %s = %s\n", JsonString(attribute.name).c_str(), JsonString(attribute.value).c_str());
    if (info.ids) PrintIds(*info.ids);
    std::printf("  ending         %s\n", EndingOf(w).Describe().c_str());
    // front() needs a non-empty list, so this relies on a walk that is not intact having at least
    // one problem.
    if (!w.Intact())
        std::printf("  problems       %zu, the first at offset %llu (orvek verify lists them)\n", w.problems.size(),
                    static_cast<unsigned long long>(w.problems.front().offset));
}

// Adds one element to the "files" array that Run has opened. Begin and End calls must pair up
// across the chained statements; BeginObject takes a name inside an object and none inside an
// array.
void AddJson(JsonWriter& json, const std::string& path, const FileInfo& info) {
    const WalkResult& w = info.walk;
    const KTFileStatisticsBlock& b = w.block;
    json.BeginObject().Field("path", path).Field("size", w.fileSize);
    json.Field("closed", w.closed).Field("intact", w.Intact()).Field("ending", EndingOf(w).Describe());
    json.BeginObject("statistics")
        .Field("blockSize", static_cast<uint64_t>(b.blockSize))
        .Field("apiNumber", static_cast<uint64_t>(b.apiNumber))
        .Field("compressionLevel", static_cast<uint64_t>(b.compressionLevel))
        .BeginObject("application")
        .Field("id", static_cast<uint64_t>(b.applicationId))
        .Field("major", static_cast<uint64_t>(b.applicationMajor))
        .Field("minor", static_cast<uint64_t>(b.applicationMinor))
        .Field("build", static_cast<uint64_t>(b.applicationBuild))
        .EndObject()
        .Field("fileSize", b.fileSize)
        .Field("uncompressedSize", b.uncompressedSize)
        .Field("objectCount", static_cast<uint64_t>(b.objectCount))
        .Field("measurementStartTime", FormatSystemTime(b.measurementStartTime))
        .Field("lastObjectTime", FormatSystemTime(b.lastObjectTime))
        .EndObject();
    json.BeginObject("regions");
    // The first element spells out std::pair and so fixes the element type; the braced ones after
    // it are converted to it.
    for (auto [name, region] : {std::pair{"data", w.data}, {"index", w.index}, {"comments", w.comments}})
        json.BeginObject(name).Field("offset", region.offset).Field("size", region.size).EndObject();
    json.EndObject();
    json.BeginObject("objects").Field("count", w.countedObjects).Field("all", w.objects);
    json.BeginObject("byType");
    // JSON keys are strings, so the type number becomes text: 20 objects of type 1 give "1": 20.
    for (const auto& [type, count] : w.objectsByType) json.Field(std::to_string(type).c_str(), count);
    json.EndObject().Field("firstTimeNanos", w.firstTime).Field("lastTimeNanos", w.lastTime).EndObject();
    // The ratio is a plain fraction here, 0.4 where the text output prints 40.0%.
    json.BeginObject("compression")
        .Field("level", static_cast<uint64_t>(b.compressionLevel))
        .Field("containers", static_cast<uint64_t>(w.containers))
        .Field("deflated", static_cast<uint64_t>(w.deflatedContainers))
        .Field("stored", static_cast<uint64_t>(w.storedContainers))
        .Field("unpackedBytes", w.unpackedPayloadBytes)
        .Field("storedBytes", w.storedPayloadBytes)
        .Field("ratio", Ratio(w.storedPayloadBytes, w.unpackedPayloadBytes))
        .EndObject();
    json.BeginObject("index")
        .Field("entries", static_cast<uint64_t>(w.timeIndexEntries))
        .Field("interval", static_cast<uint64_t>(w.indexInterval))
        .Field("firstTimeNanos", w.firstIndexTime)
        .Field("lastTimeNanos", w.lastIndexTime)
        .Field("metadataRecords", static_cast<uint64_t>(w.directoryRecords))
        .EndObject();
    json.BeginArray("metadata");
    for (const MetadataRecord& record : info.metadata)
        json.BeginObject()
            .Field("kind", static_cast<uint64_t>(record.kind))
            .Field("size", static_cast<uint64_t>(record.bytes.size()))
            .EndObject();
    json.EndArray().BeginArray("comments");
    for (const CommentAttribute& attribute : info.comments)
        json.BeginObject().Field("name", attribute.name).Field("value", attribute.value).EndObject();
    json.EndArray();
    // The identifiers are added only if they were asked for and could be gathered.
    if (info.ids) AddIdsJson(json, *info.ids);
    json.EndObject();
}

// Works through the inputs in three steps: gather, turn failures into errors, print. One bad file
// does not stop the others, but it makes the exit code kExitError.
int Run(const InfoOptions& options) {
    Inputs inputs = FindInputs(options.paths);
    std::vector<FileInfo> infos;
    {
        // Built in the order of inputs.files, so index i means the same file in paths, infos and
        // inputs.files. The loops below depend on that.
        std::vector<std::string> paths;
        for (const InputFile& file : inputs.files) paths.push_back(file.path);
        // Lives only in this block, so the progress display is over before results or errors are
        // printed.
        Progress progress("info", TotalSize(paths), paths.size());
        infos = RunParallel<FileInfo>(paths.size(), options.jobs,
                                      [&](size_t i) { return Gather(paths[i], options.ids, progress); });
    }
    // A bad input is said on stderr and leaves the others be; without a
    // statistics block there is nothing to show of a file.
    bool failed = ReportProblems(inputs);
    // Starts with the inputs that could not be resolved; the loop adds the files that failed
    // later, so the JSON "errors" array holds both kinds.
    std::vector<InputProblem> errors = inputs.problems;
    for (size_t i = 0; i < infos.size(); ++i) {
        const std::string& path = inputs.files[i].path;
        // The error test comes first because a walk that threw leaves the problems list empty, and
        // front() would then be invalid. For a finished walk, this relies on an invalid block
        // having been recorded as a problem.
        if (!infos[i].error && !infos[i].walk.blockValid)
            infos[i].error = path + " is not a log file: " + infos[i].walk.problems.front().message;
        if (!infos[i].error) continue;
        std::fprintf(stderr, "orvek: %s\n", infos[i].error->c_str());
        errors.push_back({path, *infos[i].error});
        failed = true;
    }
    if (options.json) {
        JsonWriter json;
        json.BeginObject().BeginArray("files");
        for (size_t i = 0; i < infos.size(); ++i)
            if (!infos[i].error) AddJson(json, inputs.files[i].path, infos[i]);
        // Both arrays are written even when empty, so a consumer finds the same keys whether or
        // not a file failed.
        json.EndArray().BeginArray("errors");
        for (const InputProblem& error : errors)
            json.BeginObject().Field("path", error.path).Field("message", error.message).EndObject();
        json.EndArray().EndObject();
        std::printf("%s\n", json.Text().c_str());
    } else {
        for (size_t i = 0; i < infos.size(); ++i)
            if (!infos[i].error) PrintText(inputs.files[i].path, infos[i]);
    }
    return failed ? kExitError : kExitOk;
}

}  // namespace

// The parser's callback only stores the call to Run; the options live on in the captured
// shared_ptr. The range check on jobs keeps 0 from reaching RunParallel.
void AddInfo(CLI::App& app, Runner& run) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command = app.add_subcommand("info", "Statistics, regions, objects, compression, index, metadata "
                                                   "and comments of log files");
    command->add_option("files", options->paths, "Log files, or folders of them (*.log)")->required();
    command->add_flag("--json", options->json, "One JSON document on stdout");
    command->add_flag("--ids", options->ids, "Per channel and CAN identifier: frames, first and last time, mean "
                                             "period, jitter, data lengths");
    command->add_option("-j,--jobs", options->jobs, "Files read at once")->check(CLI::Range(1u, 256u));
    command->callback([options, &run] { run = [options] { return Run(*options); }; });
}

}  // namespace orvek::cli

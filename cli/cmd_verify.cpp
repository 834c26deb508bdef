// orvek verify FILE|FOLDER...: walks every container and object of each file
// and reports each problem with its offset. Exit status 0 when every file is
// intact, 1 when one is damaged or was never closed.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "commands.h"
#include "errors.h"
#include "file_sizes.h"
#include "file_walk.h"
#include "inputs.h"
#include "json.h"
#include "parallel.h"
#include "progress.h"

namespace orvek::cli {
namespace {

struct VerifyOptions {
    std::vector<std::string> paths;
    bool json = false;
    unsigned jobs = 1;
};

const char* Status(const WalkResult& result) {
    if (result.Intact()) return "intact";
    return result.closed || !result.blockValid ? "damaged" : "unclosed";
}

void PrintText(const std::string& path, const WalkResult& r) {
    if (r.Intact()) {
        std::printf("%s: intact, %llu objects in %u containers\n", path.c_str(),
                    static_cast<unsigned long long>(r.objects), r.containers);
        return;
    }
    std::printf("%s: %s\n", path.c_str(), r.closed || !r.blockValid ? "DAMAGED" : "NEVER CLOSED");
    for (const Problem& problem : r.problems) {
        if (problem.payloadOffset) {
            std::printf("  offset %llu (payload offset %u): %s\n", static_cast<unsigned long long>(problem.offset),
                        *problem.payloadOffset, problem.message.c_str());
        } else {
            std::printf("  offset %llu: %s\n", static_cast<unsigned long long>(problem.offset),
                        problem.message.c_str());
        }
    }
    std::printf("  intact up to offset %llu (%llu objects) of %llu bytes\n",
                static_cast<unsigned long long>(r.intactUpTo), static_cast<unsigned long long>(r.intactObjects),
                static_cast<unsigned long long>(r.fileSize));
}

void AddJson(JsonWriter& json, const std::string& path, const WalkResult& r) {
    json.BeginObject()
        .Field("path", path)
        .Field("status", Status(r))
        .Field("size", r.fileSize)
        .Field("closed", r.closed)
        .Field("containers", static_cast<uint64_t>(r.containers))
        .Field("objects", r.objects)
        .Field("intactUpTo", r.intactUpTo)
        .Field("intactObjects", r.intactObjects);
    if (r.problems.empty()) json.Null("firstBadOffset");
    else json.Field("firstBadOffset", r.problems.front().offset);
    json.BeginArray("problems");
    for (const Problem& problem : r.problems) {
        json.BeginObject().Field("offset", problem.offset);
        if (problem.payloadOffset) json.Field("payloadOffset", static_cast<uint64_t>(*problem.payloadOffset));
        else json.Null("payloadOffset");
        json.Field("message", problem.message).EndObject();
    }
    json.EndArray().EndObject();
}

int Run(const VerifyOptions& options) {
    std::vector<std::string> files = ExpandInputs(options.paths);
    std::vector<WalkResult> results;
    {
        Progress progress("verify", TotalSize(files), files.size());
        results = RunParallel<WalkResult>(files.size(), options.jobs, [&](size_t i) {
            uint64_t reported = 0;
            WalkResult result = WalkFile(files[i], [&](uint64_t done) {
                if (done <= reported) return;
                progress.Add(done - reported);
                reported = done;
            });
            progress.Add(result.fileSize - std::min(reported, result.fileSize));
            progress.FileDone();
            return result;
        });
    }
    bool allIntact = true;
    for (const WalkResult& result : results) allIntact = allIntact && result.Intact();
    if (options.json) {
        JsonWriter json;
        json.BeginObject().Field("intact", allIntact).BeginArray("files");
        for (size_t i = 0; i < files.size(); ++i) AddJson(json, files[i], results[i]);
        json.EndArray().EndObject();
        std::printf("%s\n", json.Text().c_str());
    } else {
        for (size_t i = 0; i < files.size(); ++i) PrintText(files[i], results[i]);
        if (files.size() > 1) {
            size_t intact = 0, unclosed = 0;
            for (const WalkResult& result : results) {
                intact += result.Intact();
                unclosed += std::string(Status(result)) == "unclosed";
            }
            std::printf("%zu files: %zu intact, %zu damaged, %zu never closed\n", files.size(), intact,
                        files.size() - intact - unclosed, unclosed);
        }
    }
    return allIntact ? kExitOk : kExitDamaged;
}

}  // namespace

void AddVerify(CLI::App& app, Runner& run) {
    auto options = std::make_shared<VerifyOptions>();
    CLI::App* command = app.add_subcommand(
        "verify", "Check every container and object of log files; exit 1 when one is damaged or never closed");
    command->add_option("files", options->paths, "Log files, or folders of them (*.log)")->required();
    command->add_flag("--json", options->json, "One JSON document on stdout");
    command->add_option("-j,--jobs", options->jobs, "Files checked at once")->check(CLI::Range(1u, 256u));
    command->callback([options, &run] { run = [options] { return Run(*options); }; });
}

}  // namespace orvek::cli

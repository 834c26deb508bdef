// orvek recompress IN OUT --level N, or IN... --output-dir DIR: copies log
// files at another compression level, several at once with -j.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "commands.h"
#include "copy.h"
#include "errors.h"
#include "inputs.h"
#include "log_file.h"
#include "parallel.h"
#include "progress.h"
#include "workers.h"

namespace orvek::cli {
namespace {

struct RecompressOptions {
    std::vector<std::string> paths;
    std::string outputDir;
    unsigned level = 6;
    unsigned jobs = 1;
    bool force = false;
};

// Refuses to write over an input, and over any existing file without --force.
void CheckTarget(const std::string& in, const std::string& out, bool force) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::exists(out, error)) {
        if (fs::equivalent(in, out, error)) throw ToolError("will not write " + out + " over its own input");
        if (!force) throw ToolError(out + " exists; --force replaces it");
        if (fs::is_directory(out, error)) throw ToolError(out + " is a folder");
    }
}

uint64_t CountObjects(const std::vector<std::string>& inputs) {
    uint64_t total = 0;
    for (const std::string& in : inputs) total += LogFile(in, KT_ACCESS_READ).Statistics().objectCount;
    return total;
}

int Run(const RecompressOptions& options) {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, std::string>> jobs;
    if (options.outputDir.empty()) {
        if (options.paths.size() != 2) throw ToolError("recompress takes IN OUT, or inputs with --output-dir");
        if (fs::is_directory(options.paths[0])) throw ToolError(options.paths[0] + " is a folder; use --output-dir");
        jobs.push_back({options.paths[0], options.paths[1]});
    } else {
        std::error_code error;
        if (!fs::is_directory(options.outputDir, error))
            throw ToolError("the output folder " + options.outputDir + " does not exist");
        for (const std::string& in : ExpandInputs(options.paths))
            jobs.push_back({in, (fs::path(options.outputDir) / fs::path(in).filename()).string()});
    }
    std::vector<std::string> inputs;
    for (const auto& [in, out] : jobs) {
        CheckTarget(in, out, options.force);
        inputs.push_back(in);
    }
    // The copies compress on the library's workers unless ORVEK_THREADS
    // says otherwise.
    UseWorkersByDefault(std::min<unsigned>(options.jobs, static_cast<unsigned>(jobs.size())));
    std::vector<CopyResult> results;
    {
        Progress progress("recompress", CountObjects(inputs), jobs.size());
        results = RunParallel<CopyResult>(jobs.size(), options.jobs, [&](size_t i) {
            CopyResult result = CopyLogFile(jobs[i].first, jobs[i].second, options.level, [&] { progress.Add(1); });
            progress.FileDone();
            return result;
        });
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        std::printf("%s -> %s: %llu objects, %llu metadata records, %llu comment attributes at level %u\n",
                    jobs[i].first.c_str(), jobs[i].second.c_str(), static_cast<unsigned long long>(results[i].objects),
                    static_cast<unsigned long long>(results[i].metadataRecords),
                    static_cast<unsigned long long>(results[i].comments), options.level);
    }
    return kExitOk;
}

}  // namespace

void AddRecompress(CLI::App& app, Runner& run) {
    auto options = std::make_shared<RecompressOptions>();
    CLI::App* command = app.add_subcommand("recompress", "Copy log files at another compression level");
    command->add_option("files", options->paths, "IN OUT, or inputs (files, folders) with --output-dir")->required();
    command->add_option("-l,--level", options->level, "0 stores containers, 1 to 9 are zlib levels")
        ->check(CLI::Range(0u, 9u))
        ->required();
    command->add_option("-o,--output-dir", options->outputDir, "Folder for the copies, named as their inputs");
    command->add_option("-j,--jobs", options->jobs, "Files copied at once")->check(CLI::Range(1u, 256u));
    command->add_flag("-f,--force", options->force, "Replace existing output files");
    command->callback([options, &run] { run = [options] { return Run(*options); }; });
}

}  // namespace orvek::cli

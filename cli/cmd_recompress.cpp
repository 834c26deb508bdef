// orvek recompress IN OUT --level N, or IN... --output-dir DIR: copies log
// files at another compression level, several at once with -j.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "commands.h"
#include "copy.h"
#include "errors.h"
#include "inputs.h"
#include "log_file.h"
#include "output_file.h"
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

// How two paths are told apart: Windows file systems take names regardless
// of case.
std::string PathKey(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    std::string key = (error ? path : canonical).lexically_normal().generic_string();
#ifdef _WIN32
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
#endif
    return key;
}

// Every copy gets a file of its own, and no copy lands on a file that is
// read: checked for all of them before the first is written, so that no
// two jobs of -j ever share a file.
void CheckJobs(const std::vector<std::pair<std::string, std::string>>& jobs) {
    std::map<std::string, std::string> inputs, outputs;  // key -> the input as named
    for (const auto& job : jobs) inputs.emplace(PathKey(job.first), job.first);
    for (const auto& [in, out] : jobs) {
        std::string key = PathKey(out);
        auto [taken, fresh] = outputs.emplace(key, in);
        if (!fresh) throw ToolError(taken->second + " and " + in + " would both be copied to " + out);
        auto read = inputs.find(key);
        if (read == inputs.end()) continue;
        throw ToolError(read->second == in ? "will not write " + out + " over its own input"
                                           : "will not write " + out + ", which is the input " + read->second);
    }
}

// The folders of the copies that do not exist yet.
void CreateFolders(const std::vector<std::pair<std::string, std::string>>& jobs) {
    namespace fs = std::filesystem;
    for (const auto& job : jobs) {
        fs::path folder = fs::path(job.second).parent_path();
        std::error_code error;
        if (folder.empty() || fs::is_directory(folder, error)) continue;
        fs::create_directories(folder, error);
        if (error) throw ToolError("cannot create the folder " + folder.generic_string() + ": " + error.message());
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
        Inputs inputs = FindInputs(options.paths);
        // A copy of only some of the inputs is not what was asked for.
        if (!inputs.problems.empty()) throw ToolError(inputs.problems.front().message);
        // The copies keep the places their inputs have below the folders named.
        for (const InputFile& in : inputs.files)
            jobs.push_back({in.path, (fs::path(options.outputDir) / fs::path(in.relative)).generic_string()});
    }
    CheckJobs(jobs);
    std::vector<std::string> inputs;
    for (const auto& [in, out] : jobs) {
        CheckOutputTarget(out, {in}, options.force);
        inputs.push_back(in);
    }
    CreateFolders(jobs);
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
        const CopyResult& r = results[i];
        std::printf("%s -> %s at level %u: %llu objects, %llu metadata records (%llu chunk objects), %llu comment "
                    "attributes; %llu objects counted by the statistics\n",
                    jobs[i].first.c_str(), jobs[i].second.c_str(), options.level,
                    static_cast<unsigned long long>(r.objects), static_cast<unsigned long long>(r.metadataRecords),
                    static_cast<unsigned long long>(r.metadataChunks), static_cast<unsigned long long>(r.comments),
                    static_cast<unsigned long long>(r.objects + r.metadataChunks));
        if (r.ending.kind == EndKind::NeverClosed)
            std::printf("  %s was %s: the copy is closed, with what it held\n", jobs[i].first.c_str(),
                        r.ending.Describe().c_str());
    }
    return kExitOk;
}

}  // namespace

void AddRecompress(CLI::App& app, Runner& run) {
    auto options = std::make_shared<RecompressOptions>();
    CLI::App* command = app.add_subcommand("recompress", "Copy log files at another compression level");
    command->add_option("files", options->paths, "IN OUT, or inputs (files, folders) with --output-dir")->required();
    command->add_option("-l,--level", options->level, "0 stores containers, 1 to 9 are zlib levels (default 6)")
        ->check(CLI::Range(0u, 9u));
    command->add_option("-o,--output-dir", options->outputDir, "Folder for the copies: each keeps the path it has below the folder named as its input (a file named "
                       "itself: its name); folders are created as needed, and two inputs that would meet in one "
                       "copy are refused before anything is written");
    command->add_option("-j,--jobs", options->jobs, "Files copied at once")->check(CLI::Range(1u, 256u));
    command->add_flag("-f,--force", options->force, "Replace existing output files");
    command->callback([options, &run] { run = [options] { return Run(*options); }; });
}

}  // namespace orvek::cli

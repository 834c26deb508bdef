// orvek verify FILE|FOLDER...: walks every container and object of each file,
// has the library read every object beside the walk, and reports each
// problem with its offset. Exit status 0 when every file is intact, 1 when
// one is damaged or was never closed, 2 when one could not be read at all.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "commands.h"
#include "errors.h"
#include "file_ending.h"
#include "file_sizes.h"
#include "inputs.h"
#include "json.h"
#include "library_check.h"
#include "parallel.h"
#include "progress.h"

namespace orvek::cli {
namespace {

struct VerifyOptions {
    // Files or folders as typed; Run turns them into single files through FindInputs.
    std::vector<std::string> paths;
    bool json = false;
    unsigned jobs = 1;
};

// One input: its verdict, or why it could not be read at all.
struct Checked {
    WalkResult result;
    // Set when VerifyFile threw. result then holds only its defaults, so test error before using
    // the verdict.
    std::optional<std::string> error;
};

// The verdict by the rule every reader applies: a never-closed file that is
// also damaged is damaged.
const char* Status(const WalkResult& result) {
    // The switch covers each kind EndingOf is expected to give. A value outside them falls through
    // to the last return and counts as damaged, never as intact.
    switch (EndingOf(result).kind) {
    case EndKind::Complete: return "intact";
    case EndKind::NeverClosed: return "unclosed";
    case EndKind::Damaged: return "damaged";
    }
    return "damaged";
}

// uint64_t is unsigned long on some platforms, while %llu needs exactly unsigned long long.
unsigned long long Ull(uint64_t value) { return static_cast<unsigned long long>(value); }

// An intact file gets its summary and returns early; the lines below are only for files with
// something wrong.
void PrintText(const std::string& path, const WalkResult& r) {
    if (r.Intact()) {
        std::printf(
            "%s: intact, %llu objects stored (%llu counted by the "
            "statistics, the others the library's own "
            "index and comments) in %u containers\n",
            path.c_str(), Ull(r.objects), Ull(r.countedObjects), r.containers);
        if (r.uncheckedObjects != 0)
            std::printf(
                "  %llu objects lie in stored (level 0) containers, which "
                "carry no checksum: a changed byte "
                "inside them cannot be seen\n",
                Ull(r.uncheckedObjects));
        return;
    }
    // The std::string makes this a comparison of text; two const char* would compare addresses.
    std::printf("%s: %s\n", path.c_str(), std::string(Status(r)) == "unclosed" ? "NEVER CLOSED" : "DAMAGED");
    for (const Problem& problem : r.problems) {
        // The offset inside the payload is optional and is dereferenced only on this branch.
        if (problem.payloadOffset) {
            std::printf("  offset %llu (payload offset %u): %s\n", Ull(problem.offset), *problem.payloadOffset,
                        problem.message.c_str());
        } else {
            std::printf("  offset %llu: %s\n", Ull(problem.offset), problem.message.c_str());
        }
    }
    std::printf("  intact up to offset %llu (%llu objects) of %llu bytes\n", Ull(r.intactUpTo), Ull(r.intactObjects),
                Ull(r.fileSize));
    std::printf("  the file is %s; orvek recover %s OUT writes that part as a closed file\n",
                EndingOf(r).Describe().c_str(), path.c_str());
}

// Appends one object to the array the caller has open, and closes all it opens itself, so calls
// can follow one another. A value that does not apply is written as null, not left out, which
// keeps the same keys for every file.
void AddJson(JsonWriter& json, const std::string& path, const WalkResult& r) {
    json.BeginObject()
        .Field("path", path)
        .Field("status", Status(r))
        .Field("size", r.fileSize)
        .Field("closed", r.closed)
        .Field("containers", static_cast<uint64_t>(r.containers))
        .Field("objects", r.objects)
        .Field("countedObjects", r.countedObjects)
        .Field("uncheckedObjects", r.uncheckedObjects)
        .Field("intactUpTo", r.intactUpTo)
        .Field("intactObjects", r.intactObjects);
    FileEnding ending = EndingOf(r);
    json.BeginObject("ending").Field("kind", ending.Word()).Field("objects", ending.objects);
    if (ending.kind == EndKind::Damaged)
        json.Field("offset", ending.damageOffset);
    else
        json.Null("offset");
    json.Field("text", ending.Describe()).EndObject();
    // front() on an empty vector is undefined, so the empty list is handled first. The offset is
    // that of the first problem in list order.
    if (r.problems.empty())
        json.Null("firstBadOffset");
    else
        json.Field("firstBadOffset", r.problems.front().offset);
    json.BeginArray("problems");
    for (const Problem& problem : r.problems) {
        json.BeginObject().Field("offset", problem.offset);
        if (problem.payloadOffset)
            json.Field("payloadOffset", static_cast<uint64_t>(*problem.payloadOffset));
        else
            json.Null("payloadOffset");
        json.Field("message", problem.message).EndObject();
    }
    json.EndArray().EndObject();
}

// Checks all files before printing any verdict, so the report follows the order of the inputs,
// whichever job ends first. checked[i] belongs to files[i] throughout.
int Run(const VerifyOptions& options) {
    Inputs inputs = FindInputs(options.paths);
    const std::vector<InputFile>& files = inputs.files;
    std::vector<Checked> checked;
    {
        std::vector<std::string> paths;
        for (const InputFile& file : files) paths.push_back(file.path);
        // Lives only in this block, so the progress display is gone before messages and the report
        // are printed.
        Progress progress("verify", TotalSize(paths), files.size());
        checked = RunParallel<Checked>(files.size(), options.jobs, [&](size_t i) {
            Checked one;
            // The callback gives a running total but Progress takes steps, so this keeps what was
            // already added: totals of 100, 250 and 250 add 100, 150 and nothing. The early return
            // also keeps the unsigned subtraction from wrapping.
            uint64_t reported = 0;
            try {
                one.result = VerifyFile(files[i].path, [&](uint64_t done) {
                    if (done <= reported) return;
                    progress.Add(done - reported);
                    reported = done;
                });
            } catch (const ToolError& error) {
                // Kept as data so the other files are still checked. Only ToolError is caught
                // here; other exceptions leave the lambda.
                one.error = error.what();
            }
            // Adds what the callback did not report: for 1000 bytes with 900 reported, 100. The
            // min gives 0, not a wrapped value, if more than the size was reported.
            progress.Add(one.result.fileSize - std::min(reported, one.result.fileSize));
            progress.FileDone();
            return one;
        });
    }
    // A file that cannot be read at all does not stop the others.
    ReportProblems(inputs);
    std::map<std::string, size_t> tally;  // by status, "unreadable" for inputs without a verdict
    // Inputs that FindInputs could not resolve start the count, and files that failed to open or
    // read add to it: one of the first and one of the second make 2.
    tally["unreadable"] = inputs.problems.size();
    for (const Checked& one : checked) {
        if (one.error) std::fprintf(stderr, "orvek: %s\n", one.error->c_str());
        ++tally[one.error ? "unreadable" : Status(one.result)];
    }
    const bool failed = tally["unreadable"] != 0;
    // files leaves out the inputs in inputs.problems, so a full count of intact files is not
    // enough without !failed.
    const bool allIntact = tally["intact"] == files.size() && !failed;
    if (options.json) {
        JsonWriter json;
        json.BeginObject().Field("intact", allIntact).BeginArray("files");
        for (size_t i = 0; i < files.size(); ++i)
            if (!checked[i].error) AddJson(json, files[i].path, checked[i].result);
        // Files without a verdict appear here instead of under "files": first the inputs that were
        // not resolved, then the files whose check threw.
        json.EndArray().BeginArray("errors");
        for (const InputProblem& problem : inputs.problems)
            json.BeginObject().Field("path", problem.path).Field("message", problem.message).EndObject();
        for (size_t i = 0; i < files.size(); ++i)
            if (checked[i].error)
                json.BeginObject().Field("path", files[i].path).Field("message", *checked[i].error).EndObject();
        json.EndArray().EndObject();
        std::printf("%s\n", json.Text().c_str());
    } else {
        for (size_t i = 0; i < files.size(); ++i)
            if (!checked[i].error) PrintText(files[i].path, checked[i].result);
        // A single input needs no summary. The leading number counts only the files found, so
        // inputs that were not resolved show up just in the last part.
        if (files.size() + inputs.problems.size() > 1) {
            std::printf("%zu files: %zu intact, %zu damaged, %zu never closed", files.size(), tally["intact"],
                        tally["damaged"], tally["unclosed"]);
            if (failed) std::printf(", %zu inputs that cannot be read", tally["unreadable"]);
            std::printf("\n");
        }
    }
    // Tested first because unreadable outranks damaged: one damaged and one unreadable file give
    // kExitError.
    if (failed) return kExitError;
    return allIntact ? kExitOk : kExitDamaged;
}

}  // namespace

void AddVerify(CLI::App& app, Runner& run) {
    // Shared because the parser writes into these fields and the stored command reads them after
    // this function has returned.
    auto options = std::make_shared<VerifyOptions>();
    CLI::App* command = app.add_subcommand("verify",
                                           "Check every container and object of log files, and that the "
                                           "library reads each of them; exit 1 when one "
                                           "is damaged or never closed, 2 when one cannot be read at all. "
                                           "Files written at level 0 carry no "
                                           "checksum: a changed byte inside an object there cannot be "
                                           "seen, and verify says how many objects that "
                                           "leaves unchecked");
    command->add_option("files", options->paths, "Log files, or folders of them (*.log)")->required();
    command->add_flag("--json", options->json, "One JSON document on stdout");
    command->add_option("-j,--jobs", options->jobs, "Files checked at once")->check(CLI::Range(1u, 256u));
    // Parsing only stores the work in run; the caller starts it later. run is captured by
    // reference and must outlive the parse.
    command->callback([options, &run] { run = [options] { return Run(*options); }; });
}

}  // namespace orvek::cli

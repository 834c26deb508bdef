// orvek recover IN OUT: a closed, valid file made of the intact part of a
// file that was never closed (its writer killed, the power lost) or that
// was damaged or cut short: every intact object in order, with the metadata
// records, comment attributes, application and measurement start that can
// still be found; says what it kept and what it left behind.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "commands.h"
#include "copy.h"
#include "errors.h"
#include "output_file.h"
#include "progress.h"
#include "workers.h"

namespace orvek::cli {
namespace {

struct RecoverOptions {
    std::string in;
    std::string out;
    unsigned level = 6;
    bool force = false;
};

unsigned long long Ull(uint64_t value) { return static_cast<unsigned long long>(value); }

// What of the input stayed behind, and why.
std::string LeftBehind(const CopyResult& result, uint64_t fileSize) {
    const FileEnding& ending = result.ending;
    uint64_t bytes = fileSize > ending.intactUpTo ? fileSize - ending.intactUpTo : 0;
    std::string left;
    switch (ending.kind) {
    case EndKind::Complete: return "nothing: the file is complete";
    case EndKind::NeverClosed:
        left = ending.cutObjectBytes == 0
                   ? std::string("nothing but what the close would have written")
                   : "the start of the object being written when the writer stopped (" +
                         std::to_string(ending.cutObjectBytes) + " bytes)";
        break;
    case EndKind::Damaged:
        left = std::to_string(bytes) + " bytes from offset " + std::to_string(ending.intactUpTo) +
               " on, and every object in them: offset " + std::to_string(ending.damageOffset) + ": " + ending.damage;
        break;
    }
    if (result.chunksOfACutRecord > 0)
        left += "; a metadata record cut by the end (" + std::to_string(result.chunksOfACutRecord) + " chunks)";
    return left;
}

uint64_t SizeOf(const std::string& path) {
    std::error_code error;
    uint64_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

int Run(const RecoverOptions& options) {
    UseWorkersByDefault(1);
    OutputFile output(options.out, {options.in}, options.force);
    CopyResult result = CopyLogFile(options.in, output.TemporaryPath(), options.level, {}, CopyScope::IntactPart);
    output.Commit();
    std::printf("%s -> %s: the input is %s\n", options.in.c_str(), options.out.c_str(),
                result.ending.Describe().c_str());
    // The objects kept count as verify counts the intact part: the chunks of
    // the metadata records with the others.
    std::printf("  kept  %llu objects (%llu, %llu metadata records in %llu chunk objects, %llu index and comment "
                "objects written anew), %llu comment attributes%s%s\n",
                Ull(result.objects + result.metadataChunks + result.libraryObjects), Ull(result.objects),
                Ull(result.metadataRecords), Ull(result.metadataChunks), Ull(result.libraryObjects),
                Ull(result.comments),
                result.commentsFromRecords ? " (from the recording's origin records)" : "",
                result.startFromRecords ? ", the measurement start from them" : "");
    if (result.objectsRead < result.ending.objects)
        std::printf("  note  the library read %llu of the %llu intact objects\n", Ull(result.objectsRead),
                    Ull(result.ending.objects));
    std::printf("  left  %s\n", LeftBehind(result, SizeOf(options.in)).c_str());
    return kExitOk;
}

}  // namespace

void AddRecover(CLI::App& app, Runner& run) {
    auto options = std::make_shared<RecoverOptions>();
    CLI::App* command = app.add_subcommand(
        "recover", "Write the intact part of a file that was never closed, damaged or cut short as a closed file");
    command->add_option("in", options->in, "Log file to recover")->required();
    command->add_option("out", options->out, "Log file to write")->required();
    command->add_option("-l,--level", options->level, "0 stores containers, 1 to 9 are zlib levels (default 6)")
        ->check(CLI::Range(0u, 9u));
    command->add_flag("-f,--force", options->force, "Replace an existing file");
    command->callback([options, &run] { run = [options] { return Run(*options); }; });
}

}  // namespace orvek::cli

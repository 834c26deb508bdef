// orvek cut IN OUT: the selected objects of a log file (a time window,
// identifiers, channels, types) into a new log file, with the input's
// metadata records, comment attributes, application and measurement start.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>

#include "commands.h"
#include "errors.h"
#include "extras.h"
#include "log_file.h"
#include "output_file.h"
#include "progress.h"
#include "read_end.h"
#include "selection.h"
#include "trace_origin.h"
#include "wall_clock.h"
#include "workers.h"

namespace orvek::cli {
namespace {

struct CutOptions {
    std::string in;
    std::string out;
    Selection selection;
    unsigned level = 6;
    bool force = false;
};

int Run(const CutOptions& options) {
    UseWorkersByDefault(1);
    OutputFile output(options.out, {options.in}, options.force);
    LogFile in(options.in, KT_ACCESS_READ);
    FileStatistics statistics = in.Statistics();
    OriginFollower origin(ReadComments(in), statistics);
    std::vector<MetadataRecord> records = ReadMetadata(in);
    SelectedReader reader(in, options.selection);
    if (origin.FollowsRecords()) reader.Observe([&origin](const ObjectHeader* object) { origin.Seen(object); });
    uint64_t copied = 0;
    std::vector<CommentAttribute> comments;
    std::optional<FileEnding> ending;
    {
        LogFile out(output.TemporaryPath(), KT_ACCESS_WRITE);
        KTSetApplication(out.Handle(), statistics.applicationId, statistics.applicationMajor,
                         statistics.applicationMinor, statistics.applicationBuild);
        if (!KTSetWriteOptions(out.Handle(), options.level, 0)) throw ToolError("cannot set the level");
        // Records go first: their chunks are counted objects without a time,
        // and the last counted object gives the file its last object time.
        for (const MetadataRecord& record : records) WriteMetadata(out, record.bytes, record.kind);
        Progress progress("cut", statistics.objectCount);
        uint64_t reported = 0;
        while (ObjectBuffer* object = reader.Next()) {
            out.Write(object->Header());
            ++copied;
            if (reader.Read() - reported >= 4096) {
                progress.Add(reader.Read() - reported);
                reported = reader.Read();
            }
        }
        progress.Add(statistics.objectCount);
        ending = reader.CheckComplete();
        comments = origin.Attributes();
        for (const CommentAttribute& attribute : comments) WriteComment(out, attribute);
        // A file that was never closed keeps its start in its origin records.
        SYSTEMTIME start = statistics.measurementStartTime;
        if (origin.FromRecords()) start = SystemTimeFromMicros(origin.Origin().startMicros);
        KTSetMeasurementStartTime(out.Handle(), &start);
        out.Close();
    }
    output.Commit();
    NoteUnclosed(options.in, ending);
    std::printf("%s -> %s: %llu objects, %zu metadata records, %zu comment attributes at level %u\n",
                options.in.c_str(), options.out.c_str(), static_cast<unsigned long long>(copied), records.size(),
                comments.size(), options.level);
    return kExitOk;
}

}  // namespace

void AddCut(CLI::App& app, Runner& run) {
    auto options = std::make_shared<CutOptions>();
    CLI::App* command = app.add_subcommand("cut", "Write the selected objects of a log file into a new one");
    command->add_option("in", options->in, "Log file to read")->required();
    command->add_option("out", options->out, "Log file to write")->required();
    AddSelectionOptions(*command, options->selection, false);
    command->add_option("-l,--level", options->level, "0 stores containers, 1 to 9 are zlib levels (default 6)")
        ->check(CLI::Range(0u, 9u));
    command->add_flag("-f,--force", options->force, "Replace an existing file");
    command->callback([options, &run] { run = [options] { return Run(*options); }; });
}

}  // namespace orvek::cli

// orvek export FILE [TRACE]: the CAN frames of a log file as a candump log,
// the inverse of import; standard output without TRACE.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>

#include "can_trace.h"
#include "commands.h"
#include "errors.h"
#include "extras.h"
#include "followed_reading.h"
#include "frame_text.h"
#include "log_file.h"
#include "output_file.h"
#include "progress.h"
#include "read_end.h"
#include "selection.h"
#include "terminal.h"
#include "times.h"
#include "trace_origin.h"

namespace orvek::cli {
namespace {

// Turns the bus frames of a log into text lines, one a frame, and passes over other objects.
// AddExport binds the options and leaves a callable in the Runner; when that runs, Run takes the
// trace's origin from the log's comments, sets up the reader and sends what it selects through a
// lambda into a TraceSink. The follower shares its origin with that lambda by reference. A named
// trace is committed only by Finish, after the last line, so an exception before it leaves no
// committed trace.
struct ExportOptions {
    std::string path;
    std::string trace;
    Selection selection;
    bool force = false;
    FollowOptions follow;
};

constexpr uint64_t kNanosPerMicro = 1000u;

// Without TRACE or with "-", as other tools take it.
bool ToStandardOutput(const ExportOptions& options) { return options.trace.empty() || options.trace == "-"; }

// The text file being written: a temporary one that becomes TRACE when
// complete, or standard output.
class TraceSink {
public:
    // If the open fails, the throw leaves the constructor: ~TraceSink does not run, but the
    // already built m_output is still destroyed.
    TraceSink(const ExportOptions& options) {
        if (ToStandardOutput(options)) {
            BinaryStdout();
            m_file = stdout;
            return;
        }
        m_output.emplace(options.trace, std::vector<std::string>{options.path}, options.force, TargetKind::Trace);
        m_file = std::fopen(m_output->TemporaryPath().c_str(), "wb");
        if (m_file == nullptr) throw ToolError("cannot create " + options.trace);
    }
    // m_file is still set here when an exception came before the fclose in Finish. The body runs
    // before the members are destroyed, so the temporary file is closed before m_output goes.
    // Standard output has no m_output and stays open.
    ~TraceSink() {
        if (m_output && m_file != nullptr) std::fclose(m_file);
    }
    TraceSink(const TraceSink&) = delete;
    TraceSink& operator=(const TraceSink&) = delete;

    // Write results are not looked at here: a failure sets the stream's error flag, which Finish
    // reads.
    void Line(const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), m_file);
        std::fputc('\n', m_file);
    }

    // Hands what was written to the file or the reader downstream.
    void Flush() { std::fflush(m_file); }

    void Finish() {
        bool failed = std::fflush(m_file) != 0 || std::ferror(m_file) != 0;
        if (m_output) {
            // fclose stands left of the || so that it runs even when failed is already true.
            // Clearing m_file then keeps the destructor from closing the stream twice.
            failed = std::fclose(m_file) != 0 || failed;
            m_file = nullptr;
        }
        if (failed) throw ToolError("cannot write " + (m_output ? m_output->Target() : std::string("the trace")));
        // Commit comes after the close and the throw, so a trace with a failed write is not put in
        // place.
        if (m_output) m_output->Commit();
    }

private:
    std::optional<OutputFile> m_output;
    std::FILE* m_file = nullptr;
};

int Run(const ExportOptions& options) {
    LogFile file(options.path, KT_ACCESS_READ);
    FileStatistics statistics = file.Statistics();
    OriginFollower follower(ReadComments(file), statistics);
    // A reference, not a copy: what the follower changes in its origin during reading applies to
    // the lines written after it.
    const TraceOrigin& origin = follower.Origin();
    Selection selection = options.selection;
    PrepareFollowing(options.follow, selection);
    SelectedReader reader(file, selection);
    if (follower.FollowsRecords())
        reader.Observe([&follower](const ObjectHeader* object) { follower.Seen(object); });
    TraceSink sink(options);
    uint64_t frames = 0, others = 0;
    std::optional<FileEnding> ending;
    {
        Progress progress("export", statistics.objectCount);
        uint64_t reported = 0;
        auto write = [&](ObjectBuffer* object) {
            BusFrame frame;
            if (!ReadBusFrame(object->Header(), frame)) {
                ++others;
                return true;
            }
            // A frame without a usable time counts as 0 and gets the start time itself. Otherwise
            // the division cuts off: start 1000000 and 2500999 ns give 1002500 micros.
            uint64_t nanos =
                TimestampNanos(frame.header.headerSize, frame.header.flags, frame.header.timestamp).value_or(0);
            sink.Line(FormatTraceLine(origin.startMicros + nanos / kNanosPerMicro,
                                      InterfaceName(origin, frame.channel), frame, origin.directionMarks));
            ++frames;
            // Tested only after a written frame, so a step can exceed 4096: if 5000 objects were
            // read since the last report, 5000 are added at once.
            if (reader.Read() - reported >= 4096) {
                progress.Add(reader.Read() - reported);
                reported = reader.Read();
            }
            return true;
        };
        bool atEnd = ReadSelected(file.Path(), reader, options.follow, write, [&] { sink.Flush(); });
        progress.Add(statistics.objectCount);
        if (atEnd) ending = reader.CheckComplete();
    }
    sink.Finish();
    NoteUnclosed(file.Path(), ending);
    // The summary goes to standard output too, so it is left out when the trace itself went there.
    if (!ToStandardOutput(options)) {
        std::printf("%s -> %s: %llu frames", options.path.c_str(), options.trace.c_str(),
                    static_cast<unsigned long long>(frames));
        if (others > 0) std::printf(", %llu other objects left out", static_cast<unsigned long long>(others));
        std::printf("\n");
    }
    return kExitOk;
}

}  // namespace

// The shared_ptr is copied into both lambdas because the parser fills the options, and the Runner
// reads them, after this function has returned.
void AddExport(CLI::App& app, Runner& run) {
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command = app.add_subcommand("export", "Write the CAN frames of a log file as a candump log");
    command->add_option("file", options->path, "Log file")->required();
    command->add_option("trace", options->trace, "candump log to write (standard output without it or with -)");
    AddSelectionOptions(*command, options->selection, false);
    command->add_flag("-f,--force", options->force, "Replace an existing trace");
    AddFollowOptions(*command, options->follow);
    command->callback([options, &run] { run = [options] { return Run(*options); }; });
}

}  // namespace orvek::cli

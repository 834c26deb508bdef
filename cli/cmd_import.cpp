// orvek import TRACE FILE: a candump log (`candump -l`) into a new log file,
// one CAN frame object a line, streaming, so that memory does not grow with
// the trace. From a pipe or standard input ("-") it is a recording: written
// under its own name, flushed on time, closed on a signal.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "can_trace.h"
#include "commands.h"
#include "errors.h"
#include "extras.h"
#include "flush_schedule.h"
#include "interrupt.h"
#include "line_reader.h"
#include "live_input.h"
#include "log_file.h"
#include "output_file.h"
#include "progress.h"
#include "rotation.h"
#include "time_order.h"
#include "trace_origin.h"
#include "wall_clock.h"
#include "workers.h"
#include "writer_lock.h"

namespace orvek::cli {
namespace {

struct ImportOptions {
    std::string trace;
    std::string path;
    unsigned level = 6;
    bool force = false;
    bool skipBad = false;
    double flushSeconds = 1;
    std::string rotate;  // SIZE or DURATION, see rotation.h
};

constexpr uint64_t kNanosPerMicro = 1000u;
constexpr size_t kMaxChannels = 0xFFFF;
// A frame time is nanoseconds after the first frame in 64 bits: about 584
// years.
constexpr uint64_t kMaxMicrosAfterStart = UINT64_MAX / kNanosPerMicro;

// Turns trace lines into frames: channels by first appearance, times from
// the first frame; counts the frames stored after a later one.
class FrameMaker {
public:
    // "" and the frame in frame, or why the line (number lineNumber of the
    // trace) cannot be taken.
    std::string Make(const TraceLine& line, uint64_t lineNumber, BusFrame& frame) {
        if (m_frames == 0) {
            m_origin.startMicros = line.micros;
            m_origin.directionMarks = line.marked;
        }
        if (line.micros < m_origin.startMicros) return "the time lies before the first frame's";
        if (line.micros - m_origin.startMicros > kMaxMicrosAfterStart)
            return "the time lies more than 584 years after the first frame's, beyond the file's 64-bit nanoseconds";
        if (line.marked != m_origin.directionMarks)
            return m_origin.directionMarks ? "no direction mark (T or R), unlike the first frame"
                                           : "a direction mark (T or R), unlike the first frame";
        m_news.clear();
        auto it = m_channels.find(std::string(line.device));
        if (it == m_channels.end()) {
            if (m_channels.size() == kMaxChannels) return "more than 65535 interfaces";
            uint16_t channel = static_cast<uint16_t>(m_channels.size() + 1);
            it = m_channels.emplace(std::string(line.device), channel).first;
            m_origin.interfaces[channel] = it->first;
            TraceOrigin added;
            added.interfaces[channel] = it->first;
            // The first frame's record carries the whole origin, the later
            // ones only the interface that appears.
            m_news = m_frames == 0 ? OriginAttributes(m_origin) : OriginAttributes(added);
            if (m_frames != 0) m_news.erase(m_news.begin());  // not the start again
        }
        frame = line.frame;
        frame.channel = it->second;
        frame.header.signature = KT_OBJECT_SIGNATURE;
        frame.header.headerSize = sizeof(ObjectHeader32);
        frame.header.headerVersion = 1;
        frame.header.objectSize = IsFd(frame) ? KT_CAN_FD_FRAME_SIZE : KT_CAN_FRAME_SIZE;
        frame.header.flags = KT_TIME_UNIT_NANOS;
        frame.header.timestamp = (line.micros - m_origin.startMicros) * kNanosPerMicro;
        if (line.micros < m_latestMicros && m_outOfOrder++ == 0) m_firstOutOfOrder = lineNumber;
        m_latestMicros = std::max(m_latestMicros, line.micros);
        ++m_frames;
        return "";
    }

    uint64_t Frames() const { return m_frames; }
    uint64_t OutOfOrder() const { return m_outOfOrder; }
    uint64_t FirstOutOfOrder() const { return m_firstOutOfOrder; }
    // What the last frame made known of the origin: the attributes an
    // origin record in front of it keeps, so that a recording whose writer
    // is killed still has them (none when it made nothing new known).
    const std::vector<CommentAttribute>& News() const { return m_news; }
    const TraceOrigin& Origin() const { return m_origin; }

private:
    TraceOrigin m_origin;
    std::vector<CommentAttribute> m_news;
    std::map<std::string, uint16_t> m_channels;
    uint64_t m_frames = 0;
    uint64_t m_latestMicros = 0;
    uint64_t m_outOfOrder = 0, m_firstOutOfOrder = 0;
};

// Lines a trace holds besides frames, passed over and counted.
struct PassedOver {
    uint64_t comments = 0, blanks = 0;
};

// The object the library stores for a frame: a classic frame in its own
// 48-byte structure, an FD frame as it stands.
ObjectHeader* StoredFrame(BusFrame& frame, KTCanFrame& classic) {
    if (IsFd(frame)) return reinterpret_cast<ObjectHeader*>(&frame);
    std::memcpy(&classic, &frame, offsetof(KTCanFrame, data));
    std::memcpy(classic.data, frame.data, sizeof classic.data);
    return reinterpret_cast<ObjectHeader*>(&classic);
}

std::string Plural(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The file the frames go to: a temporary one renamed when complete, or,
// for a recording, the file under its own name, so that it can be followed
// while it grows and a kill leaves what was flushed where it is expected.
class ImportTarget {
public:
    ImportTarget(const ImportOptions& options, const std::string& path, bool recording) : m_path(path) {
        std::vector<std::string> inputs;
        if (!IsStandardStream(options.trace)) inputs.push_back(options.trace);
        if (recording) {
            CheckOutputTarget(path, inputs, options.force);
        } else {
            m_output.emplace(path, inputs, options.force);
            m_path = m_output->TemporaryPath();
        }
    }
    const std::string& WritePath() const { return m_path; }
    void Commit() {
        if (m_output) m_output->Commit();
    }

private:
    std::string m_path;
    std::optional<OutputFile> m_output;
};

// One file of the import, open for writing. A recording's holds the
// writer's lock, given back after the close, so that a follower that sees
// the lock go finds the file closed.
struct Part {
    Part(const ImportOptions& options, const std::string& path, bool recording)
        : name(path), target(options, path, recording), file(target.WritePath(), KT_ACCESS_WRITE) {
        if (recording) lock.emplace(target.WritePath());
        if (!KTSetWriteOptions(file.Handle(), options.level, 0)) throw ToolError("cannot set the level");
    }
    std::string name;
    ImportTarget target;
    std::optional<WriterLock> lock;  // declared before the file: given back after its close
    LogFile file;
    uint64_t frames = 0, firstNanos = 0;
};

// Writes the frames into one file, or with --rotate into a numbered series
// (rotation.h): a frame goes wholly into one part, and the next part begins
// with everything needed to read it alone (the start, the interfaces).
class ImportWriter {
public:
    ImportWriter(const ImportOptions& options, bool recording, const FrameMaker& maker)
        : m_options(options), m_recording(recording), m_maker(maker) {
        if (!options.rotate.empty()) {
            m_rotate = ParseRotateLimit(options.rotate);
            m_series = FormatTraceTime(static_cast<uint64_t>(std::time(nullptr)) * 1000000u) + " " +
                       std::filesystem::path(options.path).filename().string();
        }
        Open();
    }

    void Write(BusFrame& frame, uint64_t micros) {
        if (m_maker.Frames() == 1) m_start = SystemTimeFromMicros(micros);
        if (m_part->frames == 0 || m_maker.Frames() == 1) KTSetMeasurementStartTime(m_part->file.Handle(), &m_start);
        if (Full(frame.header.timestamp)) {
            Close();
            Open();
            KTSetMeasurementStartTime(m_part->file.Handle(), &m_start);
            std::vector<CommentAttribute> all = OriginAttributes(m_maker.Origin());
            WriteMetadata(m_part->file, OriginRecord(all), kOriginRecordKind);
        } else if (!m_maker.News().empty()) {
            WriteMetadata(m_part->file, OriginRecord(m_maker.News()), kOriginRecordKind);
        }
        if (m_part->frames++ == 0) m_part->firstNanos = frame.header.timestamp;
        KTCanFrame classic;
        m_part->file.Write(StoredFrame(frame, classic));
    }

    void Flush() {
        if (!KTFlushFileBuffers(m_part->file.Handle(), KT_FLUSH_CONTAINER | KT_FLUSH_COMMIT))
            throw ToolError("cannot flush " + m_part->file.Path());
    }

    void Finish() { Close(); }

    // After an input without a frame: nothing was recorded, and no file
    // stays behind that looks like a recording.
    void Discard() {
        std::string path = m_part->target.WritePath();
        m_part.reset();
        std::error_code ignored;
        if (m_recording) std::filesystem::remove(path, ignored);
    }
    const std::vector<std::string>& Written() const { return m_written; }

private:
    std::string PartPath() const {
        return m_rotate ? SeriesPartPath(m_options.path, static_cast<unsigned>(m_written.size() + 1)) : m_options.path;
    }

    void Open() { m_part = std::make_unique<Part>(m_options, PartPath(), m_recording); }

    // Whether the frame belongs in the next part. The size shows as the
    // containers reach the file, which the commit makes them do (the ones on
    // the workers too), so it is looked at now and then.
    bool Full(uint64_t nanos) {
        if (!m_rotate || m_part->frames == 0) return false;
        if (m_rotate->nanos) return nanos - m_part->firstNanos >= *m_rotate->nanos;
        if (m_part->frames % kSizeCheckFrames != 0) return false;
        if (!KTFlushFileBuffers(m_part->file.Handle(), KT_FLUSH_COMMIT))
            throw ToolError("cannot flush " + m_part->file.Path());
        std::error_code error;
        uintmax_t size = std::filesystem::file_size(m_part->target.WritePath(), error);
        return !error && size >= *m_rotate->bytes;
    }

    void Close() {
        for (const CommentAttribute& attribute : OriginAttributes(m_maker.Origin())) WriteComment(m_part->file, attribute);
        // The count is the recording's so far: a part with frames out of order
        // is read whole for a window, as the whole recording would be.
        if (m_maker.OutOfOrder() > 0)
            WriteComment(m_part->file, {kOutOfOrderAttribute, std::to_string(m_maker.OutOfOrder())});
        if (m_rotate) {
            WriteComment(m_part->file, {kSeriesAttribute, m_series});
            WriteComment(m_part->file, {kSeriesPartAttribute, std::to_string(m_written.size() + 1)});
        }
        m_part->file.Close();
        m_part->target.Commit();
        m_written.push_back(m_part->name);
        m_part.reset();
    }

    static constexpr uint64_t kSizeCheckFrames = 1024;

    const ImportOptions& m_options;
    bool m_recording;
    const FrameMaker& m_maker;
    std::optional<RotateLimit> m_rotate;
    std::string m_series;
    SYSTEMTIME m_start{};
    std::unique_ptr<Part> m_part;
    std::vector<std::string> m_written;
};

void PrintSummary(const ImportOptions& options, const FrameMaker& maker, const std::vector<std::string>& written,
                  const PassedOver& passed, uint64_t bad, const std::string& firstBad) {
    const TraceOrigin& origin = maker.Origin();
    std::printf("%s -> %s: %llu frames on %zu channel%s", options.trace.c_str(), options.path.c_str(),
                static_cast<unsigned long long>(maker.Frames()), origin.interfaces.size(),
                origin.interfaces.size() == 1 ? "" : "s");
    const char* separator = " (";
    for (const auto& [channel, name] : origin.interfaces) {
        std::printf("%s%u %s", separator, channel, name.c_str());
        separator = ", ";
    }
    std::printf(")");
    if (!options.rotate.empty())
        std::printf(" in %zu files, %s to %s", written.size(), written.front().c_str(), written.back().c_str());
    if (passed.comments + passed.blanks > 0) {
        std::string lines;
        if (passed.comments > 0) lines = Plural(passed.comments, "comment line", "comment lines");
        if (passed.comments > 0 && passed.blanks > 0) lines += " and ";
        if (passed.blanks > 0) lines += Plural(passed.blanks, "blank line", "blank lines");
        std::printf("; %s passed over", lines.c_str());
    }
    if (maker.OutOfOrder() > 0)
        std::printf("; %s out of time order (the first on line %llu): --from and --to read the whole file",
                    Plural(maker.OutOfOrder(), "frame", "frames").c_str(),
                    static_cast<unsigned long long>(maker.FirstOutOfOrder()));
    if (bad > 0) std::printf("; %llu bad lines skipped, the first %s", static_cast<unsigned long long>(bad),
                             firstBad.c_str());
    if (int signal = StopRequested()) std::printf("; recording ended by %s", SignalName(signal).c_str());
    std::printf("\n");
}

int Run(const ImportOptions& options) {
    UseWorkersByDefault(1);
    LineReader reader(options.trace);
    // A recording ends on a signal with its file closed: the signal only
    // asks the reading to stop.
    if (reader.Live()) StopOnInterrupt();
    FlushSchedule schedule(reader.Live() ? options.flushSeconds : 0);
    FrameMaker maker;
    ImportWriter writer(options, reader.Live(), maker);
    PassedOver passed;
    auto flush = [&] {
        writer.Flush();
        schedule.Flushed();
    };
    reader.SetLiveWait({[&] { return schedule.WaitMillis(); },
                        [&] {
                            if (schedule.DueWhenIdle()) flush();
                            return StopRequested() == 0;
                        }});
    uint64_t bad = 0;
    std::string firstBad;
    {
        Progress progress("import", reader.Size());
        std::string_view text;
        uint64_t reported = 0;
        while (reader.Next(text)) {
            progress.Add(reader.BytesRead() - reported);
            reported = reader.BytesRead();
            if (!reader.Problem()) {
                LineKind kind = KindOfLine(text);
                if (kind == LineKind::Blank) ++passed.blanks;
                if (kind == LineKind::Comment) ++passed.comments;
                if (kind != LineKind::Frame) continue;
            }
            TraceLine line;
            BusFrame frame;
            std::string reason = reader.Problem() ? reader.Problem() : ParseTraceLine(text, line);
            if (reason.empty()) reason = maker.Make(line, reader.Number(), frame);
            if (!reason.empty()) {
                std::string where = options.trace + ":" + std::to_string(reader.Number()) + ": " + reason;
                if (!options.skipBad) throw ToolError(where);
                if (bad++ == 0) firstBad = where;
                continue;
            }
            writer.Write(frame, line.micros);
            schedule.Wrote();
            if (schedule.Due()) flush();
        }
    }
    if (maker.Frames() == 0) {
        writer.Discard();
        throw ToolError(options.trace + " holds no CAN frames");
    }
    writer.Finish();
    PrintSummary(options, maker, writer.Written(), passed, bad, firstBad);
    return kExitOk;
}

}  // namespace

void AddImport(CLI::App& app, Runner& run) {
    auto options = std::make_shared<ImportOptions>();
    CLI::App* command = app.add_subcommand("import", "Read a candump log (candump -l) into a new log file");
    command->add_option("trace", options->trace,
                        "candump log: (seconds.micros) interface ID#DATA a line; - is standard input")
        ->required();
    command->add_option("file", options->path, "Log file to write")->required();
    command->add_option("-l,--level", options->level, "0 stores containers, 1 to 9 are zlib levels (default 6)")
        ->check(CLI::Range(0u, 9u));
    command->add_flag("--skip-bad", options->skipBad, "Count lines that are no CAN frame and go on");
    command->add_option("--flush", options->flushSeconds,
                        "Recording from a pipe: hand frames to the file at least this often and when the input "
                        "pauses (seconds, default 1; 0: only when a container is full)")
        ->check(CLI::Range(0.0, 3600.0));
    command->add_option("--rotate", options->rotate,
                        "Write a numbered series (FILE-001.log, FILE-002.log, ...): the next file begins when one "
                        "reaches this size (100MB, 512KiB) or spans this long (30s, 10min, 2h, 1d)");
    command->add_flag("-f,--force", options->force, "Replace an existing file");
    command->callback([options, &run] { run = [options] { return Run(*options); }; });
}

}  // namespace orvek::cli

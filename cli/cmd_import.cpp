// orvek import TRACE FILE: a candump log (`candump -l`) into a new log file,
// one CAN frame object a line, streaming, so that memory does not grow with
// the trace.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "can_trace.h"
#include "commands.h"
#include "errors.h"
#include "extras.h"
#include "line_reader.h"
#include "log_file.h"
#include "output_file.h"
#include "progress.h"
#include "time_order.h"
#include "trace_origin.h"
#include "wall_clock.h"
#include "workers.h"

namespace orvek::cli {
namespace {

// Run reads the trace line by line, has each line parsed, lets FrameMaker turn it into a frame
// object and writes that to a log at a temporary path. FrameMaker carries the state between lines:
// the first frame's time and marking, and the channel given to each interface. That state is
// complete only after the last line, so it goes into the log as comment attributes at the end. The
// log is closed before the output is committed; an exception on the way skips the commit.
struct ImportOptions {
    std::string trace;
    std::string path;
    unsigned level = 6;
    bool force = false;
    bool skipBad = false;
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

int Run(const ImportOptions& options) {
    UseWorkersByDefault(1);
    OutputFile output(options.path, {options.trace}, options.force);
    LineReader reader(options.trace);
    FrameMaker maker;
    PassedOver passed;
    uint64_t bad = 0;
    std::string firstBad;
    {
        LogFile file(output.TemporaryPath(), KT_ACCESS_WRITE);
        if (!KTSetWriteOptions(file.Handle(), options.level, 0)) throw ToolError("cannot set the level");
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
            if (maker.Frames() == 1) {
                SYSTEMTIME start = SystemTimeFromMicros(line.micros);
                KTSetMeasurementStartTime(file.Handle(), &start);
            }
            if (!maker.News().empty()) WriteMetadata(file, OriginRecord(maker.News()), kOriginRecordKind);
            KTCanFrame classic;
            file.Write(StoredFrame(frame, classic));
        }
        if (maker.Frames() == 0) throw ToolError(options.trace + " holds no CAN frames");
        for (const CommentAttribute& attribute : OriginAttributes(maker.Origin())) WriteComment(file, attribute);
        if (maker.OutOfOrder() > 0) WriteComment(file, {kOutOfOrderAttribute, std::to_string(maker.OutOfOrder())});
        file.Close();
    }
    output.Commit();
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
    std::printf("\n");
    return kExitOk;
}

}  // namespace

void AddImport(CLI::App& app, Runner& run) {
    auto options = std::make_shared<ImportOptions>();
    CLI::App* command = app.add_subcommand("import", "Read a candump log (candump -l) into a new log file");
    command->add_option("trace", options->trace, "candump log: (seconds.micros) interface ID#DATA a line")
        ->required();
    command->add_option("file", options->path, "Log file to write")->required();
    command->add_option("-l,--level", options->level, "0 stores containers, 1 to 9 are zlib levels (default 6)")
        ->check(CLI::Range(0u, 9u));
    command->add_flag("--skip-bad", options->skipBad, "Count lines that are no CAN frame and go on");
    command->add_flag("-f,--force", options->force, "Replace an existing file");
    command->callback([options, &run] { run = [options] { return Run(*options); }; });
}

}  // namespace orvek::cli

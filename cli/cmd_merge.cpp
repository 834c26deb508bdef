// orvek merge A B ... OUT: several recordings as one file, interleaved by
// wall-clock time in a streaming k-way merge. Each input's channels are kept
// apart (the second input's channel 1 follows the first input's last
// channel) unless --same-channels or --map say otherwise.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <queue>
#include <set>

#include "commands.h"
#include "errors.h"
#include "extras.h"
#include "frame_text.h"
#include "log_file.h"
#include "output_file.h"
#include "progress.h"
#include "read_end.h"
#include "selection.h"
#include "times.h"
#include "trace_origin.h"

namespace orvek::cli {
namespace {

struct MergeOptions {
    std::vector<std::string> paths;  // the inputs, then the output
    std::vector<std::string> maps;   // INPUT:CHANNEL=NEW
    bool sameChannels = false;
    unsigned level = 6;
    bool force = false;
};

constexpr uint64_t kNanosPerMicro = 1000u;
constexpr uint64_t kNanosPer10Micros = 10000u;

struct Input {
    std::unique_ptr<LogFile> file;
    FileStatistics statistics{};
    std::vector<CommentAttribute> comments;
    TraceOrigin origin;
    uint16_t channels = 0;          // the highest channel it uses
    std::map<uint16_t, uint16_t> channelMap;  // its channel -> the merged file's
    uint64_t shift = 0;             // nanoseconds from the merged start to its own
    ObjectBuffer* current = nullptr;
    uint64_t key = 0;               // merged time of current (the last time for objects without one)
};

// The highest channel of the frames, for inputs that do not name theirs.
uint16_t HighestFrameChannel(const std::string& path) {
    LogFile file(path, KT_ACCESS_READ);
    uint16_t highest = 0;
    while (ObjectBuffer* object = file.Next()) {
        if (const uint16_t* channel = FrameChannel(object->Header())) highest = std::max(highest, *channel);
    }
    return highest;
}

unsigned ParseNumber(const std::string& text, const std::string& map) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        throw ToolError("--map " + map + ": INPUT:CHANNEL=NEW, numbers from 1");
    return static_cast<unsigned>(std::stoul(text));
}

// --map INPUT:CHANNEL=NEW (inputs and channels counted from 1).
void ApplyMaps(const std::vector<std::string>& maps, std::vector<Input>& inputs) {
    for (const std::string& map : maps) {
        size_t colon = map.find(':'), equals = map.find('=');
        if (colon == std::string::npos || equals == std::string::npos || equals < colon)
            throw ToolError("--map " + map + ": INPUT:CHANNEL=NEW, numbers from 1");
        unsigned input = ParseNumber(map.substr(0, colon), map);
        unsigned from = ParseNumber(map.substr(colon + 1, equals - colon - 1), map);
        unsigned to = ParseNumber(map.substr(equals + 1), map);
        if (input < 1 || input > inputs.size()) throw ToolError("--map " + map + ": there is no input " +
                                                                std::to_string(input));
        if (from < 1 || from > 0xFFFF || to < 1 || to > 0xFFFF) throw ToolError("--map " + map +
                                                                                ": channels from 1 to 65535");
        inputs[input - 1].channelMap[static_cast<uint16_t>(from)] = static_cast<uint16_t>(to);
    }
}

void Open(const MergeOptions& options, const std::vector<std::string>& paths, std::vector<Input>& inputs) {
    unsigned next = 1;  // the first merged channel of the next input kept apart
    for (const std::string& path : paths) {
        Input input;
        input.file = std::make_unique<LogFile>(path, KT_ACCESS_READ);
        input.statistics = input.file->Statistics();
        // The channels and start of every input are needed before the first
        // frame is merged; a file that was never closed keeps them only
        // along its stream, and recover puts them where merge reads them.
        if (input.statistics.fileSize == 0)
            throw ToolError(path + " was never closed; orvek recover " + path +
                            " OUT makes it a closed file that merge takes");
        input.comments = ReadComments(*input.file);
        input.origin = ReadOrigin(input.comments, input.statistics);
        input.channels = HighestChannel(input.origin);
        if (input.channels == 0) input.channels = HighestFrameChannel(path);
        for (unsigned c = 1; c <= input.channels; ++c) {
            unsigned to = options.sameChannels ? c : next + c - 1;
            if (to > 0xFFFF) throw ToolError("the inputs have more than 65535 channels together");
            input.channelMap[static_cast<uint16_t>(c)] = static_cast<uint16_t>(to);
        }
        next += input.channels;
        inputs.push_back(std::move(input));
    }
    ApplyMaps(options.maps, inputs);
    uint64_t start = inputs.front().origin.startMicros;
    for (const Input& input : inputs) start = std::min(start, input.origin.startMicros);
    for (Input& input : inputs) input.shift = (input.origin.startMicros - start) * kNanosPerMicro;
}

// The merged file's origin: the earliest start, each input's interface
// names under their new channels (the first input to name one wins).
TraceOrigin MergedOrigin(const std::vector<Input>& inputs) {
    TraceOrigin origin;
    origin.startMicros = inputs.front().origin.startMicros;
    origin.directionMarks = true;
    for (const Input& input : inputs) {
        origin.startMicros = std::min(origin.startMicros, input.origin.startMicros);
        origin.directionMarks = origin.directionMarks && input.origin.directionMarks;
        for (const auto& [from, to] : input.channelMap)
            origin.interfaces.emplace(to, InterfaceName(input.origin, from));
    }
    return origin;
}

// The other attributes of every input; the first to give a name wins.
std::vector<CommentAttribute> MergedComments(const std::vector<Input>& inputs) {
    std::vector<CommentAttribute> comments = OriginAttributes(MergedOrigin(inputs));
    std::set<std::string> names;
    for (const Input& input : inputs) {
        for (const CommentAttribute& attribute : input.comments) {
            if (IsOriginAttribute(attribute.name) || !names.insert(attribute.name).second) continue;
            comments.push_back(attribute);
        }
    }
    return comments;
}

// Reads the input's next object that is not the library's own and takes
// its merged time as the key.
bool Advance(Input& input) {
    while ((input.current = input.file->Next()) != nullptr) {
        const ObjectHeader* o = input.current->Header();
        if (IsLibraryObject(o)) continue;
        if (o->headerSize >= sizeof(ObjectHeader32) && o->objectSize >= sizeof(ObjectHeader32)) {
            const auto* h = reinterpret_cast<const ObjectHeader32*>(o);
            if (auto nanos = TimestampNanos(h->headerSize, h->flags, h->timestamp)) input.key = *nanos + input.shift;
        }
        return true;
    }
    return false;
}

// Moves the current object onto the merged clock and channels.
void Translate(Input& input) {
    ObjectHeader* o = input.current->Header();
    if (uint16_t* channel = FrameChannel(o)) {
        auto it = input.channelMap.find(*channel);
        if (it != input.channelMap.end()) *channel = it->second;
    }
    if (input.shift == 0 || o->headerSize < sizeof(ObjectHeader32) || o->objectSize < sizeof(ObjectHeader32)) return;
    auto* h = reinterpret_cast<ObjectHeader32*>(o);
    std::optional<uint64_t> nanos = TimestampNanos(h->headerSize, h->flags, h->timestamp);
    if (!nanos) return;
    if ((h->flags & KT_TIME_UNIT_10_MICROS) && input.shift % kNanosPer10Micros == 0) {
        h->timestamp += input.shift / kNanosPer10Micros;
    } else {
        h->flags = (h->flags & ~KT_TIME_UNIT_10_MICROS) | KT_TIME_UNIT_NANOS;
        h->timestamp = *nanos + input.shift;
    }
}

int Run(const MergeOptions& options) {
    if (options.paths.size() < 3) throw ToolError("merge takes two or more inputs and the output");
    std::vector<std::string> paths(options.paths.begin(), options.paths.end() - 1);
    OutputFile output(options.paths.back(), paths, options.force);
    std::vector<Input> inputs;
    Open(options, paths, inputs);
    TraceOrigin origin = MergedOrigin(inputs);
    uint64_t total = 0;
    for (const Input& input : inputs) total += input.statistics.objectCount;

    uint64_t written = 0;
    {
        LogFile out(output.TemporaryPath(), KT_ACCESS_WRITE);
        const FileStatistics& first = inputs.front().statistics;
        KTSetApplication(out.Handle(), first.applicationId, first.applicationMajor, first.applicationMinor,
                         first.applicationBuild);
        SYSTEMTIME start = inputs.front().statistics.measurementStartTime;
        for (const Input& input : inputs) {
            if (input.origin.startMicros == origin.startMicros) {
                start = input.statistics.measurementStartTime;
                break;
            }
        }
        KTSetMeasurementStartTime(out.Handle(), &start);
        if (!KTSetWriteOptions(out.Handle(), options.level, 0)) throw ToolError("cannot set the level");
        // Records first, as cut does: they carry no time.
        for (Input& input : inputs)
            for (const MetadataRecord& record : ReadMetadata(*input.file))
                WriteMetadata(out, record.bytes, record.kind);

        // The heap holds each input with an object at hand, earliest key
        // first, the earlier input first among equal keys, so that the
        // objects of one input keep their order.
        auto later = [&](size_t a, size_t b) {
            return inputs[a].key != inputs[b].key ? inputs[a].key > inputs[b].key : a > b;
        };
        std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heap(later);
        for (size_t i = 0; i < inputs.size(); ++i)
            if (Advance(inputs[i])) heap.push(i);
        Progress progress("merge", total);
        while (!heap.empty()) {
            size_t i = heap.top();
            heap.pop();
            Translate(inputs[i]);
            out.Write(inputs[i].current->Header());
            if (++written % 4096 == 0) progress.Add(4096);
            if (Advance(inputs[i])) heap.push(i);
        }
        progress.Add(total);
        for (const Input& input : inputs) CheckReadToEnd(*input.file, input.file->Statistics().objectsRead, true);
        for (const CommentAttribute& attribute : MergedComments(inputs)) WriteComment(out, attribute);
        out.Close();
    }
    output.Commit();
    std::printf("%zu files -> %s: %llu objects\n", inputs.size(), options.paths.back().c_str(),
                static_cast<unsigned long long>(written));
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::printf("  %s: channels", paths[i].c_str());
        for (const auto& [from, to] : inputs[i].channelMap) std::printf(" %u->%u", from, to);
        std::printf("\n");
    }
    return kExitOk;
}

}  // namespace

void AddMerge(CLI::App& app, Runner& run) {
    auto options = std::make_shared<MergeOptions>();
    CLI::App* command = app.add_subcommand("merge", "Interleave several log files by time into one");
    command->add_option("files", options->paths, "Inputs A B ..., then the output")->required();
    command->add_flag("--same-channels", options->sameChannels,
                      "Keep channel numbers as they are (the inputs share their buses)");
    command->add_option("--map", options->maps, "INPUT:CHANNEL=NEW: channel CHANNEL of input INPUT (from 1) "
                                                "becomes NEW (repeat)")
        ->allow_extra_args(false);
    command->add_option("-l,--level", options->level, "0 stores containers, 1 to 9 are zlib levels (default 6)")
        ->check(CLI::Range(0u, 9u));
    command->add_flag("-f,--force", options->force, "Replace an existing file");
    command->callback([options, &run] { run = [options] { return Run(*options); }; });
}

}  // namespace orvek::cli

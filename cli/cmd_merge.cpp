// orvek merge A B ... OUT: several recordings as one file, interleaved by
// wall-clock time in a streaming k-way merge. Each input's channels are kept
// apart (the second input's channel 1 follows the first input's last
// channel) unless --same-channels or --map say otherwise, and the merged
// channels keep interface names of their own.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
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
#include "rotation.h"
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
        throw ToolError("--map " + map + ": INPUT:CHANNEL=NEW or [INPUT:]NAME=NEWNAME, numbers from 1");
    return static_cast<unsigned>(std::stoul(text));
}

bool IsNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// One channel of one input on its way into the merged file.
struct Lane {
    size_t input;       // index in the inputs
    uint16_t from;      // its channel in the input
    uint16_t to;        // its channel in the merged file
    std::string name;   // its interface name in the merged file
    bool mapped;        // put on its channel by a numbered --map
};

// --map INPUT:CHANNEL=NEW puts a channel on a number; [INPUT:]NAME=NEWNAME
// renames an interface (of every input without INPUT), which then shares
// the channel of an interface of that name, if there is one. Inputs and
// channels count from 1.
void ApplyMaps(const std::vector<std::string>& maps, size_t inputCount, std::vector<Lane>& lanes) {
    for (const std::string& map : maps) {
        size_t equals = map.find('=');
        if (equals == std::string::npos) throw ToolError("--map " + map + ": INPUT:CHANNEL=NEW or [INPUT:]NAME=NEWNAME");
        std::string left = map.substr(0, equals), to = map.substr(equals + 1);
        size_t colon = left.find(':');
        std::optional<unsigned> input;
        std::string from = left;
        if (colon != std::string::npos) {
            input = ParseNumber(left.substr(0, colon), map);
            from = left.substr(colon + 1);
            if (*input < 1 || *input > inputCount)
                throw ToolError("--map " + map + ": there is no input " + std::to_string(*input));
        }
        bool byNumber = IsNumber(from);
        if (byNumber != IsNumber(to) || to.empty() || from.empty() || (byNumber && !input))
            throw ToolError("--map " + map + ": INPUT:CHANNEL=NEW or [INPUT:]NAME=NEWNAME");
        bool found = false;
        if (byNumber) {
            unsigned channel = ParseNumber(from, map), target = ParseNumber(to, map);
            if (channel < 1 || channel > 0xFFFF || target < 1 || target > 0xFFFF)
                throw ToolError("--map " + map + ": channels from 1 to 65535");
            for (Lane& lane : lanes) {
                if (lane.input + 1 != *input || lane.from != channel) continue;
                lane.to = static_cast<uint16_t>(target);
                lane.mapped = found = true;
            }
            if (!found) {
                lanes.push_back({*input - 1, static_cast<uint16_t>(channel), static_cast<uint16_t>(target),
                                 "can" + std::to_string(channel - 1), true});
            }
            continue;
        }
        std::optional<uint16_t> shared;
        for (const Lane& lane : lanes) {
            if (lane.name == to && (input ? lane.input + 1 != *input : true)) {
                shared = lane.to;
                break;
            }
        }
        for (Lane& lane : lanes) {
            if ((input && lane.input + 1 != *input) || lane.name != from) continue;
            lane.name = to;
            if (shared) lane.to = *shared;
            found = true;
        }
        if (!found) throw ToolError("--map " + map + ": no input" + (input ? " " + std::to_string(*input) : "") +
                                    " has an interface " + from);
    }
}

// Different interfaces on one channel would be taken for one bus; only
// --same-channels or a numbered --map for each of them puts them there.
// One name on different channels would come out of an export as one
// interface: the later ones get the number of their input behind the name
// ("can0-2"), so that they stay apart when the export is imported again.
void CheckLanes(const MergeOptions& options, const std::vector<std::string>& paths, std::vector<Lane>& lanes) {
    std::map<uint16_t, const Lane*> first;  // merged channel -> its first lane
    for (const Lane& lane : lanes) {
        auto [it, fresh] = first.emplace(lane.to, &lane);
        const Lane& other = *it->second;
        if (fresh || other.name == lane.name || options.sameChannels || (lane.mapped && other.mapped)) continue;
        throw ToolError("channel " + std::to_string(lane.to) + " would carry " + other.name + " of " +
                        paths[other.input] + " and " + lane.name + " of " + paths[lane.input] +
                        "; --same-channels or a --map for each of them puts them together");
    }
    std::map<std::string, uint16_t> owner;  // name -> the merged channel that has it
    for (Lane& lane : lanes) {
        const std::string& name = first.at(lane.to)->name;
        auto [it, fresh] = owner.emplace(name, lane.to);
        if (fresh || it->second == lane.to) {
            lane.name = name;
            continue;
        }
        std::string base = name + "-" + std::to_string(lane.input + 1), distinct = base;
        for (unsigned n = 2; owner.count(distinct) != 0; ++n) distinct = base + "." + std::to_string(n);
        owner.emplace(distinct, lane.to);
        for (Lane& same : lanes) {
            if (same.to == lane.to) same.name = distinct;
        }
    }
}

std::string AttributeOf(const Input& input, const std::string& name) {
    for (const CommentAttribute& attribute : input.comments) {
        if (attribute.name == name) return attribute.value;
    }
    return "";
}

// Whether the inputs are different parts of one series that --rotate wrote.
bool OneSeries(const std::vector<Input>& inputs) {
    std::string series = AttributeOf(inputs.front(), kSeriesAttribute);
    std::set<std::string> parts;
    for (const Input& input : inputs) {
        if (series.empty() || AttributeOf(input, kSeriesAttribute) != series) return false;
        if (!parts.insert(AttributeOf(input, kSeriesPartAttribute)).second) return false;
    }
    return true;
}

void Open(const MergeOptions& options, const std::vector<std::string>& paths, std::vector<Input>& inputs,
          std::map<uint16_t, std::string>& names) {
    unsigned next = 1;  // the first merged channel of the next input kept apart
    std::vector<Lane> lanes;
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
            lanes.push_back({inputs.size(), static_cast<uint16_t>(c), static_cast<uint16_t>(to),
                             InterfaceName(input.origin, static_cast<uint16_t>(c)), false});
        }
        next += input.channels;
        inputs.push_back(std::move(input));
    }
    // The parts of one rotated recording share its channels as they are.
    if (OneSeries(inputs)) {
        for (Lane& lane : lanes) lane.to = lane.from;
    }
    ApplyMaps(options.maps, inputs.size(), lanes);
    CheckLanes(options, paths, lanes);
    for (const Lane& lane : lanes) {
        inputs[lane.input].channelMap[lane.from] = lane.to;
        names.emplace(lane.to, lane.name);
    }
    uint64_t start = inputs.front().origin.startMicros;
    for (const Input& input : inputs) start = std::min(start, input.origin.startMicros);
    for (Input& input : inputs) input.shift = (input.origin.startMicros - start) * kNanosPerMicro;
}

// The merged file's origin: the earliest start, the interface names of the
// merged channels.
TraceOrigin MergedOrigin(const std::vector<Input>& inputs, const std::map<uint16_t, std::string>& names) {
    TraceOrigin origin;
    origin.startMicros = inputs.front().origin.startMicros;
    origin.directionMarks = true;
    for (const Input& input : inputs) {
        origin.startMicros = std::min(origin.startMicros, input.origin.startMicros);
        origin.directionMarks = origin.directionMarks && input.origin.directionMarks;
    }
    origin.interfaces = names;
    return origin;
}

// The other attributes of every input; the first to give a name wins.
std::vector<CommentAttribute> MergedComments(const std::vector<Input>& inputs, const TraceOrigin& origin) {
    std::vector<CommentAttribute> comments = OriginAttributes(origin);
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
    std::map<uint16_t, std::string> names;
    Open(options, paths, inputs, names);
    TraceOrigin origin = MergedOrigin(inputs, names);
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
        for (const CommentAttribute& attribute : MergedComments(inputs, origin)) WriteComment(out, attribute);
        out.Close();
    }
    output.Commit();
    std::printf("%zu files -> %s: %llu objects\n", inputs.size(), options.paths.back().c_str(),
                static_cast<unsigned long long>(written));
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::printf("  %s: channels", paths[i].c_str());
        for (const auto& [from, to] : inputs[i].channelMap)
            std::printf(" %u->%u (%s)", from, to, origin.interfaces.at(to).c_str());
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
    command->add_option("--map", options->maps,
                        "INPUT:CHANNEL=NEW: channel CHANNEL of input INPUT (from 1) becomes NEW; [INPUT:]NAME=NEWNAME: "
                        "interface NAME (of input INPUT, or of every input) is called NEWNAME and shares the channel "
                        "of an interface of that name (repeat)")
        ->allow_extra_args(false);
    command->add_option("-l,--level", options->level, "0 stores containers, 1 to 9 are zlib levels (default 6)")
        ->check(CLI::Range(0u, 9u));
    command->add_flag("-f,--force", options->force, "Replace an existing file");
    command->callback([options, &run] { run = [options] { return Run(*options); }; });
}

}  // namespace orvek::cli

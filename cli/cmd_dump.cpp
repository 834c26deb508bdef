// orvek dump FILE: one line per object in stored order (type, sizes, flags,
// time in seconds), the members of variable-length types as text, bodies in
// hex on request; --csv for other programs.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

#include "commands.h"
#include "errors.h"
#include "extras.h"
#include "log_file.h"
#include "members.h"
#include "read_end.h"
#include "times.h"

namespace orvek::cli {
namespace {

struct DumpOptions {
    std::string path;
    std::vector<uint32_t> types;
    std::optional<double> start;
    std::optional<uint64_t> count;
    bool hex = false;
    bool csv = false;
    size_t memberLimit = 200;
};

std::string Hex(const uint8_t* bytes, size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

std::string CsvField(const std::string& value) {
    if (value.find_first_of(",\"\n") == std::string::npos) return value;
    std::string out = "\"";
    for (char c : value) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The body bytes behind the header for types stored whole (fixed-size and
// raw objects); empty for variable-length types, whose members speak.
std::string BodyHex(const ObjectHeader* object) {
    if (HostStructureSize(object->objectType) != 0) return "";
    size_t from = object->headerSize <= object->objectSize ? object->headerSize : object->objectSize;
    return Hex(reinterpret_cast<const uint8_t*>(object) + from, object->objectSize - from);
}

struct Line {
    uint64_t index;
    std::string time, members, body;
    const ObjectHeader* object;
    uint32_t flags;
};

void PrintHeaderRow(const DumpOptions& options) {
    if (options.csv) {
        std::printf("index,time_s,type,object_size,header_size,flags,members%s\n", options.hex ? ",body_hex" : "");
    }
}

void Print(const DumpOptions& options, const Line& line) {
    const ObjectHeader* o = line.object;
    if (options.csv) {
        std::printf("%llu,%s,%u,%u,%u,0x%08x,%s", static_cast<unsigned long long>(line.index), line.time.c_str(),
                    o->objectType, o->objectSize, o->headerSize, line.flags, CsvField(line.members).c_str());
        if (options.hex) std::printf(",%s", line.body.c_str());
        std::printf("\n");
        return;
    }
    std::printf("%s%*llu  %16s  type %3u  size %6u  header %2u  flags 0x%08x", options.start ? "+" : "",
                options.start ? 7 : 8, static_cast<unsigned long long>(line.index),
                line.time.empty() ? "-" : (line.time + " s").c_str(), o->objectType, o->objectSize, o->headerSize,
                line.flags);
    if (!line.members.empty()) std::printf("  %s", line.members.c_str());
    if (options.hex && !line.body.empty()) std::printf("  %s", line.body.c_str());
    std::printf("\n");
}

int Run(const DumpOptions& options) {
    LogFile file(options.path, KT_ACCESS_READ);
    if (options.start) {
        if (*options.start < 0 || !std::isfinite(*options.start)) throw ToolError("--start must be 0 or more seconds");
        if (!SeekTime(file, static_cast<uint64_t>(std::llround(*options.start * 1e9)))) return kExitOk;
    }
    std::set<uint32_t> types(options.types.begin(), options.types.end());
    // Objects are numbered in stored order from where the dump begins: from
    // the start of the file, or with --start from the point the seek found
    // (the library's count after a seek is an estimate from the time index).
    uint64_t index = 0;
    uint64_t shown = 0;
    PrintHeaderRow(options);
    while (!options.count || shown < *options.count) {
        ObjectBuffer* object = file.Next();
        if (object == nullptr) break;
        const ObjectHeader* o = object->Header();
        uint64_t number = index++;
        if (!types.empty() && types.count(o->objectType) == 0) continue;
        Line line{number, "", "", "", o, 0};
        if (o->headerSize >= sizeof(ObjectHeader32) && o->objectSize >= sizeof(ObjectHeader32)) {
            const auto* h = reinterpret_cast<const ObjectHeader32*>(o);
            line.flags = h->flags;
            if (auto nanos = TimestampNanos(h->headerSize, h->flags, h->timestamp)) line.time = FormatSeconds(*nanos);
        }
        std::vector<MemberView> members = MembersOf(o);
        for (size_t m = 0; m < members.size(); ++m) {
            if (m > 0) line.members += options.csv ? ";" : " ";
            line.members += DescribeMember(members[m], options.hex ? 0 : options.memberLimit);
        }
        if (options.hex) line.body = BodyHex(o);
        Print(options, line);
        ++shown;
    }
    // Where the library could not read on, the lines shown are not all.
    if (file.Stopped() != ReadStop::None) {
        if (std::optional<std::string> why = WhyReadingEnded(file, index, !options.start)) {
            std::fflush(stdout);
            throw ToolError(*why);
        }
    }
    return kExitOk;
}

}  // namespace

void AddDump(CLI::App& app, Runner& run) {
    auto options = std::make_shared<DumpOptions>();
    CLI::App* command = app.add_subcommand("dump", "One line per object: type, sizes, flags, time in seconds, "
                                                   "member texts");
    command->add_option("file", options->path, "Log file")->required();
    command->add_option("-t,--type", options->types, "Only objects of these types (repeat or separate by commas)")
        ->delimiter(',');
    command->add_option("-s,--start", options->start, "Begin at the first object at or after this many seconds");
    command->add_option("-n,--count", options->count, "Show at most this many objects");
    command->add_flag("-x,--hex", options->hex, "Bodies in hex, member blocks in full");
    command->add_flag("--csv", options->csv, "Comma-separated values with a header row");
    command->callback([options, &run] { run = [options] { return Run(*options); }; });
}

}  // namespace orvek::cli

// orvek dump FILE: one line per object in stored order (type, sizes, flags,
// time in seconds), CAN frames as channel, identifier, length and data, the
// members of variable-length types as text, bodies in hex on request; --csv
// and --json (one object a line) for other programs.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

#include "commands.h"
#include "errors.h"
#include "extras.h"
#include "frame_text.h"
#include "json.h"
#include "log_file.h"
#include "members.h"
#include "read_end.h"
#include "selection.h"
#include "times.h"

namespace orvek::cli {
namespace {

// Filled by the command-line parser through AddDump and only read by Run and the print functions.
struct DumpOptions {
    std::string path;
    Selection selection;
    // Empty means no limit. A count of 0 reads no object and prints at most the CSV header row.
    std::optional<uint64_t> count;
    bool hex = false;
    bool csv = false;
    bool json = false;
    // Limit handed to DescribeMember for each member's text; with hex set, 0 is passed in its
    // place so that blocks come in full.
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

// Quotes a value only when it holds a comma, a quote or a line feed, and doubles quotes inside:
// a"b,c becomes "a""b,c".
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
    // The smaller of the two sizes keeps the subtraction below from wrapping: a 20-byte object
    // that claims a 32-byte header gives an empty body.
    size_t from = object->headerSize <= object->objectSize ? object->headerSize : object->objectSize;
    return Hex(reinterpret_cast<const uint8_t*>(object) + from, object->objectSize - from);
}

// One object prepared for printing. object is borrowed from the reader, so Run prints each line
// before it asks for the next object.
struct Line {
    uint64_t index;
    std::string time, members, body;
    const ObjectHeader* object;
    uint32_t flags;
    std::optional<BusFrame> frame;  // none for other objects
    bool seeked;              // numbered from the point --from found
};

// The columns must keep the order in which Print writes them, with body_hex between the members
// and the five frame columns.
void PrintHeaderRow(const DumpOptions& options) {
    if (options.csv) {
        std::printf("index,time_s,type,object_size,header_size,flags,members%s,channel,id,frame_kind,length,data\n",
                    options.hex ? ",body_hex" : "");
    }
}

void PrintJson(const DumpOptions& options, const Line& line) {
    const ObjectHeader* o = line.object;
    JsonWriter json;
    json.BeginObject().Field("index", line.index);
    if (line.seeked) json.Field("fromSeek", true);
    std::optional<uint64_t> nanos;
    // Both sizes must cover the 32-byte header before its timestamp is read; for shorter objects
    // nanos stays empty.
    if (o->headerSize >= sizeof(ObjectHeader32) && o->objectSize >= sizeof(ObjectHeader32))
        nanos = TimestampNanos(o->headerSize, line.flags, reinterpret_cast<const ObjectHeader32*>(o)->timestamp);
    json.Field("timeNanos", nanos).Field("type", static_cast<uint64_t>(o->objectType));
    json.Field("objectSize", static_cast<uint64_t>(o->objectSize)).Field("headerSize",
                                                                        static_cast<uint64_t>(o->headerSize));
    json.Field("flags", static_cast<uint64_t>(line.flags));
    // A frame gets its decoded fields in place of a members array, so a reader of the JSON finds
    // one or the other.
    if (const std::optional<BusFrame>& f = line.frame) {
        // Gates brs and esi below, so a classic frame reports both as false whatever its fdFlags
        // hold.
        const bool fd = IsFd(*f);
        json.Field("channel", static_cast<uint64_t>(f->channel))
            .Field("id", static_cast<uint64_t>(f->id & KT_CAN_ID_MASK))
            .Field("extended", (f->id & KT_CAN_ID_EXTENDED) != 0)
            .Field("tx", (f->flags & KT_CAN_FLAG_TX) != 0)
            .Field("remote", (f->flags & KT_CAN_FLAG_REMOTE) != 0)
            .Field("error", (f->flags & KT_CAN_FLAG_ERROR) != 0)
            .Field("fd", fd)
            .Field("brs", fd && (f->fdFlags & KT_CAN_FD_FLAG_BRS) != 0)
            .Field("esi", fd && (f->fdFlags & KT_CAN_FD_FLAG_ESI) != 0)
            .Field("length", static_cast<uint64_t>(f->length))
            .Field("data", FrameDataHex(*f, 0));
        // A code of 0 means there is none to report, and the key is left out.
        if (unsigned code = FrameLengthCode(*f)) json.Field("lengthCode", static_cast<uint64_t>(code));
    } else {
        json.BeginArray("members");
        // The members are described again here to give each its own array element; line.members
        // has them already joined into one text.
        for (const MemberView& member : MembersOf(o))
            json.Value(DescribeMember(member, options.hex ? 0 : options.memberLimit));
        json.EndArray();
    }
    if (options.hex && !line.body.empty()) json.Field("bodyHex", line.body);
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
}

// The CSV and JSON branches return early, so the code behind them serves only the plain text form.
void Print(const DumpOptions& options, const Line& line) {
    const ObjectHeader* o = line.object;
    if (options.csv) {
        std::printf("%llu,%s,%u,%u,%u,0x%08x,%s", static_cast<unsigned long long>(line.index), line.time.c_str(),
                    o->objectType, o->objectSize, o->headerSize, line.flags, CsvField(line.members).c_str());
        if (options.hex) std::printf(",%s", line.body.c_str());
        // The kinds are joined with ';' because a comma would start a new column.
        if (const std::optional<BusFrame>& f = line.frame) {
            std::printf(",%u,%s,%s,%u,%s", f->channel, FrameIdText(*f).c_str(), FrameKindText(*f, ';').c_str(),
                        f->length, FrameDataHex(*f, 0).c_str());
        } else {
            // Five commas give five empty fields for channel, id, frame_kind, length and data, so
            // rows with and without a frame have the same number of columns.
            std::printf(",,,,,");
        }
        std::printf("\n");
        return;
    }
    if (options.json) return PrintJson(options, line);
    // The '+' of a seeked line takes one place from the number's width, 1 + 7 against 8, which
    // keeps the columns aligned. The temporary time string lives until printf returns, so its
    // pointer stays valid for the call.
    std::printf("%s%*llu  %16s  type %3u  size %6u  header %2u  flags 0x%08x", line.seeked ? "+" : "",
                line.seeked ? 7 : 8, static_cast<unsigned long long>(line.index),
                line.time.empty() ? "-" : (line.time + " s").c_str(), o->objectType, o->objectSize, o->headerSize,
                line.flags);
    if (line.frame) std::printf("  %s", DescribeFrame(*line.frame).c_str());
    if (!line.members.empty()) std::printf("  %s", line.members.c_str());
    if (options.hex && !line.body.empty()) std::printf("  %s", line.body.c_str());
    std::printf("\n");
}

int Run(const DumpOptions& options) {
    // Checked before the file is opened and before a header row could be printed.
    if (options.csv && options.json) throw ToolError("--csv and --json exclude each other");
    LogFile file(options.path, KT_ACCESS_READ);
    // Objects are numbered in stored order from where the dump begins: from
    // the start of the file, or with --from from the point the seek found
    // (the library's count after a seek is an estimate from the time index).
    SelectedReader reader(file, options.selection);
    uint64_t shown = 0;
    PrintHeaderRow(options);
    // The limit is tested before Next, so no object is read beyond the last one shown.
    while (!options.count || shown < *options.count) {
        ObjectBuffer* object = reader.Next();
        if (object == nullptr) break;
        const ObjectHeader* o = object->Header();
        // flags start at 0 and time empty, and they stay so for an object too short for the
        // 32-byte header; the plain form then shows "-" as its time.
        Line line{reader.Number(), "", "", "", o, 0, std::nullopt, reader.Seeked()};
        if (BusFrame frame; ReadBusFrame(o, frame)) line.frame = frame;
        if (o->headerSize >= sizeof(ObjectHeader32) && o->objectSize >= sizeof(ObjectHeader32)) {
            const auto* h = reinterpret_cast<const ObjectHeader32*>(o);
            line.flags = h->flags;
            if (auto nanos = TimestampNanos(h->headerSize, h->flags, h->timestamp)) line.time = FormatSeconds(*nanos);
        }
        std::vector<MemberView> members = MembersOf(o);
        for (size_t m = 0; m < members.size(); ++m) {
            // Blanks part the members in plain text and ';' in CSV, where they share one column.
            if (m > 0) line.members += options.csv ? ";" : " ";
            line.members += DescribeMember(members[m], options.hex ? 0 : options.memberLimit);
        }
        if (options.hex) line.body = BodyHex(o);
        Print(options, line);
        ++shown;
    }
    // Where the library could not read on, the lines shown are not all;
    // a seek's start hides nothing of that.
    if (!options.count || shown < *options.count) {
        // Pushes the lines out first, so that they come before anything the completeness check
        // reports. The check is skipped when the count ended the dump, as the rest of the file was
        // then not asked for.
        std::fflush(stdout);
        NoteUnclosed(file.Path(), reader.CheckComplete());
    }
    return kExitOk;
}

}  // namespace

// Both lambdas hold the shared options, which keeps them alive after this function returns, while
// the parser still writes into them. The callback only stores the runner; the dump starts when the
// caller invokes it.
void AddDump(CLI::App& app, Runner& run) {
    auto options = std::make_shared<DumpOptions>();
    CLI::App* command = app.add_subcommand("dump", "One line per object: type, sizes, flags, time in seconds, "
                                                   "CAN frames, member texts");
    command->add_option("file", options->path, "Log file")->required();
    AddSelectionOptions(*command, options->selection, true);
    command->add_option("-n,--count", options->count, "Show at most this many objects");
    command->add_flag("-x,--hex", options->hex, "Bodies in hex, member blocks in full");
    command->add_flag("--csv", options->csv, "Comma-separated values with a header row");
    command->add_flag("--json", options->json, "One JSON object a line");
    command->callback([options, &run] { run = [options] { return Run(*options); }; });
}

}  // namespace orvek::cli

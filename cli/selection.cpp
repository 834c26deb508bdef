/*
 * Turns the selection options into a filter and hands a command the objects that pass it.
 * AddSelectionOptions only binds options to a Selection; the SelectedReader constructor checks and
 * converts them, and decides whether the time window is met by a seek or by testing each object.
 * Next then pulls objects from the log file and tests the window before the other criteria,
 * because the window can end the reading. CheckComplete has something to say only once Next has
 * returned null.
 */
#include "selection.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <set>

#include "errors.h"
#include "extras.h"
#include "frame_text.h"
#include "read_end.h"
#include "time_order.h"
#include "times.h"

namespace orvek::cli {
namespace {

// Eight hex digits fill 32 bits exactly, so ParseHex cannot overflow. An identifier written with
// this many digits also counts as extended, whatever its value.
constexpr size_t kExtendedDigits = 8;

// One --id: matches frames (not error frames) of the same identifier width
// whose identifier bits under mask equal id's.
struct IdMatch {
    uint32_t id;
    uint32_t mask;
    bool extended;
};

// option is the whole --id argument, used only in the messages, so an error in the mask still
// shows the full ID:MASK text.
uint32_t ParseHex(const std::string& text, const std::string& option) {
    if (text.empty() || text.size() > kExtendedDigits) throw ToolError("--id " + option + ": 1 to 8 hex digits");
    uint32_t value = 0;
    for (char c : text) {
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
        else throw ToolError("--id " + option + " is not hex");
        // Each digit moves the earlier ones up four bits: "1A" gives 1, then 1 << 4 | 10 = 26.
        value = value << 4 | digit;
    }
    return value;
}

// "7DF", "18DAF110" (eight digits, or above 7FF: a 29-bit identifier),
// "700:7F0" with a mask.
IdMatch ParseIdMatch(const std::string& text) {
    size_t colon = text.find(':');
    std::string idText = text.substr(0, colon);
    uint32_t id = ParseHex(idText, text);
    // The width comes from the identifier alone, never from the mask: "123" is standard,
    // "00000123" is extended with the same value, and "800" is extended because it does not fit 11
    // bits.
    bool extended = idText.size() == kExtendedDigits || id > KT_CAN_STANDARD_ID_MASK;
    uint32_t bits = extended ? KT_CAN_ID_MASK : KT_CAN_STANDARD_ID_MASK;
    // Only an extended identifier can fail here, since a value above the standard mask has already
    // been made extended.
    if (id > bits) throw ToolError("--id " + text + ": above 1FFFFFFF");
    // Without a colon every identifier bit counts. "700:7F0" ignores the low four bits and so
    // takes 700 to 70F; a colon with nothing behind it is refused by ParseHex.
    uint32_t mask = colon == std::string::npos ? bits : ParseHex(text.substr(colon + 1), text) & bits;
    return {id, mask, extended};
}

uint64_t Nanos(double seconds, const char* option) {
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1.8e10)
        throw ToolError(std::string(option) + " must be 0 or more seconds");
    return static_cast<uint64_t>(std::llround(seconds * 1e9));
}

}  // namespace

// The converted selection, times in nanoseconds. An unset time or an empty container means no
// restriction, not that nothing matches.
struct SelectedReader::Filter {
    std::optional<uint64_t> from, to;
    std::vector<IdMatch> ids;
    std::set<unsigned> channels;
    std::set<uint32_t> types;
    bool all = false;
};

void AddSelectionOptions(CLI::App& command, Selection& selection, bool withAll) {
    command.add_option("-s,--from,--start", selection.from,
                       "Begin at the first object at or after this many seconds (through the time index)");
    command.add_option("--to", selection.to, "End before the first object at or after this many seconds");
    command.add_option("--id", selection.ids,
                       "Only CAN frames of these identifiers, hex, ID or ID:MASK (8 digits or above 7FF: 29-bit)")
        ->delimiter(',')
        ->allow_extra_args(false);
    command.add_option("--channel", selection.channels, "Only CAN frames of these channels (from 1)")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->check(CLI::Range(1u, 65535u));
    // One value (or comma-separated list) per occurrence, so that the file
    // names behind are not taken for more values.
    command.add_option("-t,--type", selection.types, "Only objects of these types (repeat or separate by commas)")
        ->delimiter(',')
        ->allow_extra_args(false);
    // Without the flag selection.all keeps its value, false by default, and Selected drops the
    // library's objects.
    if (withAll)
        command.add_flag("-a,--all", selection.all,
                         "Also the library's own objects: time index, metadata chunks, comment attributes");
}

SelectedReader::SelectedReader(LogFile& file, const Selection& selection)
    : m_file(file), m_filter(std::make_unique<Filter>()) {
    if (selection.from) m_filter->from = Nanos(*selection.from, "--from");
    if (selection.to) m_filter->to = Nanos(*selection.to, "--to");
    // Equal times are refused too, since the window [from, to) would be empty.
    if (m_filter->from && m_filter->to && *m_filter->to <= *m_filter->from)
        throw ToolError("--to must lie after --from");
    for (const std::string& id : selection.ids) m_filter->ids.push_back(ParseIdMatch(id));
    m_filter->channels.insert(selection.channels.begin(), selection.channels.end());
    m_filter->types.insert(selection.types.begin(), selection.types.end());
    m_filter->all = selection.all;
    // The comments are read only when a window is given. The return skips the seek, which relies
    // on time order, so reading starts where the file stands.
    if ((m_filter->from || m_filter->to) && FramesOutOfOrder(ReadComments(file)) > 0) {
        m_unordered = true;
        return;
    }
    if (m_filter->from) {
        // Set even when the seek finds nothing; Next then returns null at once with no object
        // read.
        m_seeked = true;
        if (!SeekTime(file, *m_filter->from)) m_ended = true;
    }
}

// Defined here because unique_ptr needs the complete Filter type to delete it.
SelectedReader::~SelectedReader() = default;

// The criteria are combined with "and", the values within one with "or". As soon as identifiers or
// channels are given, objects that are not bus frames drop out.
bool SelectedReader::Selected(const ObjectHeader* object) const {
    const Filter& f = *m_filter;
    if (!f.all && IsLibraryObject(object)) return false;
    if (!f.types.empty() && f.types.count(object->objectType) == 0) return false;
    if (f.ids.empty() && f.channels.empty()) return true;
    BusFrame frame;
    if (!ReadBusFrame(object, frame)) return false;
    if (!f.channels.empty() && f.channels.count(frame.channel) == 0) return false;
    if (f.ids.empty()) return true;
    // Error frames can pass a channel filter but not an identifier filter.
    if (frame.flags & KT_CAN_FLAG_ERROR) return false;
    bool extended = (frame.id & KT_CAN_ID_EXTENDED) != 0;
    uint32_t id = frame.id & KT_CAN_ID_MASK;
    for (const IdMatch& match : f.ids) {
        // Both sides are masked, so "123:7F0" works like "120:7F0" and takes 120 to 12F.
        if (match.extended == extended && (id & match.mask) == (match.id & match.mask)) return true;
    }
    return false;
}

namespace {

std::optional<uint64_t> ObjectNanos(const ObjectHeader* o) {
    // Both sizes must cover the 32-byte header before the cast, or the fields read below could lie
    // outside the object.
    if (o->headerSize < sizeof(ObjectHeader32) || o->objectSize < sizeof(ObjectHeader32)) return std::nullopt;
    const auto* h = reinterpret_cast<const ObjectHeader32*>(o);
    return TimestampNanos(h->headerSize, h->flags, h->timestamp);
}

}  // namespace

bool SelectedReader::InWindow(const ObjectHeader* o) {
    if (!m_filter->from && !m_filter->to) return true;
    std::optional<uint64_t> nanos = ObjectNanos(o);
    // Objects without a usable time and the library's own pass the window and leave m_latest
    // alone; Selected decides on them.
    if (!nanos || IsLibraryObject(o)) return true;
    // An object past --to does not end the reading here, as one inside the window may still
    // follow.
    if (m_unordered) return (!m_filter->from || *nanos >= *m_filter->from) && (!m_filter->to || *nanos < *m_filter->to);
    // A file that does not say it is out of order may still be: the window
    // would then miss objects stored behind where it ended.
    if (m_latest && *nanos < *m_latest)
        throw ToolError(m_file.Path() + " is not stored in time order (object " + std::to_string(Number()) + " at " +
                        FormatSeconds(*nanos) + " s comes after one at " + FormatSeconds(*m_latest) +
                        " s): --from and --to cannot select by time in it");
    // Counts unselected objects as well, so the order check covers all timed objects read, not
    // just those returned. Equal times are accepted.
    m_latest = *nanos;
    if (m_filter->to && *nanos >= *m_filter->to) {
        // m_windowEnded tells this stop from the end of the file, so that CheckComplete does not
        // demand that the rest was read.
        m_ended = m_windowEnded = true;
        return false;
    }
    return true;
}

ObjectBuffer* SelectedReader::Next() {
    while (!m_ended) {
        ObjectBuffer* object = m_file.Next();
        if (object == nullptr) {
            m_ended = true;
            break;
        }
        // Counted before InWindow runs, so that Number() in its error message names the current
        // object.
        ++m_read;
        const ObjectHeader* o = object->Header();
        if (m_see) m_see(o);
        if (!InWindow(o)) continue;
        if (Selected(o)) return object;
    }
    return nullptr;
}

std::optional<FileEnding> SelectedReader::CheckComplete() const {
    if (!m_ended || m_windowEnded) return std::nullopt;
    // The last argument is false behind a seek, where m_read does not count from the file's first
    // object.
    return CheckReadToEnd(m_file, m_read, !m_seeked);
}

}  // namespace orvek::cli

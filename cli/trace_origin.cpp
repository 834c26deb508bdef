/*
 * Converts the origin of a candump trace to comment attributes and to origin records, and back.
 * OriginAttributes and Apply are the two directions and must agree on the names; OriginRecord and
 * ParseOriginRecord carry the same pairs as text. OriginFollower starts from what ReadOrigin finds
 * and lets the records passed to Seen add to it, unless the comments already hold a start.
 */
#include "trace_origin.h"

#include "can_trace.h"
#include "errors.h"
#include "wall_clock.h"

namespace orvek::cli {
namespace {

const std::string kStart = "candump.start";
const std::string kInterfacePrefix = "candump.interface.";
const std::string kDirection = "candump.direction";

bool ParseChannel(const std::string& digits, uint16_t& channel) {
    // Five digits keep value at 99999 or less, so the sum cannot overflow before the range check
    // below.
    if (digits.empty() || digits.size() > 5) return false;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 0xFFFF) return false;
    channel = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

std::vector<CommentAttribute> OriginAttributes(const TraceOrigin& origin) {
    std::vector<CommentAttribute> attributes{{kStart, FormatTraceTime(origin.startMicros)}};
    for (const auto& [channel, name] : origin.interfaces)
        attributes.push_back({kInterfacePrefix + std::to_string(channel), name});
    // Written only when set; a missing attribute leaves directionMarks at its default, false.
    if (origin.directionMarks) attributes.push_back({kDirection, "1"});
    return attributes;
}

bool IsOriginAttribute(const std::string& name) {
    return name == kStart || name == kDirection || name.rfind(kInterfacePrefix, 0) == 0;
}

namespace {

// Takes what the attributes say into origin; the others stay.
void Apply(const std::vector<CommentAttribute>& attributes, TraceOrigin& origin) {
    for (const CommentAttribute& attribute : attributes) {
        uint16_t channel = 0;
        uint64_t micros = 0;
        // A start that does not parse is ignored, so the time already in origin stays.
        if (attribute.name == kStart && ParseTraceTime(attribute.value, micros)) {
            origin.startMicros = micros;
        } else if (attribute.name == kDirection) {
            origin.directionMarks = attribute.value == "1";
        } else if (attribute.name.rfind(kInterfacePrefix, 0) == 0 &&
                   ParseChannel(attribute.name.substr(kInterfacePrefix.size()), channel) &&
                   !attribute.value.empty() && attribute.value.find_first_of(" \t\r\n") == std::string::npos) {
            // Reached only with a channel from 1 to 65535 and a name free of blanks. A later entry
            // for the same channel replaces the earlier one.
            origin.interfaces[channel] = attribute.value;
        }
    }
}

bool HoldsStart(const std::vector<CommentAttribute>& attributes) {
    for (const CommentAttribute& attribute : attributes)
        if (attribute.name == kStart) return true;
    return false;
}

const std::string kRecordMark = "orvek.origin=1";

}  // namespace

TraceOrigin ReadOrigin(const std::vector<CommentAttribute>& comments, const FileStatistics& statistics) {
    TraceOrigin origin;
    // The order matters: the measurement start is the fallback, and Apply then overwrites it with
    // the finer attribute if there is one.
    origin.startMicros = MicrosFromSystemTime(statistics.measurementStartTime).value_or(0);
    Apply(comments, origin);
    return origin;
}

std::vector<uint8_t> OriginRecord(const std::vector<CommentAttribute>& attributes) {
    std::string text = kRecordMark + "\n";
    for (const CommentAttribute& attribute : attributes) text += attribute.name + "=" + attribute.value + "\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Pairs are appended as they are parsed, so attributes may hold some of them even when the result
// is false; Seen drops its list in that case.
bool ParseOriginRecord(const std::vector<uint8_t>& bytes, std::vector<CommentAttribute>& attributes) {
    std::string text(bytes.begin(), bytes.end());
    if (text.rfind(kRecordMark + "\n", 0) != 0) return false;
    size_t at = kRecordMark.size() + 1;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) return false;
        size_t equals = text.find('=', at);
        // An equals sign behind the line end belongs to a later line, so this line has none.
        if (equals == std::string::npos || equals > end) return false;
        // The first equals sign splits the line: "a=b=c" gives the name "a" and the value "b=c".
        attributes.push_back({text.substr(at, equals - at), text.substr(equals + 1, end - equals - 1)});
        at = end + 1;
    }
    return true;
}

OriginFollower::OriginFollower(const std::vector<CommentAttribute>& comments, const FileStatistics& statistics)
    : m_comments(comments), m_statistics(statistics), m_fromComments(HoldsStart(comments)),
      m_origin(ReadOrigin(comments, statistics)), m_records("") {}

void OriginFollower::Seen(const ObjectHeader* object) {
    if (m_fromComments || !IsMetadataChunk(object)) return;
    try {
        // Kind and Take are used only after Add has returned true; until then Seen waits for
        // further chunks.
        if (!m_records.Add(*reinterpret_cast<const ObjectType65*>(object))) return;
    } catch (const ToolError&) {
        // A damaged record is not the reader's to judge here: the reading
        // itself says where a file is damaged.
        m_records.Drop();
        return;
    }
    if (m_records.Kind() != kOriginRecordKind) {
        m_records.Take();
        return;
    }
    std::vector<CommentAttribute> attributes;
    if (!ParseOriginRecord(m_records.Take(), attributes)) return;
    // Records add up: one that names only a new interface keeps the start and the interfaces of
    // earlier ones.
    Apply(attributes, m_origin);
    m_recorded.insert(m_recorded.end(), attributes.begin(), attributes.end());
}

std::vector<CommentAttribute> OriginFollower::Attributes() const {
    if (m_recorded.empty()) return m_comments;
    std::vector<CommentAttribute> attributes = m_comments;
    // Built from the merged origin, not from m_recorded, so a name repeated across records comes
    // out once. An attribute of the file itself wins over one of the same name.
    for (const CommentAttribute& attribute : OriginAttributes(m_origin)) {
        bool held = false;
        for (const CommentAttribute& own : m_comments) held = held || own.name == attribute.name;
        if (!held) attributes.push_back(attribute);
    }
    return attributes;
}

std::string InterfaceName(const TraceOrigin& origin, uint16_t channel) {
    auto it = origin.interfaces.find(channel);
    if (it != origin.interfaces.end()) return it->second;
    // Channels count from 1 and names from 0, so channel 3 gives "can2". Channel 0 also gives
    // "can0" instead of "can-1".
    return "can" + std::to_string(channel == 0 ? 0 : channel - 1);
}

uint16_t HighestChannel(const TraceOrigin& origin) {
    // The map is sorted by channel, so its last key is the highest.
    return origin.interfaces.empty() ? 0 : origin.interfaces.rbegin()->first;
}

}  // namespace orvek::cli

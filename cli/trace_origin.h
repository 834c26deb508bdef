// What a log file keeps of the candump trace it was imported from, as
// comment attributes, so that export writes the trace back as it was:
//
//   candump.start        the first frame's wall-clock time, "1701998281.317190";
//                        frame times count nanoseconds from it. The
//                        statistics block's measurement start holds it to
//                        the millisecond only.
//   candump.interface.N  the interface name of channel N ("can0")
//   candump.direction    "1" when the lines carried direction marks (T/R)
//
// The close writes those attributes; a recording whose writer was killed
// never gets them. So the import also stores them as origin records, as the
// recording goes: metadata records of kind 79 ('O') in the object stream,
// one in front of the first frame (the start, the first interface, the
// direction marks) and one in front of the first frame of every interface
// that appears later. A record is UTF-8 text, lines ended by "\n": the line
// "orvek.origin=1", then "name=value" lines with the names above. Readers
// take the attributes when the file has them and the records otherwise.
//
// A file without either (written by another host) exports with its
// measurement start and interface names can0, can1, ... for channels 1, 2, ...
#ifndef ORVEK_CLI_TRACE_ORIGIN_H
#define ORVEK_CLI_TRACE_ORIGIN_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "extras.h"
#include "record_assembler.h"

namespace orvek::cli {

struct TraceOrigin {
    uint64_t startMicros = 0;  // wall-clock time of timestamp 0, µs since the Unix epoch
    std::map<uint16_t, std::string> interfaces;  // channel -> interface name
    bool directionMarks = false;
};

// The attributes that hold origin.
std::vector<CommentAttribute> OriginAttributes(const TraceOrigin& origin);
// Whether an attribute is one of those (a copy that renumbers channels or
// moves the start writes them anew).
bool IsOriginAttribute(const std::string& name);

// The origin of a file from its attributes and statistics.
TraceOrigin ReadOrigin(const std::vector<CommentAttribute>& comments, const FileStatistics& statistics);

// Origin records (see above).
constexpr uint8_t kOriginRecordKind = 79;
std::vector<uint8_t> OriginRecord(const std::vector<CommentAttribute>& attributes);
// The attributes of an origin record; false when the bytes are not one.
bool ParseOriginRecord(const std::vector<uint8_t>& bytes, std::vector<CommentAttribute>& attributes);

// The origin of a file as its reading goes on: from the file's attributes
// when they hold the start (a closed file), else from the origin records
// met in the stream (a file whose writer never closed it), which Seen is
// handed object by object.
class OriginFollower {
public:
    OriginFollower(const std::vector<CommentAttribute>& comments, const FileStatistics& statistics);

    // Every object read, in stored order; metadata chunks are looked at.
    void Seen(const ObjectHeader* object);

    const TraceOrigin& Origin() const { return m_origin; }
    // The attributes a copy of the file writes: the file's own, or those
    // its origin records held.
    std::vector<CommentAttribute> Attributes() const;
    // Whether records can still add to the origin: not when the file's
    // attributes hold it, so that a reader of a closed file need not hand
    // every object over.
    bool FollowsRecords() const { return !m_fromComments; }
    // Whether the origin came from records.
    bool FromRecords() const { return !m_recorded.empty(); }

private:
    std::vector<CommentAttribute> m_comments;
    FileStatistics m_statistics;
    bool m_fromComments = false;
    std::vector<CommentAttribute> m_recorded;
    TraceOrigin m_origin;
    RecordAssembler m_records;
};

// The name of a channel: the kept one, else can0 for channel 1 and so on.
std::string InterfaceName(const TraceOrigin& origin, uint16_t channel);

// The highest channel the origin names (0 when none).
uint16_t HighestChannel(const TraceOrigin& origin);

}  // namespace orvek::cli

#endif

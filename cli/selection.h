// Which objects of a log file a command works on: a time window (through the
// library's time seek, so that a window late in a long file costs a seek and
// a short read), identifiers with masks, channels and object types. The
// library's own objects (time index, metadata chunks, comment attributes)
// are left out unless asked for.
#ifndef ORVEK_CLI_SELECTION_H
#define ORVEK_CLI_SELECTION_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file_ending.h"
#include "log_file.h"

namespace CLI {
class App;
}

namespace orvek::cli {

struct Selection {
    std::optional<double> from, to;  // seconds after the measurement start, [from, to)
    std::vector<std::string> ids;    // hex ID or ID:MASK, as candump's filters
    std::vector<unsigned> channels;
    std::vector<uint32_t> types;
    bool all = false;  // the library's own objects too
};

// --from (also -s, --start), --to, --id, --channel, --type, and --all when
// withAll.
void AddSelectionOptions(CLI::App& command, Selection& selection, bool withAll);

// Reads the selected objects in stored order. Windows take objects stored in
// time order, as the time seek does: reading ends at the first object at or
// after --to, and an object earlier than one before it is refused
// (ToolError). A file that says it holds frames out of time order is read
// whole instead, each object taken by its own time.
class SelectedReader {
public:
    // Checks the selection (ToolError) and seeks to --from.
    SelectedReader(LogFile& file, const Selection& selection);
    ~SelectedReader();
    SelectedReader(const SelectedReader&) = delete;
    SelectedReader& operator=(const SelectedReader&) = delete;

    // The next selected object (valid until the next call), or null at the
    // end of the selection or of the file.
    ObjectBuffer* Next();

    // Hands every object read, selected or not, to see (the origin records
    // of a file that was never closed, say), before Next looks at it.
    void Observe(std::function<void(const ObjectHeader*)> see) { m_see = std::move(see); }

    // Reading began at the point --from's seek found.
    bool Seeked() const { return m_seeked; }
    // The number of the object Next returned, in stored order from where
    // reading began (every object counts, selected or not).
    uint64_t Number() const { return m_read - 1; }
    // Objects read so far, selected or not.
    uint64_t Read() const { return m_read; }

    // After Next gave null: throws ToolError when reading stopped at damage
    // rather than at the end of the selection or the file (a copy would
    // silently lose the rest), also behind a seek. Returns how the file
    // ended, or nothing when the selection ended first.
    std::optional<FileEnding> CheckComplete() const;

private:
    struct Filter;
    bool Selected(const ObjectHeader* object) const;
    // Whether the object lies in the time window; ends the reading at the
    // window's end.
    bool InWindow(const ObjectHeader* object);

    LogFile& m_file;
    std::unique_ptr<Filter> m_filter;
    std::function<void(const ObjectHeader*)> m_see;
    bool m_seeked = false;
    bool m_ended = false;
    bool m_windowEnded = false;
    bool m_unordered = false;        // read whole, every object by its time
    std::optional<uint64_t> m_latest;  // the latest time met so far
    uint64_t m_read = 0;
};


}  // namespace orvek::cli

#endif

/*
 * Explains in one line why the reading of a log file stopped. It walks the file afresh and joins
 * the reader's stop reason, the header it last peeked at and the walk's first problem into a
 * message; an ordinary end gives none.
 */
#include "read_end.h"

#include "errors.h"
#include "file_walk.h"

namespace orvek::cli {
namespace {

std::string Number(uint64_t value) { return std::to_string(value); }

std::string Where(const Problem& problem) {
    std::string where = "offset " + Number(problem.offset);
    if (problem.payloadOffset) where += " (payload offset " + Number(*problem.payloadOffset) + ")";
    return where + ": " + problem.message;
}

// A file that was never closed is read to the end of what its writer
// flushed; that is its end.
bool OnlyNeverClosed(const WalkResult& walk) { return !walk.closed && walk.blockValid && walk.problems.size() == 1; }

}  // namespace

std::optional<std::string> WhyReadingEnded(const LogFile& file, uint64_t objectsRead, bool fromStart) {
    WalkResult walk;
    try {
        walk = WalkFile(file.Path());
    } catch (const ToolError& error) {
        // When the walk itself fails, its error text becomes the answer, so the caller gets a
        // reason rather than this exception.
        return std::string(error.what());
    }
    const ObjectHeader& peeked = file.Peeked();
    std::string stop = file.Path() + ": reading stops after object " + Number(objectsRead) + ": ";
    switch (file.Stopped()) {
    case ReadStop::None: return std::nullopt;
    case ReadStop::NoObject:
        if (walk.Intact() || OnlyNeverClosed(walk)) {
            uint64_t objects = walk.Intact() ? walk.objects : walk.intactObjects;
            // After a time seek objectsRead leaves out what was skipped, so only a read from the
            // start is compared: 90 read of 100 held is reported, 100 of 100 is not.
            if (!fromStart || objectsRead == objects) return std::nullopt;
            return stop + "the library finds no further object, the file holds " + Number(objects);
        }
        return stop + Where(walk.problems.front());
    case ReadStop::Unreadable:
        stop += "the library cannot read the next one (type " + Number(peeked.objectType) + ", size " +
                Number(peeked.objectSize) + ")";
        break;
    case ReadStop::TooLarge:
        stop += "the next one claims " + Number(peeked.objectSize) + " bytes, more than the file's containers hold";
        break;
    }
    // The library's view comes first; the walk's offset is added only if it found damage too.
    if (!walk.Intact()) stop += "; " + Where(walk.problems.front());
    return stop;
}

}  // namespace orvek::cli

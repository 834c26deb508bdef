// Where the readable part of a log file ends, and how the file ended: the
// one rule every command that reads a file applies (and the Python package
// words the same way).
//
//   complete       the file was closed and holds what its close wrote;
//   never closed   its writer stopped before the close (killed, power lost):
//                  the file ends at its last complete object, and an object
//                  cut by the end of the last container is how such a file
//                  ends, not damage;
//   damaged        a damaged or cut container (or anything else the walk
//                  finds wrong) ends the readable part at the last intact
//                  object before it.
#ifndef ORVEK_CLI_FILE_ENDING_H
#define ORVEK_CLI_FILE_ENDING_H

#include <cstdint>
#include <string>

#include "file_walk.h"

namespace orvek::cli {

enum class EndKind { Complete, NeverClosed, Damaged };

struct FileEnding {
    EndKind kind = EndKind::Complete;
    // The objects of the readable part: every object for a complete file,
    // the intact ones in front of the end or the damage otherwise.
    uint64_t objects = 0;
    uint64_t intactUpTo = 0;  // file offset where the readable part ends
    // Of a never-closed file: the bytes of the object its writer was
    // writing when it stopped, which reached the last container.
    uint64_t cutObjectBytes = 0;
    // For damage: its offset and what is wrong there.
    uint64_t damageOffset = 0;
    std::string damage;

    // "complete, N objects", "never closed, N objects" or "damaged at
    // offset X, N objects before it".
    std::string Describe() const;
    // The word of the kind alone: "complete", "never closed", "damaged".
    const char* Word() const;
};

FileEnding EndingOf(const WalkResult& walk);

}  // namespace orvek::cli

#endif

// Copies one log file into another at a compression level: every object,
// metadata record and comment attribute, the application and the start of
// the measurement. The library writes the index and the regions anew.
#ifndef ORVEK_CLI_COPY_H
#define ORVEK_CLI_COPY_H

#include <cstdint>
#include <functional>
#include <string>

#include "file_ending.h"

namespace orvek::cli {

// What a copy takes of its input.
enum class CopyScope {
    // The file to the end of its readable part; a damaged file is refused
    // (the message names recover).
    Whole,
    // The intact objects in front of where the readable part ends, damage
    // or not, with whatever of the rest can still be found.
    IntactPart,
};

struct CopyResult {
    uint64_t objects = 0;
    uint64_t metadataRecords = 0;
    uint64_t metadataChunks = 0;  // the objects that carry the records, counted like the host's
    uint64_t comments = 0;
    // The input's index and comment objects, which the close of the copy
    // writes anew.
    uint64_t libraryObjects = 0;
    bool commentsFromRecords = false;  // the attributes came from the input's origin records
    bool startFromRecords = false;     // and so did the measurement start
    // Chunks of a metadata record that the end of the readable part cut.
    uint64_t chunksOfACutRecord = 0;
    FileEnding ending;  // how the input ended
    uint64_t objectsRead = 0;  // of the input, every object the library gave
};

// Called once per object copied. Throws ToolError when a file cannot be
// opened, read to the end of what the scope takes or written; no half copy
// stays behind.
CopyResult CopyLogFile(const std::string& in, const std::string& out, unsigned level,
                       const std::function<void()>& objectDone = {}, CopyScope scope = CopyScope::Whole);

}  // namespace orvek::cli

#endif

// A walk over the stored bytes of a log file, independent of the library's
// reader: the statistics block, every container of every region and every
// object inside them, with each problem at its file offset. verify reports
// the problems; info takes the figures.
#ifndef ORVEK_CLI_FILE_WALK_H
#define ORVEK_CLI_FILE_WALK_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvek/format.h"

namespace orvek::cli {

struct Problem {
    uint64_t offset = 0;                   // file offset; for objects, that of their container
    std::optional<uint32_t> payloadOffset;  // for objects: offset in the container's unpacked payload
    std::string message;
    // The note that the file was never closed: where a reader of such a
    // file stops, not damage in it.
    bool neverClosed = false;
};

struct Region {
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct WalkResult {
    uint64_t fileSize = 0;  // bytes on disk
    bool blockValid = false;
    KTFileStatisticsBlock block{};  // decoded, zero where the file does not hold it
    bool closed = false;            // the block names its regions and size
    Region data, index, comments;

    uint32_t containers = 0;
    uint32_t storedContainers = 0;
    uint32_t deflatedContainers = 0;
    uint64_t storedPayloadBytes = 0;  // payload bytes as stored in the containers
    uint64_t unpackedPayloadBytes = 0;

    uint64_t objects = 0;         // every complete object of every region
    uint64_t countedObjects = 0;  // those the statistics count
    // Objects with bytes in stored containers: nothing but their framing can
    // be checked there, a changed byte of a body cannot be seen (deflated
    // containers carry the checksum of their zlib stream).
    uint64_t uncheckedObjects = 0;
    std::map<uint32_t, uint64_t> objectsByType;  // objects of the data region
    std::optional<uint64_t> firstTime, lastTime;  // nanoseconds, data region objects with a time

    uint32_t timeIndexEntries = 0;
    uint32_t indexInterval = 0;
    std::optional<uint64_t> firstIndexTime, lastIndexTime;
    uint32_t directoryRecords = 0;
    uint32_t commentObjects = 0;

    // How far the file is intact: the end of the last container before the
    // first problem, and the objects complete up to there.
    uint64_t intactUpTo = 0;
    uint64_t intactObjects = 0;

    // Bytes of the object a writer that never closed the file was writing
    // when it stopped: the start of it that reached the last container.
    uint64_t cutObjectBytes = 0;

    std::vector<Problem> problems;  // in file order

    bool Intact() const { return problems.empty(); }
};

// Called now and then with the bytes walked so far.
using WalkProgress = std::function<void(uint64_t bytesDone)>;

// One object as the walk found it, in stored order.
struct StoredObject {
    uint64_t container = 0;      // file offset of the container it starts in
    uint32_t payloadOffset = 0;  // where in that container's payload
    uint32_t type = 0;
    uint32_t size = 0;
    uint16_t headerSize = 0;
};

// Called for every object while the walk has found no problem; a message
// it returns is a problem at that object, and the walk calls it no more.
using ObjectVisitor = std::function<std::optional<std::string>(const StoredObject&)>;

// Walks the file at path. Throws ToolError only when the file cannot be
// opened; everything that is wrong inside it is a problem of the result.
WalkResult WalkFile(const std::string& path, const WalkProgress& progress = {}, const ObjectVisitor& visit = {});

// The same over bytes in memory.
WalkResult WalkBytes(const std::vector<uint8_t>& bytes, const WalkProgress& progress = {},
                     const ObjectVisitor& visit = {});

}  // namespace orvek::cli

#endif

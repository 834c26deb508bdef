// Reads of a file's bytes at given offsets, beside the stdio stream that
// holds the file open for reading: from any thread, while another thread
// reads the stream, whose position they neither use nor move. The workers
// that inflate containers ahead of the reader fetch their stored bytes this
// way, so that the reader's thread only says where they lie.
#ifndef ORVEK_PLATFORM_POSITIONAL_READS_H
#define ORVEK_PLATFORM_POSITIONAL_READS_H

#include <cstdint>
#include <cstdio>
#include <memory>

namespace orvek::platform {

class PositionalReads {
public:
    virtual ~PositionalReads() = default;
    // True when all count bytes at offset were read; a read that meets the
    // end of the file or fails is false. Safe from several threads at once.
    virtual bool ReadAt(uint64_t offset, void* buffer, uint32_t count) const = 0;
};

// Positional reads of the file that file holds open for reading, for up to
// readers threads at once, through handles of their own on the same file
// (not found again by its name, which may name another file by now); null
// when the system gives none, and the caller reads through the stream.
std::unique_ptr<PositionalReads> PositionalReadsOf(FILE* file, unsigned readers);

}  // namespace orvek::platform

#endif

// How many bytes the containers of a log file can unpack to: more than any
// object in it can hold, since objects live in the containers' payloads.
#ifndef ORVEK_CLI_UNPACKED_ROOM_H
#define ORVEK_CLI_UNPACKED_ROOM_H

#include <cstdint>
#include <string>

namespace orvek::cli {

class ByteSource;

// Follows the container headers from the statistics block on, as far as
// they chain, and adds what each can unpack to: a stored payload its own
// size, a deflated one its unpackedSize, at most what deflate can make of
// its bytes. 0 for a file that cannot be read.
uint64_t UnpackedRoom(const std::string& path);

// The same for the containers that start in [from, to) of the bytes; chainEnd
// (if given) receives where the chain of container headers ends: to, or a
// header that is not one.
uint64_t UnpackedRoom(ByteSource& source, uint64_t from, uint64_t to, uint64_t* chainEnd = nullptr);

}  // namespace orvek::cli

#endif

// How many bytes the containers of a log file can unpack to: more than any
// object in it can hold, since objects live in the containers' payloads.
#ifndef ORVEK_CLI_UNPACKED_ROOM_H
#define ORVEK_CLI_UNPACKED_ROOM_H

#include <cstdint>
#include <string>

namespace orvek::cli {

// Follows the container headers from the statistics block on, as far as
// they chain, and adds what each can unpack to: a stored payload its own
// size, a deflated one its unpackedSize, at most what deflate can make of
// its bytes. 0 for a file that cannot be read.
uint64_t UnpackedRoom(const std::string& path);

}  // namespace orvek::cli

#endif

// What verify holds a stored CAN FD frame to, beyond its framing: the fields
// its convention gives (orvek/can.h), so that a reader that trusts them
// (a length of at most 64, one of the FD lengths) may.
#ifndef ORVEK_CLI_FRAME_CHECK_H
#define ORVEK_CLI_FRAME_CHECK_H

#include <cstdint>
#include <optional>
#include <string>

namespace orvek::cli {

// Why the objectSize stored bytes at object are no sound frame of type 100;
// none for them and for the other types.
std::optional<std::string> StoredFrameProblem(const uint8_t* object, uint32_t objectSize);

}  // namespace orvek::cli

#endif

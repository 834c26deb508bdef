// CAN frames (types 1 and 100) as the tool shows them, and which objects are
// the library's own bookkeeping rather than recorded data.
#ifndef ORVEK_CLI_FRAME_TEXT_H
#define ORVEK_CLI_FRAME_TEXT_H

#include <string>

#include "can_trace.h"
#include "orvek/can.h"

namespace orvek::cli {

// The object as a classic frame, or null when it is none (another type or
// shorter).
const KTCanFrame* AsCanFrame(const ObjectHeader* object);
// The object as a frame of either kind, copied into frame; false when it is
// none. The data bytes a classic frame does not have are 0.
bool ReadBusFrame(const ObjectHeader* object, BusFrame& frame);
// The channel of a frame of either kind, to be changed in place; null for
// other objects.
uint16_t* FrameChannel(ObjectHeader* object);

// The identifier in hex, "7DF" or "18DAF110x" (x marks 29 bits); error
// frames give their class bits, "00000004".
std::string FrameIdText(const BusFrame& frame);
// The data bytes in hex, separated (or not, for 0).
std::string FrameDataHex(const BusFrame& frame, char separator);
// "tx", "remote", "error", "fd", "brs", "esi" as they apply, joined by
// separator; "" for none.
std::string FrameKindText(const BusFrame& frame, char separator);
// A classic frame's length code above 8, else 0.
unsigned FrameLengthCode(const BusFrame& frame);
// For the text dump: "ch 1  id 200  len 8  00 03 C0 00 C0 00 C0 00".
std::string DescribeFrame(const BusFrame& frame);

// The time index, metadata chunks and comment attribute objects.
bool IsLibraryObject(const ObjectHeader* object);

}  // namespace orvek::cli

#endif

// CAN frames (type 1) as the tool shows them, and which objects are the
// library's own bookkeeping rather than recorded data.
#ifndef ORVEK_CLI_FRAME_TEXT_H
#define ORVEK_CLI_FRAME_TEXT_H

#include <string>

#include "orvek/can.h"

namespace orvek::cli {

// The object as a frame, or null when it is none (another type or shorter).
const KTCanFrame* AsCanFrame(const ObjectHeader* object);

// The identifier in hex, "7DF" or "18DAF110x" (x marks 29 bits); error
// frames give their class bits, "00000004".
std::string FrameIdText(const KTCanFrame& frame);
// The data bytes in hex, separated (or not, for 0).
std::string FrameDataHex(const KTCanFrame& frame, char separator);
// "tx", "remote", "error" as they apply, joined by separator; "" for none.
std::string FrameKindText(const KTCanFrame& frame, char separator);
// For the text dump: "ch 1  id 200  len 8  00 03 C0 00 C0 00 C0 00".
std::string DescribeFrame(const KTCanFrame& frame);

// The time index, metadata chunks and comment attribute objects.
bool IsLibraryObject(const ObjectHeader* object);

}  // namespace orvek::cli

#endif

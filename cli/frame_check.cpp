#include "frame_check.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "can_lengths.h"
#include "orvek/can.h"

namespace orvek::cli {
namespace {

bool AllZero(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

}  // namespace

std::optional<std::string> StoredFrameProblem(const uint8_t* object, uint32_t objectSize) {
    KTCanFdFrame frame;
    std::memcpy(&frame, object, sizeof(ObjectHeader));
    if (frame.header.objectType != KT_CAN_FD_FRAME_TYPE) return std::nullopt;
    const std::string what = "CAN FD frame (type 100): ";
    if (objectSize != KT_CAN_FD_FRAME_SIZE || frame.header.headerSize != sizeof(ObjectHeader32))
        return what + "size " + std::to_string(objectSize) + " and header size " +
               std::to_string(frame.header.headerSize) + ", not 112 and 32";
    std::memcpy(&frame, object, sizeof frame);
    if (frame.channel == 0) return what + "channel 0";
    if (!IsFdLength(frame.length))
        return what + "length " + std::to_string(frame.length) + " is no FD length (" + kFdLengthsText + ")";
    if (frame.flags & ~KT_CAN_FLAG_TX) return what + "flags " + Hex(frame.flags) + " beyond the direction bit";
    if (frame.fdFlags & ~KT_CAN_FD_FLAGS) return what + "FD flags " + Hex(frame.fdFlags) + " beyond 0x7";
    const bool extended = (frame.id & KT_CAN_ID_EXTENDED) != 0;
    if ((frame.id & ~(KT_CAN_ID_EXTENDED | KT_CAN_ID_MASK)) != 0 ||
        (!extended && frame.id > KT_CAN_STANDARD_ID_MASK))
        return what + "identifier " + Hex(frame.id) + " has bits beyond its " + (extended ? "29" : "11");
    if (!AllZero(frame.reserved, sizeof frame.reserved)) return what + "its reserved bytes are not 0";
    if (!AllZero(frame.data + frame.length, KT_CAN_FD_MAX_LENGTH - frame.length))
        return what + "data bytes behind its length " + std::to_string(frame.length) + " are not 0";
    return std::nullopt;
}

}  // namespace orvek::cli

/*
 * Turns a raw log object into a view of a CAN frame, and that frame into text. A caller passes an
 * object through AsCanFrame first and gives the frame it returns to the text functions;
 * DescribeFrame builds its line from the other three. IsLibraryObject stands apart and sorts
 * objects by type and, for records, by a kind stored in the body.
 */
#include "frame_text.h"

#include <cstdio>
#include <cstring>

#include "orvek/format.h"

namespace orvek::cli {

const KTCanFrame* AsCanFrame(const ObjectHeader* object) {
    // The size must be checked before the cast, as the text functions read the frame's fields
    // without checking again. The result points into the object and is valid no longer than it.
    if (object->objectType != KT_CAN_FRAME_TYPE || object->objectSize < KT_CAN_FRAME_SIZE ||
        object->headerSize != sizeof(ObjectHeader32))
        return nullptr;
    return reinterpret_cast<const KTCanFrame*>(object);
}

std::string FrameIdText(const KTCanFrame& frame) {
    char text[16];
    uint32_t id = frame.id & KT_CAN_ID_MASK;
    // The error flag is tested first, so an error frame gets no x even when KT_CAN_ID_EXTENDED is
    // set.
    if (frame.flags & KT_CAN_FLAG_ERROR) {
        std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(id));
    } else if (frame.id & KT_CAN_ID_EXTENDED) {
        std::snprintf(text, sizeof text, "%08Xx", static_cast<unsigned>(id));
    } else {
        std::snprintf(text, sizeof text, "%03X", static_cast<unsigned>(id));
    }
    return text;
}

std::string FrameDataHex(const KTCanFrame& frame, char separator) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    if (frame.flags & KT_CAN_FLAG_REMOTE) return out;
    // A stored length above KT_CAN_MAX_LENGTH must not carry the loop past the data bytes;
    // DescribeFrame still prints the length as stored.
    unsigned length = frame.length > KT_CAN_MAX_LENGTH ? KT_CAN_MAX_LENGTH : frame.length;
    for (unsigned i = 0; i < length; ++i) {
        if (i > 0 && separator != 0) out += separator;
        out += kDigits[frame.data[i] >> 4];
        out += kDigits[frame.data[i] & 0xF];
    }
    return out;
}

std::string FrameKindText(const KTCanFrame& frame, char separator) {
    std::string out;
    for (auto [bit, name] : {std::pair{KT_CAN_FLAG_TX, "tx"}, {KT_CAN_FLAG_REMOTE, "remote"},
                             {KT_CAN_FLAG_ERROR, "error"}}) {
        if (!(frame.flags & bit)) continue;
        if (!out.empty()) out += separator;
        out += name;
    }
    return out;
}

std::string DescribeFrame(const KTCanFrame& frame) {
    std::string out = "ch " + std::to_string(frame.channel) + "  id " + FrameIdText(frame) + "  len " +
                      std::to_string(frame.length);
    std::string kind = FrameKindText(frame, ' ');
    if (!kind.empty()) out += "  " + kind;
    std::string data = FrameDataHex(frame, ' ');
    if (!data.empty()) out += "  " + data;
    return out;
}

bool IsLibraryObject(const ObjectHeader* object) {
    if (object->objectType == KT_TYPE_INDEX) return true;
    // A record too short to hold its kind counts as recorded data, and the kind is not read.
    if (object->objectType != KT_TYPE_RECORD || object->objectSize < KT_RECORD_KIND_OFFSET + sizeof(uint32_t))
        return false;
    uint32_t kind;
    std::memcpy(&kind, reinterpret_cast<const uint8_t*>(object) + KT_RECORD_KIND_OFFSET, sizeof kind);
    return kind == KT_RECORD_KIND_COMMENT || kind == KT_RECORD_KIND_METADATA;
}

}  // namespace orvek::cli

#include "frame_text.h"

#include <cstdio>
#include <cstring>

#include "can_lengths.h"
#include "orvek/format.h"

namespace orvek::cli {
namespace {

bool IsFdObject(const ObjectHeader* object) {
    return object->objectType == KT_CAN_FD_FRAME_TYPE && object->objectSize >= KT_CAN_FD_FRAME_SIZE &&
           object->headerSize == sizeof(ObjectHeader32);
}

unsigned DataLength(const BusFrame& frame) {
    unsigned max = IsFd(frame) ? KT_CAN_FD_MAX_LENGTH : KT_CAN_MAX_LENGTH;
    return frame.length > max ? max : frame.length;
}

}  // namespace

const KTCanFrame* AsCanFrame(const ObjectHeader* object) {
    // The size must be checked before the cast, as the text functions read the frame's fields
    // without checking again. The result points into the object and is valid no longer than it.
    if (object->objectType != KT_CAN_FRAME_TYPE || object->objectSize < KT_CAN_FRAME_SIZE ||
        object->headerSize != sizeof(ObjectHeader32))
        return nullptr;
    return reinterpret_cast<const KTCanFrame*>(object);
}

bool ReadBusFrame(const ObjectHeader* object, BusFrame& frame) {
    if (IsFdObject(object)) {
        std::memcpy(&frame, object, sizeof frame);
        return true;
    }
    const KTCanFrame* classic = AsCanFrame(object);
    if (classic == nullptr) return false;
    frame = BusFrame{};
    // The fields up to the data lie at the same offsets in both kinds.
    std::memcpy(&frame, classic, offsetof(KTCanFrame, data));
    std::memcpy(frame.data, classic->data, sizeof classic->data);
    return true;
}

uint16_t* FrameChannel(ObjectHeader* object) {
    if (AsCanFrame(object) == nullptr && !IsFdObject(object)) return nullptr;
    return &reinterpret_cast<KTCanFrame*>(object)->channel;
}

std::string FrameIdText(const BusFrame& frame) {
    char text[16];
    uint32_t id = frame.id & KT_CAN_ID_MASK;
    if (frame.flags & KT_CAN_FLAG_ERROR) {
        std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(id));
    } else if (frame.id & KT_CAN_ID_EXTENDED) {
        std::snprintf(text, sizeof text, "%08Xx", static_cast<unsigned>(id));
    } else {
        std::snprintf(text, sizeof text, "%03X", static_cast<unsigned>(id));
    }
    return text;
}

std::string FrameDataHex(const BusFrame& frame, char separator) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    if (frame.flags & KT_CAN_FLAG_REMOTE) return out;
    unsigned length = DataLength(frame);
    for (unsigned i = 0; i < length; ++i) {
        if (i > 0 && separator != 0) out += separator;
        out += kDigits[frame.data[i] >> 4];
        out += kDigits[frame.data[i] & 0xF];
    }
    return out;
}

std::string FrameKindText(const BusFrame& frame, char separator) {
    const bool fd = IsFd(frame);
    std::string out;
    for (auto [set, name] : {std::pair{(frame.flags & KT_CAN_FLAG_TX) != 0, "tx"},
                             {(frame.flags & KT_CAN_FLAG_REMOTE) != 0, "remote"},
                             {(frame.flags & KT_CAN_FLAG_ERROR) != 0, "error"},
                             {fd, "fd"},
                             {fd && (frame.fdFlags & KT_CAN_FD_FLAG_BRS) != 0, "brs"},
                             {fd && (frame.fdFlags & KT_CAN_FD_FLAG_ESI) != 0, "esi"}}) {
        if (!set) continue;
        if (!out.empty()) out += separator;
        out += name;
    }
    return out;
}

unsigned FrameLengthCode(const BusFrame& frame) {
    if (IsFd(frame)) return 0;
    unsigned code = (frame.flags & KT_CAN_FLAG_LENGTH_CODE) >> KT_CAN_LENGTH_CODE_SHIFT;
    return code >= kFirstLongCode ? code : 0;
}

std::string DescribeFrame(const BusFrame& frame) {
    std::string out = "ch " + std::to_string(frame.channel) + "  id " + FrameIdText(frame) + "  len " +
                      std::to_string(frame.length);
    if (unsigned code = FrameLengthCode(frame)) out += " (code " + std::to_string(code) + ")";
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

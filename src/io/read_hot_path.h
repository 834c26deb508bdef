// The hot paths of reading, inline so that the exports reach them without a
// call: the peek of a header and the read of an object stored whole, while
// both lie inside the current payload with bytes behind them. Everything
// else (the held object, an object or header that a container seam cuts or
// that ends its payload, the type 86 objects shown as type 1, provider mode)
// takes the general path of read_path.cpp, which these only shortcut.
#ifndef ORVEK_IO_READ_HOT_PATH_H
#define ORVEK_IO_READ_HOT_PATH_H

#include <cstring>

#include "core/kt_file.h"
#include "io/little_endian.h"
#include "io/object_copy.h"
#include "objects/type_table.h"

namespace orvek {

// Strictly inside: a read that empties the payload must move into the next
// container, which ReadData does.
inline bool YKTFile::LiesInsidePayload(uint32_t type, uint32_t rest) const {
    return m_unpackCache != nullptr && rest < m_unpackCache->Fill() && IsStoredWhole(type);
}

inline bool YKTFile::PeekInPayload(ObjectHeader* header, int& result) {
    if (m_objectHeld || m_unpackCache == nullptr || m_unpackCache->Fill() <= format::kBaseHeaderSize) return false;
    // A wrong signature consumes and delivers the first half only, as the
    // general path does.
    constexpr uint32_t kHalf = format::kBaseHeaderSize / 2;
    if (le::Get32(m_unpackCache->Buffer() + m_unpackCache->Position()) != format::kObjectSignature) {
        std::memcpy(header, m_unpackCache->TakeInPlace(kHalf), kHalf);
        result = 0;
        return true;
    }
    std::memcpy(header, m_unpackCache->TakeInPlace(format::kBaseHeaderSize), format::kBaseHeaderSize);
    // A container inside a payload is damage.
    result = header->objectType != format::kTypeContainer ? 1 : 0;
    if (header->objectType == format::kTypeCanMessage2 && m_canMessagesFormatV1)
        header->objectType = format::kTypeCanMessage;
    return true;
}

inline bool YKTFile::PeekObjectInPayload(ObjectHeader* header, int& result) {
    if ((m_access & kReadBit) == 0 || !PeekInPayload(header, result)) return false;
    m_lastReadConsumed = 0;
    return true;
}

inline bool YKTFile::ReadFromPayload(ObjectHeader* object) {
    const uint32_t size = object->objectSize;
    const uint32_t type = object->objectType;
    if (size < format::kBaseHeaderSize || m_objectHeld || (m_access & kReadBit) == 0) return false;
    const uint32_t rest = size - format::kBaseHeaderSize;
    if (!LiesInsidePayload(type, rest)) return false;
    if (m_canMessagesFormatV1 && type == format::kTypeCanMessage && size > format::kCanMessageV1Size) return false;
    CopyObjectBytes(reinterpret_cast<uint8_t*>(object) + format::kBaseHeaderSize, m_unpackCache->TakeInPlace(rest),
                    rest);
    CountObjectRead(type);
    m_lastReadConsumed = 1;
    return true;
}

}  // namespace orvek

#endif

// A type-65 record (a metadata chunk or a comment attribute) that the library
// reads from the file for itself. It is read into the host structure of
// type 65, whose size differs between 32- and 64-bit builds (the pointer
// member), exactly as a host's read would be, and its text is released when
// the record goes.
#ifndef ORVEK_META_RECORD_OBJECT_H
#define ORVEK_META_RECORD_OBJECT_H

#include <cstdint>
#include <cstring>

#include "core/kt_file.h"
#include "orvek/objects.h"

namespace orvek::meta {

class RecordObject {
public:
    explicit RecordObject(YKTFile& file) : m_file(file) {}
    ~RecordObject() { Release(); }
    RecordObject(const RecordObject&) = delete;
    RecordObject& operator=(const RecordObject&) = delete;

    // Peeks at the next object; true when it is a type-65 record. The
    // record's header is then what Read reads the rest of.
    bool Peek() {
        Release();
        m_object = ObjectType65{};
        return m_file.PeekHeader(Header()) != 0 && m_object.header.objectType == format::kTypeRecord;
    }

    // Reads the peeked record. On failure nothing stays allocated.
    bool Read() {
        m_read = m_file.ReadObjectInternal(Header()) != 0;
        return m_read;
    }

    const ObjectHeader& PeekedHeader() { return *Header(); }
    // The fields behind the 32-byte header, valid after a successful Read.
    uint32_t RecordKind() const { return Field(0); }
    uint32_t ChunkInfo() const { return Field(4); }
    uint32_t Length() const { return m_object.length40; }
    // Length bytes (the type's reader puts a zero byte behind them).
    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(m_object.member44); }

private:
    ObjectHeader* Header() { return reinterpret_cast<ObjectHeader*>(&m_object); }

    uint32_t Field(size_t offset) const {
        uint32_t value;
        std::memcpy(&value, m_object.bytes32 + offset, sizeof value);
        return value;
    }

    void Release() {
        if (m_read) m_file.FreeObject(Header());
        m_read = false;
    }

    YKTFile& m_file;
    ObjectType65 m_object{};
    bool m_read = false;
};

}  // namespace orvek::meta

#endif

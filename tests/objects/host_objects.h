// Host structures of the variable-length types built from their layouts, so
// that one test can run over all 37 types, and the two ways of reaching the
// handlers: a file (caches and containers) and a provider-style file object
// (no caches: the handlers talk to the stream directly).
#ifndef ORVEK_TESTS_OBJECTS_HOST_OBJECTS_H
#define ORVEK_TESTS_OBJECTS_HOST_OBJECTS_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "fakes/log_files.h"
#include "objects/variable_layouts.h"

namespace orvek::test {

using variable::Layout;
using variable::Member;
using variable::MemberKind;

inline constexpr size_t kHostCapacity = 128;

inline uint32_t LengthAt(const uint8_t* host, const Member& member) {
    if (member.lengthWidth == 2) {
        uint16_t v;
        std::memcpy(&v, host + member.lengthOffset, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, host + member.lengthOffset, 4);
    return v;
}

inline void SetLength(uint8_t* host, const Member& member, uint32_t length) {
    if (member.lengthWidth == 2) {
        auto v = static_cast<uint16_t>(length);
        std::memcpy(host + member.lengthOffset, &v, 2);
    } else {
        std::memcpy(host + member.lengthOffset, &length, 4);
    }
}

inline uint8_t* PointerAt(const uint8_t* host, const Member& member) {
    uint8_t* p;
    std::memcpy(&p, host + member.pointerOffset, sizeof p);
    return p;
}

inline void SetPointerAt(uint8_t* host, const Member& member, const void* pointer) {
    std::memcpy(host + member.pointerOffset, &pointer, sizeof pointer);
}

inline uint32_t UnitBytes(const Member& member) { return member.kind == MemberKind::WideText ? 2 : 1; }
inline uint32_t TerminatorBytes(const Member& member) {
    return member.kind == MemberKind::Data ? 0 : member.kind == MemberKind::Text ? 1 : 2;
}

// A host structure of one type with its member contents. The bytes of the
// fixed part count up from a seed; lengths[i] is in length units.
struct HostObject {
    alignas(16) uint8_t raw[kHostCapacity];
    const Layout* layout;
    std::vector<Bytes> members;

    HostObject(uint32_t type, const std::vector<uint32_t>& lengths, uint8_t seed = 1)
        : layout(variable::LayoutForType(type)) {
        for (size_t i = 0; i < kHostCapacity; ++i) raw[i] = static_cast<uint8_t>(seed + i * 13);
        auto* header = Header32();
        header->signature = KT_OBJECT_SIGNATURE;
        header->headerSize = 32;
        header->headerVersion = 1;
        header->objectType = type;
        header->flags = KT_TIME_UNIT_NANOS;
        header->objectVersion = 0;
        header->timestamp = 1000u + seed;
        if (layout->rule == variable::Rule::HeaderDriven) header->storedBodySize = layout->StoredBody();
        if (layout->rule == variable::Rule::PaddedFlagged) {
            uint32_t flags = 0x10u | seed;
            flags &= ~variable::kType90NoMembers;
            std::memcpy(raw + 32, &flags, 4);
        }
        uint64_t memberBytes = 0;
        members.resize(layout->memberCount);
        for (uint8_t m = 0; m < layout->memberCount; ++m) {
            const Member& member = layout->members[m];
            uint32_t length = m < lengths.size() ? lengths[m] : 0;
            SetLength(raw, member, length);
            members[m].resize(static_cast<size_t>(length) * UnitBytes(member));
            for (size_t i = 0; i < members[m].size(); ++i)
                members[m][i] = static_cast<uint8_t>(member.kind == MemberKind::Data ? seed * 31 + m * 7 + i
                                                                                     : 'a' + (seed + m + i) % 26);
            // A host pointer that is not null even for an empty member: the
            // writer must not use it.
            SetPointerAt(raw, member, members[m].empty() ? static_cast<const void*>(this) : members[m].data());
            memberBytes += members[m].size();
        }
        header->objectSize = static_cast<uint32_t>(
            (layout->rule == variable::Rule::HostCounted ? layout->hostSize : layout->storedFixed) + memberBytes);
    }

    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;

    ObjectHeader* Header() { return reinterpret_cast<ObjectHeader*>(raw); }
    ObjectHeader32* Header32() { return reinterpret_cast<ObjectHeader32*>(raw); }
};

// A structure to read into, filled with a recognisable pattern.
struct ReadTarget {
    alignas(16) uint8_t raw[kHostCapacity];
    explicit ReadTarget(uint8_t fill = 0xEE) { std::memset(raw, fill, sizeof raw); }
    ObjectHeader* Header() { return reinterpret_cast<ObjectHeader*>(raw); }
    ObjectHeader32* Header32() { return reinterpret_cast<ObjectHeader32*>(raw); }
};

// A file object without caches on a memory stream: the handlers then write
// to and read from the stream directly, as they do for a storage provider.
class DirectFile {
public:
    explicit DirectFile(Bytes bytes = {}, DWORD access = kAccessWrite) : m_stream(new MemoryStream(std::move(bytes))) {
        m_stream->AddRef();
        m_file = new YKTFile();
        m_file->AddRef();
        m_file->AttachStream(m_stream, access);
    }
    ~DirectFile() {
        m_file->Release();
        m_stream->Release();
    }
    DirectFile(const DirectFile&) = delete;
    DirectFile& operator=(const DirectFile&) = delete;

    YKTFile& operator*() const { return *m_file; }
    YKTFile* operator->() const { return m_file; }
    MemoryStream& Stream() const { return *m_stream; }

    // Reads the next base header into the target and the object behind it.
    int Read(ObjectHeader* object) {
        if (!m_file->ReadBytes(0, object, 16)) return 0;
        return m_file->ReadObjectInternal(object);
    }

private:
    MemoryStream* m_stream;
    YKTFile* m_file;
};

// The object bytes a written file holds behind its block: the unpacked
// payloads of its containers one after the other.
inline Bytes StoredObjects(LogFile& file) {
    Bytes out;
    for (const auto& container : ParseContainers(file.Contents())) out.insert(out.end(), container.payload.begin(),
                                                                               container.payload.end());
    return out;
}

// A file holding the given object bytes in one stored container.
inline LogFile FileHolding(const Bytes& objects) {
    return LogFile::Open(Concat({StatisticsBlock(), StoredContainer(objects)}));
}

}  // namespace orvek::test

#endif

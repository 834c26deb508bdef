// Writing, reading, skipping and releasing the object types with variable-
// length members, all from the layouts of variable_layouts.h.
//
// The fixed part is never written from the host's structure in place: it is
// assembled in a small stored-form buffer first (runs copied, pointer slots
// filled), so the host's pointers stay in place during the write and a
// 64-bit structure yields the same bytes as a 32-bit one. Reading goes the
// other way, through the same buffer.
#include "objects/variable_handlers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/kt_file.h"
#include "io/little_endian.h"

namespace orvek::variable {
namespace {

constexpr uint32_t kUnitsPerChar[] = {1, 1, 2};  // by MemberKind: bytes per length unit
constexpr uint32_t kTerminator[] = {0, 1, 2};    // by MemberKind: zero bytes behind the member

uint32_t UnitSize(const Member& member) { return kUnitsPerChar[static_cast<int>(member.kind)]; }
uint32_t TerminatorSize(const Member& member) { return kTerminator[static_cast<int>(member.kind)]; }

uint8_t* Bytes(ObjectHeader* object) { return reinterpret_cast<uint8_t*>(object); }

uint32_t LengthOf(const uint8_t* host, const Member& member) {
    if (member.lengthWidth == 2) {
        uint16_t length;
        std::memcpy(&length, host + member.lengthOffset, sizeof length);
        return length;
    }
    uint32_t length;
    std::memcpy(&length, host + member.lengthOffset, sizeof length);
    return length;
}

// Bytes the member occupies in the file.
uint64_t StoredBytes(const uint8_t* host, const Member& member) {
    return static_cast<uint64_t>(LengthOf(host, member)) * UnitSize(member);
}

void* PointerOf(const uint8_t* host, const Member& member) {
    void* pointer;
    std::memcpy(&pointer, host + member.pointerOffset, sizeof pointer);
    return pointer;
}

void SetPointer(uint8_t* host, const Member& member, void* pointer) {
    std::memcpy(host + member.pointerOffset, &pointer, sizeof pointer);
}

void NullPointers(uint8_t* host, const Layout& layout) {
    for (uint8_t m = 0; m < layout.memberCount; ++m) SetPointer(host, layout.members[m], nullptr);
}

uint32_t U32At(const uint8_t* host, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, host + offset, sizeof value);
    return value;
}

// Type 90 with flag bit 2 or 3 has no members: its pointer slots carry data.
bool WithoutMembers(const uint8_t* host, const Layout& layout) {
    return layout.rule == Rule::PaddedFlagged && (U32At(host, 32) & kType90NoMembers) != 0;
}

enum class Slots {
    Pointers,  // slots stand for pointers: zero, or the 32-bit address for a provider
    Data,      // slots carry data: the low 32 bits of the pointer fields
};

// What a pointer slot holds in the stored fixed part. A file never gets an
// address. A provider's stream gets the host's pointer where it fits, as
// providers written for 32-bit hosts expect; a 64-bit address does not fit a
// slot, and half of one is worse than none.
uint32_t SlotValue(const YKTFile& file, const void* pointer, Slots slots) {
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    if (slots == Slots::Data) return static_cast<uint32_t>(address);
    if (!file.HasCaches() && sizeof(void*) == 4) return static_cast<uint32_t>(address);
    return 0;
}

void StoreFixedPart(const YKTFile& file, const uint8_t* host, const Layout& layout, Slots slots, uint8_t* stored) {
    for (uint8_t r = 0; r < layout.runCount; ++r) {
        const Run& run = layout.runs[r];
        std::memcpy(stored + run.stored, host + run.host, run.length);
    }
    for (uint8_t m = 0; m < layout.memberCount; ++m) {
        const Member& member = layout.members[m];
        if (member.slot != kNoSlot) le::Put32(stored + member.slot, SlotValue(file, PointerOf(host, member), slots));
    }
}

// Copies the stored bytes [from, to) of the fixed part into the host's
// structure; bytes of the structure outside that range keep their contents.
void LoadFixedRange(const uint8_t* stored, const Layout& layout, uint32_t from, uint32_t to, uint8_t* host) {
    for (uint8_t r = 0; r < layout.runCount; ++r) {
        const Run& run = layout.runs[r];
        uint32_t low = std::max<uint32_t>(from, run.stored);
        uint32_t high = std::min<uint32_t>(to, run.stored + run.length);
        if (low < high) std::memcpy(host + run.host + (low - run.stored), stored + low, high - low);
    }
}

// Reads stored bytes [from, to) of the fixed part into the stored-form
// buffer and from there into the host's structure.
int ReadFixedRange(YKTFile& file, const Layout& layout, uint32_t from, uint32_t to, uint8_t* stored, uint8_t* host) {
    if (to <= from) return 1;
    if (!file.ReadBytes(0, stored + from, to - from)) return 0;
    LoadFixedRange(stored, layout, from, to, host);
    return 1;
}

int Skip(YKTFile& file, uint64_t count) {
    // The callers bound every count by objectSize, so it fits 32 bits.
    return count == 0 ? 1 : file.ReadBytes(0, nullptr, static_cast<uint32_t>(count));
}

// ---------------------------------------------------------------- writing

int WriteMembers(YKTFile& file, const uint8_t* host, const Layout& layout, uint64_t& written) {
    written = 0;
    for (uint8_t m = 0; m < layout.memberCount; ++m) {
        const Member& member = layout.members[m];
        const void* pointer = PointerOf(host, member);
        if (member.skippedWhenNull && pointer == nullptr) continue;
        uint64_t count = StoredBytes(host, member);
        if (count == 0) continue;
        if (!file.WriteData(0, pointer, static_cast<uint32_t>(count))) return 0;
        written += count;
    }
    return 1;
}

// A member the write would take bytes from a null pointer for, or more bytes
// than one write can carry: refused before anything is written, rather than
// read through a null pointer.
bool MembersWritable(const uint8_t* host, const Layout& layout) {
    for (uint8_t m = 0; m < layout.memberCount; ++m) {
        const Member& member = layout.members[m];
        uint64_t count = StoredBytes(host, member);
        if (count == 0) continue;
        if (count > UINT32_MAX) return false;
        if (PointerOf(host, member) == nullptr && !member.skippedWhenNull) return false;
    }
    return true;
}

}  // namespace

int WriteObject(YKTFile& file, ObjectHeader* object, const Layout& layout) {
    uint8_t* host = Bytes(object);
    uint8_t stored[kMaxStoredFixed];

    if (WithoutMembers(host, layout)) {
        StoreFixedPart(file, host, layout, Slots::Data, stored);
        return file.WriteData(0, stored, layout.storedFixed);
    }

    // The changes the stored form makes to the host's structure: they stay,
    // and the write path's size check measures against them.
    if (layout.rule == Rule::HostCounted)
        object->objectSize -= static_cast<uint32_t>(layout.hostSize - layout.storedFixed);
    if (layout.rule == Rule::RestSized) {
        uint16_t rest = kRestSizeWritten;
        std::memcpy(host + 32, &rest, sizeof rest);
    }

    if (!MembersWritable(host, layout)) return 0;
    StoreFixedPart(file, host, layout, Slots::Pointers, stored);

    if (layout.rule == Rule::HeaderDriven) {
        // Header and body are two writes, the second tried even when the
        // first failed.
        bool headerWritten = file.WriteData(0, stored, 32) != 0;
        bool bodyWritten = file.WriteData(0, stored + 32, layout.StoredBody()) != 0;
        if (!headerWritten || !bodyWritten) return 0;
    } else if (!file.WriteData(0, stored, layout.storedFixed)) {
        return 0;
    }

    uint64_t memberBytes = 0;
    if (!WriteMembers(file, host, layout, memberBytes)) return 0;
    return layout.Padded() ? file.WritePadding(memberBytes) : 1;
}

// ---------------------------------------------------------------- reading

namespace {

// Allocates the member block for the lengths now in the host's structure,
// reads the members into it behind the fixed part and, for the padded
// family, consumes the padding. room is what is left of the object; members
// that do not fit it are refused before anything is allocated.
int ReadMembers(YKTFile& file, uint8_t* host, const Layout& layout, uint64_t room) {
    uint64_t counts[4] = {};
    bool present[4] = {};
    uint64_t total = 0;
    for (uint8_t m = 0; m < layout.memberCount; ++m) {
        const Member& member = layout.members[m];
        counts[m] = StoredBytes(host, member);
        present[m] = !(member.absentWhenEmpty && counts[m] == 0);
        total += counts[m];
    }
    if (total > room || !file.ObjectBytesMayFollow(total)) return 0;

    void* pointers[4] = {};
    if (layout.rule == Rule::HeapBlock) {
        // Type 117's member never takes the scratch block. A zero-length
        // member still gets a block of its own to give back.
        pointers[0] = std::malloc(counts[0] == 0 ? 1 : static_cast<size_t>(counts[0]));
        if (pointers[0] == nullptr) return 0;
    } else {
        YKTFile::MemberRequest requests[4] = {};
        for (uint8_t m = 0; m < layout.memberCount; ++m) {
            if (!present[m]) continue;
            requests[m].pointer = &pointers[m];
            requests[m].size = counts[m] + TerminatorSize(layout.members[m]);
        }
        if (!file.AllocateMemberBlocks(requests, layout.memberCount)) return 0;
    }
    for (uint8_t m = 0; m < layout.memberCount; ++m) SetPointer(host, layout.members[m], pointers[m]);

    bool ok = true;
    for (uint8_t m = 0; m < layout.memberCount && ok; ++m) {
        if (!present[m]) continue;
        auto* bytes = static_cast<uint8_t*>(pointers[m]);
        if (counts[m] != 0 && !file.ReadBytes(0, bytes, static_cast<uint32_t>(counts[m]))) ok = false;
        else std::memset(bytes + counts[m], 0, TerminatorSize(layout.members[m]));
    }
    if (ok && layout.Padded()) {
        uint8_t padding[4];
        uint32_t count = format::PaddingFor(total);
        ok = count == 0 || file.ReadBytes(0, padding, count) != 0;
    }
    if (ok && layout.rule == Rule::HeaderDriven) ok = Skip(file, room - total) != 0;
    if (ok) return 1;

    if (layout.rule == Rule::HeapBlock)
        std::free(pointers[0]);
    else
        file.ReleaseMemberBlock(pointers[0]);
    return 0;
}

int ReadPadded(YKTFile& file, ObjectHeader* object, const Layout& layout, uint8_t* stored) {
    uint8_t* host = Bytes(object);
    if (object->objectSize < layout.storedFixed) return 0;
    if (!ReadFixedRange(file, layout, format::kBaseHeaderSize, layout.storedFixed, stored, host)) return 0;
    if (WithoutMembers(host, layout)) {
        // The slots are data here: hand them back as they stand, widened.
        for (uint8_t m = 0; m < layout.memberCount; ++m) {
            const Member& member = layout.members[m];
            SetPointer(host, member, reinterpret_cast<void*>(static_cast<uintptr_t>(le::Get32(stored + member.slot))));
        }
        return 1;
    }
    return ReadMembers(file, host, layout, object->objectSize - layout.storedFixed);
}

int ReadHostCounted(YKTFile& file, ObjectHeader* object, const Layout& layout, uint8_t* stored) {
    uint8_t* host = Bytes(object);
    if (object->objectSize < layout.storedFixed) return 0;
    if (!ReadFixedRange(file, layout, format::kBaseHeaderSize, layout.storedFixed, stored, host)) return 0;
    int result = ReadMembers(file, host, layout, object->objectSize - layout.storedFixed);
    // From here on, success or not, objectSize counts the host structure.
    object->objectSize += static_cast<uint32_t>(layout.hostSize - layout.storedFixed);
    return result;
}

int ReadRestSized(YKTFile& file, ObjectHeader* object, const Layout& layout, uint8_t* stored) {
    uint8_t* host = Bytes(object);
    constexpr uint32_t kRestStart = 34;  // behind the u16 at 32 that sizes the rest
    if (object->objectSize < kRestStart) return 0;
    if (!ReadFixedRange(file, layout, format::kBaseHeaderSize, kRestStart, stored, host)) return 0;
    uint16_t rest;
    std::memcpy(&rest, host + 32, sizeof rest);
    if (kRestStart + static_cast<uint64_t>(rest) > object->objectSize) return 0;
    // Another writer's longer rest is skipped; a shorter one leaves the
    // fields behind it as they were.
    uint32_t known = std::min<uint32_t>(rest, layout.storedFixed - kRestStart);
    if (!ReadFixedRange(file, layout, kRestStart, kRestStart + known, stored, host)) return 0;
    if (!Skip(file, rest - known)) return 0;
    return ReadMembers(file, host, layout, object->objectSize - kRestStart - rest);
}

int ReadHeaderDriven(YKTFile& file, ObjectHeader* object, const Layout& layout, uint8_t* stored) {
    uint8_t* host = Bytes(object);
    const uint32_t size = object->objectSize;
    const uint32_t headerSize = object->headerSize;
    if (headerSize < format::kBaseHeaderSize || headerSize > size) return 0;
    // Only the first 32 bytes of a longer header have a place in the
    // structure; the rest of it is skipped.
    uint32_t headerKept = std::min<uint32_t>(headerSize, format::kHeaderSize);
    if (!ReadFixedRange(file, layout, format::kBaseHeaderSize, headerKept, stored, host)) return 0;
    if (!Skip(file, headerSize - headerKept)) return 0;

    uint16_t body;
    std::memcpy(&body, host + offsetof(ObjectHeader32, storedBodySize), sizeof body);
    if (static_cast<uint64_t>(headerSize) + body > size) return 0;
    uint32_t bodyKept = std::min<uint32_t>(body, layout.StoredBody());
    if (!ReadFixedRange(file, layout, format::kHeaderSize, format::kHeaderSize + bodyKept, stored, host)) return 0;
    if (!Skip(file, body - bodyKept)) return 0;
    return ReadMembers(file, host, layout, size - headerSize - body);
}

}  // namespace

int ReadObject(YKTFile& file, ObjectHeader* object, const Layout& layout) {
    uint8_t stored[kMaxStoredFixed] = {};
    int result = 0;
    switch (layout.rule) {
        case Rule::Padded:
        case Rule::PaddedFlagged:
        case Rule::HeapBlock:
            result = ReadPadded(file, object, layout, stored);
            break;
        case Rule::HostCounted:
            result = ReadHostCounted(file, object, layout, stored);
            break;
        case Rule::RestSized:
            result = ReadRestSized(file, object, layout, stored);
            break;
        case Rule::HeaderDriven:
            result = ReadHeaderDriven(file, object, layout, stored);
            break;
    }
    // Whatever the host had in its pointer members is not ours to leave
    // there: a failed read hands back nulls, which KTFreeObject ignores.
    if (!result) NullPointers(Bytes(object), layout);
    return result;
}

int FreeObject(YKTFile& file, ObjectHeader* object, const Layout& layout) {
    uint8_t* host = Bytes(object);
    if (WithoutMembers(host, layout)) return 1;
    void* block = PointerOf(host, layout.members[0]);
    if (layout.rule == Rule::HeapBlock)
        std::free(block);
    else
        file.ReleaseMemberBlock(block);
    // A second free of the same structure then releases nothing.
    NullPointers(host, layout);
    return 1;
}

void DetachCutCopy(YKTFile& file, ObjectHeader* whole, uint8_t* cut, size_t cutLength) {
    const Layout* layout = LayoutForType(whole->objectType);
    if (layout == nullptr || WithoutMembers(Bytes(whole), *layout)) return;
    // Every byte of a pointer the cut holds goes, also of one cut in half.
    for (uint8_t m = 0; m < layout->memberCount; ++m) {
        const Member& member = layout->members[m];
        if (member.pointerOffset >= cutLength) continue;
        size_t kept = std::min(sizeof(void*), cutLength - member.pointerOffset);
        std::memset(cut + member.pointerOffset, 0, kept);
    }
    FreeObject(file, whole, *layout);
}

int SkipPadded(YKTFile& file, uint32_t count) {
    if (!Skip(file, count)) return 0;
    return file.SkipPadding(count);
}

}  // namespace orvek::variable

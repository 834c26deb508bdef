// The member fields of the variable-length object types, taken from the
// host structures of orvek/objects.h, so that dump can show their texts and
// data blocks.
#ifndef ORVEK_CLI_MEMBERS_H
#define ORVEK_CLI_MEMBERS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvek/orvek.h"

namespace orvek::cli {

enum class MemberKind { Text, Utf16Text, Data };

// One member as the read object holds it.
struct MemberView {
    MemberKind kind;
    const void* data;  // null when the object has none
    uint32_t length;   // bytes, or 16-bit units for Utf16Text
};

// The members of a read object (empty for types without members).
std::vector<MemberView> MembersOf(const ObjectHeader* object);

// Why the stored bytes of an object of a variable-length type (objectSize
// of them at object) do not hold what its reader takes from them: a fixed
// part and members that do not fit, or that end elsewhere than objectSize
// says (the reader goes by the member lengths, a skip by objectSize). None
// for the other types.
std::optional<std::string> StoredMembersProblem(const uint8_t* object, uint32_t objectSize);

// The structure size of a variable-length type, or 0 for the others.
size_t HostStructureSize(uint32_t type);

// A member for one line of text: texts quoted with escapes, UTF-16 as UTF-8,
// data blocks in hex; at most limit bytes of it (0: all).
std::string DescribeMember(const MemberView& member, size_t limit);

}  // namespace orvek::cli

#endif

#include "members.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "orvek/objects.h"
#include "utf16.h"

namespace orvek::cli {
namespace {

struct MemberField {
    size_t lengthOffset;
    size_t lengthWidth;
    size_t pointerOffset;
    MemberKind kind;
};

struct VariableType {
    std::vector<uint32_t> types;
    size_t structureSize;
    std::vector<MemberField> members;
};

template <typename Pointer>
constexpr MemberKind KindOf() {
    if constexpr (std::is_same_v<Pointer, char*>) return MemberKind::Text;
    else if constexpr (std::is_same_v<Pointer, WCHAR*>) return MemberKind::Utf16Text;
    else return MemberKind::Data;
}

#define ORVEK_MEMBER(type, length, pointer)                                                            \
    MemberField {                                                                                      \
        offsetof(type, length), sizeof(type::length), offsetof(type, pointer),                         \
            KindOf<std::remove_cv_t<decltype(type::pointer)>>()                                        \
    }

// Every variable-length type, from its structure in orvek/objects.h.
const std::vector<VariableType>& VariableTypes() {
    static const std::vector<VariableType> table = {
        {{6, 7, 8, 9}, sizeof(ObjectType6),
         {ORVEK_MEMBER(ObjectType6, length32, member40), ORVEK_MEMBER(ObjectType6, length36, member44)}},
        {{32}, sizeof(ObjectType32), {ORVEK_MEMBER(ObjectType32, length56, member60)}},
        {{33, 76, 77, 84, 85}, sizeof(ObjectType33), {ORVEK_MEMBER(ObjectType33, length64, member68)}},
        {{65}, sizeof(ObjectType65), {ORVEK_MEMBER(ObjectType65, length40, member44)}},
        {{69, 93}, sizeof(ObjectType69), {ORVEK_MEMBER(ObjectType69, length42, member44)}},
        {{71}, sizeof(ObjectType71), {ORVEK_MEMBER(ObjectType71, length54, member56)}},
        {{72}, sizeof(ObjectType72),
         {ORVEK_MEMBER(ObjectType72, length48, member56), ORVEK_MEMBER(ObjectType72, length52, member60)}},
        {{78}, sizeof(ObjectType78), {ORVEK_MEMBER(ObjectType78, length76, member80)}},
        {{79, 80}, sizeof(ObjectType79), {ORVEK_MEMBER(ObjectType79, length72, member76)}},
        {{81}, sizeof(ObjectType81), {ORVEK_MEMBER(ObjectType81, length80, member84)}},
        {{83}, sizeof(ObjectType83), {ORVEK_MEMBER(ObjectType83, length46, member48)}},
        {{90}, sizeof(ObjectType90),
         {ORVEK_MEMBER(ObjectType90, length48, member56), ORVEK_MEMBER(ObjectType90, length52, member60)}},
        {{92}, sizeof(ObjectType92), {ORVEK_MEMBER(ObjectType92, length36, member40)}},
        {{96}, sizeof(ObjectType96),
         {ORVEK_MEMBER(ObjectType96, length48, member60), ORVEK_MEMBER(ObjectType96, length52, member64),
          ORVEK_MEMBER(ObjectType96, length56, member68)}},
        {{97}, sizeof(ObjectType97), {ORVEK_MEMBER(ObjectType97, length64, member68)}},
        {{102}, sizeof(ObjectType102), {ORVEK_MEMBER(ObjectType102, length44, member52)}},
        {{117}, sizeof(ObjectType117), {ORVEK_MEMBER(ObjectType117, length34, member36)}},
        {{118}, sizeof(ObjectType118),
         {ORVEK_MEMBER(ObjectType118, length48, member60), ORVEK_MEMBER(ObjectType118, length52, member64),
          ORVEK_MEMBER(ObjectType118, length56, member68)}},
        {{119}, sizeof(ObjectType119),
         {ORVEK_MEMBER(ObjectType119, length44, member56), ORVEK_MEMBER(ObjectType119, length48, member60),
          ORVEK_MEMBER(ObjectType119, length52, member64)}},
        {{120, 121, 122, 123}, sizeof(ObjectType120), {ORVEK_MEMBER(ObjectType120, length54, member64)}},
        {{124, 130}, sizeof(ObjectType124),
         {ORVEK_MEMBER(ObjectType124, length40, member48), ORVEK_MEMBER(ObjectType124, length44, member52)}},
        {{128}, sizeof(ObjectType128),
         {ORVEK_MEMBER(ObjectType128, length36, member44), ORVEK_MEMBER(ObjectType128, length40, member48)}},
        {{131}, sizeof(ObjectType131),
         {ORVEK_MEMBER(ObjectType131, length32, member48), ORVEK_MEMBER(ObjectType131, length36, member52),
          ORVEK_MEMBER(ObjectType131, length40, member56), ORVEK_MEMBER(ObjectType131, length44, member60)}},
        {{132}, sizeof(ObjectType132), {ORVEK_MEMBER(ObjectType132, length32, member36)}},
    };
    return table;
}

#undef ORVEK_MEMBER

const VariableType* Find(uint32_t type) {
    for (const VariableType& entry : VariableTypes())
        for (uint32_t t : entry.types)
            if (t == type) return &entry;
    return nullptr;
}

// Printable ASCII and UTF-8 pass; quotes, backslashes and control bytes are
// escaped so that a line stays one line.
void AppendEscaped(std::string& out, unsigned char c) {
    char escape[8];
    if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
    } else if (c == '\n') {
        out += "\\n";
    } else if (c == '\t') {
        out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
        std::snprintf(escape, sizeof escape, "\\x%02x", c);
        out += escape;
    } else {
        out += static_cast<char>(c);
    }
}

}  // namespace

size_t HostStructureSize(uint32_t type) {
    const VariableType* entry = Find(type);
    return entry ? entry->structureSize : 0;
}

std::vector<MemberView> MembersOf(const ObjectHeader* object) {
    std::vector<MemberView> members;
    const VariableType* entry = Find(object->objectType);
    if (entry == nullptr) return members;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(object);
    for (const MemberField& field : entry->members) {
        uint32_t length = 0;
        if (field.lengthWidth == 2) {
            uint16_t value;
            std::memcpy(&value, base + field.lengthOffset, sizeof value);
            length = value;
        } else {
            std::memcpy(&length, base + field.lengthOffset, sizeof length);
        }
        const void* data;
        std::memcpy(&data, base + field.pointerOffset, sizeof data);
        members.push_back({field.kind, data, data == nullptr ? 0 : length});
    }
    // A comment attribute (record kind 0) holds UTF-16: name, zero, value, zero.
    if (object->objectType == 65 && !members.empty()) {
        uint32_t kind;
        std::memcpy(&kind, base + offsetof(ObjectType65, bytes32), sizeof kind);
        if (kind == 0) {
            members[0].kind = MemberKind::Utf16Text;
            members[0].length /= sizeof(uint16_t);
        }
    }
    // Type 90 with its no-member bits keeps data in the pointer slots.
    if (object->objectType == 90) {
        uint32_t bits;
        std::memcpy(&bits, base + offsetof(ObjectType90, bytes32), sizeof bits);
        if (bits & KT_TYPE90_NO_MEMBERS) members.clear();
    }
    return members;
}

std::string DescribeMember(const MemberView& member, size_t limit) {
    std::string out;
    if (member.data == nullptr) return "-";
    size_t count = member.length;
    bool cut = limit != 0 && count > limit;
    if (cut) count = limit;
    if (member.kind == MemberKind::Data) {
        char hex[4];
        const uint8_t* bytes = static_cast<const uint8_t*>(member.data);
        for (size_t i = 0; i < count; ++i) {
            std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
            out += hex;
        }
        return cut ? out + "..." : out;
    }
    out += '"';
    if (member.kind == MemberKind::Text) {
        const unsigned char* text = static_cast<const unsigned char*>(member.data);
        for (size_t i = 0; i < count; ++i) AppendEscaped(out, text[i]);
    } else {
        std::vector<uint16_t> units(count);
        if (count != 0) std::memcpy(units.data(), member.data, count * sizeof(uint16_t));
        for (char c : Utf16ToUtf8(units.data(), units.size())) AppendEscaped(out, static_cast<unsigned char>(c));
    }
    out += '"';
    return cut ? out + "..." : out;
}

}  // namespace orvek::cli

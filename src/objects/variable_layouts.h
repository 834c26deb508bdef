// The layouts of the 37 object types with variable-length members: one entry
// per host structure of orvek/objects.h, giving how its fixed part maps to
// the stored bytes and where its members are. The handlers, the size figures
// of the type table and the tests all read this one table, so a layout is
// described exactly once and every figure comes from offsetof and sizeof.
#ifndef ORVEK_OBJECTS_VARIABLE_LAYOUTS_H
#define ORVEK_OBJECTS_VARIABLE_LAYOUTS_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "orvek/objects.h"

namespace orvek::variable {

// How a type is framed in the file and read back; everything else about it
// is in the layout's runs and members.
enum class Rule : uint8_t {
    Padded,        // fixed part, members, (sum of lengths) mod 4 zero bytes
    PaddedFlagged, // as Padded, but no members at all when flag bits 2/3 are set (type 90)
    HeapBlock,     // fixed part, members; the block always comes from malloc (type 117)
    HostCounted,   // objectSize counts the host structure, not the stored fixed part (118, 119)
    RestSized,     // the u16 at 32 gives the size of the rest of the fixed part (120-123)
    HeaderDriven,  // headerSize and storedBodySize locate body and members (124, 128, 130-132)
};

enum class MemberKind : uint8_t {
    Data,      // read back as stored
    Text,      // read back with a zero byte behind it
    WideText,  // length counts 16-bit characters; read back with a 16-bit zero
};

// Bytes of the fixed part copied unchanged between the stored form and the
// host structure.
struct Run {
    uint16_t stored;
    uint16_t host;
    uint16_t length;
};

inline constexpr uint16_t kNoSlot = 0xFFFF;

struct Member {
    uint16_t lengthOffset;  // the same in the stored fixed part and the host structure
    uint8_t lengthWidth;    // 2 or 4
    MemberKind kind;
    uint16_t pointerOffset;  // in the host structure
    // The member's 4-byte pointer slot in the stored fixed part, or kNoSlot
    // when the pointer lies behind it and never reaches the file.
    uint16_t slot;
    bool absentWhenEmpty;  // a length of 0 gives no share and a null pointer (type 90's second)
    bool skippedWhenNull;  // a null pointer writes nothing (type 131's second)
};

struct Layout {
    std::array<uint16_t, 5> types;  // the types sharing this layout; 0 ends the list early
    uint8_t typeCount;
    Rule rule;
    uint16_t hostSize;     // sizeof the host structure: what the size handler reports
    uint16_t storedFixed;  // bytes of the fixed part in the file, header included
    uint8_t runCount;
    std::array<Run, 2> runs;
    uint8_t memberCount;
    std::array<Member, 4> members;

    constexpr bool Padded() const { return rule == Rule::Padded || rule == Rule::PaddedFlagged; }
    // The body bytes behind the 32-byte header that this library stores.
    constexpr uint16_t StoredBody() const { return static_cast<uint16_t>(storedFixed - 32); }
};

// The largest stored fixed part; the handlers keep a fixed part on the stack.
inline constexpr uint32_t kMaxStoredFixed = 88;
// The largest member block handed out: the scratch block's power-of-two
// growth must still fit its 32-bit capacity, and a heap block of a 32-bit
// process cannot be larger anyway.
inline constexpr uint64_t kMaxMemberBlock = 0x7FFFFFF8u;
// Bits of the u32 at offset 32 of type 90 that mean "no members".
inline constexpr uint32_t kType90NoMembers = KT_TYPE90_NO_MEMBERS;
// What this library stores in the u16 at 32 of types 120 to 123.
inline constexpr uint16_t kRestSizeWritten = 30;

namespace detail {

template <typename T>
constexpr Layout Make(std::array<uint16_t, 5> types, uint8_t typeCount, Rule rule, uint16_t storedFixed,
                      std::array<Run, 2> runs, uint8_t runCount, std::array<Member, 4> members,
                      uint8_t memberCount) {
    return Layout{types, typeCount, rule, static_cast<uint16_t>(sizeof(T)), storedFixed, runCount, runs,
                  memberCount, members};
}

}  // namespace detail

// A member given by its field names: lengthL and memberP of structure T,
// where P is also the pointer's offset in the 32-bit structure and so the
// place of its slot in the file when that lies inside the stored fixed part.
#define ORVEK_MEMBER(T, L, P, kind, fixed, absentWhenEmpty, skippedWhenNull)                      \
    Member {                                                                                     \
        static_cast<uint16_t>(offsetof(T, length##L)), static_cast<uint8_t>(sizeof(T::length##L)), \
            kind, static_cast<uint16_t>(offsetof(T, member##P)),                                 \
            static_cast<uint16_t>((P) + 4 <= (fixed) ? (P) : kNoSlot), absentWhenEmpty,          \
            skippedWhenNull                                                                      \
    }
#define ORVEK_DATA(T, L, P, fixed) ORVEK_MEMBER(T, L, P, MemberKind::Data, fixed, false, false)
#define ORVEK_TEXT(T, L, P, fixed) ORVEK_MEMBER(T, L, P, MemberKind::Text, fixed, false, false)
// The run that starts the fixed part: the header and whatever follows it up
// to the first pointer slot (or the end of the stored fixed part).
#define ORVEK_LEAD(length) Run{0, 0, length}
// A run behind a pointer: bytesN of structure T, stored at offset N.
#define ORVEK_TAIL(T, N, length) Run{N, static_cast<uint16_t>(offsetof(T, bytes##N)), length}

inline constexpr std::array<Layout, 24> kLayouts = {{
    // ---- padded family
    detail::Make<ObjectType6>({6, 7, 8, 9}, 4, Rule::Padded, 48, {ORVEK_LEAD(40)}, 1,
                              {ORVEK_TEXT(ObjectType6, 32, 40, 48), ORVEK_TEXT(ObjectType6, 36, 44, 48)}, 2),
    detail::Make<ObjectType32>({32}, 1, Rule::Padded, 64, {ORVEK_LEAD(60)}, 1,
                               {ORVEK_DATA(ObjectType32, 56, 60, 64)}, 1),
    detail::Make<ObjectType33>({33, 76, 77, 84, 85}, 5, Rule::Padded, 72, {ORVEK_LEAD(68)}, 1,
                               {ORVEK_DATA(ObjectType33, 64, 68, 72)}, 1),
    detail::Make<ObjectType65>({65}, 1, Rule::Padded, 48, {ORVEK_LEAD(44)}, 1,
                               {ORVEK_TEXT(ObjectType65, 40, 44, 48)}, 1),
    detail::Make<ObjectType69>({69, 93}, 2, Rule::Padded, 48, {ORVEK_LEAD(44)}, 1,
                               {ORVEK_DATA(ObjectType69, 42, 44, 48)}, 1),
    detail::Make<ObjectType71>({71}, 1, Rule::Padded, 64, {ORVEK_LEAD(56), ORVEK_TAIL(ObjectType71, 60, 4)}, 2,
                               {ORVEK_DATA(ObjectType71, 54, 56, 64)}, 1),
    detail::Make<ObjectType72>({72}, 1, Rule::Padded, 64, {ORVEK_LEAD(56)}, 1,
                               {ORVEK_TEXT(ObjectType72, 48, 56, 64), ORVEK_TEXT(ObjectType72, 52, 60, 64)}, 2),
    detail::Make<ObjectType78>({78}, 1, Rule::Padded, 88, {ORVEK_LEAD(80), ORVEK_TAIL(ObjectType78, 84, 4)}, 2,
                               {ORVEK_DATA(ObjectType78, 76, 80, 88)}, 1),
    detail::Make<ObjectType79>({79, 80}, 2, Rule::Padded, 80, {ORVEK_LEAD(76)}, 1,
                               {ORVEK_DATA(ObjectType79, 72, 76, 80)}, 1),
    detail::Make<ObjectType81>({81}, 1, Rule::Padded, 88, {ORVEK_LEAD(84)}, 1,
                               {ORVEK_DATA(ObjectType81, 80, 84, 88)}, 1),
    detail::Make<ObjectType83>({83}, 1, Rule::Padded, 56, {ORVEK_LEAD(48), ORVEK_TAIL(ObjectType83, 52, 4)}, 2,
                               {ORVEK_DATA(ObjectType83, 46, 48, 56)}, 1),
    detail::Make<ObjectType90>({90}, 1, Rule::PaddedFlagged, 64, {ORVEK_LEAD(56)}, 1,
                               {ORVEK_DATA(ObjectType90, 48, 56, 64),
                                ORVEK_MEMBER(ObjectType90, 52, 60, MemberKind::Data, 64, true, false)},
                               2),
    detail::Make<ObjectType92>({92}, 1, Rule::Padded, 48, {ORVEK_LEAD(40), ORVEK_TAIL(ObjectType92, 44, 4)}, 2,
                               {ORVEK_TEXT(ObjectType92, 36, 40, 48)}, 1),
    detail::Make<ObjectType96>({96}, 1, Rule::Padded, 72, {ORVEK_LEAD(60)}, 1,
                               {ORVEK_TEXT(ObjectType96, 48, 60, 72), ORVEK_TEXT(ObjectType96, 52, 64, 72),
                                ORVEK_TEXT(ObjectType96, 56, 68, 72)},
                               3),
    detail::Make<ObjectType97>({97}, 1, Rule::Padded, 72, {ORVEK_LEAD(68)}, 1,
                               {ORVEK_DATA(ObjectType97, 64, 68, 72)}, 1),
    detail::Make<ObjectType102>({102}, 1, Rule::Padded, 52, {ORVEK_LEAD(52)}, 1,
                                {ORVEK_DATA(ObjectType102, 44, 52, 52)}, 1),
    // ---- unpadded family
    detail::Make<ObjectType117>({117}, 1, Rule::HeapBlock, 40, {ORVEK_LEAD(36)}, 1,
                                {ORVEK_DATA(ObjectType117, 34, 36, 40)}, 1),
    detail::Make<ObjectType118>({118}, 1, Rule::HostCounted, 60, {ORVEK_LEAD(60)}, 1,
                                {ORVEK_MEMBER(ObjectType118, 48, 60, MemberKind::WideText, 60, false, false),
                                 ORVEK_MEMBER(ObjectType118, 52, 64, MemberKind::WideText, 60, false, false),
                                 ORVEK_MEMBER(ObjectType118, 56, 68, MemberKind::WideText, 60, false, false)},
                                3),
    detail::Make<ObjectType119>({119}, 1, Rule::HostCounted, 56, {ORVEK_LEAD(56)}, 1,
                                {ORVEK_TEXT(ObjectType119, 44, 56, 56), ORVEK_TEXT(ObjectType119, 48, 60, 56),
                                 ORVEK_TEXT(ObjectType119, 52, 64, 56)},
                                3),
    detail::Make<ObjectType120>({120, 121, 122, 123}, 4, Rule::RestSized, 64, {ORVEK_LEAD(64)}, 1,
                                {ORVEK_DATA(ObjectType120, 54, 64, 64)}, 1),
    detail::Make<ObjectType124>({124, 130}, 2, Rule::HeaderDriven, 48, {ORVEK_LEAD(48)}, 1,
                                {ORVEK_TEXT(ObjectType124, 40, 48, 48), ORVEK_TEXT(ObjectType124, 44, 52, 48)}, 2),
    detail::Make<ObjectType128>({128}, 1, Rule::HeaderDriven, 44, {ORVEK_LEAD(44)}, 1,
                                {ORVEK_TEXT(ObjectType128, 36, 44, 44), ORVEK_TEXT(ObjectType128, 40, 48, 44)}, 2),
    detail::Make<ObjectType131>({131}, 1, Rule::HeaderDriven, 48, {ORVEK_LEAD(48)}, 1,
                                {ORVEK_TEXT(ObjectType131, 32, 48, 48),
                                 ORVEK_MEMBER(ObjectType131, 36, 52, MemberKind::Text, 48, false, true),
                                 ORVEK_TEXT(ObjectType131, 40, 56, 48), ORVEK_TEXT(ObjectType131, 44, 60, 48)},
                                4),
    detail::Make<ObjectType132>({132}, 1, Rule::HeaderDriven, 36, {ORVEK_LEAD(36)}, 1,
                                {ORVEK_TEXT(ObjectType132, 32, 36, 36)}, 1),
}};

#undef ORVEK_MEMBER
#undef ORVEK_DATA
#undef ORVEK_TEXT
#undef ORVEK_LEAD
#undef ORVEK_TAIL

// The layout of a type, or null when the type has none (it is stored whole).
constexpr const Layout* LayoutForType(uint32_t type) {
    for (const Layout& layout : kLayouts)
        for (uint8_t i = 0; i < layout.typeCount; ++i)
            if (layout.types[i] == type) return &layout;
    return nullptr;
}

inline constexpr size_t kVariableTypeCount = [] {
    size_t count = 0;
    for (const Layout& layout : kLayouts) count += layout.typeCount;
    return count;
}();

namespace detail {

// A layout is sound when its runs and pointer slots cover the stored fixed
// part exactly once, every length field lies inside the leading run at the
// same offset in both forms, and everything of the host side fits the
// structure.
constexpr bool Sound(const Layout& layout) {
    if (layout.storedFixed > kMaxStoredFixed || layout.storedFixed < 32) return false;
    if (layout.runCount < 1 || layout.runCount > 2 || layout.memberCount < 1 || layout.memberCount > 4) return false;
    std::array<int, kMaxStoredFixed> cover{};
    for (uint8_t r = 0; r < layout.runCount; ++r) {
        const Run& run = layout.runs[r];
        if (run.stored + run.length > layout.storedFixed || run.host + run.length > layout.hostSize) return false;
        for (uint16_t i = 0; i < run.length; ++i) ++cover[run.stored + i];
    }
    const uint16_t pointerSize = sizeof(void*);
    for (uint8_t m = 0; m < layout.memberCount; ++m) {
        const Member& member = layout.members[m];
        if (member.lengthWidth != 2 && member.lengthWidth != 4) return false;
        if (member.lengthOffset < 32 || member.lengthOffset + member.lengthWidth > layout.runs[0].length) return false;
        if (member.pointerOffset + pointerSize > layout.hostSize) return false;
        if (member.pointerOffset % pointerSize != 0) return false;
        if (member.slot != kNoSlot) {
            if (member.slot + 4 > layout.storedFixed) return false;
            for (uint16_t i = 0; i < 4; ++i) ++cover[member.slot + i];
        }
    }
    for (uint16_t i = 0; i < layout.storedFixed; ++i)
        if (cover[i] != 1) return false;
    if (layout.Padded() && layout.storedFixed % 4 != 0) return false;
    return true;
}

constexpr bool AllSound() {
    for (const Layout& layout : kLayouts)
        if (!Sound(layout)) return false;
    return true;
}

}  // namespace detail

static_assert(detail::AllSound(), "every variable-length layout covers its stored fixed part exactly");
static_assert(kVariableTypeCount == 37, "37 object types carry variable-length members");

}  // namespace orvek::variable

#endif

/*
 * Knows which object types carry variable-length members and where their lengths and pointers lie,
 * all from one table that Find searches by type. StoredMembersProblem works on the bytes as the
 * file stores them and checks that the lengths agree with objectSize, by one of three rules.
 * MembersOf works on the host structure after a read, where the pointers are set, and
 * DescribeMember turns one of its views into printable text. The two forms must not be mixed up:
 * the stored check does not touch the pointer slots, and MembersOf relies on them.
 */
#include "members.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <type_traits>

#include "bytes.h"
#include "orvek/format.h"
#include "orvek/objects.h"
#include "utf16.h"

namespace orvek::cli {
namespace {

// The offsets count from the start of the host structure. A lengthWidth of 2 is read as a 16-bit
// length; any other width is read as 32 bits, so a new row needs a length field of 2 or 4 bytes.
struct MemberField {
    size_t lengthOffset;
    size_t lengthWidth;
    size_t pointerOffset;
    MemberKind kind;
};

// How the stored bytes of a type are laid out, as its reader takes them.
enum class StoredRule {
    Exact,         // fixed part, members; objectSize counts exactly these
    RestSized,     // the u16 at 32 sizes the rest of the fixed part (types 120 to 123)
    HeaderDriven,  // headerSize and storedBodySize place the body and members (124, 128, 130 to 132)
};

// structureSize is the room the host structure needs in memory, storedFixed the length of the
// fixed part in the file. They are kept apart because the two layouts need not be equally long.
struct VariableType {
    std::vector<uint32_t> types;
    size_t structureSize;
    std::vector<MemberField> members;
    uint32_t storedFixed;  // bytes of the fixed part in the file
    StoredRule rule = StoredRule::Exact;
};

// The match is exact: a pointer type other than plain char* or WCHAR* counts as Data and is shown
// as hex.
template <typename Pointer>
constexpr MemberKind KindOf() {
    if constexpr (std::is_same_v<Pointer, char*>) return MemberKind::Text;
    else if constexpr (std::is_same_v<Pointer, WCHAR*>) return MemberKind::Utf16Text;
    else return MemberKind::Data;
}

// Width and kind come from the declared fields, so a changed declaration in the structure carries
// over to the table. The order of the values must stay that of MemberField.
#define ORVEK_MEMBER(type, length, pointer)                                                            \
    MemberField {                                                                                      \
        offsetof(type, length), sizeof(type::length), offsetof(type, pointer),                         \
            KindOf<std::remove_cv_t<decltype(type::pointer)>>()                                        \
    }

// Every variable-length type, from its structure in orvek/objects.h.
const std::vector<VariableType>& VariableTypes() {
    // Built at the first call and constant from then on, so the entry pointers that Find returns
    // stay valid. A row that names no rule is Exact.
    static const std::vector<VariableType> table = {
        {{6, 7, 8, 9}, sizeof(ObjectType6),
         {ORVEK_MEMBER(ObjectType6, length32, member40), ORVEK_MEMBER(ObjectType6, length36, member44)}, 48},
        {{32}, sizeof(ObjectType32), {ORVEK_MEMBER(ObjectType32, length56, member60)}, 64},
        {{33, 76, 77, 84, 85}, sizeof(ObjectType33), {ORVEK_MEMBER(ObjectType33, length64, member68)}, 72},
        {{65}, sizeof(ObjectType65), {ORVEK_MEMBER(ObjectType65, length40, member44)}, 48},
        {{69, 93}, sizeof(ObjectType69), {ORVEK_MEMBER(ObjectType69, length42, member44)}, 48},
        {{71}, sizeof(ObjectType71), {ORVEK_MEMBER(ObjectType71, length54, member56)}, 64},
        {{72}, sizeof(ObjectType72),
         {ORVEK_MEMBER(ObjectType72, length48, member56), ORVEK_MEMBER(ObjectType72, length52, member60)}, 64},
        {{78}, sizeof(ObjectType78), {ORVEK_MEMBER(ObjectType78, length76, member80)}, 88},
        {{79, 80}, sizeof(ObjectType79), {ORVEK_MEMBER(ObjectType79, length72, member76)}, 80},
        {{81}, sizeof(ObjectType81), {ORVEK_MEMBER(ObjectType81, length80, member84)}, 88},
        {{83}, sizeof(ObjectType83), {ORVEK_MEMBER(ObjectType83, length46, member48)}, 56},
        {{90}, sizeof(ObjectType90),
         {ORVEK_MEMBER(ObjectType90, length48, member56), ORVEK_MEMBER(ObjectType90, length52, member60)}, 64},
        {{92}, sizeof(ObjectType92), {ORVEK_MEMBER(ObjectType92, length36, member40)}, 48},
        {{96}, sizeof(ObjectType96),
         {ORVEK_MEMBER(ObjectType96, length48, member60), ORVEK_MEMBER(ObjectType96, length52, member64),
          ORVEK_MEMBER(ObjectType96, length56, member68)}, 72},
        {{97}, sizeof(ObjectType97), {ORVEK_MEMBER(ObjectType97, length64, member68)}, 72},
        {{102}, sizeof(ObjectType102), {ORVEK_MEMBER(ObjectType102, length44, member52)}, 52},
        {{117}, sizeof(ObjectType117), {ORVEK_MEMBER(ObjectType117, length34, member36)}, 40},
        {{118}, sizeof(ObjectType118),
         {ORVEK_MEMBER(ObjectType118, length48, member60), ORVEK_MEMBER(ObjectType118, length52, member64),
          ORVEK_MEMBER(ObjectType118, length56, member68)}, 60},
        {{119}, sizeof(ObjectType119),
         {ORVEK_MEMBER(ObjectType119, length44, member56), ORVEK_MEMBER(ObjectType119, length48, member60),
          ORVEK_MEMBER(ObjectType119, length52, member64)}, 56},
        {{120, 121, 122, 123}, sizeof(ObjectType120), {ORVEK_MEMBER(ObjectType120, length54, member64)}, 64,
         StoredRule::RestSized},
        {{124, 130}, sizeof(ObjectType124),
         {ORVEK_MEMBER(ObjectType124, length40, member48), ORVEK_MEMBER(ObjectType124, length44, member52)}, 48,
         StoredRule::HeaderDriven},
        {{128}, sizeof(ObjectType128),
         {ORVEK_MEMBER(ObjectType128, length36, member44), ORVEK_MEMBER(ObjectType128, length40, member48)}, 44,
         StoredRule::HeaderDriven},
        {{131}, sizeof(ObjectType131),
         {ORVEK_MEMBER(ObjectType131, length32, member48), ORVEK_MEMBER(ObjectType131, length36, member52),
          ORVEK_MEMBER(ObjectType131, length40, member56), ORVEK_MEMBER(ObjectType131, length44, member60)}, 48,
         StoredRule::HeaderDriven},
        {{132}, sizeof(ObjectType132), {ORVEK_MEMBER(ObjectType132, length32, member36)}, 36,
         StoredRule::HeaderDriven},
    };
    return table;
}

#undef ORVEK_MEMBER

// Null means the type has no row; callers then treat the object as one without members.
const VariableType* Find(uint32_t type) {
    for (const VariableType& entry : VariableTypes())
        for (uint32_t t : entry.types)
            if (t == type) return &entry;
    return nullptr;
}

// Printable ASCII and UTF-8 pass; quotes, backslashes and control bytes are
// escaped so that a line stays one line.
void AppendEscaped(std::string& out, unsigned char c) {
    // Room for the longest escape, such as \x1b with its end zero. The parameter is unsigned so
    // that UTF-8 bytes from 0x80 up are not taken for negative values, which would be below 0x20
    // and be escaped.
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

std::string Number(uint64_t value) { return std::to_string(value); }

// Bytes a member takes in the file: its length counts 16-bit characters for
// UTF-16 texts, bytes otherwise.
uint64_t StoredLength(const MemberField& field, uint32_t length) {
    // Widened before doubling: a damaged length of 0x80000000 would wrap to 0 in 32 bits and pass
    // for an empty member.
    return field.kind == MemberKind::Utf16Text ? uint64_t{length} * 2 : length;
}

// The bytes of the members whose length fields lie in the stored bytes
// [0, known); a field beyond them reads as 0, as it does for the reader,
// which leaves the zeroed fields it does not find. at maps a structure
// offset (and the field's width) to the stored offset of the field, if it
// is stored at all.
template <typename Map>
uint64_t MemberBytes(const VariableType& entry, const uint8_t* stored, uint64_t known, Map at) {
    uint64_t total = 0;
    for (const MemberField& field : entry.members) {
        std::optional<uint64_t> offset = at(field.lengthOffset, field.lengthWidth);
        // The whole field must lie within known before it is read; this test keeps the reads below
        // inside the object.
        if (!offset || *offset + field.lengthWidth > known) continue;
        uint32_t length = field.lengthWidth == 2 ? Get16(stored + *offset) : Get32(stored + *offset);
        total += StoredLength(field, length);
    }
    return total;
}

// For the rules Exact and RestSized the length fields are stored at the offsets they have in the
// host structure.
std::optional<uint64_t> SameOffset(size_t offset, size_t) { return offset; }

std::string SizeDisagrees(uint32_t type, uint32_t size, uint64_t taken) {
    return "object of type " + Number(type) + " has size " + Number(size) + ", its fixed part and members take " +
           Number(taken) + " bytes";
}

// The fixed part, then the members, and objectSize counts exactly them.
std::optional<std::string> ExactProblem(const VariableType& entry, uint32_t type, const uint8_t* o, uint32_t size) {
    // Comes first because the flag and length fields read below lie in the fixed part.
    if (size < entry.storedFixed)
        return "object of type " + Number(type) + " with size " + Number(size) + " is shorter than its fixed part of " +
               Number(entry.storedFixed) + " bytes";
    // With these bits set the length fields are not counted as members, so the object must end
    // with its fixed part: for type 90, size 64 passes and 72 does not.
    if (type == 90 && (Get32(o + offsetof(ObjectType90, bytes32)) & KT_TYPE90_NO_MEMBERS) != 0) {
        if (size == entry.storedFixed) return std::nullopt;
        return "object of type 90 without members has size " + Number(size) + ", not " + Number(entry.storedFixed);
    }
    // A type 6 object with a fixed part of 48 bytes and members taking 5 and 3 bytes must have
    // size 56; both 55 and 57 are reported.
    uint64_t taken = entry.storedFixed + MemberBytes(entry, o, size, SameOffset);
    if (taken == size) return std::nullopt;
    return SizeDisagrees(type, size, taken);
}

// Types 120 to 123: the rest of the fixed part is as long as the u16 at 32
// says; the members follow it.
std::optional<std::string> RestSizedProblem(const VariableType& entry, uint32_t type, const uint8_t* o,
                                            uint32_t size) {
    constexpr uint32_t kRestStart = 34;
    if (size < kRestStart)
        return "object of type " + Number(type) + " with size " + Number(size) + " is shorter than 34 bytes";
    // The count starts behind the u16 itself: a value of 30 puts the end of the fixed part at 34 +
    // 30 = 64, and with 16 bytes of members the size must be 80.
    uint64_t fixedEnd = kRestStart + uint64_t{Get16(o + 32)};
    if (fixedEnd > size)
        return "object of type " + Number(type) + " with size " + Number(size) + " has a fixed part of " +
               Number(fixedEnd) + " bytes";
    // Limited to fixedEnd, not size: where the fixed part ends before a length field, the bytes
    // there belong to the members and must not be read as a length.
    uint64_t taken = fixedEnd + MemberBytes(entry, o, fixedEnd, SameOffset);
    if (taken == size) return std::nullopt;
    return SizeDisagrees(type, size, taken);
}

// Types 124, 128, 130 to 132: the body starts behind headerSize bytes and
// is storedBodySize long; the members follow it, and whatever is left of
// the object behind them is passed over.
std::optional<std::string> HeaderDrivenProblem(const VariableType& entry, uint32_t type, const uint8_t* o,
                                               uint32_t size) {
    uint16_t headerSize = Get16(o + offsetof(ObjectHeader, headerSize));
    if (headerSize < sizeof(ObjectHeader) || headerSize > size)
        return "object of type " + Number(type) + " with size " + Number(size) + " and header size " +
               Number(headerSize) + " is not valid";
    // The field is read only where the header reaches it.
    constexpr size_t kBodySizeEnd = offsetof(ObjectHeader32, storedBodySize) + 2;
    uint16_t body = headerSize >= kBodySizeEnd ? Get16(o + offsetof(ObjectHeader32, storedBodySize)) : 0;
    // Summed in 64 bits. Once this holds, header and body lie within the object, and so do the
    // length fields read from the body.
    if (uint64_t{headerSize} + body > size)
        return "object of type " + Number(type) + " with size " + Number(size) + " has a body of " + Number(body) +
               " bytes behind its " + Number(headerSize) + "-byte header";
    // Two limits apply: a short body leaves its later length fields unread, and a body longer than
    // the fixed part known here adds no fields.
    const uint32_t known = std::min<uint32_t>(body, entry.storedFixed - sizeof(ObjectHeader32));
    uint64_t members = MemberBytes(entry, o, size, [&](size_t offset, size_t width) -> std::optional<uint64_t> {
        // Length fields move with the header: if headerSize is 8 bytes more than ObjectHeader32,
        // each is found 8 bytes further on. The subtraction is unsigned, so a row with this rule
        // needs its length fields behind ObjectHeader32.
        size_t inBody = offset - sizeof(ObjectHeader32);
        if (inBody + width > known) return std::nullopt;
        return headerSize + inBody;
    });
    // Not an equality as in the other rules: a 32-byte header, a 16-byte body and 10 bytes of
    // members need 58 bytes, and a size of 60 passes too.
    if (uint64_t{headerSize} + body + members <= size) return std::nullopt;
    return "object of type " + Number(type) + " with size " + Number(size) + " has members of " + Number(members) +
           " bytes behind its " + Number(headerSize + body) + " bytes of header and body";
}

}  // namespace

// Gives nullopt both for sizes that agree and for a type without a row. The type is read before
// objectSize is weighed, so object must point to at least a whole ObjectHeader.
std::optional<std::string> StoredMembersProblem(const uint8_t* object, uint32_t objectSize) {
    uint32_t type = Get32(object + offsetof(ObjectHeader, objectType));
    const VariableType* entry = Find(type);
    if (entry == nullptr) return std::nullopt;
    switch (entry->rule) {
    case StoredRule::Exact: return ExactProblem(*entry, type, object, objectSize);
    case StoredRule::RestSized: return RestSizedProblem(*entry, type, object, objectSize);
    case StoredRule::HeaderDriven: return HeaderDrivenProblem(*entry, type, object, objectSize);
    }
    return std::nullopt;
}

// 0 tells LogFile::Next that the object is stored whole, so that it takes the buffer length from
// objectSize instead.
size_t HostStructureSize(uint32_t type) {
    const VariableType* entry = Find(type);
    return entry ? entry->structureSize : 0;
}

// Takes an object after the library has read it, not its stored bytes. The views point at the
// members without owning them, so they are usable as long as the object is held.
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
        // Copied out bytewise, which works at any alignment of the slot.
        const void* data;
        std::memcpy(&data, base + field.pointerOffset, sizeof data);
        // A null pointer forces the length to 0, so that nobody walks a length without data behind
        // it.
        members.push_back({field.kind, data, data == nullptr ? 0 : length});
    }
    // A comment attribute (record kind 0) holds UTF-16: name, zero, value, zero.
    if (object->objectType == 65 && !members.empty()) {
        uint32_t kind;
        std::memcpy(&kind, base + offsetof(ObjectType65, bytes32), sizeof kind);
        if (kind == 0) {
            members[0].kind = MemberKind::Utf16Text;
            // The field counts bytes, while a Utf16Text view counts 16-bit units: 10 bytes become
            // 5 units. Without the division a reader would run to twice the member's length.
            members[0].length /= sizeof(uint16_t);
        }
    }
    // Type 90 with its no-member bits keeps data in the pointer slots.
    if (object->objectType == 90) {
        uint32_t bits;
        std::memcpy(&bits, base + offsetof(ObjectType90, bytes32), sizeof bits);
        // The loop above has copied the slots but not followed them; the views are dropped here
        // before a caller can take that data for addresses.
        if (bits & KT_TYPE90_NO_MEMBERS) members.clear();
    }
    return members;
}

// A limit of 0 means no limit. Otherwise it counts input units, bytes for Text and Data and 16-bit
// units for Utf16Text, so escapes can make the output longer. With limit 2, the data bytes de ad
// be give dead... as text. A null member gives a dash, which tells it from an empty text, shown as
// two quotes.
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
        // Copied into an aligned array, since the member's address need not suit 16-bit reads. The
        // copy is left out for an empty text, where units.data() may be null.
        std::vector<uint16_t> units(count);
        if (count != 0) std::memcpy(units.data(), member.data, count * sizeof(uint16_t));
        // Escaping comes after the conversion, because AppendEscaped works on single bytes and
        // lets those of UTF-8 sequences pass.
        for (char c : Utf16ToUtf8(units.data(), units.size())) AppendEscaped(out, static_cast<unsigned char>(c));
    }
    out += '"';
    // The dots stand behind the closing quote, so a cut text differs from one that itself ends in
    // dots.
    return cut ? out + "..." : out;
}

}  // namespace orvek::cli

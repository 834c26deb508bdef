// The C side of the Python package's round trips: a host on the exports and
// the structures of orvek/objects.h that writes a log file from a text
// description and prints the description of a log file it reads.
//
//   python_host write DESCRIPTION LOG   writes LOG from the lines of DESCRIPTION
//   python_host dump LOG                prints the lines that describe LOG
//   python_host columns LOG             reads LOG into columns as read_columns does and
//                                       prints the count and the seconds it took (the
//                                       C side of bench/python_columns.py)
//   python_host frames LOG              prints one line per CAN frame (type 1):
//                                       NANOSECONDS CHANNEL FLAGS LENGTH IDENTIFIER DATA
//   python_host fd-frames LOG           prints one line per CAN frame of either kind (types 1
//                                       and 100): NANOSECONDS CHANNEL FLAGS LENGTH IDENTIFIER
//                                       FD FD-FLAGS DATA (8 bytes, or an FD frame's 64)
//   python_host frame-columns LOG       reads the frames of both kinds into columns as
//                                       read_frames does (the data 8 bytes a row, 64 from
//                                       the first FD frame on)
//                                       and prints the count and the seconds it took
//
// One line per item, fields separated by spaces, bytes in hex ("-" when
// empty):
//
//   object TYPE TIMESTAMP FLAGS OBJECT-VERSION HEADER-SIZE BODY [MEMBER...]
//   metadata KIND BYTES
//   comment NAME VALUE          (UTF-16LE code units)
//
// BODY is what the file stores behind the header; for the variable-length
// types the stored fixed part behind the 32-byte header, pointer slots zero.
// MEMBER is a member's stored bytes (UTF-16LE for type 118).
//
// The layouts come from the header's structures through offsetof, on purpose
// independently of the package's own table, so that the round trips check the
// package against the header.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "orvek/objects.h"
#include "orvek/orvek.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Text and Data lengths count bytes and are handled alike; Utf16 lengths count 2-byte units, so
// they are halved on writing and doubled on reading.
enum class Kind { Text, Data, Utf16 };

// Describes one member from both sides: a 4-byte slot in the file and a full pointer in the host
// structure. The offsets count from the start of the object, header included.
struct MemberField {
    size_t lengthAt;
    size_t lengthWidth;
    // A slot at or beyond the layout's storedSize means that the file keeps no slot for this
    // member. Type 102 is such a case, with slot 52 and storedSize 52.
    size_t slot;  // offset of the pointer's 4-byte slot in the stored fixed part
    size_t pointerAt;  // offset of the pointer in the host structure
    Kind kind;
};

// Ties the stored form of a group of types to its host structure. Both sizes include the 32-byte
// header, and the members stand in ascending slot order, which HostOffset relies on.
struct Layout {
    std::vector<uint32_t> types;
    size_t hostSize;
    size_t storedSize;
    std::vector<MemberField> members;
    // Goes into the header when writing. Where it is not zero it equals storedSize less the
    // header: type 128 has 44 - 32 = 12.
    uint16_t storedBodySize;
};

// L and P are pasted into the field names, so MEMBER(ObjectType6, 32, 40, Text) reads length32 and
// member40. P also serves as the stored slot offset, while L only names the field: its host offset
// comes from offsetof.
#define MEMBER(T, L, P, KIND) \
    MemberField { offsetof(T, length##L), sizeof(T::length##L), P, offsetof(T, member##P), Kind::KIND }

// The table is built on the first call and not changed afterwards, so the pointers that LayoutOf
// hands out stay valid. A new variable-length type needs a row here, or both directions treat it
// as plain bytes.
const std::vector<Layout>& Layouts() {
    static const std::vector<Layout> layouts = {
        {{6, 7, 8, 9}, sizeof(ObjectType6), 48, {MEMBER(ObjectType6, 32, 40, Text), MEMBER(ObjectType6, 36, 44, Text)}, 0},
        {{32}, sizeof(ObjectType32), 64, {MEMBER(ObjectType32, 56, 60, Data)}, 0},
        {{33, 76, 77, 84, 85}, sizeof(ObjectType33), 72, {MEMBER(ObjectType33, 64, 68, Data)}, 0},
        {{65}, sizeof(ObjectType65), 48, {MEMBER(ObjectType65, 40, 44, Text)}, 0},
        {{69, 93}, sizeof(ObjectType69), 48, {MEMBER(ObjectType69, 42, 44, Data)}, 0},
        {{71}, sizeof(ObjectType71), 64, {MEMBER(ObjectType71, 54, 56, Data)}, 0},
        {{72}, sizeof(ObjectType72), 64, {MEMBER(ObjectType72, 48, 56, Text), MEMBER(ObjectType72, 52, 60, Text)}, 0},
        {{78}, sizeof(ObjectType78), 88, {MEMBER(ObjectType78, 76, 80, Data)}, 0},
        {{79, 80}, sizeof(ObjectType79), 80, {MEMBER(ObjectType79, 72, 76, Data)}, 0},
        {{81}, sizeof(ObjectType81), 88, {MEMBER(ObjectType81, 80, 84, Data)}, 0},
        {{83}, sizeof(ObjectType83), 56, {MEMBER(ObjectType83, 46, 48, Data)}, 0},
        {{90}, sizeof(ObjectType90), 64, {MEMBER(ObjectType90, 48, 56, Data), MEMBER(ObjectType90, 52, 60, Data)}, 0},
        {{92}, sizeof(ObjectType92), 48, {MEMBER(ObjectType92, 36, 40, Text)}, 0},
        {{96}, sizeof(ObjectType96), 72,
         {MEMBER(ObjectType96, 48, 60, Text), MEMBER(ObjectType96, 52, 64, Text), MEMBER(ObjectType96, 56, 68, Text)}, 0},
        {{97}, sizeof(ObjectType97), 72, {MEMBER(ObjectType97, 64, 68, Data)}, 0},
        {{102}, sizeof(ObjectType102), 52, {MEMBER(ObjectType102, 44, 52, Data)}, 0},
        {{117}, sizeof(ObjectType117), 40, {MEMBER(ObjectType117, 34, 36, Data)}, 0},
        {{118}, sizeof(ObjectType118), 60,
         {MEMBER(ObjectType118, 48, 60, Utf16), MEMBER(ObjectType118, 52, 64, Utf16), MEMBER(ObjectType118, 56, 68, Utf16)}, 0},
        {{119}, sizeof(ObjectType119), 56,
         {MEMBER(ObjectType119, 44, 56, Text), MEMBER(ObjectType119, 48, 60, Text), MEMBER(ObjectType119, 52, 64, Text)}, 0},
        {{120, 121, 122, 123}, sizeof(ObjectType120), 64, {MEMBER(ObjectType120, 54, 64, Data)}, 0},
        {{124, 130}, sizeof(ObjectType124), 48, {MEMBER(ObjectType124, 40, 48, Text), MEMBER(ObjectType124, 44, 52, Text)}, 16},
        {{128}, sizeof(ObjectType128), 44, {MEMBER(ObjectType128, 36, 44, Text), MEMBER(ObjectType128, 40, 48, Text)}, 12},
        {{131}, sizeof(ObjectType131), 48,
         {MEMBER(ObjectType131, 32, 48, Text), MEMBER(ObjectType131, 36, 52, Text), MEMBER(ObjectType131, 40, 56, Text),
          MEMBER(ObjectType131, 44, 60, Text)}, 16},
        {{132}, sizeof(ObjectType132), 36, {MEMBER(ObjectType132, 32, 36, Text)}, 4},
    };
    return layouts;
}

// Null means that the type has no members to follow, and the callers then take the path that
// copies header and body as they are.
const Layout* LayoutOf(uint32_t type) {
    for (const Layout& layout : Layouts()) {
        for (uint32_t t : layout.types) {
            if (t == type) return &layout;
        }
    }
    return nullptr;
}

// Where stored byte `at` of the fixed part lies in the host structure: behind
// a pointer every field moves by what the wider pointer and its alignment take.
size_t HostOffset(const Layout& layout, size_t at) {
    // The last slot before `at` decides the shift. It is assigned and not summed, because
    // pointerAt already includes the growth of earlier pointers. For type 71, with slot 56 and an
    // 8-byte pointer at host offset 56, the shift is 56 + 8 - 56 - 4 = 4, so stored byte 60 lies
    // at host byte 64.
    size_t shift = 0;
    for (const MemberField& member : layout.members) {
        if (member.slot < layout.storedSize && member.slot < at) shift = member.pointerAt + sizeof(void*) - member.slot - 4;
    }
    return at + shift;
}

// Sets `found` only when it returns true, so callers may use it only then.
bool IsSlot(const Layout& layout, size_t at, const MemberField** found) {
    for (const MemberField& member : layout.members) {
        if (member.slot < layout.storedSize && at >= member.slot && at < member.slot + 4) {
            *found = &member;
            return true;
        }
    }
    return false;
}

// Takes the stored form or the host form, since no slot in the table starts before byte 36 and
// offset 32 is therefore the same in both. At least 36 bytes must be readable, because the field
// is loaded before the type is tested.
bool NoMembers(uint32_t type, const uint8_t* fixedPart) {
    uint32_t field;
    std::memcpy(&field, fixedPart + 32, 4);
    return type == 90 && (field & KT_TYPE90_NO_MEMBERS) != 0;
}

// Widens before doubling, so a large unit count does not wrap where size_t has 64 bits. A length
// of 3 gives 6 bytes for Utf16 and 3 otherwise.
size_t MemberBytes(const MemberField& member, uint32_t length) {
    return member.kind == Kind::Utf16 ? 2 * size_t{length} : length;
}

// Reads the host structure, not the stored bytes. The result is in the member's own unit, so it
// has to pass through MemberBytes before it can serve as a byte count.
uint32_t LengthOf(const uint8_t* host, const MemberField& member) {
    if (member.lengthWidth == 2) {
        uint16_t value;
        std::memcpy(&value, host + member.lengthAt, 2);
        return value;
    }
    uint32_t value;
    std::memcpy(&value, host + member.lengthAt, 4);
    return value;
}

// ---------------------------------------------------------------- text lines

std::string Hex(const uint8_t* data, size_t size) {
    // An empty field still needs a visible token, because the lines are split at spaces when they
    // are read back.
    if (size == 0) return "-";
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        // The high half comes first, so the byte 0xA5 becomes "a5".
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

Bytes FromHex(const std::string& text) {
    Bytes bytes;
    if (text == "-") return bytes;
    // Each step takes two digits, the inverse of Hex: "0a10" gives the bytes 10 and 16.
    for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// ---------------------------------------------------------------- writing

bool WriteObject(HANDLE file, std::istringstream& fields) {
    uint32_t type, flags, version, headerSize;
    uint64_t timestamp;
    std::string bodyText, memberText;
    fields >> type >> timestamp >> flags >> version >> headerSize >> bodyText;
    // The rest of the line after BODY is the members, one word each, in the order of the layout's
    // member list.
    const Bytes body = FromHex(bodyText);
    std::vector<Bytes> members;
    while (fields >> memberText) members.push_back(FromHex(memberText));

    const Layout* layout = LayoutOf(type);
    if (layout == nullptr) {
        // Without a layout the object is one block, header and then body: a header size of 32 and
        // a 16-byte body make 48 bytes, which is also the objectSize in the header.
        Bytes object(headerSize + body.size(), 0);
        ObjectHeader40 header{KT_OBJECT_SIGNATURE, static_cast<uint16_t>(headerSize), 1,
                              static_cast<uint32_t>(object.size()), type, flags, 0, static_cast<uint16_t>(version),
                              timestamp, {}};
        // Copies no more than headerSize bytes, so a shorter header does not run into the body.
        // With a longer one the bytes past the structure stay zero.
        std::memcpy(object.data(), &header, headerSize <= sizeof header ? headerSize : sizeof header);
        if (!body.empty()) std::memcpy(object.data() + headerSize, body.data(), body.size());
        return KTWriteObject(file, reinterpret_cast<ObjectHeader*>(object.data())) != 0;
    }

    // The file's form is built first and then spread over the host structure. Missing body bytes
    // stay zero and surplus ones are cut: type 6 takes at most 48 - 32 = 16.
    Bytes stored(layout->storedSize, 0);
    if (!body.empty()) {
        std::memcpy(stored.data() + 32, body.data(), body.size() < stored.size() - 32 ? body.size() : stored.size() - 32);
    }
    // Has to follow the copy of the body, because the flag it tests is in the body's first four
    // bytes.
    const bool noMembers = NoMembers(type, stored.data());
    // Must hold the largest hostSize in the table; a bigger structure needs a bigger buffer here
    // and in DumpVariable. The alignment suits the header and pointers that the library reads
    // through the cast.
    alignas(8) uint8_t host[128] = {};
    for (size_t at = 32; at < layout->storedSize; ++at) {
        const MemberField* slot = nullptr;
        if (IsSlot(*layout, at, &slot)) {
            // With the no-members flag of type 90 the slots hold plain values, which travel in the
            // low bytes of the pointer fields. Otherwise the slot bytes of BODY are dropped, and
            // real pointers are set below.
            if (noMembers) host[slot->pointerAt + (at - slot->slot)] = stored[at];  // low 32 bits, little-endian
            continue;
        }
        host[HostOffset(*layout, at)] = stored[at];
    }
    size_t memberBytes = 0;
    // Pairs the words with the layout's members by position; words beyond the last member are
    // ignored.
    for (size_t i = 0; i < members.size() && i < layout->members.size(); ++i) {
        const MemberField& member = layout->members[i];
        // Replaces the length that came with BODY by the real one, so the two cannot disagree. Six
        // bytes of Utf16 give a length of 3.
        const uint32_t length = static_cast<uint32_t>(member.kind == Kind::Utf16 ? members[i].size() / 2 : members[i].size());
        if (member.lengthWidth == 2) {
            const uint16_t narrow = static_cast<uint16_t>(length);
            std::memcpy(host + member.lengthAt, &narrow, 2);
        } else {
            std::memcpy(host + member.lengthAt, &length, 4);
        }
        // The host structure only borrows this memory, so `members` must stay alive and unchanged
        // until KTWriteObject has returned.
        uint8_t* pointer = members[i].data();
        std::memcpy(host + member.pointerAt, &pointer, sizeof pointer);
        memberBytes += members[i].size();
    }
    // The object size counts the fixed part and the member bytes: type 6 with members of 5 and 3
    // bytes gives 48 + 8 = 56.
    size_t size = layout->storedSize + memberBytes;
    // For these two types the size counts the host structure in place of the stored fixed part, so
    // it depends on the pointer width.
    if (type == 118 || type == 119) size += layout->hostSize - layout->storedSize;
    // Built last because the size is known only now. The header size is 32 on this path whatever
    // the line says.
    ObjectHeader32 header{KT_OBJECT_SIGNATURE, 32, 1, static_cast<uint32_t>(size), type, flags,
                          layout->storedBodySize, static_cast<uint16_t>(version), timestamp};
    std::memcpy(host, &header, sizeof header);
    return KTWriteObject(file, reinterpret_cast<ObjectHeader*>(host)) != 0;
}

#if ORVEK_HOST_METADATA
// Copies the bytes unchanged, so UTF-16LE input gives the right units on a little-endian machine.
// Six bytes make three units.
std::u16string Units(const Bytes& bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
}
#endif

// Returns 2 when the log cannot be created, 1 when a line or the close fails, and 0 otherwise. The
// first failing line ends the run.
int Write(const char* descriptionPath, const char* logPath) {
    std::ifstream description(descriptionPath);
    HANDLE file = KTCreateFile(logPath, KT_ACCESS_WRITE);
    if (file == INVALID_HANDLE_VALUE) return 2;
    std::string line;
    int line_number = 0;
    while (std::getline(description, line)) {
        // Blank lines count too, so the number in a message matches the line in the description.
        // They are otherwise passed over, as `what` stays empty and `done` stays true.
        ++line_number;
        std::istringstream fields(line);
        std::string what;
        fields >> what;
        bool done = true;
        if (what == "object") {
            done = WriteObject(file, fields);
#if ORVEK_HOST_METADATA
        } else if (what == "metadata") {
            unsigned kind;
            std::string data;
            fields >> kind >> data;
            const Bytes bytes = FromHex(data);
            done = KTWriteMetadata(file, bytes.data(), static_cast<DWORD>(bytes.size()), kind) != 0;
        } else if (what == "comment") {
            std::string name, value;
            fields >> name >> value;
            // The temporary strings live until the end of this full expression, so both pointers
            // are valid during the call.
            done = KTSetCommentAttributeString(file, Units(FromHex(name)).c_str(), Units(FromHex(value)).c_str()) != 0;
#endif
        } else if (!what.empty()) {
            // Without ORVEK_HOST_METADATA the words metadata and comment end up here as well. The
            // general message below follows this one.
            std::fprintf(stderr, "line %d: cannot write %s\n", line_number, what.c_str());
            done = false;
        }
        if (!done) {
            std::fprintf(stderr, "line %d: the library refused it\n", line_number);
            KTCloseHandle(file);
            return 1;
        }
    }
    // The close is part of the result: if it fails, the exit status is 1 even though each line was
    // accepted.
    return KTCloseHandle(file) ? 0 : 1;
}

// ---------------------------------------------------------------- reading

void DumpVariable(HANDLE file, const ObjectHeader& peeked, const Layout& layout) {
    // Reverses WriteObject: the library fills the host structure, which is then folded back into
    // the stored form. The peeked header goes in first, as before each read in this program.
    alignas(8) uint8_t host[128] = {};
    std::memcpy(host, &peeked, sizeof peeked);
    auto* object = reinterpret_cast<ObjectHeader*>(host);
    if (!KTReadObjectSecure(file, object, layout.hostSize)) {
        std::printf("unreadable %u\n", peeked.objectType);
        return;
    }
    // Slots stay zero unless type 90 carries plain values in them, so the printed text does not
    // depend on memory addresses.
    Bytes stored(layout.storedSize, 0);
    const bool noMembers = NoMembers(peeked.objectType, host);
    for (size_t at = 32; at < layout.storedSize; ++at) {
        const MemberField* slot = nullptr;
        if (IsSlot(layout, at, &slot)) {
            if (noMembers) stored[at] = host[slot->pointerAt + (at - slot->slot)];
            continue;
        }
        stored[at] = host[HostOffset(layout, at)];
    }
    // Copied after the read, because the peeked header is the shorter structure without timestamp
    // and flags.
    ObjectHeader32 header;
    std::memcpy(&header, host, sizeof header);
    std::printf("object %u %llu %u %u %u %s", header.objectType, static_cast<unsigned long long>(header.timestamp),
                header.flags, header.objectVersion, header.headerSize, Hex(stored.data() + 32, stored.size() - 32).c_str());
    if (!noMembers) {
        for (size_t i = 0; i < layout.members.size(); ++i) {
            const MemberField& member = layout.members[i];
            const uint32_t length = LengthOf(host, member);
            // A second member of length zero is left off the line for type 90, while an empty
            // first member is still printed as "-".
            if (peeked.objectType == 90 && i == 1 && length == 0) break;
            // The pointer is followed only for a nonzero length, since Hex returns "-" before it
            // touches the data.
            const uint8_t* pointer;
            std::memcpy(&pointer, host + member.pointerAt, sizeof pointer);
            std::printf(" %s", Hex(pointer, MemberBytes(member, length)).c_str());
        }
    }
    std::printf("\n");
    // Comes after the last use of the member pointers, which must not be followed once the object
    // is freed.
    KTFreeObject(file, object);
}

void DumpStored(HANDLE file, const ObjectHeader& peeked) {
    // At least 16 bytes, so that the peeked header fits even when the object claims to be smaller.
    Bytes object(peeked.objectSize < 16 ? 16 : peeked.objectSize, 0);
    std::memcpy(object.data(), &peeked, sizeof peeked);
    if (!KTReadObjectSecure(file, reinterpret_cast<ObjectHeader*>(object.data()), object.size())) {
        std::printf("unreadable %u\n", peeked.objectType);
        return;
    }
    // Stays zero for an object too short for the 32-byte header, which then prints 0 for
    // timestamp, flags and object version.
    ObjectHeader32 header{};
    const bool timed = peeked.headerSize >= 32 && peeked.objectSize >= 32;
    if (timed) std::memcpy(&header, object.data(), sizeof header);
    // Capped at the object size so that the subtraction below cannot wrap. A header size of 40 in
    // an object of 36 gives an empty body, printed as "-".
    const size_t bodyAt = peeked.headerSize < peeked.objectSize ? peeked.headerSize : peeked.objectSize;
    std::printf("object %u %llu %u %u %u %s\n", peeked.objectType, static_cast<unsigned long long>(header.timestamp),
                header.flags, header.objectVersion, peeked.headerSize,
                Hex(object.data() + bodyAt, peeked.objectSize - bodyAt).c_str());
}

#if ORVEK_HOST_METADATA
// Prints the record in the form that Write takes back: the kind first, then the bytes in hex.
int KTCALLBACK PrintRecord(const void* data, DWORD size, BYTE kind, void*) {
    std::printf("metadata %u %s\n", kind, Hex(static_cast<const uint8_t*>(data), size).c_str());
    return 1;
}

// The byte count includes the terminator: 8 bytes are three units of text and the zero unit, so 6
// bytes are printed.
std::string UnitsHex(const std::vector<WCHAR>& buffer, DWORD bytes) {
    // the text without its terminating zero unit
    return Hex(reinterpret_cast<const uint8_t*>(buffer.data()), bytes >= 2 ? bytes - 2 : 0);
}

void DumpComments(HANDLE file) {
    DWORD count = 0;
    if (!KTGetNumCommentAttributes(file, &count)) return;
    for (DWORD i = 0; i < count; ++i) {
        std::vector<WCHAR> name(4096), value(65536);
        // The sizes are in bytes, 8192 and 131072 here. They are set anew for each attribute
        // because the calls replace them with the size of the text.
        DWORD nameBytes = static_cast<DWORD>(name.size() * 2), valueBytes = static_cast<DWORD>(value.size() * 2);
        if (!KTGetCommentAttributeName(file, i, name.data(), &nameBytes)) continue;
        // Values are looked up by name, so the name has to be fetched first. An attribute that
        // fails either call is left out and the loop goes on.
        if (!KTGetCommentAttributeString(file, name.data(), value.data(), &valueBytes)) continue;
        std::printf("comment %s %s\n", UnitsHex(name, nameBytes).c_str(), UnitsHex(value, valueBytes).c_str());
    }
}
#endif

// Prints objects in file order, then metadata, then comments, wherever these stood in the
// description that made the log.
int Dump(const char* logPath) {
    HANDLE file = KTCreateFile(logPath, KT_ACCESS_READ);
    if (file == INVALID_HANDLE_VALUE) return 2;
    ObjectHeader peeked;
    while (KTPeekObject(file, &peeked)) {
        if (const Layout* layout = LayoutOf(peeked.objectType)) {
            DumpVariable(file, peeked, *layout);
        } else {
            DumpStored(file, peeked);
        }
    }
#if ORVEK_HOST_METADATA
    KTEnumMetadata(file, PrintRecord, nullptr);
    DumpComments(file);
#endif
    return KTCloseHandle(file) ? 0 : 1;
}

// The loop a C host writes to get the columns: peek, read into one reused
// buffer, append timestamp, type, flags and body.
int Columns(const char* logPath) {
    // Started before the log is opened, so that opening and closing count towards the time.
    const auto started = std::chrono::steady_clock::now();
    HANDLE file = KTCreateFile(logPath, KT_ACCESS_READ);
    if (file == INVALID_HANDLE_VALUE) return 2;
    // The bodies lie end to end, and `ends` holds the offset behind each: bodies of 8 and 12 bytes
    // give 8 and 20. Body i starts at the previous end, or at 0 for the first.
    std::vector<uint64_t> timestamps, ends;
    std::vector<uint32_t> types, flags;
    Bytes bodies, object(4096);
    ObjectHeader peeked;
    while (KTPeekObject(file, &peeked)) {
        // Type 115 and the types with a layout get no row, so the printed count can be lower than
        // the number of objects in the log.
        if (peeked.objectType == 115 || LayoutOf(peeked.objectType) != nullptr) {
            KTSkipObject(file, &peeked);
            continue;
        }
        // The buffer only grows, so it may still hold bytes of a larger earlier object; the copy
        // below therefore stops at objectSize and not at the buffer's end.
        if (object.size() < peeked.objectSize) object.resize(peeked.objectSize);
        std::memcpy(object.data(), &peeked, sizeof peeked);
        if (!KTReadObjectSecure(file, reinterpret_cast<ObjectHeader*>(object.data()), object.size())) break;
        ObjectHeader32 header{};
        const bool timed = peeked.headerSize >= 32 && peeked.objectSize >= 32;
        if (timed) std::memcpy(&header, object.data(), sizeof header);
        const size_t bodyAt = peeked.headerSize < peeked.objectSize ? peeked.headerSize : peeked.objectSize;
        timestamps.push_back((header.flags & KT_TIME_UNIT_10_MICROS) ? header.timestamp * 10000 : header.timestamp);
        types.push_back(peeked.objectType);
        flags.push_back(header.flags);
        bodies.insert(bodies.end(), object.begin() + static_cast<std::ptrdiff_t>(bodyAt),
                      object.begin() + static_cast<std::ptrdiff_t>(peeked.objectSize));
        ends.push_back(bodies.size());
    }
    KTCloseHandle(file);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%zu %.3f\n", types.size(), seconds);
    return 0;
}

// The CAN frame as the trace tools store it, declared here by its offsets.
struct CanFrame {
    // Has to stay first, since ReadFrames passes the frame to the library through a pointer to the
    // header.
    ObjectHeader32 header;
    uint16_t channel;
    uint8_t flags;
    uint8_t length;
    uint32_t identifier;
    uint8_t data[8];
};
// The library reads straight into this structure, so padding between the fields would put values
// in the wrong place.
static_assert(sizeof(CanFrame) == 48 && offsetof(CanFrame, channel) == 32 && offsetof(CanFrame, identifier) == 36 &&
                  offsetof(CanFrame, data) == 40,
              "the CAN frame is 48 bytes");

// The CAN FD frame (type 100), declared here by its offsets as well.
struct CanFdFrame {
    ObjectHeader32 header;
    uint16_t channel;
    uint8_t flags;
    uint8_t length;
    uint32_t identifier;
    uint8_t fdFlags;
    uint8_t reserved[7];
    uint8_t data[64];
};
static_assert(sizeof(CanFdFrame) == 112 && offsetof(CanFdFrame, identifier) == 36 &&
                  offsetof(CanFdFrame, fdFlags) == 40 && offsetof(CanFdFrame, data) == 48,
              "the CAN FD frame is 112 bytes");
constexpr uint32_t kFdFrameType = 100;

struct FrameColumns {
    std::vector<uint64_t> nanoseconds;
    std::vector<uint16_t> channels;
    std::vector<uint8_t> flags, lengths, kinds;
    std::vector<uint32_t> identifiers;
    Bytes data;
};

// The loop a C host writes for the frames: peek, read the 48 bytes of each
// type-1 object, append its fields; everything else is skipped.
template <typename Each>
int ReadFrames(const char* logPath, Each each) {
    HANDLE file = KTCreateFile(logPath, KT_ACCESS_READ);
    if (file == INVALID_HANDLE_VALUE) return 2;
    ObjectHeader peeked;
    CanFrame frame;
    while (KTPeekObject(file, &peeked)) {
        if (peeked.objectType != 1) {
            if (!KTSkipObject(file, &peeked)) break;
            continue;
        }
        std::memcpy(&frame, &peeked, sizeof peeked);
        if (!KTReadObjectSecure(file, reinterpret_cast<ObjectHeader*>(&frame), sizeof frame)) break;
        // The same frame variable is reused for the next object, so `each` must copy what it wants
        // to keep.
        each(frame);
    }
    KTCloseHandle(file);
    return 0;
}

// Brings both time units to nanoseconds: with the flag set, 25 units of 10 microseconds become
// 250000.
uint64_t NanosecondsOf(const ObjectHeader32& header) {
    return (header.flags & KT_TIME_UNIT_10_MICROS) ? header.timestamp * 10000 : header.timestamp;
}

int PrintFrames(const char* logPath) {
    return ReadFrames(logPath, [](const CanFrame& frame) {
        // Prints the whole 8-byte data field whatever the length says, so the hex column is 16
        // digits wide on each line.
        std::printf("%llu %u %u %u %u %s\n", static_cast<unsigned long long>(NanosecondsOf(frame.header)),
                    frame.channel, frame.flags, frame.length, static_cast<unsigned>(frame.identifier),
                    Hex(frame.data, sizeof frame.data).c_str());
    });
}

// The same loop over frames of both kinds: an FD frame is read whole into
// its own structure, a classic one into the start of it (the fields up to
// the identifier lie at the same offsets; its 8 data bytes are moved to the
// FD structure's data).
template <typename Each>
int ReadBothFrames(const char* logPath, Each each) {
    HANDLE file = KTCreateFile(logPath, KT_ACCESS_READ);
    if (file == INVALID_HANDLE_VALUE) return 2;
    ObjectHeader peeked;
    CanFdFrame frame;
    while (KTPeekObject(file, &peeked)) {
        const bool fd = peeked.objectType == kFdFrameType;
        if (peeked.objectType != 1 && !fd) {
            if (!KTSkipObject(file, &peeked)) break;
            continue;
        }
        std::memcpy(&frame, &peeked, sizeof peeked);
        if (!KTReadObjectSecure(file, reinterpret_cast<ObjectHeader*>(&frame), fd ? sizeof frame : sizeof(CanFrame)))
            break;
        if (!fd) {
            uint8_t data[8];
            std::memcpy(data, reinterpret_cast<const uint8_t*>(&frame) + offsetof(CanFrame, data), sizeof data);
            std::memset(frame.data, 0, sizeof frame.data);
            std::memcpy(frame.data, data, sizeof data);
            frame.fdFlags = 0;
        }
        each(frame, fd);
    }
    KTCloseHandle(file);
    return 0;
}

int PrintBothFrames(const char* logPath) {
    return ReadBothFrames(logPath, [](const CanFdFrame& frame, bool fd) {
        std::printf("%llu %u %u %u %u %d %u %s\n", static_cast<unsigned long long>(NanosecondsOf(frame.header)),
                    frame.channel, frame.flags, frame.length, static_cast<unsigned>(frame.identifier), fd ? 1 : 0,
                    frame.fdFlags, Hex(frame.data, fd ? sizeof frame.data : 8).c_str());
    });
}

int FrameColumnsOf(const char* logPath) {
    const auto started = std::chrono::steady_clock::now();
    FrameColumns columns;
    // Sized from the file's count, as the package sizes its columns: the
    // comparison is of the reading, not of how vectors grow.
    HANDLE counted = KTCreateFile(logPath, KT_ACCESS_READ);
    if (counted != INVALID_HANDLE_VALUE) {
        FileStatistics statistics{};
        statistics.size = sizeof statistics;
        if (KTGetFileStatistics(counted, &statistics)) {
            const size_t count = statistics.objectCount + 1;
            columns.nanoseconds.reserve(count);
            columns.channels.reserve(count);
            columns.flags.reserve(count);
            columns.lengths.reserve(count);
            columns.identifiers.reserve(count);
            columns.kinds.reserve(count);
            columns.data.reserve(8 * count);
        }
        KTCloseHandle(counted);
    }
    size_t width = 8;
    const int status = ReadBothFrames(logPath, [&columns, &width](const CanFdFrame& frame, bool fd) {
        columns.nanoseconds.push_back(NanosecondsOf(frame.header));
        columns.channels.push_back(frame.channel);
        columns.flags.push_back(frame.flags);
        columns.lengths.push_back(frame.length);
        columns.identifiers.push_back(frame.identifier);
        columns.kinds.push_back(fd ? static_cast<uint8_t>(0x80 | frame.fdFlags) : 0);
        if (fd && width == 8) {  // from here on 64 bytes a row, the rows so far widened
            Bytes wide;
            wide.reserve(columns.data.capacity() * 8);
            wide.resize(columns.data.size() * 8);
            for (size_t row = 0; row < columns.data.size() / 8; ++row)
                std::memcpy(wide.data() + 64 * row, columns.data.data() + 8 * row, 8);
            columns.data = std::move(wide);
            width = 64;
        }
        columns.data.insert(columns.data.end(), frame.data, frame.data + width);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%zu %.3f\n", columns.nanoseconds.size(), seconds);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) return Write(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "columns") == 0) return Columns(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "frames") == 0) return PrintFrames(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "fd-frames") == 0) return PrintBothFrames(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "frame-columns") == 0) return FrameColumnsOf(argv[2]);
    std::fprintf(stderr, "usage: python_host write DESCRIPTION LOG | python_host dump LOG | python_host columns LOG | "
                 "python_host frames LOG | python_host fd-frames LOG | python_host frame-columns LOG\n");
    return 2;
}

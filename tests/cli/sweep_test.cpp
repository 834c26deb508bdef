// A sweep over damaged files: sources the library wrote, with every kind of
// object that has members, get a field of an object header or fixed part,
// a container header field, a bit or their end changed, as the damage of a
// disk or a transfer would. For every file verify calls intact, the library
// must read, through its exports, every object verify counted and nothing
// else. The figures of the sweep are printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "extras.h"
#include "fakes/temp_files.h"
#include "file_walk.h"
#include "library_check.h"
#include "log_file.h"
#include "orvek/format.h"
#include "orvek/objects.h"

namespace orvek::cli {
namespace {

using test::TempDir;

constexpr int kFrames = 5000;  // about three containers at level 0
constexpr int kFiles = 600;

// The members written below take at most 22 bytes of g_text or g_data and at most 12 characters of
// g_wide, so the lengths must stay under 55, 64 and 14 if their formulas change.
char g_text[] = "the quick brown fox jumps over the lazy dog, twice over";
uint8_t g_data[64] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
WCHAR g_wide[] = {'G', 'r', 0xFC, 0xDF, 'e', ' ', 'a', 'u', 's', ' ', 'K', 0xF6, 'l', 'n'};

// Clears the whole object first, padding and pointer slots included, so that no stray bytes reach
// the file. objectSize stays 0 until the write lambda in WriteObjectWithMembers sets it.
template <typename T>
T Object(uint32_t type, uint64_t time) {
    T object;
    std::memset(&object, 0, sizeof object);
    object.header = ObjectHeader32{KT_OBJECT_SIGNATURE, 32, 1, 0, type, KT_TIME_UNIT_NANOS, 0, 0, time};
    return object;
}

// One object with members of each layout the readers know, lengths from n.
void WriteObjectWithMembers(LogFile& file, int n, uint64_t time) {
    // The lengths run over 0 to 22, 0 to 12 and 0 to 2, and n = 0 makes all three zero, which
    // gives empty members. For n = 5 they are 12, 12 and 2.
    uint32_t a = static_cast<uint32_t>(n * 7 % 23), b = static_cast<uint32_t>(n * 5 % 13), c = n % 3;
    // Takes the object by reference, as the size goes into its header just before the write. Each
    // case passes its own sum, since the fixed part differs from type to type.
    auto write = [&](auto& object, uint32_t size) {
        object.header.objectSize = size;
        file.Write(reinterpret_cast<ObjectHeader*>(&object));
    };
    // WriteSource calls this with n from 0 to 124, so each of the eleven layouts is written at
    // least eleven times with changing lengths.
    switch (n % 11) {
    case 0: {
        auto o = Object<ObjectType6>(6, time);
        o.length32 = a, o.length36 = b, o.member40 = g_text, o.member44 = g_text;
        write(o, 48 + a + b);
        break;
    }
    case 1: {
        auto o = Object<ObjectType33>(33, time);
        o.length64 = a, o.member68 = g_data;
        write(o, 72 + a);
        break;
    }
    case 2: {
        auto o = Object<ObjectType69>(69, time);
        o.length42 = static_cast<uint16_t>(b), o.member44 = g_data;
        write(o, 48 + b);
        break;
    }
    case 3: {
        auto o = Object<ObjectType102>(102, time);
        o.length44 = static_cast<uint16_t>(a), o.member52 = g_data;
        // Only 52 fixed bytes are counted here, against 72 for type 33. The figure belongs to the
        // stored layout of the type and cannot be taken from sizeof or from another case.
        write(o, 52 + a);
        break;
    }
    case 4: {
        auto o = Object<ObjectType90>(90, time);
        o.bytes32[0] = 4;  // no members: the pointer slots carry data
        write(o, 64);
        break;
    }
    case 5: {
        auto o = Object<ObjectType117>(117, time);
        o.length34 = static_cast<uint16_t>(a), o.member36 = g_data;
        write(o, 40 + a);
        break;
    }
    case 6: {
        auto o = Object<ObjectType118>(118, time);
        o.length48 = c, o.length52 = b % 14, o.length56 = 1;
        o.member60 = g_wide, o.member64 = g_wide, o.member68 = g_wide;
        // Lengths are in characters of two bytes. For n = 6, b is 4 and c is 0, so the members add
        // 2 * (0 + 4 + 1) = 10 bytes. b is below 13, so the % 14 only states the limit of g_wide.
        write(o, static_cast<uint32_t>(sizeof o + 2 * (c + b % 14 + 1)));
        break;
    }
    case 7: {
        auto o = Object<ObjectType120>(120, time);
        o.length54 = static_cast<uint16_t>(a), o.member64 = g_data;
        write(o, 64 + a);
        break;
    }
    case 8: {
        auto o = Object<ObjectType124>(124, time);
        // storedBodySize and the 32 header bytes together give the fixed part used in the size: 32
        // + 16 = 48 here and for type 131, 32 + 4 = 36 for type 132.
        o.header.storedBodySize = 16;
        o.length40 = a, o.length44 = c, o.member48 = g_text, o.member52 = g_text;
        write(o, 48 + a + c);
        break;
    }
    case 9: {
        auto o = Object<ObjectType131>(131, time);
        o.header.storedBodySize = 16;
        o.length32 = a, o.length36 = b, o.length40 = c, o.length44 = 1;
        o.member48 = o.member52 = o.member56 = o.member60 = g_text;
        // All four lengths must be in the sum. For n = 9 they are 17, 6, 0 and 1, which makes 72
        // bytes.
        write(o, 48 + a + b + c + 1);
        break;
    }
    default: {
        auto o = Object<ObjectType132>(132, time);
        o.header.storedBodySize = 4;
        o.length32 = b, o.member36 = g_text;
        write(o, 36 + b);
        break;
    }
    }
}

// Writes the same objects whatever the level, so the two sources of the sweep differ only in how
// their containers are packed.
std::vector<uint8_t> WriteSource(const TempDir& dir, unsigned level) {
    std::string path = dir.Narrow("source" + std::to_string(level) + ".log");
    {
        LogFile file(path, KT_ACCESS_WRITE);
        KTSetWriteOptions(file.Handle(), level, 0);
        WriteMetadata(file, std::vector<uint8_t>(3000, 0x5A), 3);
        for (int i = 0; i < kFrames; ++i) {
            uint64_t time = uint64_t{1000} * static_cast<uint64_t>(i);
            struct {
                ObjectHeader32 header;
                uint8_t body[16];
            } frame{{KT_OBJECT_SIGNATURE, 32, 1, 48, 1, KT_TIME_UNIT_NANOS, 0, 0, time}, {static_cast<uint8_t>(i)}};
            file.Write(reinterpret_cast<ObjectHeader*>(&frame));
            // Every fortieth frame is followed by an object with members, 125 in all, which
            // spreads them over the containers.
            if (i % 40 == 0) WriteObjectWithMembers(file, i / 40, time);
            // Four raw objects, behind frames 0, 1500, 3000 and 4500. Their odd size of 45 bytes
            // tests the step to the object that follows.
            if (i % 1500 == 0) {
                uint8_t raw[45] = {};
                ObjectHeader base{KT_OBJECT_SIGNATURE, 16, 1, sizeof raw, 200};
                std::memcpy(raw, &base, sizeof base);
                file.Write(reinterpret_cast<ObjectHeader*>(raw));
            }
        }
        WriteComment(file, {"driver", "sweep"});
        WriteComment(file, {"notes", "a longer text for the comment region"});
        // The file must be closed before it is read back below, or its last data might not be on
        // disk yet.
        file.Close();
    }
    return test::ReadWholeFile(path);
}

// A container by the file offset of its header, the number of payload bytes behind that 32-byte
// header, and whether the payload lies there uncompressed.
struct ContainerAt {
    uint64_t offset;
    uint32_t stored;
    bool storedMethod;
};

// Walks from container to container by the sizes in their headers and does not check them, so it
// must be given whole files. Damage calls it before it changes a byte.
std::vector<ContainerAt> Containers(const std::vector<uint8_t>& bytes) {
    std::vector<ContainerAt> containers;
    for (uint64_t p = KT_BLOCK_SIZE; p + sizeof(KTContainerHeader) <= bytes.size();) {
        uint32_t size = Get32(bytes.data() + p + offsetof(ObjectHeader, objectSize));
        uint32_t method = Get32(bytes.data() + p + offsetof(KTContainerHeader, compressionMethod));
        containers.push_back({p, size - 32, method == KT_COMPRESSION_STORED});
        // The gap behind a container is size % 4 bytes, not the distance to the next multiple of
        // four: after a size of 101 the next header is 102 bytes on, after 103 it is 106.
        p += size + size % 4;
    }
    return containers;
}

// File offsets where an object seems to begin inside stored payloads.
std::vector<size_t> ObjectStarts(const std::vector<uint8_t>& bytes, const std::vector<ContainerAt>& containers) {
    std::vector<size_t> starts;
    for (const ContainerAt& c : containers) {
        if (!c.storedMethod) continue;
        size_t from = static_cast<size_t>(c.offset) + 32;
        // Tries every byte offset, as objects need not start at a multiple of four. The bound
        // keeps the four bytes inside the payload, so a signature split between two containers is
        // not found.
        for (size_t at = from; at + 4 <= from + c.stored; ++at)
            if (Get32(bytes.data() + at) == KT_OBJECT_SIGNATURE) starts.push_back(at);
    }
    return starts;
}

// Writes the low bytes of the value in little-endian order and drops what would fall behind the
// end: 0x0102 with width 2 becomes 02 01.
void Patch(std::vector<uint8_t>& bytes, size_t at, int width, uint32_t value) {
    for (int i = 0; i < width && at + static_cast<size_t>(i) < bytes.size(); ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// A value near the old one, or any: a length one off, a size doubled.
uint32_t NewValue(std::mt19937& random, const std::vector<uint8_t>& bytes, size_t at, int width) {
    // Reads the field from its highest byte down, the reverse of Patch. Bytes behind the end count
    // as 0.
    uint32_t old = 0;
    for (int i = width - 1; i >= 0; --i)
        old = old << 8 | (at + static_cast<size_t>(i) < bytes.size() ? bytes[at + static_cast<size_t>(i)] : 0);
    switch (random() % 4) {
    case 0: return old + 1 + random() % 8;
    // Unsigned arithmetic wraps, so a field of 0 turns into a huge value: less 1 it becomes
    // 0xFFFFFFFF, of which Patch writes as many bytes as the field is wide.
    case 1: return old - 1 - random() % 8;
    case 2: return old ^ (1u << (random() % (8 * width)));
    default: return static_cast<uint32_t>(random());
    }
}

// Works on its own copy of the bytes, so the source stays whole for the next round. Offsets are
// taken from the undamaged state and stay valid, as only the last case changes the length.
std::vector<uint8_t> Damage(std::mt19937& random, std::vector<uint8_t> bytes) {
    std::vector<ContainerAt> containers = Containers(bytes);
    std::vector<size_t> starts = ObjectStarts(bytes, containers);
    const int width = 1 << (random() % 3);
    // Of eight draws four go to objects, one to a container header, two to a single bit and one to
    // the end of the file. Without stored payloads the first four go to a container header too.
    switch (random() % 8) {
    case 0:
    case 1:
    case 2:
    case 3:
        // Inside an object's header or fixed part, where sizes and member
        // lengths are; only stored payloads can be changed in place.
        if (!starts.empty()) {
            for (int n = 1 + random() % 2; n > 0; --n) {
                // Offsets 0 to 71 cover the 32-byte header and the fixed parts behind it. In a
                // 48-byte frame they also reach into the object that follows.
                size_t at = starts[random() % starts.size()] + random() % 72;
                Patch(bytes, at, width, NewValue(random, bytes, at, width));
            }
            break;
        }
        [[fallthrough]];
    case 4: {
        static constexpr size_t kFields[] = {4, 8, 16, 24};  // headerSize, objectSize, method, unpackedSize
        size_t field = kFields[random() % 4];
        size_t at = static_cast<size_t>(containers[random() % containers.size()].offset) + field;
        int w = field == 4 ? 2 : 4;
        // headerSize has two bytes, the other fields four. Half of its changes set 17 to 24, a
        // little above the 16 bytes of the base header, values that a random change would seldom
        // hit.
        uint32_t value = field == 4 && random() % 2 == 0 ? 17 + random() % 8 : NewValue(random, bytes, at, w);
        Patch(bytes, at, w, value);
        break;
    }
    case 5:
    case 6: {
        // The leading block is left alone: the offset starts at KT_BLOCK_SIZE, so the flipped bit
        // lies in a container or in the bytes between two.
        size_t at = KT_BLOCK_SIZE + random() % (bytes.size() - KT_BLOCK_SIZE);
        bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1u << (random() % 8)));
        break;
    }
    default:
        // Cuts at least one byte and at most everything behind the leading block, which itself
        // stays whole.
        bytes.resize(KT_BLOCK_SIZE + random() % (bytes.size() - KT_BLOCK_SIZE));
        break;
    }
    return bytes;
}

// What the library reads through its exports alone.
struct LibraryRead {
    bool opened = false;
    uint64_t objects = 0;
    bool readFailed = false;  // a peeked object could not be read
};

// Uses the exported functions directly and not LogFile, so that the check of the library does not
// rest on the tool's own reading code. A file that cannot be opened gives the defaults, with
// opened false.
LibraryRead ReadThroughExports(const std::string& path) {
    LibraryRead read;
    HANDLE file = KTCreateFile(path.c_str(), KT_ACCESS_READ);
    if (file == INVALID_HANDLE_VALUE) return read;
    read.opened = true;
    // Elements of eight bytes give the buffer the alignment that object structures with 64-bit
    // fields and pointers need.
    std::vector<uint64_t> buffer;
    ObjectHeader header;
    while (KTPeekObject(file, &header)) {
        // Larger claims than any of these files can hold are not read.
        if (header.objectSize > (1u << 24)) {
            // Counted as a failed read, so a file that verify calls intact despite such a claim
            // shows up as a disagreement.
            read.readFailed = true;
            break;
        }
        // At least 256 bytes, so a small stored object still has room for a larger host structure.
        // A size of 48 gives 256 / 8 + 1 = 33 elements, or 264 bytes, all cleared for each object.
        buffer.assign(std::max<size_t>(header.objectSize, 256) / 8 + 1, 0);
        auto* object = reinterpret_cast<ObjectHeader*>(buffer.data());
        std::memcpy(object, &header, sizeof header);
        if (!KTReadObjectSecure(file, object, buffer.size() * 8)) {
            read.readFailed = true;
            break;
        }
        // Must come before the next round, whose assign overwrites the structure with the member
        // pointers in it.
        KTFreeObject(file, object);
        ++read.objects;
    }
    KTCloseHandle(file);
    return read;
}

// The counts must be equal: a library that reads more objects than the walk counted fails this
// just as one that stops early.
bool ReadsEveryObject(const LibraryRead& read, const WalkResult& verdict) {
    return read.opened && !read.readFailed && read.objects == verdict.objects;
}

TEST(DamagedFileSweep, EveryFileVerifyCallsIntactIsReadToItsEndByTheLibrary) {
    TempDir dir;
    const std::vector<uint8_t> sources[] = {WriteSource(dir, 0), WriteSource(dir, 6)};
    // If an untouched source were not intact, the verdicts on its damaged copies would say
    // nothing.
    for (const std::vector<uint8_t>& source : sources) ASSERT_TRUE(WalkBytes(source).Intact());

    // The fixed seed repeats the same draws in each run, so a failure reported for one file number
    // can be produced again.
    std::mt19937 random(20261225);
    int intact = 0, damaged = 0, unclosed = 0, disagreements = 0, walkAlone = 0;
    for (int n = 0; n < kFiles; ++n) {
        // Three of four from the stored source, whose payloads carry no checksum.
        std::vector<uint8_t> bytes = Damage(random, sources[random() % 4 == 0 ? 1 : 0]);
        std::string path = dir.Narrow("damaged" + std::to_string(n) + ".log");
        test::WriteWholeFile(path, bytes);
        WalkResult verdict = VerifyFile(path);
        LibraryRead read = ReadThroughExports(path);
        if (verdict.Intact()) {
            ++intact;
            // Only this direction counts. A file that verify calls damaged may still be read in
            // part or whole by the library without being a disagreement.
            if (!ReadsEveryObject(read, verdict)) {
                ++disagreements;
                ADD_FAILURE() << path << ": verify counts " << verdict.objects << " objects, the library reads "
                              << read.objects << (read.readFailed ? " and then fails" : "");
            }
        } else {
            // Counts as never closed only when the leading block is valid and the closed mark is
            // missing. An invalid block is damage whatever the mark says.
            ++(verdict.closed || !verdict.blockValid ? damaged : unclosed);
        }
        // The walk alone, without the library beside it, should be as sound.
        WalkResult walk = WalkFile(path);
        if (walk.Intact() && !ReadsEveryObject(read, walk)) ++walkAlone;
        std::remove(path.c_str());
    }
    std::printf("damaged-file sweep: %d files, verify: %d intact, %d damaged, %d never closed; disagreements with "
                "the library: %d (the walk alone: %d)\n",
                kFiles, intact, damaged, unclosed, disagreements, walkAlone);
    EXPECT_EQ(disagreements, 0);
    EXPECT_EQ(walkAlone, 0);
    // These two guard the sweep itself: with no intact file the comparison would never run, and
    // with few damaged ones the changes would hardly test anything.
    EXPECT_GT(intact, 0);
    EXPECT_GT(damaged, kFiles / 2);
}

}  // namespace
}  // namespace orvek::cli

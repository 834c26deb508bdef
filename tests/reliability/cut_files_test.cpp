// Files cut short or damaged, read through the exports of the shared library
// as a host reads them, once without workers and once with four: a reader
// must get the same objects and stop at the same place either way. The
// files are cut at every byte of their last two containers (the end a
// killed writer or a copy that broke off leaves) and get one damaged byte at
// many places of a container in their middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fakes/environment.h"
#include "fakes/temp_files.h"
#include "orvek/orvek.h"
#include "reliability/log_objects.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvek::test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kWorkersVariable = "ORVEK_THREADS";
constexpr size_t kBlockSize = 144;

void SetWorkersVariable(const char* value) { test::SetEnvironmentValue(kWorkersVariable, value); }

uint32_t Get32(const Bytes& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}

// A stored container as a reader of the format finds it: where it starts,
// how many bytes of the file it takes (its object and the padding behind
// its stored bytes), and whether it has padding at all.
struct Container {
    size_t position;
    size_t span;
    bool padded;
};

std::vector<Container> ContainersOf(const Bytes& file) {
    std::vector<Container> containers;
    size_t at = kBlockSize;
    while (at + 32 <= file.size() && Get32(file, at + 12) == 10) {
        const uint32_t objectSize = Get32(file, at + 8);
        const size_t padding = (objectSize - 32) % 4;
        containers.push_back({at, objectSize + padding, padding != 0});
        at += objectSize + padding;
    }
    return containers;
}

// What a host meets reading a file to its end: whether it opened, then for
// each object its type, size and a hash of its bytes, then how the reading
// stopped and the count the statistics give.
std::vector<uint64_t> ReadAsHost(const std::string& name) {
    std::vector<uint64_t> trace;
    HANDLE handle = KTCreateFile(name.c_str(), KT_ACCESS_READ);
    trace.push_back(handle != INVALID_HANDLE_VALUE);
    if (handle == INVALID_HANDLE_VALUE) return trace;
    std::vector<uint64_t> buffer(8192 / 8);
    auto* object = reinterpret_cast<ObjectHeader*>(buffer.data());
    uint64_t stop = 0;
    for (;;) {
        ObjectHeader header{};
        if (!KTPeekObject(handle, &header)) {
            stop = 1;
            break;
        }
        trace.push_back((uint64_t{header.objectType} << 32) | header.objectSize);
        // The sequence's objects are stored whole; the library's own index
        // and comment objects have members whose addresses differ from run
        // to run, so they are passed over.
        if (header.objectType == 65 || header.objectType == 115 || header.objectSize > 8192) {
            if (!KTSkipObject(handle, &header)) {
                stop = 2;
                break;
            }
            continue;
        }
        std::memcpy(object, &header, sizeof header);
        if (!KTReadObject(handle, object)) {
            stop = 3;
            break;
        }
        uint64_t hash = 14695981039346656037ull;
        const auto* bytes = reinterpret_cast<const uint8_t*>(object);
        for (uint32_t i = 0; i < header.objectSize; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
        trace.push_back(hash);
    }
    trace.push_back(stop);
    FileStatistics statistics{};
    statistics.size = sizeof statistics;
    trace.push_back(KTGetFileStatistics(handle, &statistics) ? statistics.objectsRead : ~0ull);
    KTCloseHandle(handle);
    return trace;
}

class CutFiles : public ::testing::Test {
protected:
    void TearDown() override { SetWorkersVariable(nullptr); }

    // Writes bytes as the file and reads it without and with workers.
    void ExpectSameReading(const Bytes& bytes, const std::string& what) {
        const std::string name = m_folder.Narrow("cut.log");
        WriteWholeFile(m_folder.Path("cut.log"), bytes);
        SetWorkersVariable(nullptr);
        const std::vector<uint64_t> alone = ReadAsHost(name);
        SetWorkersVariable("4");
        const std::vector<uint64_t> parallel = ReadAsHost(name);
        SetWorkersVariable(nullptr);
        ++m_compared;
        if (parallel == alone) return;
        ++m_differing;
        ADD_FAILURE() << what << ": without workers " << Summary(alone) << ", with workers " << Summary(parallel);
    }

    // The objects read and how the reading stopped, as a line.
    static std::string Summary(const std::vector<uint64_t>& trace) {
        if (trace.size() < 3) return "not opened";
        return std::to_string(trace.size() - 3) + " trace entries, stop " + std::to_string(trace[trace.size() - 2]) +
               ", " + std::to_string(trace.back()) + " objects read";
    }

    TempDir m_folder;
    int m_compared = 0;
    int m_differing = 0;
};

struct WrittenFile {
    const char* what;
    DWORD level;
    uint64_t objects;
    uint64_t flushEvery;  // objects between explicit container flushes; 0: none
    bool closed;          // false: the bytes as a writer killed after its last flush left them
    // Cuts inside a container more than 64 bytes from its ends are this
    // many bytes apart (1: every byte), so that large containers stay quick.
    size_t stride;
};

// The cut after cut: every byte near a container's start and end, where
// its headers and padding lie, and every stride-th in between.
size_t NextCut(size_t cut, const Container& container, size_t stride) {
    const size_t end = container.position + container.span;
    const bool nearEnds = cut < container.position + 64 || cut + 64 >= end;
    return nearEnds ? cut + 1 : std::min(cut + stride, end - 64);
}

Bytes WriteFile(const TempDir& folder, const WrittenFile& file) {
    const std::string name = folder.Narrow("written.log");
    HANDLE handle = KTCreateFile(name.c_str(), KT_ACCESS_WRITE);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(KTSetWriteOptions(handle, file.level, 0));
    std::vector<uint8_t> object(4096);
    for (uint64_t i = 0; i < file.objects; ++i) {
        MakeSequenceObject(i, object.data());
        EXPECT_TRUE(KTWriteObject(handle, reinterpret_cast<ObjectHeader*>(object.data())));
        if (file.flushEvery != 0 && i % file.flushEvery == file.flushEvery - 1) {
            EXPECT_TRUE(KTFlushFileBuffers(handle, KT_FLUSH_CONTAINER));
        }
    }
    const WCHAR key[] = {'n', 'o', 't', 'e', 0};
    const WCHAR value[] = {'c', 'u', 't', 0};
    EXPECT_TRUE(KTSetCommentAttributeString(handle, key, value));
    EXPECT_TRUE(KTFlushFileBuffers(handle, KT_FLUSH_CONTAINER));
    Bytes unclosed = ReadWholeFile(folder.Path("written.log"));
    EXPECT_TRUE(KTCloseHandle(handle));
    return file.closed ? ReadWholeFile(folder.Path("written.log")) : unclosed;
}

// Closed files end in their index and comment regions, one container each;
// the files left unclosed end in data containers, cut short by flushes in
// two of them so that every byte is swept, full in the others.
const WrittenFile kFiles[] = {
    {"closed, level 6", 6, 3000, 0, true, 1},
    {"closed, level 1, flushed", 1, 2500, 400, true, 1},
    {"never closed, level 6, flushed", 6, 1500, 9, false, 1},
    {"never closed, level 9, flushed", 9, 1400, 13, false, 1},
    {"never closed, level 6", 6, 3000, 0, false, 13},
    {"never closed, level 1", 1, 3000, 0, false, 13},
};

TEST_F(CutFiles, EveryCutInTheLastTwoContainersReadsTheSameWithWorkers) {
    bool paddingSwept = false;
    for (const WrittenFile& file : kFiles) {
        SetWorkersVariable(nullptr);
        const Bytes whole = WriteFile(m_folder, file);
        const std::vector<Container> containers = ContainersOf(whole);
        // Enough containers in front for the workers to read ahead.
        ASSERT_GT(containers.size(), 10u) << file.what;
        const Container& secondToLast = containers[containers.size() - 2];
        ASSERT_EQ(containers.back().position + containers.back().span, whole.size()) << file.what;
        paddingSwept = paddingSwept || secondToLast.padded || containers.back().padded;
        const Container& last = containers.back();
        for (size_t cut = secondToLast.position; cut < whole.size();
             cut = NextCut(cut, cut < last.position ? secondToLast : last, file.stride))
            ExpectSameReading(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)),
                              std::string(file.what) + ", cut at " + std::to_string(cut));
    }
    // The cuts that take padding bytes away are those the reading ahead met
    // differently; without padding in the sweep it would not show them.
    EXPECT_TRUE(paddingSwept);
    EXPECT_EQ(m_differing, 0) << "of " << m_compared << " cuts";
}

TEST_F(CutFiles, OneDamagedByteInAMiddleContainerReadsTheSameWithWorkers) {
    for (const WrittenFile& file : {kFiles[0], kFiles[2]}) {
        SetWorkersVariable(nullptr);
        const Bytes whole = WriteFile(m_folder, file);
        const std::vector<Container> containers = ContainersOf(whole);
        ASSERT_GT(containers.size(), 10u) << file.what;
        const Container& middle = containers[containers.size() / 2];
        // Every byte of the headers and the end, and payload bytes in steps
        // that fall on every remainder of four.
        for (size_t offset = 0; offset < middle.span; offset += offset < 32 || offset + 8 >= middle.span ? 1 : 37) {
            Bytes damaged = whole;
            damaged[middle.position + offset] ^= 0x41;
            ExpectSameReading(damaged, std::string(file.what) + ", byte " + std::to_string(offset) + " damaged");
        }
    }
    EXPECT_EQ(m_differing, 0) << "of " << m_compared << " damaged files";
}

}  // namespace
}  // namespace orvek::test

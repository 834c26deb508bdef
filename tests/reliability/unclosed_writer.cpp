// The two sides of the unclosed-file test, through the exports of the shared
// library as a host uses them (scripts/unclosed-file-test.sh drives them):
//
//   unclosed_writer write FILE JOURNAL SEED LEVEL FLUSH
//       writes batches of 1 to 6000 objects until it is killed; with FLUSH 1
//       it calls KTFlushFileBuffers with flags 3 after every batch and then
//       appends the number of objects written so far to JOURNAL. It never
//       closes the file.
//   unclosed_writer check FILE JOURNAL FLUSH
//       reads FILE back: every object must be the next of the sequence and
//       the file must end cleanly; with FLUSH 1 at least the objects of the
//       last journaled batch must be there.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "orvek/orvek.h"
#include "reliability/log_objects.h"

using namespace orvek::test;

namespace {

// Enough to span many containers; the writer then waits to be killed. A
// pause between batches spreads the moments of the kill over the writing.
constexpr uint64_t kMostBytes = 32u << 20;
constexpr auto kPauseBetweenBatches = std::chrono::milliseconds(50);

uint32_t NextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

void Journal(const char* path, uint64_t count) {
    if (FILE* journal = std::fopen(path, "a")) {
        std::fprintf(journal, "%llu\n", static_cast<unsigned long long>(count));
        std::fclose(journal);
    }
}

int Write(const char* file, const char* journalPath, uint32_t seed, DWORD level, bool flush) {
    HANDLE handle = KTCreateFile(file, KT_ACCESS_WRITE);
    if (handle == INVALID_HANDLE_VALUE) return 2;
    if (!KTSetWriteOptions(handle, level, 0)) return 2;
    Journal(journalPath, 0);  // started: the killer may strike from now on
    std::vector<uint8_t> object(4096);
    uint64_t written = 0, bytes = 0;
    while (bytes < kMostBytes) {
        uint32_t batch = 1 + NextRandom(seed) % 6000;
        for (uint32_t n = 0; n < batch; ++n, ++written) {
            MakeSequenceObject(written, object.data());
            if (!KTWriteObject(handle, reinterpret_cast<ObjectHeader*>(object.data()))) return 3;
            bytes += SequenceObjectSize(written);
        }
        if (flush) {
            if (!KTFlushFileBuffers(handle, KT_FLUSH_CONTAINER | KT_FLUSH_COMMIT)) return 3;
            Journal(journalPath, written);
        }
        std::this_thread::sleep_for(kPauseBetweenBatches);
    }
    // Never closed: wait for the kill.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

uint64_t LastJournaled(const char* path) {
    uint64_t last = 0;
    if (FILE* journal = std::fopen(path, "r")) {
        unsigned long long value;
        while (std::fscanf(journal, "%llu", &value) == 1) last = value;
        std::fclose(journal);
    }
    return last;
}

int Check(const char* file, const char* journalPath, bool flush) {
    const uint64_t promised = flush ? LastJournaled(journalPath) : 0;
    HANDLE handle = KTCreateFile(file, KT_ACCESS_READ);
    if (handle == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "check: the file does not open\n");
        return 1;
    }
    std::vector<uint64_t> buffer(4096 / 8);
    auto* object = reinterpret_cast<ObjectHeader*>(buffer.data());
    uint64_t count = 0;
    int status = 0;
    for (;;) {
        ObjectHeader header{};
        if (!KTPeekObject(handle, &header)) break;
        if (header.objectSize > 4096 || header.objectSize < 32) {
            std::fprintf(stderr, "check: object %llu has size %u\n", static_cast<unsigned long long>(count),
                         header.objectSize);
            status = 1;
            break;
        }
        std::memcpy(object, &header, sizeof header);
        if (!KTReadObject(handle, object)) break;  // the cut last object
        if (!IsSequenceObject(count, reinterpret_cast<const uint8_t*>(object))) {
            std::fprintf(stderr, "check: object %llu is not the one written there\n",
                         static_cast<unsigned long long>(count));
            status = 1;
            break;
        }
        ++count;
    }
    KTCloseHandle(handle);
    std::printf("check: %llu objects read back, %llu flushed\n", static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(promised));
    if (count < promised) {
        std::fprintf(stderr, "check: flushed objects are missing\n");
        status = 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "write") == 0)
        return Write(argv[2], argv[3], static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)),
                     static_cast<DWORD>(std::strtoul(argv[5], nullptr, 10)), std::strcmp(argv[6], "1") == 0);
    if (argc == 5 && std::strcmp(argv[1], "check") == 0) return Check(argv[2], argv[3], std::strcmp(argv[4], "1") == 0);
    std::fprintf(stderr, "usage: %s write FILE JOURNAL SEED LEVEL FLUSH | check FILE JOURNAL FLUSH\n", argv[0]);
    return 2;
}

// Replays inputs through a fuzz target without libFuzzer, for the builds
// that have none (g++, the Windows cross build): every file named, and every
// file in every folder named, once. The kept corpus and the past findings
// run this way inside the test suite, with the counting allocator of the
// fault tests refusing oversized requests.
//   fuzz_replay_<target> <file or folder>...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "reliability/counting_allocator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// What libFuzzer's -malloc_limit_mb does for the fuzzers: a damaged file of a
// few kilobytes that makes the library ask for more than this at once is a
// finding. The request is refused, and the input fails the replay.
constexpr unsigned long long kLargestAllocation = 256ull << 20;

int Replay(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty input still gets a valid pointer, as under libFuzzer.
    static const uint8_t kNothing = 0;
    orvek::test::allocator::ResetOversized();
    LLVMFuzzerTestOneInput(bytes.empty() ? &kNothing : bytes.data(), bytes.size());
    if (orvek::test::allocator::Oversized()) {
        std::fprintf(stderr, "replay: %s made the library ask for more than %llu bytes at once\n",
                     path.string().c_str(), kLargestAllocation);
        return -1;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    orvek::test::allocator::RefuseAbove(kLargestAllocation);
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path path(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            for (const auto& entry : std::filesystem::directory_iterator(path, error))
                if (entry.is_regular_file()) {
                    int result = Replay(entry.path());
                    if (result < 0) return 1;
                    replayed += result;
                }
        } else if (std::filesystem::is_regular_file(path, error)) {
            if (Replay(path) < 0) return 1;
            ++replayed;
        } else {
            std::fprintf(stderr, "replay: %s is missing\n", argv[i]);
            return 1;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}

// Replays inputs through a fuzz target without libFuzzer, for the builds
// that have none (g++, the Windows cross build): every file named, and every
// file in every folder named, once. The kept corpus and the past findings
// run this way inside the test suite.
//   fuzz_replay_<target> <file or folder>...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// What libFuzzer's -malloc_limit_mb does for the fuzzers: a damaged file of a
// few kilobytes that makes the library ask for more than this is a finding.
// The request is refused, and the input fails the replay.
constexpr std::size_t kLargestAllocation = std::size_t{256} << 20;
bool g_oversized = false;

void* Allocate(std::size_t size) {
    if (size > kLargestAllocation) {
        g_oversized = true;
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

int Replay(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty input still gets a valid pointer, as under libFuzzer.
    static const uint8_t kNothing = 0;
    g_oversized = false;
    LLVMFuzzerTestOneInput(bytes.empty() ? &kNothing : bytes.data(), bytes.size());
    if (g_oversized) {
        std::fprintf(stderr, "replay: %s made the library ask for more than %zu bytes at once\n",
                     path.string().c_str(), kLargestAllocation);
        return -1;
    }
    return 1;
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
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

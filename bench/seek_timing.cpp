#include "seek_timing.h"

#include <cstdio>

namespace orvek::bench {

std::vector<SeekFigure> TimeSeeks(const std::filesystem::path&, const std::vector<size_t>&) {
    std::printf("seek: not measured yet (the library has no time seek)\n");
    return {};
}

}  // namespace orvek::bench

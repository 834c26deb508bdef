// Time seeks on log files of a given number of objects.
#ifndef ORVEK_BENCH_SEEK_TIMING_H
#define ORVEK_BENCH_SEEK_TIMING_H

#include <filesystem>
#include <vector>

#include "report.h"

namespace orvek::bench {

// For each count: writes a file of that many generated objects in folder,
// then times seeks to random times in them, the files taking turns.
// Removes the files.
std::vector<SeekFigure> TimeSeeks(const std::filesystem::path& folder, const std::vector<size_t>& counts);

}  // namespace orvek::bench

#endif

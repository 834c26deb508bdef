// The process's peak resident memory so far, as the operating system counts
// it: what a host sees in its task manager.
#ifndef ORVEK_BENCH_PEAK_MEMORY_H
#define ORVEK_BENCH_PEAK_MEMORY_H

#include <cstdint>

namespace orvek::bench {

// Bytes; 0 when the system does not tell.
uint64_t PeakResidentBytes();

}  // namespace orvek::bench

#endif

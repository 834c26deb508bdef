// The benchmark's traffic generator, compiled into the tool for `orvek demo`.
// The Windows headers that orvek.h brings in define `interface` as a macro,
// a name the generator's trace reader uses for a variable; the headers are
// taken in first and the macro dropped, so the benchmark's source builds here
// unchanged.
#include "orvek/orvek.h"
#undef interface

#include "traffic.cpp"  // NOLINT(bugprone-suspicious-include): one source for bench and tool

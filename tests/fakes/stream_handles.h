// Handles on a memory stream, as the create export hands them out for a
// disk file: for the programs that drive the exports (fault injection, the
// fuzz targets) without a disk.
#ifndef ORVEK_TESTS_FAKES_STREAM_HANDLES_H
#define ORVEK_TESTS_FAKES_STREAM_HANDLES_H

#include "fakes/memory_stream.h"

namespace orvek::test {

// A file object on the stream (from its current position), opened with the
// access; INVALID_HANDLE_VALUE when the open fails, and the file object is
// then gone. Exceptions of the standard library end here, as they end at the
// create export.
HANDLE OpenHandleOn(MemoryStream* stream, DWORD access);

// Closes the handle as the close export does. A close that failed but kept
// the file open (the stream refused bytes or a position) is tried again, as a
// host would, and let go after a few tries, so that no file object outlives
// the call; while the file holds the stream it is alive,
// which tells the two kinds of failure apart. The result is the first close's.
BOOL CloseHandleFully(HANDLE handle, const MemoryStream* stream);

}  // namespace orvek::test

#endif

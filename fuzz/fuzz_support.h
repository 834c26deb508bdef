// What the fuzz targets share: a log file object on in-memory bytes, reached
// through its handle as a host reaches it, and one pass over every reading
// export of the library.
#ifndef ORVEK_FUZZ_FUZZ_SUPPORT_H
#define ORVEK_FUZZ_FUZZ_SUPPORT_H

#include <cstdint>
#include <vector>

#include "orvek/orvek.h"

namespace orvek::fuzz {

// A log file object on a memory stream, reached through its handle; the
// stream stays with us until Close, so that the bytes can be looked at.
class OpenedBytes {
public:
    // Opens the bytes with the access; Valid() tells whether it worked.
    OpenedBytes(std::vector<uint8_t> bytes, DWORD access);
    ~OpenedBytes();
    OpenedBytes(const OpenedBytes&) = delete;
    OpenedBytes& operator=(const OpenedBytes&) = delete;

    bool Valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Handle() const { return m_handle; }
    // Closes the handle for good (see CloseHandleFully); true when the first
    // close succeeded.
    bool Close();
    // The bytes as they stand (after Close: as the close left them).
    const std::vector<uint8_t>& Bytes() const;

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    void* m_stream = nullptr;  // test::MemoryStream, one reference of ours
};

// Arbitrary bytes as a file: a file that starts with "LOGG" as it stands,
// anything else as the body behind a valid statistics block, so that the
// search reaches the objects at once.
std::vector<uint8_t> FileFrom(const uint8_t* data, size_t size);

// Drives every reading export on the handle: statistics, metadata records,
// comment attributes, then objects read, read securely into shorter and
// longer structures, skipped and freed, with restore points taken and
// returned to and time seeks whose progress callback sometimes cancels.
// variant shifts which object meets which way of reading.
void DriveReadingExports(HANDLE handle, uint32_t variant);

}  // namespace orvek::fuzz

#endif

// Positional reads on POSIX: pread on a duplicate of the stream's file
// descriptor, which moves no offset and so leaves stdio's view alone.
#include "platform/positional_reads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <new>

namespace orvek::platform {
namespace {

class DescriptorReads final : public PositionalReads {
public:
    explicit DescriptorReads(int descriptor) : m_descriptor(descriptor) {}
    ~DescriptorReads() override { close(m_descriptor); }
    DescriptorReads(const DescriptorReads&) = delete;
    DescriptorReads& operator=(const DescriptorReads&) = delete;

    bool ReadAt(uint64_t offset, void* buffer, uint32_t count) const override {
        auto* at = static_cast<char*>(buffer);
        while (count != 0) {
            if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
            const ssize_t got = pread(m_descriptor, at, count, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            at += got;
            offset += static_cast<uint64_t>(got);
            count -= static_cast<uint32_t>(got);
        }
        return true;
    }

private:
    int m_descriptor;
};

}  // namespace

// pread takes no lock: one descriptor serves every reader.
std::unique_ptr<PositionalReads> PositionalReadsOf(FILE* file, unsigned readers) {
    if (file == nullptr || readers == 0) return nullptr;
    // A duplicate of its own: the stream may be closed while a worker
    // still reads.
    const int descriptor = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) return nullptr;
    std::unique_ptr<PositionalReads> reads(new (std::nothrow) DescriptorReads(descriptor));
    if (reads == nullptr) close(descriptor);
    return reads;
}

}  // namespace orvek::platform

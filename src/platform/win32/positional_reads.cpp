// Positional reads on Windows: handles opened anew on the stream's file,
// one for each thread that may read at once, each moved and read under a
// lock of its own. ReadFile with an offset would need no lock, but on a
// handle for synchronous reads it also moves the file pointer, and under
// wine it costs a round trip to the wine server (about 22 us against 3 to
// 5 for a move and a read, measured); one handle shared under a lock made
// the readers wait for each other. The handles of their own keep the moves
// apart from stdio's reads.
#include "platform/positional_reads.h"

#include <io.h>
#include <windows.h>

#include <mutex>
#include <new>

#include "platform/thread_sync.h"

namespace orvek::platform {
namespace {

struct ReadingHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    Lock lock;
};

class HandleReads final : public PositionalReads {
public:
    HandleReads(std::unique_ptr<ReadingHandle[]> handles, unsigned count)
        : m_handles(std::move(handles)), m_count(count) {}
    ~HandleReads() override {
        for (unsigned i = 0; i < m_count; ++i) CloseHandle(m_handles[i].handle);
    }
    HandleReads(const HandleReads&) = delete;
    HandleReads& operator=(const HandleReads&) = delete;

    bool ReadAt(uint64_t offset, void* buffer, uint32_t count) const override {
        if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
        // A free handle if there is one; with all in use, the first.
        ReadingHandle* chosen = nullptr;
        for (unsigned i = 0; i < m_count && chosen == nullptr; ++i)
            if (m_handles[i].lock.try_lock()) chosen = &m_handles[i];
        if (chosen == nullptr) {
            chosen = &m_handles[0];
            chosen->lock.lock();
        }
        const std::lock_guard<Lock> hold(chosen->lock, std::adopt_lock);
        LARGE_INTEGER where;
        where.QuadPart = static_cast<LONGLONG>(offset);
        if (!SetFilePointerEx(chosen->handle, where, nullptr, FILE_BEGIN)) return false;
        auto* at = static_cast<char*>(buffer);
        while (count != 0) {
            DWORD got = 0;
            if (!ReadFile(chosen->handle, at, count, &got, nullptr) || got == 0) return false;
            at += got;
            count -= got;
        }
        return true;
    }

private:
    std::unique_ptr<ReadingHandle[]> m_handles;
    unsigned m_count;
};

}  // namespace

std::unique_ptr<PositionalReads> PositionalReadsOf(FILE* file, unsigned readers) {
    if (file == nullptr || readers == 0) return nullptr;
    const auto stdioHandle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (stdioHandle == INVALID_HANDLE_VALUE) return nullptr;
    std::unique_ptr<ReadingHandle[]> handles(new (std::nothrow) ReadingHandle[readers]);
    if (handles == nullptr) return nullptr;
    // The same file through its open handle, with the sharing the stream
    // was opened with: nothing denied to anyone.
    unsigned opened = 0;
    for (; opened < readers; ++opened) {
        handles[opened].handle =
            ReOpenFile(stdioHandle, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
        if (handles[opened].handle == INVALID_HANDLE_VALUE) break;
    }
    // Fewer handles than readers still read, only with more waiting.
    if (opened == 0) return nullptr;
    std::unique_ptr<PositionalReads> reads(new (std::nothrow) HandleReads(std::move(handles), opened));
    // A failed allocation evaluates no argument: the handles are still here.
    if (reads == nullptr)
        for (unsigned i = 0; i < opened; ++i) CloseHandle(handles[i].handle);
    return reads;
}

}  // namespace orvek::platform

// The small kernel services: the per-thread last error, reference-count
// arithmetic and thread identities, with the meaning they have on Windows.
#include "platform/posix/kernel.h"

#include <unistd.h>

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

}  // namespace

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD error) { lastError = error; }

// Windows returns the new value, and the count is shared between threads, so
// the read-modify-write is one atomic step with a full barrier as there.
LONG InterlockedIncrement(LONG volatile* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }

LONG InterlockedDecrement(LONG volatile* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }

// The kernel's thread id is unique among the live threads of the system and
// fits 32 bits (pid_max stays below 2^22), like a Windows thread id.
DWORD GetCurrentThreadId() {
    thread_local const DWORD id = static_cast<DWORD>(gettid());
    return id;
}

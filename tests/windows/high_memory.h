// Memory above 4 GiB for a 64-bit Windows test program, and the heap of a
// loaded module (the library, a provider) moved there.
//
// Under 64-bit wine the stack, the heap and plain VirtualAlloc hand out
// addresses below 4 GiB, where a pointer cut to 32 bits still works. The
// arena lies above 4 GiB; RedirectHeap patches a module's import table so
// that its malloc, calloc, realloc and free (and with them operator new and
// delete of its static C++ runtime) work in the arena. Every block the arena
// hands out is followed by guard bytes, so that a write past a buffer's end
// shows in CheckGuards.
#ifndef ORVEK_TESTS_WINDOWS_HIGH_MEMORY_H
#define ORVEK_TESTS_WINDOWS_HIGH_MEMORY_H

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvek::test {

inline constexpr uint64_t kFourGiB = uint64_t{1} << 32;

inline bool IsHigh(const void* address) { return reinterpret_cast<uintptr_t>(address) >= kFourGiB; }

// The modules whose heaps can be redirected, each counted on its own.
enum class HeapUser { Library, Provider, Count };

class HighArena {
public:
    // Reserves and commits size bytes above 4 GiB; Base() is null when the
    // system gives none there.
    explicit HighArena(size_t size);
    ~HighArena();
    HighArena(const HighArena&) = delete;
    HighArena& operator=(const HighArena&) = delete;

    const void* Base() const { return m_base; }
    bool Contains(const void* address) const;
    // Zeroed memory aligned to 16; null when the arena is used up. Blocks are
    // never reused, so every block keeps the neighbours it got.
    void* Allocate(size_t size);
    size_t SizeOf(const void* block) const;
    // The first block whose guard bytes changed, or null.
    const void* DamagedBlock() const;
    // Allocations that found the arena used up.
    long Exhausted() const { return m_exhausted; }

private:
    char* m_base = nullptr;
    size_t m_size = 0;
    volatile LONG64 m_used = 0;
    volatile long m_exhausted = 0;
};

// Points the module's imports of the C runtime's heap functions at the
// arena; false when the module imports none of them. Blocks the module
// allocated before keep working: free and realloc pass them to the runtime.
bool RedirectHeap(HMODULE module, HeapUser user, HighArena& arena);

// Blocks allocated through redirected imports of one module.
long HeapAllocations(HeapUser user);

}  // namespace orvek::test

#endif

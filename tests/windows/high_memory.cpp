/*
 * Gives a loaded module a heap above 4 GiB and finds writes that leave its blocks. An arena takes
 * one region and cuts it into blocks by moving an atomic end mark forward; header, data and guard
 * lie back to back, so the blocks can be walked from the base. RedirectHeap stores the arena in a
 * shared pointer and overwrites import slots with functions that allocate there and count per
 * module. The arena must outlive the module's heap calls, since nothing here restores the slots.
 */
#include "windows/high_memory.h"

#include <cstdlib>
#include <cstring>

namespace orvek::test {

namespace {

constexpr size_t kAlignment = 16;
constexpr size_t kGuardBytes = 16;
constexpr unsigned char kGuard = 0xA5;
constexpr uint64_t kBlockMagic = 0x6B636F6C42686748;  // "HghBlock"

// What precedes every block; the guard bytes follow the rounded-up size.
struct BlockHeader {
    uint64_t size;
    uint64_t magic;
};
// The data starts right after the header, so a header of any other size would break the 16-byte
// alignment of the data.
static_assert(sizeof(BlockHeader) == kAlignment);

size_t RoundUp(size_t size) { return (size + kAlignment - 1) / kAlignment * kAlignment; }

void* Reserve(size_t size) {
    void* top = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE);
    if (top != nullptr && IsHigh(top)) return top;
    // A low region is given back before the fixed places are tried.
    if (top != nullptr) VirtualFree(top, 0, MEM_RELEASE);
    // Fixed places above 4 GiB, for systems whose top-down placement stays low.
    for (uint64_t at : {uint64_t{1} << 40, uint64_t{1} << 36, uint64_t{1} << 33}) {
        void* fixed = VirtualAlloc(reinterpret_cast<void*>(at), size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (fixed != nullptr) return fixed;
    }
    return nullptr;
}

}  // namespace

// m_base must stay declared before m_size, whose initializer reads it. Without memory m_size is 0
// and every Allocate fails, even for 0 bytes, whose span is already 32.
HighArena::HighArena(size_t size) : m_base(static_cast<char*>(Reserve(size))), m_size(m_base ? size : 0) {}

HighArena::~HighArena() {
    if (m_base != nullptr) VirtualFree(m_base, 0, MEM_RELEASE);
}

bool HighArena::Contains(const void* address) const {
    const char* at = static_cast<const char*>(address);
    return m_base != nullptr && at >= m_base && at < m_base + m_size;
}

void* HighArena::Allocate(size_t size) {
    // This test also keeps RoundUp and the span below from wrapping on a huge size.
    if (size > m_size) {
        InterlockedIncrement(&m_exhausted);
        return nullptr;
    }
    const size_t span = sizeof(BlockHeader) + RoundUp(size) + kGuardBytes;
    // The add returns the new end, so concurrent callers get separate ranges without a lock. A
    // first request of 20 bytes has a span of 16 + 32 + 16 = 64: end is 64, the block starts at 0,
    // its data at 16, and the guard fills data[20] to data[47].
    const LONG64 end = InterlockedAdd64(&m_used, static_cast<LONG64>(span));
    if (static_cast<size_t>(end) > m_size) {
        InterlockedIncrement(&m_exhausted);
        return nullptr;
    }
    char* block = m_base + (end - static_cast<LONG64>(span));
    auto* header = reinterpret_cast<BlockHeader*>(block);
    header->size = size;
    header->magic = kBlockMagic;
    char* data = block + sizeof(BlockHeader);
    // Fresh pages are zero; the guard covers the rounding too.
    std::memset(data + size, kGuard, RoundUp(size) - size + kGuardBytes);
    return data;
}

size_t HighArena::SizeOf(const void* block) const {
    // Takes only a pointer that Allocate returned; the result is the size asked for, not the
    // rounded one.
    return reinterpret_cast<const BlockHeader*>(static_cast<const char*>(block) - sizeof(BlockHeader))->size;
}

const void* HighArena::DamagedBlock() const {
    const size_t used = static_cast<size_t>(m_used) < m_size ? static_cast<size_t>(m_used) : m_size;
    for (size_t at = 0; at + sizeof(BlockHeader) <= used;) {
        const auto* header = reinterpret_cast<const BlockHeader*>(m_base + at);
        const char* data = m_base + at + sizeof(BlockHeader);
        // Without its magic the header's size can't be relied on to find the next block, so the
        // walk ends here.
        if (header->magic != kBlockMagic) return data;
        const size_t rounded = RoundUp(header->size);
        // Starts at the requested size, so even a write one byte past it shows.
        for (size_t i = header->size; i < rounded + kGuardBytes; ++i) {
            if (static_cast<unsigned char>(data[i]) != kGuard) return data;
        }
        at += sizeof(BlockHeader) + rounded + kGuardBytes;
    }
    return nullptr;
}

namespace {

HighArena* g_arena = nullptr;
volatile long g_allocations[static_cast<int>(HeapUser::Count)] = {};

// The C signatures leave no room for a user argument, so each user gets its own instance of the
// functions.
template <HeapUser User>
void* Counted(void* block) {
    if (block != nullptr) InterlockedIncrement(&g_allocations[static_cast<int>(User)]);
    return block;
}

template <HeapUser User>
void* __cdecl HighMalloc(size_t size) {
    return Counted<User>(g_arena->Allocate(size));
}

template <HeapUser User>
void* __cdecl HighCalloc(size_t count, size_t size) {
    // Refuses a product that would wrap to a small size. No clearing follows, because arena memory
    // is fresh.
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return Counted<User>(g_arena->Allocate(count * size));
}

// Blocks are never reused: free only hands foreign ones to the runtime.
void __cdecl HighFree(void* block) {
    if (block != nullptr && !g_arena->Contains(block)) std::free(block);
}

template <HeapUser User>
void* __cdecl HighRealloc(void* block, size_t size) {
    // A block from before the redirection stays in the runtime's heap and is not counted.
    if (block != nullptr && !g_arena->Contains(block)) return std::realloc(block, size);
    void* moved = Counted<User>(g_arena->Allocate(size));
    if (moved != nullptr && block != nullptr) {
        const size_t old = g_arena->SizeOf(block);
        // Copies the smaller of both sizes; the old block stays in the arena with its guard still
        // checked.
        std::memcpy(moved, block, old < size ? old : size);
    }
    return moved;
}

template <HeapUser User>
void* ReplacementFor(const char* name) {
    if (std::strcmp(name, "malloc") == 0) return reinterpret_cast<void*>(&HighMalloc<User>);
    if (std::strcmp(name, "calloc") == 0) return reinterpret_cast<void*>(&HighCalloc<User>);
    if (std::strcmp(name, "realloc") == 0) return reinterpret_cast<void*>(&HighRealloc<User>);
    if (std::strcmp(name, "free") == 0) return reinterpret_cast<void*>(&HighFree);
    return nullptr;
}

void* ReplacementOf(const char* name, HeapUser user) {
    return user == HeapUser::Library ? ReplacementFor<HeapUser::Library>(name)
                                     : ReplacementFor<HeapUser::Provider>(name);
}

void Patch(ULONGLONG& slot, void* function) {
    DWORD previous = 0;
    VirtualProtect(&slot, sizeof slot, PAGE_READWRITE, &previous);
    slot = reinterpret_cast<ULONGLONG>(function);
    // VirtualProtect fails without a place for the old protection, so previous serves as both
    // input and output.
    VirtualProtect(&slot, sizeof slot, previous, &previous);
}

}  // namespace

bool RedirectHeap(HMODULE module, HeapUser user, HighArena& arena) {
    if (module == nullptr || arena.Base() == nullptr) return false;
    // Set before the first slot changes, as a replacement may run right after. All redirected
    // modules share this pointer, so a later call with another arena switches them all.
    g_arena = &arena;
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return false;
    int patched = 0;
    for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        if (_stricmp(reinterpret_cast<const char*>(base + library->Name), "msvcrt.dll") != 0) continue;
        // The loader overwrites FirstThunk with addresses, while OriginalFirstThunk keeps the
        // names; both arrays run in step.
        const DWORD namesAt = library->OriginalFirstThunk != 0 ? library->OriginalFirstThunk : library->FirstThunk;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + namesAt);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal has no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (void* replacement = ReplacementOf(reinterpret_cast<const char*>(byName->Name), user)) {
                Patch(slots->u1.Function, replacement);
                ++patched;
            }
        }
    }
    return patched != 0;
}

long HeapAllocations(HeapUser user) { return g_allocations[static_cast<int>(user)]; }

}  // namespace orvek::test

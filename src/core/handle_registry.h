// The handles that are open: the one thing an export may learn about a
// handle value before it reads a byte behind it. A value that was closed,
// closed twice, never handed out or belongs to someone else is simply not
// here, whatever the memory it points to holds now.
//
// The value of a handle stays the address of its file object's primary view
// (providers and notifications hand that address out), so the registry keeps
// addresses. Every export asks it, so a question is lock-free: a fixed table
// of slots that never move, each read with one atomic load. Adding and
// removing, once per open and close, take a lock among themselves. A value
// whose window of slots is full goes to an overflow set behind that lock;
// questions look there only while it holds anything.
//
// Thread rules: handles may be opened, asked about and closed on any threads
// at once. Asking about a handle while another thread closes that same
// handle is the caller's race (calls on one handle come from one thread at
// a time): the answer may then be either.
#ifndef ORVEK_CORE_HANDLE_REGISTRY_H
#define ORVEK_CORE_HANDLE_REGISTRY_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace orvek::handles {

inline constexpr size_t kSlots = 4096;  // a power of two
inline constexpr size_t kWindow = 8;    // slots a value may take, from its home slot on

// Slot i holds an open handle's address, or 0.
extern std::atomic<uintptr_t> g_slots[kSlots + kWindow];
// How many open handles the overflow set holds.
extern std::atomic<uint32_t> g_overflowCount;

// File objects lie at least 8 bytes apart; the multiplication spreads the
// remaining bits over the table.
inline size_t HomeSlot(uintptr_t value) {
    return static_cast<size_t>((static_cast<uint32_t>(value >> 3) * 2654435761u) >> 20) & (kSlots - 1);
}

bool InOverflow(uintptr_t value);

// Whether the value is an open handle. Reads nothing behind it.
inline bool IsOpen(const void* handle) {
    const auto value = reinterpret_cast<uintptr_t>(handle);
    if (value == 0) return false;
    const size_t home = HomeSlot(value);
    // Most handles sit in their home slot: one load for the common case.
    for (size_t i = home; i < home + kWindow; ++i)
        if (g_slots[i].load(std::memory_order_acquire) == value) return true;
    return g_overflowCount.load(std::memory_order_acquire) != 0 && InOverflow(value);
}

// Records an opened handle; false when memory for it cannot be had.
bool Add(const void* handle);
// Forgets a handle; nothing happens for one that is not recorded.
void Remove(const void* handle);

}  // namespace orvek::handles

#endif

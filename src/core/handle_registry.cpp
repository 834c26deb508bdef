#include "core/handle_registry.h"

#include <mutex>
#include <new>
#include <unordered_set>

namespace orvek::handles {

// The window of the last home slots runs on into kWindow extra slots rather
// than wrapping, so that a question walks one run of memory.
std::atomic<uintptr_t> g_slots[kSlots + kWindow];
std::atomic<uint32_t> g_overflowCount{0};

namespace {

// Serializes Add and Remove; questions never take it, but for the overflow.
std::mutex& WriterLock() {
    static std::mutex lock;
    return lock;
}

std::unordered_set<uintptr_t>& Overflow() {
    static std::unordered_set<uintptr_t> values;
    return values;
}

}  // namespace

bool InOverflow(uintptr_t value) {
    std::lock_guard<std::mutex> guard(WriterLock());
    return Overflow().count(value) != 0;
}

bool Add(const void* handle) {
    const auto value = reinterpret_cast<uintptr_t>(handle);
    if (value == 0) return false;
    std::lock_guard<std::mutex> guard(WriterLock());
    const size_t home = HomeSlot(value);
    for (size_t i = home; i < home + kWindow; ++i) {
        if (g_slots[i].load(std::memory_order_relaxed) == 0) {
            // Released: a thread that learns of the handle afterwards sees it.
            g_slots[i].store(value, std::memory_order_release);
            return true;
        }
    }
    try {
        Overflow().insert(value);
    } catch (const std::bad_alloc&) {
        return false;
    }
    g_overflowCount.store(static_cast<uint32_t>(Overflow().size()), std::memory_order_release);
    return true;
}

void Remove(const void* handle) {
    const auto value = reinterpret_cast<uintptr_t>(handle);
    if (value == 0) return;
    std::lock_guard<std::mutex> guard(WriterLock());
    const size_t home = HomeSlot(value);
    for (size_t i = home; i < home + kWindow; ++i) {
        if (g_slots[i].load(std::memory_order_relaxed) == value) {
            g_slots[i].store(0, std::memory_order_release);
            return;
        }
    }
    if (Overflow().erase(value) != 0)
        g_overflowCount.store(static_cast<uint32_t>(Overflow().size()), std::memory_order_release);
}

}  // namespace orvek::handles

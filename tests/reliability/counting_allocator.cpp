/*
 * Each malloc, calloc and operator new passes its size through Refuse, which decides from shared
 * globals whether the request fails. A test calls Arm, runs its script, then asks Struck and calls
 * Disarm. The size limit works apart from that, armed or not.
 */
#include "reliability/counting_allocator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace orvek::test::allocator {
namespace {

// One thread drives the script; plain globals are enough.
bool g_armed = false;
long g_count = 0;
long g_failAt = 0;
bool g_struck = false;
std::size_t g_largest = 0;
bool g_oversized = false;

}  // namespace

// Clears the last run's count and strike but leaves the size limit and its flag alone.
void Arm(long failAt) {
    g_count = 0;
    g_failAt = failAt;
    g_struck = false;
    g_armed = true;
}

long Disarm() {
    g_armed = false;
    return g_count;
}

bool Struck() { return g_struck; }

void RefuseAbove(unsigned long long largest) { g_largest = static_cast<std::size_t>(largest); }
bool Oversized() { return g_oversized; }
void ResetOversized() { g_oversized = false; }

// Saving the former state lets scopes nest: an inner one ends with counting still off.
Unarmed::Unarmed() : m_wasArmed(g_armed) { g_armed = false; }
Unarmed::~Unarmed() { g_armed = m_wasArmed; }

// True when this allocation is the one to fail, or too large to serve.
static bool Refuse(std::size_t size) {
    // Checked before the count, so an oversized request uses up no number, and Unarmed does not
    // exempt it.
    if (g_largest != 0 && size > g_largest) {
        g_oversized = true;
        return true;
    }
    if (!g_armed) return false;
    // Equality makes the fault strike once: with g_failAt 3, requests 1, 2, 4 and later are
    // served. Zero never matches, as the count is already 1 here.
    if (++g_count != g_failAt) return false;
    g_struck = true;
    return true;
}

}  // namespace orvek::test::allocator

using orvek::test::allocator::Refuse;

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __wrap_malloc(size_t size) { return Refuse(size) ? nullptr : __real_malloc(size); }
void* __wrap_calloc(size_t count, size_t size) {
    // A product that wraps is too large by any measure.
    size_t total = count * size;
    // With a 64-bit size_t, 2^61 + 1 items of 8 bytes wrap to 8, and 8 / 8 is not the count.
    if (size != 0 && total / size != count) total = SIZE_MAX;
    return Refuse(total) ? nullptr : __real_calloc(count, size);
}
}

namespace {

void* Allocate(std::size_t size) {
    if (Refuse(size)) return nullptr;
    // Calling malloc here would count the request twice. Zero becomes 1 because malloc(0) may
    // return null, which would look like a failure.
    return __real_malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

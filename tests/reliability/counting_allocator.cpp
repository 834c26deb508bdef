#include "reliability/counting_allocator.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace orvek::test::allocator {
namespace {

// One thread drives the script; plain globals are enough.
bool g_armed = false;
long g_count = 0;
long g_failAt = 0;
bool g_struck = false;

}  // namespace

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

Unarmed::Unarmed() : m_wasArmed(g_armed) { g_armed = false; }
Unarmed::~Unarmed() { g_armed = m_wasArmed; }

// True when this allocation is the one to fail.
static bool Refuse() {
    if (!g_armed) return false;
    if (++g_count != g_failAt) return false;
    g_struck = true;
    return true;
}

}  // namespace orvek::test::allocator

using orvek::test::allocator::Refuse;

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __wrap_malloc(size_t size) { return Refuse() ? nullptr : __real_malloc(size); }
void* __wrap_calloc(size_t count, size_t size) { return Refuse() ? nullptr : __real_calloc(count, size); }
}

namespace {

void* Allocate(std::size_t size) {
    if (Refuse()) return nullptr;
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

// The few macros that let the public headers read the same as C99 (and
// later) and as C++: linkage brackets, compile-time checks, nameless unions.
#ifndef ORVEK_COMPAT_H
#define ORVEK_COMPAT_H

#ifdef __cplusplus
#define ORVEK_EXTERN_C_BEGIN extern "C" {
#define ORVEK_EXTERN_C_END }
#else
#define ORVEK_EXTERN_C_BEGIN
#define ORVEK_EXTERN_C_END
#endif

// Layout checks: static_assert in C++, _Static_assert from C11 on. C99 has
// neither; there the checks are left out, and the layout test compares a C
// translation unit's figures with the C++ ones instead.
#if defined(__cplusplus)
#define ORVEK_STATIC_ASSERT(condition, message) static_assert(condition, message)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ORVEK_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#else
#define ORVEK_STATIC_ASSERT(condition, message) struct orvek_static_assert_unused
#endif

// Nameless unions are standard in C++ and C11; GCC and clang accept them in
// C99 without a pedantic warning when marked as an extension.
#if !defined(__cplusplus) && (!defined(__STDC_VERSION__) || __STDC_VERSION__ < 201112L) && defined(__GNUC__)
#define ORVEK_NAMELESS __extension__
#else
#define ORVEK_NAMELESS
#endif

#endif

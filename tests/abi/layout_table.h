// One figure of the public structures: a size ("Type") or a field offset
// ("Type.field"), as a C translation unit of the test computes it.
#ifndef ORVEK_TESTS_ABI_LAYOUT_TABLE_H
#define ORVEK_TESTS_ABI_LAYOUT_TABLE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OrvekLayoutEntry {
    const char* name;
    size_t value;
} OrvekLayoutEntry;

extern const OrvekLayoutEntry orvek_c_layout[];
extern const size_t orvek_c_layout_count;

#ifdef __cplusplus
}
#endif

#endif

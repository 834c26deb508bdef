/* The layout figures as a C compiler sees the public headers. Built as C99
   with every warning, so it is also the check that the headers compile as C. */
#include "orvek/can.h"
#include "orvek/objects.h"
#include "orvek/orvek.h"

#include "abi/layout_table.h"

#define ORVEK_LAYOUT_SIZE(type) {#type, sizeof(type)},
#define ORVEK_LAYOUT_FIELD(type, field) {#type "." #field, offsetof(type, field)},

const OrvekLayoutEntry orvek_c_layout[] = {
#include "abi/layout_fields.h"
};
const size_t orvek_c_layout_count = sizeof orvek_c_layout / sizeof orvek_c_layout[0];

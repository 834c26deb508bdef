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

/* The frame layouts are a promise to every program that reads the files:
   held here by their numbers, apart from the header's own checks. */
ORVEK_STATIC_ASSERT(sizeof(KTCanFrame) == 48 && offsetof(KTCanFrame, channel) == 32 &&
                        offsetof(KTCanFrame, flags) == 34 && offsetof(KTCanFrame, length) == 35 &&
                        offsetof(KTCanFrame, id) == 36 && offsetof(KTCanFrame, data) == 40,
                    "the classic frame of type 1");
ORVEK_STATIC_ASSERT(sizeof(KTCanFdFrame) == 112 && offsetof(KTCanFdFrame, channel) == 32 &&
                        offsetof(KTCanFdFrame, flags) == 34 && offsetof(KTCanFdFrame, length) == 35 &&
                        offsetof(KTCanFdFrame, id) == 36 && offsetof(KTCanFdFrame, fdFlags) == 40 &&
                        offsetof(KTCanFdFrame, reserved) == 41 && offsetof(KTCanFdFrame, data) == 48,
                    "the CAN FD frame of type 100");
ORVEK_STATIC_ASSERT(KT_CAN_FD_FRAME_TYPE == 100 && KT_CAN_FD_FLAG_BRS == 1 && KT_CAN_FD_FLAG_ESI == 2 &&
                        KT_CAN_FD_FLAG_FDF == 4 && KT_CAN_FLAG_LENGTH_CODE == 0xF0,
                    "the FD type and flag values");

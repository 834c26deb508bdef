// The project's classic CAN frame: object type 1, 48 bytes, stored whole.
//
// Every program of this project that writes or reads bus traffic (the tool's
// import and export of candump traces, its dump, the demo generator, the
// Python package) uses this one convention:
//
//   channel  the bus, counted from 1; 0 means "no channel" and is never
//            written. An import numbers the interfaces of a trace 1, 2, ...
//            in the order they first appear.
//   id       bits 0 to 28 the identifier; bit 31 (KT_CAN_ID_EXTENDED) marks a
//            29-bit identifier, without it the identifier has 11 bits;
//            bits 29 and 30 are 0.
//   flags    KT_CAN_FLAG_TX: sent by the recording node;
//            KT_CAN_FLAG_REMOTE: a remote frame, `length` is the length it
//            asks for and the data bytes are 0;
//            KT_CAN_FLAG_ERROR: an error frame, `id` holds the error class
//            bits as the Linux CAN layer reports them (without its own error
//            flag) and `data` the error details. Other bits are 0.
//   length   the number of data bytes, 0 to 8; bytes behind it are 0.
//
// The header carries the time (KT_TIME_UNIT_NANOS: nanoseconds after the
// file's measurement start). Compiles as C99 and as C++.
#ifndef ORVEK_CAN_H
#define ORVEK_CAN_H

#include "orvek/orvek.h"

#define KT_CAN_FRAME_TYPE 1u
#define KT_CAN_FRAME_SIZE 48u

#define KT_CAN_ID_EXTENDED 0x80000000u  // a 29-bit identifier
#define KT_CAN_ID_MASK 0x1FFFFFFFu      // the identifier bits
#define KT_CAN_STANDARD_ID_MASK 0x7FFu  // an 11-bit identifier's bits

#define KT_CAN_FLAG_TX 0x01u      // sent by the recording node
#define KT_CAN_FLAG_REMOTE 0x02u  // remote frame: length requested, no data
#define KT_CAN_FLAG_ERROR 0x04u   // error frame: id holds the error class bits

#define KT_CAN_MAX_LENGTH 8u

typedef struct KTCanFrame {
    ObjectHeader32 header;  // objectType KT_CAN_FRAME_TYPE, objectSize KT_CAN_FRAME_SIZE
    uint16_t channel;       // from 1
    uint8_t flags;          // KT_CAN_FLAG_*
    uint8_t length;         // 0 to 8
    uint32_t id;            // identifier, KT_CAN_ID_EXTENDED for 29 bits
    uint8_t data[8];
} KTCanFrame;

ORVEK_STATIC_ASSERT(sizeof(KTCanFrame) == KT_CAN_FRAME_SIZE, "a CAN frame is 48 bytes");
ORVEK_STATIC_ASSERT(offsetof(KTCanFrame, channel) == 32, "channel at 32");
ORVEK_STATIC_ASSERT(offsetof(KTCanFrame, id) == 36, "id at 36");
ORVEK_STATIC_ASSERT(offsetof(KTCanFrame, data) == 40, "data at 40");

#endif

// The project's CAN frames: the classic frame, object type 1, 48 bytes, and
// the CAN FD frame, object type 100, 112 bytes; both stored whole.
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

#define KT_CAN_FLAG_LENGTH_CODE 0xF0u  // bits of a length code of 9 to 15
#define KT_CAN_LENGTH_CODE_SHIFT 4u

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

// The CAN FD frame, object type 100, 112 bytes:
//
//   offset  0  header   as type 1
//          32  channel  as type 1
//          34  flags    KT_CAN_FLAG_TX only: FD frames have no remote form,
//                       and the Linux CAN layer reports errors as classic
//                       error frames
//          35  length   the number of data bytes: 0 to 8, 12, 16, 20, 24,
//                       32, 48 or 64 (the lengths an FD length code gives);
//                       bytes behind it are 0
//          36  id       as type 1
//          40  fdFlags  KT_CAN_FD_FLAG_*: the bits of the Linux CAN layer's
//                       FD flags, so that a trace's flags digit is this byte;
//                       bits 3 to 7 are 0
//          41  reserved 7 bytes, 0
//          48  data     64 bytes
//
// Why this layout: the first 40 bytes are those of type 1, so that whatever
// selects or counts frames by channel, identifier and direction reads both
// kinds at the same offsets. The 16 bytes of frame fields end on an 8-byte
// boundary and leave 7 bytes for what a later frame kind needs beside its
// flags (CAN XL's SDU type, virtual CAN identifier and acceptance field
// take 6), so that such a kind can keep this head and only lengthen the
// data behind it. The data starts at 48, a multiple of 16 from the object's
// start, and fills the object to 112 bytes, a multiple of 8, so that the
// 64-bit timestamp of a frame in an array of them stays aligned. The size is
// fixed whatever the frame's length: one structure per kind for a host,
// while the zeros behind a short frame cost next to nothing once a
// container is deflated.
#define KT_CAN_FD_FRAME_TYPE 100u
#define KT_CAN_FD_FRAME_SIZE 112u

#define KT_CAN_FD_FLAG_BRS 0x01u  // bit-rate switch: the data phase ran faster
#define KT_CAN_FD_FLAG_ESI 0x02u  // error state indicator: the sender was error passive
#define KT_CAN_FD_FLAG_FDF 0x04u  // the FD format bit, as newer Linux kernels report it
#define KT_CAN_FD_FLAGS 0x07u     // every defined bit

#define KT_CAN_FD_MAX_LENGTH 64u

typedef struct KTCanFdFrame {
    ObjectHeader32 header;  // objectType KT_CAN_FD_FRAME_TYPE, objectSize KT_CAN_FD_FRAME_SIZE
    uint16_t channel;       // from 1
    uint8_t flags;          // KT_CAN_FLAG_TX
    uint8_t length;         // an FD length, 0 to 64
    uint32_t id;            // identifier, KT_CAN_ID_EXTENDED for 29 bits
    uint8_t fdFlags;        // KT_CAN_FD_FLAG_*
    uint8_t reserved[7];    // 0
    uint8_t data[64];
} KTCanFdFrame;

ORVEK_STATIC_ASSERT(sizeof(KTCanFdFrame) == KT_CAN_FD_FRAME_SIZE, "a CAN FD frame is 112 bytes");
ORVEK_STATIC_ASSERT(offsetof(KTCanFdFrame, channel) == 32, "channel at 32, as in a classic frame");
ORVEK_STATIC_ASSERT(offsetof(KTCanFdFrame, id) == 36, "id at 36, as in a classic frame");
ORVEK_STATIC_ASSERT(offsetof(KTCanFdFrame, fdFlags) == 40, "fdFlags at 40");
ORVEK_STATIC_ASSERT(offsetof(KTCanFdFrame, data) == 48, "data at 48");

#endif

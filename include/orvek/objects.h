// Host structures of the object types with variable-length members.
//
// Object types have no names; each structure is known by its number. Fields
// are named by their offset in the 32-bit structure (lengthNN for a length
// field, memberNN for a pointer member, bytesNN for uninterpreted bytes of
// the fixed part), so that the same name means the same stored field in both
// builds. Pointers are native: in a 64-bit build they take 8 bytes, aligned
// to 8, and every field behind them moves back. The stored layouts in the
// file are the same in every build.
//
// Writing: every member with a nonzero length needs its pointer to at least
// that many readable bytes (type 118 counts 16-bit characters). A text is
// written without a terminator unless the length counts one.
//
// Reading: the library allocates one block for all members of an object and
// sets the pointer members; texts are followed by a zero terminator in that
// block. The pointers stay valid until the object is passed to KTFreeObject.
// After a failed read the pointer members are null and there is nothing to
// free.
//
// objectSize: for every type but 118 and 119 it is the stored size (fixed
// part plus member bytes). Types 118 and 119 count the whole host structure
// instead, sizeof(ObjectType118) or sizeof(ObjectType119) plus the member
// bytes; writing lowers the field to the stored size, reading raises it again.
#ifndef ORVEK_OBJECTS_H
#define ORVEK_OBJECTS_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <stddef.h>
#include <stdint.h>
#endif

#include "orvek/orvek.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
#define ORVEK_OBJECTS_32 1
#else
#define ORVEK_OBJECTS_32 0
#endif

// Checks one structure against its figures: 32-bit size and pointer offsets
// in 32-bit builds, 64-bit ones in 64-bit builds. The header compiles as C99
// and as C++ with the same layouts.
#if ORVEK_OBJECTS_32
#define ORVEK_HOST_SIZE(type, size32, size64) \
    ORVEK_STATIC_ASSERT(sizeof(type) == (size32), #type " size in 32-bit builds")
#define ORVEK_HOST_MEMBER(type, field, at32, at64) \
    ORVEK_STATIC_ASSERT(offsetof(type, field) == (at32), #type "::" #field " offset in 32-bit builds")
#else
#define ORVEK_HOST_SIZE(type, size32, size64) \
    ORVEK_STATIC_ASSERT(sizeof(type) == (size64), #type " size in 64-bit builds")
#define ORVEK_HOST_MEMBER(type, field, at32, at64) \
    ORVEK_STATIC_ASSERT(offsetof(type, field) == (at64), #type "::" #field " offset in 64-bit builds")
#endif

// ---------------------------------------------------------------- padded family
// Stored as the fixed part, the members, then (sum of member lengths) mod 4
// zero bytes.

// Types 6, 7, 8, 9: two texts.
typedef struct ObjectType6 {
    ObjectHeader32 header;
    uint32_t length32;
    uint32_t length36;
    char* member40;
    char* member44;
} ObjectType6;
typedef ObjectType6 ObjectType7;
typedef ObjectType6 ObjectType8;
typedef ObjectType6 ObjectType9;
ORVEK_HOST_SIZE(ObjectType6, 48, 56);
ORVEK_HOST_MEMBER(ObjectType6, member40, 40, 40);
ORVEK_HOST_MEMBER(ObjectType6, member44, 44, 48);

// Type 32: one data block.
typedef struct ObjectType32 {
    ObjectHeader32 header;
    uint8_t bytes32[24];
    uint32_t length56;
    uint8_t* member60;
} ObjectType32;
ORVEK_HOST_SIZE(ObjectType32, 64, 72);
ORVEK_HOST_MEMBER(ObjectType32, member60, 60, 64);

// Types 33, 76, 77, 84, 85: one data block.
typedef struct ObjectType33 {
    ObjectHeader32 header;
    uint8_t bytes32[32];
    uint32_t length64;
    uint8_t* member68;
} ObjectType33;
typedef ObjectType33 ObjectType76;
typedef ObjectType33 ObjectType77;
typedef ObjectType33 ObjectType84;
typedef ObjectType33 ObjectType85;
ORVEK_HOST_SIZE(ObjectType33, 72, 80);
ORVEK_HOST_MEMBER(ObjectType33, member68, 68, 72);

// Type 65: a record (metadata chunk or comment attribute) with one text.
typedef struct ObjectType65 {
    ObjectHeader32 header;
    uint8_t bytes32[8];  // bytes 32 to 39; the first u32 is the record kind
    uint32_t length40;
    char* member44;
} ObjectType65;
ORVEK_HOST_SIZE(ObjectType65, 48, 56);
ORVEK_HOST_MEMBER(ObjectType65, member44, 44, 48);

// Types 69 and 93: one data block with a 16-bit length.
typedef struct ObjectType69 {
    ObjectHeader32 header;
    uint8_t bytes32[10];
    uint16_t length42;
    uint8_t* member44;
} ObjectType69;
typedef ObjectType69 ObjectType93;
ORVEK_HOST_SIZE(ObjectType69, 48, 56);
ORVEK_HOST_MEMBER(ObjectType69, member44, 44, 48);

// Type 71: one data block with a 16-bit length; four bytes behind the pointer.
typedef struct ObjectType71 {
    ObjectHeader32 header;
    uint8_t bytes32[22];
    uint16_t length54;
    uint8_t* member56;
    uint8_t bytes60[4];
} ObjectType71;
ORVEK_HOST_SIZE(ObjectType71, 64, 72);
ORVEK_HOST_MEMBER(ObjectType71, member56, 56, 56);
ORVEK_HOST_MEMBER(ObjectType71, bytes60, 60, 64);

// Type 72: two texts.
typedef struct ObjectType72 {
    ObjectHeader32 header;
    uint8_t bytes32[16];
    uint32_t length48;
    uint32_t length52;
    char* member56;
    char* member60;
} ObjectType72;
ORVEK_HOST_SIZE(ObjectType72, 64, 72);
ORVEK_HOST_MEMBER(ObjectType72, member56, 56, 56);
ORVEK_HOST_MEMBER(ObjectType72, member60, 60, 64);

// Type 78: one data block; four bytes behind the pointer.
typedef struct ObjectType78 {
    ObjectHeader32 header;
    uint8_t bytes32[44];
    uint32_t length76;
    uint8_t* member80;
    uint8_t bytes84[4];
} ObjectType78;
ORVEK_HOST_SIZE(ObjectType78, 88, 96);
ORVEK_HOST_MEMBER(ObjectType78, member80, 80, 80);
ORVEK_HOST_MEMBER(ObjectType78, bytes84, 84, 88);

// Types 79 and 80: one data block.
typedef struct ObjectType79 {
    ObjectHeader32 header;
    uint8_t bytes32[40];
    uint32_t length72;
    uint8_t* member76;
} ObjectType79;
typedef ObjectType79 ObjectType80;
ORVEK_HOST_SIZE(ObjectType79, 80, 88);
ORVEK_HOST_MEMBER(ObjectType79, member76, 76, 80);

// Type 81: one data block.
typedef struct ObjectType81 {
    ObjectHeader32 header;
    uint8_t bytes32[48];
    uint32_t length80;
    uint8_t* member84;
} ObjectType81;
ORVEK_HOST_SIZE(ObjectType81, 88, 96);
ORVEK_HOST_MEMBER(ObjectType81, member84, 84, 88);

// Type 83: one data block with a 16-bit length; four bytes behind the pointer.
typedef struct ObjectType83 {
    ObjectHeader32 header;
    uint8_t bytes32[14];
    uint16_t length46;
    uint8_t* member48;
    uint8_t bytes52[4];
} ObjectType83;
ORVEK_HOST_SIZE(ObjectType83, 56, 64);
ORVEK_HOST_MEMBER(ObjectType83, member48, 48, 48);
ORVEK_HOST_MEMBER(ObjectType83, bytes52, 52, 56);

// Type 90: up to two data blocks. When the u32 at the start of bytes32 has
// bit 2 or bit 3 set (KT_TYPE90_NO_MEMBERS) the object has no members and is
// stored as its 64 bytes: the two pointer slots then carry data, of which a
// 64-bit build keeps the low 32 bits in the pointer fields. The second block
// is present only when length52 is nonzero; otherwise member60 reads as null.
#define KT_TYPE90_NO_MEMBERS 0xCu
typedef struct ObjectType90 {
    ObjectHeader32 header;
    uint8_t bytes32[16];  // the first u32 holds the KT_TYPE90_NO_MEMBERS bits
    uint32_t length48;
    uint32_t length52;
    uint8_t* member56;
    uint8_t* member60;
} ObjectType90;
ORVEK_HOST_SIZE(ObjectType90, 64, 72);
ORVEK_HOST_MEMBER(ObjectType90, member56, 56, 56);
ORVEK_HOST_MEMBER(ObjectType90, member60, 60, 64);

// Type 92: one text; four bytes behind the pointer.
typedef struct ObjectType92 {
    ObjectHeader32 header;
    uint8_t bytes32[4];
    uint32_t length36;
    char* member40;
    uint8_t bytes44[4];
} ObjectType92;
ORVEK_HOST_SIZE(ObjectType92, 48, 56);
ORVEK_HOST_MEMBER(ObjectType92, member40, 40, 40);
ORVEK_HOST_MEMBER(ObjectType92, bytes44, 44, 48);

// Type 96: three texts.
typedef struct ObjectType96 {
    ObjectHeader32 header;
    uint8_t bytes32[16];
    uint32_t length48;
    uint32_t length52;
    uint32_t length56;
    char* member60;
    char* member64;
    char* member68;
} ObjectType96;
ORVEK_HOST_SIZE(ObjectType96, 72, 88);
ORVEK_HOST_MEMBER(ObjectType96, member60, 60, 64);
ORVEK_HOST_MEMBER(ObjectType96, member64, 64, 72);
ORVEK_HOST_MEMBER(ObjectType96, member68, 68, 80);

// Type 97: one data block with a 16-bit length.
typedef struct ObjectType97 {
    ObjectHeader32 header;
    uint8_t bytes32[32];
    uint16_t length64;
    uint8_t bytes66[2];
    uint8_t* member68;
} ObjectType97;
ORVEK_HOST_SIZE(ObjectType97, 72, 80);
ORVEK_HOST_MEMBER(ObjectType97, member68, 68, 72);

// Type 102: one data block with a 16-bit length. The pointer lies behind the
// 52-byte stored fixed part and never reaches the file.
typedef struct ObjectType102 {
    ObjectHeader32 header;
    uint8_t bytes32[12];
    uint16_t length44;
    uint8_t bytes46[6];
    uint8_t* member52;
} ObjectType102;
ORVEK_HOST_SIZE(ObjectType102, 56, 64);
ORVEK_HOST_MEMBER(ObjectType102, member52, 52, 56);

// ---------------------------------------------------------------- unpadded family
// Stored as the fixed part and the members, with nothing after them.

// Type 117: one data block with a 16-bit length. Reading always takes the
// block from the heap; its stored pointer slot holds zero in files.
typedef struct ObjectType117 {
    ObjectHeader32 header;
    uint8_t bytes32[2];
    uint16_t length34;
    uint8_t* member36;
} ObjectType117;
ORVEK_HOST_SIZE(ObjectType117, 40, 48);
ORVEK_HOST_MEMBER(ObjectType117, member36, 36, 40);

// Type 118: three UTF-16 texts; the lengths count 16-bit characters.
typedef struct ObjectType118 {
    ObjectHeader32 header;
    uint8_t bytes32[16];
    uint32_t length48;
    uint32_t length52;
    uint32_t length56;
    WCHAR* member60;
    WCHAR* member64;
    WCHAR* member68;
} ObjectType118;
ORVEK_STATIC_ASSERT(sizeof(WCHAR) == 2, "type 118 texts are UTF-16");
ORVEK_HOST_SIZE(ObjectType118, 72, 88);
ORVEK_HOST_MEMBER(ObjectType118, member60, 60, 64);
ORVEK_HOST_MEMBER(ObjectType118, member64, 64, 72);
ORVEK_HOST_MEMBER(ObjectType118, member68, 68, 80);

// Type 119: three texts.
typedef struct ObjectType119 {
    ObjectHeader32 header;
    uint8_t bytes32[12];
    uint32_t length44;
    uint32_t length48;
    uint32_t length52;
    char* member56;
    char* member60;
    char* member64;
} ObjectType119;
ORVEK_HOST_SIZE(ObjectType119, 72, 80);
ORVEK_HOST_MEMBER(ObjectType119, member56, 56, 56);
ORVEK_HOST_MEMBER(ObjectType119, member60, 60, 64);
ORVEK_HOST_MEMBER(ObjectType119, member64, 64, 72);

// Types 120, 121, 122, 123: one data block with a 16-bit length. length32
// is the size of the rest of the fixed part (bytes 34 to 63); writing sets it
// to 30, and reading accepts other sizes from other writers.
typedef struct ObjectType120 {
    ObjectHeader32 header;
    uint16_t length32;
    uint8_t bytes34[20];
    uint16_t length54;
    uint8_t bytes56[8];
    uint8_t* member64;
} ObjectType120;
typedef ObjectType120 ObjectType121;
typedef ObjectType120 ObjectType122;
typedef ObjectType120 ObjectType123;
ORVEK_HOST_SIZE(ObjectType120, 72, 72);
ORVEK_HOST_MEMBER(ObjectType120, member64, 64, 64);

// Types 124 and 130: two texts. header.storedBodySize gives the size of the
// body behind the header (16 from this library); readers accept others.
typedef struct ObjectType124 {
    ObjectHeader32 header;
    uint8_t bytes32[8];
    uint32_t length40;
    uint32_t length44;
    char* member48;
    char* member52;
} ObjectType124;
typedef ObjectType124 ObjectType130;
ORVEK_HOST_SIZE(ObjectType124, 56, 64);
ORVEK_HOST_MEMBER(ObjectType124, member48, 48, 48);
ORVEK_HOST_MEMBER(ObjectType124, member52, 52, 56);

// Type 128: two texts; header.storedBodySize 12.
typedef struct ObjectType128 {
    ObjectHeader32 header;
    uint8_t bytes32[4];
    uint32_t length36;
    uint32_t length40;
    char* member44;
    char* member48;
} ObjectType128;
ORVEK_HOST_SIZE(ObjectType128, 56, 64);
ORVEK_HOST_MEMBER(ObjectType128, member44, 44, 48);
ORVEK_HOST_MEMBER(ObjectType128, member48, 48, 56);

// Type 131: four texts; header.storedBodySize 16. A null member52 writes no
// second text (give it length 0).
typedef struct ObjectType131 {
    ObjectHeader32 header;
    uint32_t length32;
    uint32_t length36;
    uint32_t length40;
    uint32_t length44;
    char* member48;
    char* member52;
    char* member56;
    char* member60;
} ObjectType131;
ORVEK_HOST_SIZE(ObjectType131, 64, 80);
ORVEK_HOST_MEMBER(ObjectType131, member48, 48, 48);
ORVEK_HOST_MEMBER(ObjectType131, member52, 52, 56);
ORVEK_HOST_MEMBER(ObjectType131, member56, 56, 64);
ORVEK_HOST_MEMBER(ObjectType131, member60, 60, 72);

// Type 132: one text; header.storedBodySize 4.
typedef struct ObjectType132 {
    ObjectHeader32 header;
    uint32_t length32;
    char* member36;
} ObjectType132;
ORVEK_HOST_SIZE(ObjectType132, 40, 48);
ORVEK_HOST_MEMBER(ObjectType132, member36, 36, 40);

#undef ORVEK_HOST_SIZE
#undef ORVEK_HOST_MEMBER
#undef ORVEK_OBJECTS_32

#endif

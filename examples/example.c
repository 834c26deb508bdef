/* A small host in C99: writes a few CAN frames into a log file, reads them
   back and prints what it found, then the file statistics. */
#include <stdio.h>
#include <string.h>

#include "orvek/orvek.h"

/* A fixed-size object: the 32-byte header, then the frame. */
typedef struct CanFrame {
    /* The header comes first so that a pointer to the frame can be passed as an ObjectHeader*. The
       members add up to 48 bytes, the objectSize written for each frame. */
    ObjectHeader32 header;
    uint16_t channel;
    uint8_t flags;
    uint8_t length;
    uint32_t id;
    uint8_t data[8];
} CanFrame;

static int write_frames(const char* path, unsigned count) {
    HANDLE file = KTCreateFile(path, KT_ACCESS_WRITE);
    unsigned i;
    if (file == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "cannot create %s\n", path);
        return 0;
    }
    /* Compression level 6; a level of 0 would store the containers without deflating them. */
    KTSetWriteOptions(file, 6, 0);
    for (i = 0; i < count; ++i) {
        CanFrame frame;
        /* Clears the members that are not set below, among them the last seven data bytes. */
        memset(&frame, 0, sizeof frame);
        frame.header.signature = KT_OBJECT_SIGNATURE;
        frame.header.headerSize = sizeof(ObjectHeader32);
        frame.header.headerVersion = 1;
        frame.header.objectSize = sizeof frame;
        frame.header.objectType = 1;
        frame.header.flags = KT_TIME_UNIT_NANOS;
        /* The cast makes the product 64 bits wide; in 32 bits it would wrap from i = 430 on. With
           100 frames the last one lies at 990 ms. */
        frame.header.timestamp = (uint64_t)i * 10000000u; /* every 10 ms */
        frame.channel = 1;
        frame.length = 8;
        /* The identifiers cycle through 0x100 to 0x103. */
        frame.id = 0x100u + i % 4u;
        frame.data[0] = (uint8_t)i;
        if (!KTWriteObject(file, (ObjectHeader*)&frame)) {
            fprintf(stderr, "cannot write to %s\n", path);
            KTCloseHandle(file);
            return 0;
        }
    }
    /* The close is checked as well, since it can fail after every write has succeeded. */
    if (!KTCloseHandle(file)) {
        fprintf(stderr, "cannot close %s\n", path);
        return 0;
    }
    return 1;
}

/* Reads every object in stored order; counts the frames of type 1. */
static int read_frames(const char* path) {
    HANDLE file = KTCreateFile(path, KT_ACCESS_READ);
    ObjectHeader next;
    FileStatistics statistics;
    unsigned frames = 0, others = 0;
    if (file == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "cannot open %s\n", path);
        return 0;
    }
    while (KTPeekObject(file, &next)) {
        /* KTReadObject is given no buffer length, so an object of type 1 with another size must
           not be read into a CanFrame; it is skipped and counted with the others. */
        if (next.objectType == 1 && next.objectSize == sizeof(CanFrame)) {
            CanFrame frame;
            /* The read starts from the peeked header, so that goes into the frame first. */
            memcpy(&frame, &next, sizeof next);
            if (!KTReadObject(file, (ObjectHeader*)&frame)) break;
            ++frames;
        } else {
            if (!KTSkipObject(file, &next)) break;
            ++others;
        }
    }
    memset(&statistics, 0, sizeof statistics);
    /* The structure tells the library its own size, so this must be set before the call. */
    statistics.size = sizeof statistics;
    KTGetFileStatistics(file, &statistics);
    KTCloseHandle(file);
    printf("file %s: %u frames, %u other objects, %lu bytes, %u objects counted\n", path, frames, others,
           (unsigned long)statistics.fileSize, (unsigned)statistics.objectCount);
    /* A file without a single matching frame counts as a failure and makes the program exit with
       1. */
    return frames > 0;
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "example-c.log";
    if (!write_frames(path, 100)) return 1;
    return read_frames(path) ? 0 : 1;
}

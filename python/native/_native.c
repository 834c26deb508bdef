/* The package's reading loops in C: the per-object peek and read of the
 * column readers run here instead of in the interpreter.
 *
 * The module does not link the library. It is handed the addresses of the
 * exports that the package has already loaded (the ctypes functions), so the
 * one library the package found serves both paths, and its handles are
 * shared. The callers own the handle and the arrays; every loop runs without
 * the interpreter's lock, so other threads go on meanwhile.
 *
 * Layouts used here, little-endian as stored:
 *   base header   signature u32 @0, headerSize u16 @4, headerVersion u16 @6,
 *                 objectSize u32 @8, objectType u32 @12
 *   32-byte header  flags u32 @16 (bit 0: timestamp in 10 us units),
 *                 timestamp u64 @24
 *   CAN frame (type 1, 48 bytes)  channel u16 @32, flags u8 @34,
 *                 length u8 @35, identifier u32 @36, data[8] @40
 *   CAN FD frame (type 100, 112 bytes)  the same fields to @40, then
 *                 FD flags u8 @40, reserved[7] @41, data[64] @48
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdint.h>
#include <string.h>

#if defined(_WIN32) && !defined(_WIN64)
#define KT_CALL __stdcall
#else
#define KT_CALL
#endif

typedef int(KT_CALL* PeekFunction)(void* handle, void* header);
typedef int(KT_CALL* ReadFunction)(void* handle, void* object, size_t size);
typedef int(KT_CALL* SkipFunction)(void* handle, void* header);
typedef int(KT_CALL* WriteFunction)(void* handle, void* object);

enum {
    BASE_HEADER = 16,
    HEADER = 32,
    FRAME_TYPE = 1,
    FRAME_SIZE = 48,
    FD_FRAME_TYPE = 100,
    FD_FRAME_SIZE = 112,
    FD_DATA = 48,
    FD_DATA_SIZE = 64,
    FD_KIND = 0x80, /* the kind column: this bit for an FD frame, its FD flags below */
    INDEX_TYPE = 115,
    RECORD_TYPE = 65,
    TEN_MICROS = 0x1,
    ALIGNMENT = 8
};

/* What ended a call; the Python side turns the failures into exceptions. */
enum Status {
    END = 0,          /* the library has no further object */
    FULL = 1,         /* the arrays (or the batch) are full; call again to go on */
    STOPPED = 2,      /* an object at or after the stop time was met */
    INDEX_REACHED = 3, /* the library's index objects: the data ends here */
    RECORD_MET = 4,   /* a type 65 object, left peeked for the caller (asked for with `records`) */
    READ_FAILED = -1, /* an object announced itself but could not be read */
    SKIP_FAILED = -2,
    TOO_LARGE = -3    /* an object claims more bytes than the file can hold */
};

typedef struct {
    PeekFunction peek;
    ReadFunction read;
    SkipFunction skip;
    void* handle;
} Library;

static uint32_t U32(const unsigned char* at) {
    uint32_t value;
    memcpy(&value, at, sizeof value);
    return value;
}

static uint64_t U64(const unsigned char* at) {
    uint64_t value;
    memcpy(&value, at, sizeof value);
    return value;
}

static uint16_t U16(const unsigned char* at) {
    uint16_t value;
    memcpy(&value, at, sizeof value);
    return value;
}

/* Nanoseconds of a 32-byte header, by its unit bit (as the time index does). */
static uint64_t Nanoseconds(const unsigned char* header) {
    const uint64_t stamp = U64(header + 24);
    return (U32(header + 16) & TEN_MICROS) ? stamp * 10000u : stamp;
}

static int ParseLibrary(PyObject* functions, PyObject* handle, Library* library) {
    unsigned long long peek, read, skip;
    if (!PyArg_ParseTuple(functions, "KKK", &peek, &read, &skip)) return 0;
    library->peek = (PeekFunction)(uintptr_t)peek;
    library->read = (ReadFunction)(uintptr_t)read;
    library->skip = (SkipFunction)(uintptr_t)skip;
    library->handle = PyLong_AsVoidPtr(handle);
    if (PyErr_Occurred()) return 0;
    if (!peek || !read || !skip) {
        PyErr_SetString(PyExc_ValueError, "the library's functions are missing");
        return 0;
    }
    return 1;
}

/* Writable, contiguous buffers of at least `count` items of `width` bytes;
 * on failure the ones already taken are released. */
static int TakeBuffers(PyObject** objects, Py_buffer* views, const Py_ssize_t* widths, int n, Py_ssize_t* capacity) {
    int taken;
    *capacity = PY_SSIZE_T_MAX;
    for (taken = 0; taken < n; ++taken) {
        if (PyObject_GetBuffer(objects[taken], &views[taken], PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) break;
        if (views[taken].len / widths[taken] < *capacity) *capacity = views[taken].len / widths[taken];
    }
    if (taken == n) return 1;
    while (taken-- > 0) PyBuffer_Release(&views[taken]);
    return 0;
}

static void ReleaseBuffers(Py_buffer* views, int n) {
    while (n-- > 0) PyBuffer_Release(&views[n]);
}

/* ------------------------------------------------------------------ frames */

/* The columns of every frame, then those of the FD frames alone: their 64
 * data bytes and the row of each among all frames. */
enum { NANOS, CHANNEL, FLAGS, LENGTH, IDENTIFIER, KIND, DATA, FRAME_COLUMNS, FD_DATA_COLUMN = FRAME_COLUMNS, FD_ROW,
       READ_COLUMNS };
static const Py_ssize_t kFrameWidths[READ_COLUMNS] = {8, 2, 1, 1, 4, 1, 8, FD_DATA_SIZE, 8};

typedef struct {
    Library library;
    int stop_set;
    int records;
    uint64_t stop;
    uint64_t passed; /* objects read or skipped, frames and all */
    uint64_t limit;  /* the objects the call may pass: a reading held to a file's intact part */
    unsigned char* columns[READ_COLUMNS];
    unsigned char peeked[BASE_HEADER]; /* the base header of the object that ended the call */
    Py_ssize_t filled, capacity;
    Py_ssize_t fd_filled, fd_capacity;
    uint32_t failed_type, failed_size;
} FrameRun;

/* Appends the frame in `object` to the columns at row `filled`: a classic
 * frame's 8 data bytes, or an FD frame's first 8, and its 64 with its row
 * among the FD columns. */
static void AppendFrame(FrameRun* run, const unsigned char* object, int fd) {
    const Py_ssize_t row = run->filled++;
    const uint64_t nanos = Nanoseconds(object);
    memcpy(run->columns[NANOS] + 8 * row, &nanos, 8);
    memcpy(run->columns[CHANNEL] + 2 * row, object + 32, 2);
    run->columns[FLAGS][row] = object[34];
    run->columns[LENGTH][row] = object[35];
    memcpy(run->columns[IDENTIFIER] + 4 * row, object + 36, 4);
    if (!fd) {
        run->columns[KIND][row] = 0;
        memcpy(run->columns[DATA] + 8 * row, object + 40, 8);
        return;
    }
    {
        const Py_ssize_t fd_row = run->fd_filled++;
        const int64_t at = (int64_t)row;
        run->columns[KIND][row] = (unsigned char)(FD_KIND | (object[40] & 0x7F));
        memcpy(run->columns[DATA] + 8 * row, object + FD_DATA, 8);
        memcpy(run->columns[FD_DATA_COLUMN] + FD_DATA_SIZE * fd_row, object + FD_DATA, FD_DATA_SIZE);
        memcpy(run->columns[FD_ROW] + 8 * fd_row, &at, 8);
    }
}

/* The loop: frames into the columns until the end, the stop time, the
 * index, a full set of columns (of all frames, or of the FD ones) or a
 * failure. A frame stored larger than its type's size gives its first
 * bytes; one stored smaller is no frame of this layout and fails the read.
 * Objects of other types are skipped, or, with a stop time, read as far as
 * their header to learn their time. */
static int ReadFrames(FrameRun* run) {
    unsigned char object[FD_FRAME_SIZE];
    const Library* library = &run->library;
    while (run->filled < run->capacity && run->fd_filled < run->fd_capacity) {
        uint32_t type, size;
        if (run->passed >= run->limit) return STOPPED;
        if (!library->peek(library->handle, object)) return END;
        type = U32(object + 12);
        size = U32(object + 8);
        if (type == INDEX_TYPE) return INDEX_REACHED;
        if (type == RECORD_TYPE && run->records) {
            /* the library peeks an object once: its header goes back to the caller */
            memcpy(run->peeked, object, BASE_HEADER);
            return RECORD_MET;
        }
        if (type == FRAME_TYPE || type == FD_FRAME_TYPE) {
            const int fd = type == FD_FRAME_TYPE;
            const uint32_t frame_size = fd ? FD_FRAME_SIZE : FRAME_SIZE;
            if (size < frame_size || U16(object + 4) != HEADER ||
                !library->read(library->handle, object, frame_size)) {
                run->failed_type = type;
                run->failed_size = size;
                return READ_FAILED;
            }
            ++run->passed;
            if (run->stop_set && Nanoseconds(object) >= run->stop) return STOPPED;
            AppendFrame(run, object, fd);
            continue;
        }
        if (run->stop_set && U16(object + 4) >= HEADER && size >= HEADER) {
            /* the header alone: a read into a shorter structure drops the rest */
            if (!library->read(library->handle, object, HEADER)) {
                run->failed_type = type;
                run->failed_size = size;
                return READ_FAILED;
            }
            ++run->passed;
            if (Nanoseconds(object) >= run->stop) return STOPPED;
            continue;
        }
        if (!library->skip(library->handle, object)) {
            run->failed_type = type;
            run->failed_size = size;
            return SKIP_FAILED;
        }
        ++run->passed;
    }
    return FULL;
}

/* read_frames(functions, handle, stop, nanos, channel, flags, length,
 *             identifier, kind, data, fd_data, fd_row, start, fd_start,
 *             records, limit) -> (status, rows filled, FD rows filled, failed type,
 *             failed size, objects passed, peeked header)
 * Fills the arrays from row `start` on, the FD ones from `fd_start`; `stop`
 * is None or nanoseconds;
 * with `records` a type 65 object ends the call (RECORD_MET), peeked: its
 * base header comes back, for the caller to read the object with. After
 * `limit` objects the call ends as at the stop time (STOPPED). */
static PyObject* NativeReadFrames(PyObject* self, PyObject* args) {
    PyObject *functions, *handle, *stop, *arrays[READ_COLUMNS];
    Py_ssize_t start, fd_start, capacity, fd_capacity;
    Py_buffer views[READ_COLUMNS];
    FrameRun run;
    int status, i;
    unsigned long long limit;
    (void)self;
    memset(&run, 0, sizeof run);
    if (!PyArg_ParseTuple(args, "O!OOOOOOOOOOOnnpK", &PyTuple_Type, &functions, &handle, &stop, &arrays[NANOS],
                          &arrays[CHANNEL], &arrays[FLAGS], &arrays[LENGTH], &arrays[IDENTIFIER], &arrays[KIND],
                          &arrays[DATA], &arrays[FD_DATA_COLUMN], &arrays[FD_ROW], &start, &fd_start, &run.records,
                          &limit)) {
        return NULL;
    }
    if (!ParseLibrary(functions, handle, &run.library)) return NULL;
    run.limit = limit;
    if (stop != Py_None) {
        run.stop = PyLong_AsUnsignedLongLong(stop);
        if (PyErr_Occurred()) return NULL;
        run.stop_set = 1;
    }
    if (!TakeBuffers(arrays, views, kFrameWidths, FRAME_COLUMNS, &capacity)) return NULL;
    if (!TakeBuffers(arrays + FRAME_COLUMNS, views + FRAME_COLUMNS, kFrameWidths + FRAME_COLUMNS,
                     READ_COLUMNS - FRAME_COLUMNS, &fd_capacity)) {
        ReleaseBuffers(views, FRAME_COLUMNS);
        return NULL;
    }
    if (start < 0 || start > capacity || fd_start < 0 || fd_start > fd_capacity) {
        ReleaseBuffers(views, READ_COLUMNS);
        PyErr_SetString(PyExc_ValueError, "start lies outside the arrays");
        return NULL;
    }
    for (i = 0; i < READ_COLUMNS; ++i) run.columns[i] = (unsigned char*)views[i].buf;
    run.filled = start;
    run.capacity = capacity;
    run.fd_filled = fd_start;
    run.fd_capacity = fd_capacity;
    Py_BEGIN_ALLOW_THREADS
    status = ReadFrames(&run);
    Py_END_ALLOW_THREADS
    ReleaseBuffers(views, READ_COLUMNS);
    return Py_BuildValue("innIIKy#", status, run.filled, run.fd_filled, run.failed_type, run.failed_size,
                         (unsigned long long)run.passed, (const char*)run.peeked, (Py_ssize_t)BASE_HEADER);
}

/* ------------------------------------------------------------------ batches */

typedef struct {
    Library library;
    unsigned char* batch;
    Py_ssize_t batch_size;
    uint64_t* starts;
    Py_ssize_t count, starts_capacity;
    Py_ssize_t position;
    const uint32_t* selection;
    Py_ssize_t selection_count;
    int keep_selected;
    uint64_t size_limit;
    uint64_t passed; /* objects read or skipped */
    uint64_t limit;  /* the objects the call may pass */
    uint32_t failed_type, failed_size;
} BatchRun;

static int Selected(const BatchRun* run, uint32_t type) {
    Py_ssize_t low = 0, high = run->selection_count;
    while (low < high) {
        const Py_ssize_t middle = low + (high - low) / 2;
        if (run->selection[middle] < type) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return (low < run->selection_count && run->selection[low] == type) == run->keep_selected;
}

/* Objects read one behind the other into the batch, each 8-aligned, their
 * starts noted. Invariant: the batch has room for a base header at
 * `position`. An object that does not fit stays peeked: FULL is returned
 * with `position` at its base header and the bytes it needs in failed_size;
 * the caller moves the header to the front of the batch once it has taken
 * the batch apart, and the next call (pending) reads it first. */
static int FillBatch(BatchRun* run, int pending) {
    const Library* library = &run->library;
    while (run->count < run->starts_capacity) {
        unsigned char* at = run->batch + run->position;
        uint32_t type, size, need;
        if (run->passed >= run->limit) {
            run->failed_size = 0;
            return STOPPED;
        }
        if (pending) {
            pending = 0;
        } else if (!library->peek(library->handle, at)) {
            return END;
        }
        type = U32(at + 12);
        size = U32(at + 8);
        if (!Selected(run, type)) {
            if (!library->skip(library->handle, at)) {
                run->failed_type = type;
                run->failed_size = size;
                return SKIP_FAILED;
            }
            ++run->passed;
            continue;
        }
        need = size > BASE_HEADER ? size : BASE_HEADER;
        if (need > run->size_limit) {
            run->failed_type = type;
            run->failed_size = size;
            return TOO_LARGE;
        }
        if (run->position + (Py_ssize_t)need > run->batch_size) {
            run->failed_type = type;
            run->failed_size = need;
            return FULL;
        }
        if (!library->read(library->handle, at, need)) {
            run->failed_type = type;
            run->failed_size = size;
            return READ_FAILED;
        }
        ++run->passed;
        run->starts[run->count++] = (uint64_t)run->position;
        run->position += ((Py_ssize_t)need + ALIGNMENT - 1) & ~(Py_ssize_t)(ALIGNMENT - 1);
        if (run->position + BASE_HEADER > run->batch_size) {
            run->position = 0;
            run->failed_size = 0;
            return FULL;
        }
    }
    run->failed_size = 0;
    return FULL;
}

/* fill_batch(functions, handle, batch, starts, selection, keep_selected,
 *            size_limit, position, pending, limit)
 *   -> (status, objects noted, next position, failed type, bytes, objects passed)
 * `selection` is a sorted uint32 buffer of type numbers: the types taken
 * (keep_selected) or passed over. With FULL and a nonzero byte count the
 * object whose base header stands at the returned position waits to be read
 * (pending, from the front of the batch). After `limit` objects passed the
 * call ends with STOPPED. */
static PyObject* NativeFillBatch(PyObject* self, PyObject* args) {
    PyObject *functions, *handle, *objects[3];
    Py_buffer views[3];
    static const Py_ssize_t widths[3] = {1, 8, 4};
    Py_ssize_t capacity, position;
    unsigned long long size_limit;
    int keep_selected, pending, status;
    BatchRun run;
    unsigned long long limit;
    (void)self;
    memset(&run, 0, sizeof run);
    if (!PyArg_ParseTuple(args, "O!OOOOpKnpK", &PyTuple_Type, &functions, &handle, &objects[0], &objects[1],
                          &objects[2], &keep_selected, &size_limit, &position, &pending, &limit)) {
        return NULL;
    }
    if (!ParseLibrary(functions, handle, &run.library)) return NULL;
    if (PyObject_GetBuffer(objects[0], &views[0], PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) return NULL;
    if (PyObject_GetBuffer(objects[1], &views[1], PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) {
        ReleaseBuffers(views, 1);
        return NULL;
    }
    if (PyObject_GetBuffer(objects[2], &views[2], PyBUF_C_CONTIGUOUS) != 0) {
        ReleaseBuffers(views, 2);
        return NULL;
    }
    capacity = views[1].len / widths[1];
    if (views[0].len < BASE_HEADER || position < 0 || position % ALIGNMENT ||
        position + BASE_HEADER > views[0].len || ((uintptr_t)views[0].buf % ALIGNMENT) != 0) {
        ReleaseBuffers(views, 3);
        PyErr_SetString(PyExc_ValueError, "the batch is too small, unaligned, or the position lies outside it");
        return NULL;
    }
    run.batch = (unsigned char*)views[0].buf;
    run.batch_size = views[0].len;
    run.starts = (uint64_t*)views[1].buf;
    run.starts_capacity = capacity;
    run.selection = (const uint32_t*)views[2].buf;
    run.selection_count = views[2].len / widths[2];
    run.keep_selected = keep_selected;
    run.size_limit = size_limit;
    run.limit = limit;
    run.position = position;
    Py_BEGIN_ALLOW_THREADS
    status = FillBatch(&run, pending);
    Py_END_ALLOW_THREADS
    ReleaseBuffers(views, 3);
    return Py_BuildValue("innIIK", status, run.count, run.position, run.failed_type, run.failed_size,
                         (unsigned long long)run.passed);
}

/* ------------------------------------------------------------------ writing */

enum { OBJECT_SIGNATURE_BYTES = 0x4A424F4C, TIME_UNIT_NANOS = 0x2, HEADER_VERSION = 1 };

/* write_frames(write, handle, nanos, channel, flags, length, identifier,
 *              kind, data) -> frames written
 * Writes one CAN frame object per row, in order, through the library's
 * KTWriteObject (`write` is its address); `identifier` carries the 29-bit
 * mark in bit 31, `kind` FD_KIND and the FD flags for a CAN FD frame (type
 * 100), 0 for a classic one; `data` is rows of 8 bytes, or of 64 (a classic
 * frame then takes the first 8). Stops at the first refusal: fewer frames
 * written than rows is the library's failure. */
static PyObject* NativeWriteFrames(PyObject* self, PyObject* args) {
    unsigned long long write_address;
    PyObject *handle, *arrays[FRAME_COLUMNS];
    Py_buffer views[FRAME_COLUMNS];
    Py_ssize_t rows, row = 0, width = 8;
    WriteFunction write;
    void* file;
    int i;
    (void)self;
    if (!PyArg_ParseTuple(args, "KOOOOOOOO", &write_address, &handle, &arrays[NANOS], &arrays[CHANNEL], &arrays[FLAGS],
                          &arrays[LENGTH], &arrays[IDENTIFIER], &arrays[KIND], &arrays[DATA])) {
        return NULL;
    }
    write = (WriteFunction)(uintptr_t)write_address;
    file = PyLong_AsVoidPtr(handle);
    if (PyErr_Occurred()) return NULL;
    if (!write) {
        PyErr_SetString(PyExc_ValueError, "the library's write function is missing");
        return NULL;
    }
    for (i = 0; i < FRAME_COLUMNS; ++i) {
        if (PyObject_GetBuffer(arrays[i], &views[i], PyBUF_C_CONTIGUOUS) != 0) {
            ReleaseBuffers(views, i);
            return NULL;
        }
    }
    rows = views[NANOS].len / kFrameWidths[NANOS];
    if (rows > 0 && views[DATA].len == rows * FD_DATA_SIZE) width = FD_DATA_SIZE;
    for (i = 0; i < FRAME_COLUMNS; ++i) {
        if (views[i].len != rows * (i == DATA ? width : kFrameWidths[i])) {
            ReleaseBuffers(views, FRAME_COLUMNS);
            PyErr_SetString(PyExc_ValueError, "the columns differ in length");
            return NULL;
        }
    }
    Py_BEGIN_ALLOW_THREADS
    {
        /* aligned for the library, which reads the header's fields in place;
         * one object of each kind, their constant fields set once */
        uint64_t storage[2][FD_FRAME_SIZE / 8];
        unsigned char* objects[2] = {(unsigned char*)storage[0], (unsigned char*)storage[1]};
        const uint32_t signature = OBJECT_SIGNATURE_BYTES, unit = TIME_UNIT_NANOS;
        const uint32_t sizes[2] = {FRAME_SIZE, FD_FRAME_SIZE}, types[2] = {FRAME_TYPE, FD_FRAME_TYPE};
        const uint16_t header = HEADER, version = HEADER_VERSION;
        int k;
        memset(storage, 0, sizeof storage);
        for (k = 0; k < 2; ++k) {
            memcpy(objects[k], &signature, 4);
            memcpy(objects[k] + 4, &header, 2);
            memcpy(objects[k] + 6, &version, 2);
            memcpy(objects[k] + 8, &sizes[k], 4);
            memcpy(objects[k] + 12, &types[k], 4);
            memcpy(objects[k] + 16, &unit, 4);
        }
        for (; row < rows; ++row) {
            const unsigned char kind = ((const unsigned char*)views[KIND].buf)[row];
            const int fd = (kind & FD_KIND) != 0;
            unsigned char* object = objects[fd];
            const unsigned char* data = (const unsigned char*)views[DATA].buf + width * row;
            memcpy(object + 24, (const unsigned char*)views[NANOS].buf + 8 * row, 8);
            memcpy(object + 32, (const unsigned char*)views[CHANNEL].buf + 2 * row, 2);
            object[34] = ((const unsigned char*)views[FLAGS].buf)[row];
            object[35] = ((const unsigned char*)views[LENGTH].buf)[row];
            memcpy(object + 36, (const unsigned char*)views[IDENTIFIER].buf + 4 * row, 4);
            if (fd) {
                object[40] = (unsigned char)(kind & 0x7F);
                memcpy(object + FD_DATA, data, (size_t)width);
            } else {
                memcpy(object + 40, data, 8);
            }
            if (!write(file, object)) break;
        }
    }
    Py_END_ALLOW_THREADS
    ReleaseBuffers(views, FRAME_COLUMNS);
    return PyLong_FromSsize_t(row);
}

/* ------------------------------------------------------------------ walking */

enum {
    OBJECT_SIGNATURE = OBJECT_SIGNATURE_BYTES, /* "LOBJ" */
    CONTAINER_TYPE = 10,
    RECORD_KIND_COMMENT = 0
};

/* The padded types: their stored objects are followed by objectSize % 4 zero bytes. */
static int Padded(uint32_t type) {
    static const uint8_t kPadded[] = {6,  7,  8,  9,  32, 33, 65, 69, 71, 72, 76, 77, 78,
                                      79, 80, 81, 83, 84, 85, 90, 92, 93, 96, 97, 102};
    size_t i;
    for (i = 0; i < sizeof kPadded; ++i) {
        if (kPadded[i] == type) return 1;
    }
    return 0;
}

/* hop_objects(payload, data_region, limit) -> (objects, counted, bytes, problem)
 * The complete objects at the front of an unpacked payload, one behind the
 * other, as the stored format chains them, at most `limit` of them (all
 * when it is negative); problem 0 when the run ends at an object that
 * continues behind the buffer (or at its end, or the limit), else 1 no
 * signature, 2 sizes not valid, 3 a container inside, 4 padding not zero.
 * `counted` leaves out what a closed file's statistics do not count. */
static PyObject* NativeHopObjects(PyObject* self, PyObject* args) {
    Py_buffer view;
    int data, problem = 0;
    Py_ssize_t at = 0, count = 0, counted = 0, limit = -1;
    (void)self;
    if (!PyArg_ParseTuple(args, "y*p|n", &view, &data, &limit)) return NULL;
    {
        const unsigned char* bytes = (const unsigned char*)view.buf;
        const Py_ssize_t end = view.len;
        while (end - at >= BASE_HEADER && count != limit) {
            const unsigned char* o = bytes + at;
            const uint32_t size = U32(o + 8), type = U32(o + 12);
            const uint16_t header_size = U16(o + 4);
            uint32_t padding, k;
            if (U32(o) != OBJECT_SIGNATURE) {
                problem = 1;
                break;
            }
            if (size < BASE_HEADER || header_size < BASE_HEADER || header_size > size) {
                problem = 2;
                break;
            }
            if (type == CONTAINER_TYPE) {
                problem = 3;
                break;
            }
            padding = Padded(type) ? size % 4 : 0;
            if ((uint64_t)(end - at) < (uint64_t)size + padding) break;
            for (k = 0; k < padding && !problem; ++k) {
                if (o[size + k] != 0) problem = 4;
            }
            if (problem) break;
            ++count;
            if (data && type != INDEX_TYPE &&
                !(type == RECORD_TYPE && size >= 36 && U32(o + 32) == RECORD_KIND_COMMENT)) {
                ++counted;
            }
            at += (Py_ssize_t)size + padding;
        }
    }
    PyBuffer_Release(&view);
    return Py_BuildValue("nnni", count, counted, at, problem);
}

static PyMethodDef kMethods[] = {
    {"write_frames", NativeWriteFrames, METH_VARARGS, "Writes CAN frames from column arrays."},
    {"hop_objects", NativeHopObjects, METH_VARARGS, "Counts the complete objects of an unpacked payload."},
    {"read_frames", NativeReadFrames, METH_VARARGS, "Reads CAN frames into column arrays."},
    {"fill_batch", NativeFillBatch, METH_VARARGS, "Reads objects one behind the other into a batch."},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "_native", "The package's reading loops in C.", -1, kMethods,
    NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit__native(void) {
    return PyModule_Create(&kModule);
}

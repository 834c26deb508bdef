// A small host for the settings tests: it is copied into folder trees with
// settings files around it, writes and reads a log file through the exports
// and reports what the three switches did, one "name=value" line each:
//
//   indexRegionSize   the stored index region's size (0: no index stored)
//   indexObjects      index objects (type 115) read back
//   firstType         the type the first object peeks as (written as 86)
//   readBytes         bytes of that 72-byte object a plain read filled
//   wrongSizeWritten  1 when an object with a wrong padded size was taken
//   rightSizeWritten  1 when the same object with its right size was taken
//
//   settings_probe <log file> <report file> [file to remove]
//
// A file to remove goes between writing and reading, so that the two opens
// find different settings.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "orvek/objects.h"
#include "orvek/orvek.h"

namespace {

constexpr uint32_t kCanMessage2Type = 86;
constexpr uint32_t kCanMessage2Size = 72;
constexpr uint32_t kIndexObjectType = 115;
constexpr size_t kIndexRegionSizeOffset = 80;  // in the statistics block
constexpr uint8_t kUntouched = 0xEE;

ObjectHeader32 Header(uint32_t type, uint32_t size, uint64_t time) {
    return ObjectHeader32{KT_OBJECT_SIGNATURE, sizeof(ObjectHeader32), 1, size, type, KT_TIME_UNIT_NANOS, 0, 0, time};
}

// A type-6 object with a five-character text; its stored size is the fixed
// part and the text (the object's padding comes on top).
BOOL WriteTextObject(HANDLE file, uint32_t declaredSize) {
    static char text[] = "hello";
    ObjectType6 object{};
    object.header = Header(6, declaredSize, 2000);
    object.length32 = 5;
    object.member40 = text;
    object.member44 = text;
    return KTWriteObject(file, reinterpret_cast<ObjectHeader*>(&object));
}

constexpr uint32_t kTextObjectSize = 48 + 5;

bool WriteLog(const char* path, BOOL& rightSizeWritten) {
    HANDLE file = KTCreateFile(path, KT_ACCESS_WRITE);
    if (file == INVALID_HANDLE_VALUE) return false;
    uint8_t message[kCanMessage2Size];
    for (uint32_t i = 0; i < kCanMessage2Size; ++i) message[i] = static_cast<uint8_t>(0x10 + i);
    const ObjectHeader32 header = Header(kCanMessage2Type, kCanMessage2Size, 1000);
    std::memcpy(message, &header, sizeof header);
    const bool written = KTWriteObject(file, reinterpret_cast<ObjectHeader*>(message)) != 0;
    rightSizeWritten = WriteTextObject(file, kTextObjectSize);
    return KTCloseHandle(file) && written;
}

// The object with the wrong size goes to a file of its own: its bytes stay
// in the file whether the write is refused or not, and no reader could find
// the objects behind it.
bool WriteWrongSize(const std::string& path, BOOL& wrongSizeWritten) {
    HANDLE file = KTCreateFile(path.c_str(), KT_ACCESS_WRITE);
    if (file == INVALID_HANDLE_VALUE) return false;
    wrongSizeWritten = WriteTextObject(file, kTextObjectSize + 4);
    return KTCloseHandle(file) != 0;
}

uint32_t IndexRegionSize(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < kIndexRegionSizeOffset + 4) return 0;
    uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = (size << 8) | bytes[kIndexRegionSizeOffset + static_cast<size_t>(i)];
    return size;
}

struct ReadBack {
    uint32_t firstType = 0;
    uint32_t readBytes = 0;
    uint32_t indexObjects = 0;
};

bool ReadLog(const char* path, ReadBack& result) {
    HANDLE file = KTCreateFile(path, KT_ACCESS_READ);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = false;
    alignas(8) uint8_t buffer[kCanMessage2Size];
    auto* header = reinterpret_cast<ObjectHeader*>(buffer);
    if (KTPeekObject(file, header)) {
        result.firstType = header->objectType;
        // Whatever the read leaves alone keeps its mark.
        std::memset(buffer + sizeof(ObjectHeader), kUntouched, sizeof buffer - sizeof(ObjectHeader));
        ok = KTReadObject(file, header) != 0;
        for (uint32_t i = sizeof buffer; i > sizeof(ObjectHeader); --i) {
            if (buffer[i - 1] != kUntouched) {
                result.readBytes = i;
                break;
            }
        }
    }
    // Only the count of index objects is of interest in what follows.
    ObjectHeader next;
    while (ok && KTPeekObject(file, &next)) {
        if (next.objectType == kIndexObjectType) ++result.indexObjects;
        ok = KTSkipObject(file, &next) != 0;
    }
    KTCloseHandle(file);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: settings_probe <log file> <report file> [file to remove]\n");
        return 2;
    }
    BOOL wrongSizeWritten = 0;
    BOOL rightSizeWritten = 0;
    ReadBack readBack;
    bool ok = WriteLog(argv[1], rightSizeWritten) && WriteWrongSize(std::string(argv[1]) + ".size", wrongSizeWritten);
    if (ok && argc == 4) {
        std::error_code error;
        ok = std::filesystem::remove(argv[3], error);
    }
    if (!ok || !ReadLog(argv[1], readBack)) {
        std::fprintf(stderr, "settings_probe: cannot write and read %s\n", argv[1]);
        return 1;
    }
    FILE* report = std::fopen(argv[2], "w");
    if (report == nullptr) return 1;
    std::fprintf(report,
                 "indexRegionSize=%u\nindexObjects=%u\nfirstType=%u\nreadBytes=%u\n"
                 "wrongSizeWritten=%d\nrightSizeWritten=%d\n",
                 IndexRegionSize(argv[1]), readBack.indexObjects, readBack.firstType, readBack.readBytes,
                 static_cast<int>(wrongSizeWritten), static_cast<int>(rightSizeWritten));
    return std::fclose(report) == 0 ? 0 : 1;
}

#include "log_file.h"

#include <algorithm>
#include <cstring>

#include "errors.h"
#include "members.h"
#include "unpacked_room.h"

namespace orvek::cli {
namespace {

// Room for any header the commands look at, also of a short object.
constexpr size_t kMinObjectRoom = 64;
// Objects up to this size are taken without a look at the file: a damaged
// size below it costs little, and the library's containers are smaller.
constexpr uint32_t kUncheckedObjectSize = 1u << 20;

const char* AccessName(DWORD access) {
    return access == KT_ACCESS_WRITE ? "create" : access == KT_ACCESS_UPDATE ? "update" : "open";
}

}  // namespace

void ObjectBuffer::Prepare(size_t size) {
    size_t words = (std::max(size, kMinObjectRoom) + sizeof(uint64_t) - 1) / sizeof(uint64_t);
    if (m_storage.size() < words) m_storage.resize(words);
}

LogFile::LogFile(const std::string& path, DWORD access) : m_path(path) {
    m_handle = KTCreateFile(path.c_str(), access);
    if (m_handle == INVALID_HANDLE_VALUE) {
        throw ToolError(std::string("cannot ") + AccessName(access) + " " + path +
                        (access == KT_ACCESS_WRITE ? "" : ": missing, unreadable or not a log file"));
    }
}

LogFile::~LogFile() {
    if (m_handle == INVALID_HANDLE_VALUE) return;
    FreeHeld();
    KTCloseHandle(m_handle);
}

FileStatistics LogFile::Statistics() const {
    FileStatistics statistics;
    std::memset(&statistics, 0, sizeof statistics);
    statistics.size = sizeof statistics;
    KTGetFileStatistics(m_handle, &statistics);
    return statistics;
}

void LogFile::FreeHeld() {
    if (m_held) KTFreeObject(m_handle, m_object.Header());
    m_held = false;
}

bool LogFile::MayHold(uint64_t size) {
    if (size <= kUncheckedObjectSize) return true;
    if (!m_room) m_room = UnpackedRoom(m_path);
    return size <= *m_room;
}

ObjectBuffer* LogFile::Next() {
    FreeHeld();
    m_stop = ReadStop::None;
    if (!KTPeekObject(m_handle, &m_peeked)) {
        m_stop = ReadStop::NoObject;
        return nullptr;
    }
    // The structure of a type with members has its own size; the others are
    // stored whole, objectSize bytes, which a damaged size can make any
    // number: it is weighed against the file before a buffer is taken.
    size_t structure = HostStructureSize(m_peeked.objectType);
    size_t length = std::max(structure != 0 ? structure : m_peeked.objectSize, sizeof m_peeked);
    if (structure == 0 && !MayHold(m_peeked.objectSize)) {
        m_stop = ReadStop::TooLarge;
        return nullptr;
    }
    m_object.Prepare(length);
    std::memcpy(m_object.Header(), &m_peeked, sizeof m_peeked);
    // The read zeroes the structure behind the base header up to length and
    // no further: the object's length, not the grown buffer's.
    if (!KTReadObjectSecure(m_handle, m_object.Header(), length)) {
        m_stop = ReadStop::Unreadable;
        return nullptr;
    }
    m_held = true;
    return &m_object;
}

void LogFile::Write(ObjectHeader* object) {
    if (!KTWriteObject(m_handle, object))
        throw ToolError("cannot write an object of type " + std::to_string(object->objectType) + " to " + m_path);
}

void LogFile::Close() {
    FreeHeld();
    HANDLE handle = m_handle;
    m_handle = INVALID_HANDLE_VALUE;
    if (!KTCloseHandle(handle)) throw ToolError("cannot finish " + m_path);
}

}  // namespace orvek::cli

#include "log_file.h"

#include <algorithm>
#include <cstring>

#include "errors.h"

namespace orvek::cli {
namespace {

// Room for the largest host structure of a variable-length type, whose
// objectSize counts stored bytes rather than the structure.
constexpr size_t kMinObjectRoom = 256;

const char* AccessName(DWORD access) {
    return access == KT_ACCESS_WRITE ? "create" : access == KT_ACCESS_UPDATE ? "update" : "open";
}

}  // namespace

void ObjectBuffer::Prepare(size_t size) {
    size_t words = (std::max(size, kMinObjectRoom) + sizeof(uint64_t) - 1) / sizeof(uint64_t);
    if (m_storage.size() < words) m_storage.resize(words);
    std::memset(m_storage.data(), 0, m_storage.size() * sizeof(uint64_t));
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

ObjectBuffer* LogFile::Next() {
    FreeHeld();
    ObjectHeader next;
    if (!KTPeekObject(m_handle, &next)) return nullptr;
    m_object.Prepare(next.objectSize);
    std::memcpy(m_object.Header(), &next, sizeof next);
    if (!KTReadObjectSecure(m_handle, m_object.Header(), m_object.Capacity())) return nullptr;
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

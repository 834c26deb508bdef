// The library's exports in the shape the commands use them: a handle that
// closes itself, and objects read into buffers that free their members.
#ifndef ORVEK_CLI_LOG_FILE_H
#define ORVEK_CLI_LOG_FILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvek/orvek.h"

namespace orvek::cli {

// One object as the library hands it over: the host structure (with member
// pointers for the variable-length types), valid until the next Read.
class ObjectBuffer {
public:
    ObjectHeader* Header() { return reinterpret_cast<ObjectHeader*>(m_storage.data()); }
    const ObjectHeader* Header() const { return reinterpret_cast<const ObjectHeader*>(m_storage.data()); }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(m_storage.data()); }
    size_t Capacity() const { return m_storage.size() * sizeof(uint64_t); }
    // Room for at least size bytes, 8-byte aligned. The buffer only grows,
    // and what it held stays: the read that follows fills what it needs.
    void Prepare(size_t size);

private:
    std::vector<uint64_t> m_storage;
};

// Why Next gave no object.
enum class ReadStop {
    None,        // it did not stop
    NoObject,    // the library found no next object: the end, or damage there
    Unreadable,  // the library peeked an object but could not read it
    TooLarge,    // the object claims more bytes than the file's containers hold
};

class LogFile {
public:
    // Throws ToolError naming the path when the library refuses the file.
    LogFile(const std::string& path, DWORD access);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    HANDLE Handle() const { return m_handle; }
    const std::string& Path() const { return m_path; }

    FileStatistics Statistics() const;

    // The next object in stored order, or null at the end (or where the
    // library cannot read on; Stopped() tells). It stays valid until the
    // next call or the close; the previous object's members are given back
    // first.
    ObjectBuffer* Next();
    ReadStop Stopped() const { return m_stop; }
    // The base header of the last object peeked, as the file stores it (the
    // read of types 118 and 119 raises objectSize to their host form).
    const ObjectHeader& Peeked() const { return m_peeked; }

    // Writes the object (write handles); throws ToolError when refused.
    void Write(ObjectHeader* object);

    // Finishes the file; throws ToolError when the close fails.
    void Close();

private:
    void FreeHeld();

    // Whether an object of size bytes can be in the file at all.
    bool MayHold(uint64_t size);

    std::string m_path;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    ReadStop m_stop = ReadStop::None;
    ObjectHeader m_peeked{};
    std::optional<uint64_t> m_room;  // UnpackedRoom of the file, once needed
    // The buffer of the last object read; the file owns it so that the
    // object's members are given back before the buffer goes.
    ObjectBuffer m_object;
    bool m_held = false;  // the library still owns members of m_object
};

}  // namespace orvek::cli

#endif

// The library's exports in the shape the commands use them: a handle that
// closes itself, and objects read into buffers that free their members.
#ifndef ORVEK_CLI_LOG_FILE_H
#define ORVEK_CLI_LOG_FILE_H

#include <cstdint>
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
    // Room for at least size bytes, 8-byte aligned, zeroed.
    void Prepare(size_t size);

private:
    std::vector<uint64_t> m_storage;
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
    // library cannot read on). It stays valid until the next call or the
    // close; the previous object's members are given back first.
    ObjectBuffer* Next();

    // Writes the object (write handles); throws ToolError when refused.
    void Write(ObjectHeader* object);

    // Finishes the file; throws ToolError when the close fails.
    void Close();

private:
    void FreeHeld();

    std::string m_path;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    // The buffer of the last object read; the file owns it so that the
    // object's members are given back before the buffer goes.
    ObjectBuffer m_object;
    bool m_held = false;  // the library still owns members of m_object
};

}  // namespace orvek::cli

#endif

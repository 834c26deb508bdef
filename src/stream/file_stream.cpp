#include "stream/file_stream.h"

#include "core/access.h"

namespace orvek {

YFileStream::~YFileStream() {
    if (m_file != nullptr) std::fclose(m_file);
}

HRESULT YFileStream::OpenFile(const WCHAR* fileName, DWORD access) {
    m_access = access;
    platform::FileMode mode;
    switch (access) {
        case kAccessRead: mode = platform::FileMode::Read; break;
        case kAccessWrite: mode = platform::FileMode::WriteTruncate; break;
        case kAccessUpdate: mode = platform::FileMode::ReadWrite; break;
        default: return E_FAIL;
    }
    if (fileName == nullptr) return E_FAIL;
    m_file = platform::OpenSharedFile(fileName, mode);
    if (m_file == nullptr) return E_FAIL;
    m_position = platform::TellFile(m_file);
    if (m_position < 0) {
        std::fclose(m_file);
        m_file = nullptr;
        return E_FAIL;
    }
    return S_OK;
}

std::unique_ptr<platform::PositionalReads> YFileStream::PositionalReadsBeside(unsigned readers) const {
    if (m_file == nullptr || m_access != kAccessRead) return nullptr;
    return platform::PositionalReadsOf(m_file, readers);
}

ULONG YFileStream::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }

ULONG YFileStream::Release() {
    LONG left = InterlockedDecrement(&m_references);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

void YFileStream::SwitchTo(LastOperation next) {
    if (m_last != LastOperation::None && m_last != next) platform::SeekFile(m_file, 0, SEEK_CUR);
    m_last = next;
}

HRESULT YFileStream::Read(void* buffer, ULONG count, ULONG* read) {
    if (!Good()) return E_FAIL;
    // A file opened only for writing has nothing to read: the read ends at
    // once, as at the end of a file, and the stream stays usable.
    if (m_access == kAccessWrite) {
        if (read != nullptr) *read = 0;
        return S_OK;
    }
    SwitchTo(LastOperation::Read);
    size_t got = std::fread(buffer, 1, count, m_file);
    m_position += static_cast<int64_t>(got);
    if (read != nullptr) *read = static_cast<ULONG>(got);
    if (std::ferror(m_file)) {
        m_failed = true;
        return E_FAIL;
    }
    // The end of the file is not an error: the caller tells it by the count.
    if (std::feof(m_file)) std::clearerr(m_file);
    return S_OK;
}

HRESULT YFileStream::Write(const void* buffer, ULONG count, ULONG* written) {
    if (!Good()) return E_FAIL;
    SwitchTo(LastOperation::Write);
    size_t put = std::fwrite(buffer, 1, count, m_file);
    // Written through: bytes that only reached stdio's buffer would count as
    // stored until a later call found the disk full. The callers write whole
    // containers, so this costs no more calls into the system than before.
    if (put != count || std::ferror(m_file) || std::fflush(m_file) != 0) m_failed = true;
    m_position += static_cast<int64_t>(put);
    if (written != nullptr) *written = static_cast<ULONG>(put);
    return m_failed ? E_FAIL : S_OK;
}

HRESULT YFileStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
    if (m_file == nullptr) return E_FAIL;
    int whence;
    switch (origin) {
        case STREAM_SEEK_SET: whence = SEEK_SET; break;
        case STREAM_SEEK_CUR: whence = SEEK_CUR; break;
        case STREAM_SEEK_END: whence = SEEK_END; break;
        default: return E_FAIL;
    }
    // After a failure the stream's place in the file is unknown, so only a
    // seek to a place named from the start or the end is taken: when it
    // succeeds, the stream is usable again. A writer that ran out of space
    // thus goes back to where its failed container began and writes it again
    // once the disk has room, instead of failing for good.
    if (m_failed && whence == SEEK_CUR) return E_FAIL;
    // The readers and writers ask for the position at every container: that
    // question is answered from the stream's own count, without a call that
    // would throw away stdio's read buffer.
    if (whence == SEEK_CUR && move.QuadPart == 0) {
        if (position != nullptr) position->QuadPart = static_cast<ULONGLONG>(m_position);
        return S_OK;
    }
    // A seek also ends a read or write run, so no switch is needed afterwards.
    if (platform::SeekFile(m_file, move.QuadPart, whence) != 0) {
        m_failed = true;
        return E_FAIL;
    }
    m_last = LastOperation::None;
    m_position = platform::TellFile(m_file);
    if (m_position < 0) {
        m_failed = true;
        return E_FAIL;
    }
    std::clearerr(m_file);
    m_failed = false;
    if (position != nullptr) position->QuadPart = static_cast<ULONGLONG>(m_position);
    return S_OK;
}

HRESULT YFileStream::Commit(DWORD flags) {
    if (!Good()) return E_FAIL;
    // Only a stream that creates a file can be committed; update streams are
    // flushed when they are released.
    if (flags != 0 || m_access != kAccessWrite) return E_FAIL;
    if (std::fflush(m_file) != 0) {
        m_failed = true;
        return E_FAIL;
    }
    return S_OK;
}

}  // namespace orvek

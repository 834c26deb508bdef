/*
 * Implements a stream over a byte vector with faults that tests can plan. Read, Write, Seek and
 * Commit each ask Fails first, which counts the call and decides whether it fails before any bytes
 * or the position change. Reads and writes share one position. Release deletes the object at zero
 * references, so it has to be created with new.
 */
#include "fakes/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace orvek::test {

bool MemoryStream::Fails(Operation operation) {
    int call = ++m_calls[operation];
    // The counter is at least 1 when compared, so a setting of 0 matches no call. The snapshot is
    // taken before the failing operation touches the bytes.
    if (++m_allCalls == m_failAtAny) {
        m_failedAny = true;
        m_bytesAtFailure = m_bytes;
        return true;
    }
    int at = m_failAt[operation];
    if (at == 0) return false;
    // With n = 2, call 2 fails, and call 3 fails only when sticky is set.
    return call == at || (m_sticky[operation] && call > at);
}

HRESULT MemoryStream::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream) || IsEqualIID(riid, IID_IStream)) {
        *object = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG MemoryStream::Release() {
    // The count starts at 0, so the creator must call AddRef before handing the stream out. The
    // local copy is needed because the member is gone after the delete.
    LONG left = --m_references;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT MemoryStream::Read(void* buffer, ULONG count, ULONG* read) {
    if (read != nullptr) *read = 0;
    if (Fails(kRead)) return E_FAIL;
    // A position at or past the end reads zero bytes and still succeeds.
    uint64_t available = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
    ULONG n = static_cast<ULONG>(std::min<uint64_t>(count, available));
    if (n > 0) std::memcpy(buffer, m_bytes.data() + m_position, n);
    m_position += n;
    if (read != nullptr) *read = n;
    return S_OK;
}

HRESULT MemoryStream::Write(const void* buffer, ULONG count, ULONG* written) {
    if (written != nullptr) *written = 0;
    if (Fails(kWrite)) return E_FAIL;
    // Like a disk that is full, the fake refuses to grow without bound.
    if (m_position + count > kLargestContents) return E_FAIL;
    bool full = false;
    if (m_sizeLimit != 0 && m_position + count > m_sizeLimit) {
        full = true;
        // With a limit of 100 and position 90, a write of 20 stores 10 bytes, reports 10 written
        // and returns E_FAIL.
        count = m_position < m_sizeLimit ? static_cast<ULONG>(m_sizeLimit - m_position) : 0;
    }
    // A stream reports a failed allocation as a result, like any COM
    // interface: no exception crosses it.
    try {
        // After a seek past the end, resize fills the gap with zeros.
        if (m_position + count > m_bytes.size()) m_bytes.resize(static_cast<size_t>(m_position + count));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (count > 0) std::memcpy(m_bytes.data() + m_position, buffer, count);
    m_position += count;
    if (written != nullptr) *written = count;
    return full ? E_FAIL : S_OK;
}

HRESULT MemoryStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
    if (Fails(kSeek)) return E_FAIL;
    int64_t base;
    switch (origin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = static_cast<int64_t>(m_position); break;
        case STREAM_SEEK_END: base = static_cast<int64_t>(m_bytes.size()); break;
        default: return E_FAIL;
    }
    int64_t target = base + move.QuadPart;
    // A refused seek leaves the position as it was. Targets past the end are accepted.
    if (target < 0) return E_FAIL;
    m_position = static_cast<uint64_t>(target);
    if (position != nullptr) position->QuadPart = m_position;
    return S_OK;
}

HRESULT MemoryStream::Commit(DWORD flags) {
    if (Fails(kCommit)) return E_FAIL;
    return flags == 0 ? S_OK : E_FAIL;
}

}  // namespace orvek::test

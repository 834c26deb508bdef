// YByteSink: an IStream that only collects what is written to it, for bytes
// the library composes before it knows where they will go in the file (the
// comment region of an update, which must be complete before anything of
// the file is overwritten).
//
// It lives on its caller's stack: the reference count is kept for the COM
// rules but never deletes the object.
#ifndef ORVEK_STREAM_BYTE_SINK_H
#define ORVEK_STREAM_BYTE_SINK_H

#include <cstdint>
#include <vector>

#include "stream/stream_base.h"

namespace orvek {

class YByteSink final : public YStreamBase {
public:
    YByteSink() = default;
    virtual ~YByteSink() = default;
    YByteSink(const YByteSink&) = delete;
    YByteSink& operator=(const YByteSink&) = delete;

    std::vector<uint8_t>& Bytes() { return m_bytes; }

    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&m_references)); }

    // Nothing to read: a read ends at once, as at the end of a file.
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override;
    // Writes at the position, growing the bytes; E_OUTOFMEMORY when they cannot grow.
    HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG count, ULONG* written) override;
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }

private:
    LONG m_references = 1;  // the owner's
    std::vector<uint8_t> m_bytes;
    uint64_t m_position = 0;
};

}  // namespace orvek

#endif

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

#include "platform/platform.h"

namespace orvek {

class YByteSink final : public IStream {
public:
    YByteSink() = default;
    virtual ~YByteSink() = default;
    YByteSink(const YByteSink&) = delete;
    YByteSink& operator=(const YByteSink&) = delete;

    std::vector<uint8_t>& Bytes() { return m_bytes; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&m_references)); }

    // Nothing to read: a read ends at once, as at the end of a file.
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override;
    // Writes at the position, growing the bytes; E_OUTOFMEMORY when they cannot grow.
    HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG count, ULONG* written) override;
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    LONG m_references = 1;  // the owner's
    std::vector<uint8_t> m_bytes;
    uint64_t m_position = 0;
};

}  // namespace orvek

#endif

// An in-memory IStream whose n-th read, write, seek or commit can be made to
// fail, so that every failure path of the write, read and close sequences is
// reached without a disk.
#ifndef ORVEK_TESTS_FAKES_MEMORY_STREAM_H
#define ORVEK_TESTS_FAKES_MEMORY_STREAM_H

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace orvek::test {

class MemoryStream final : public IStream {
public:
    enum Operation { kRead, kWrite, kSeek, kCommit, kOperationCount };
    static constexpr uint64_t kLargestContents = uint64_t{1} << 30;

    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    virtual ~MemoryStream() = default;

    // The n-th call (counting from 1) of the operation fails, and, when
    // sticky, every later one too. 0 turns the fault off.
    void FailAt(Operation operation, int n, bool sticky = false) {
        m_failAt[operation] = n;
        m_sticky[operation] = sticky;
    }
    int Calls(Operation operation) const { return m_calls[operation]; }
    // The n-th operation of any kind (counting from 1) fails; 0 turns it off.
    // The bytes as they stood when it failed are kept for the caller.
    void FailAtAnyOperation(int n) { m_failAtAny = n; }
    int AllCalls() const { return m_allCalls; }
    bool Failed() const { return m_failedAny; }
    const std::vector<uint8_t>& BytesAtFailure() const { return m_bytesAtFailure; }
    // Like a disk with that much room: a write stores what fits below the
    // size and fails when not all of it fit. 0 lifts the limit.
    void LimitSize(uint64_t bytes) { m_sizeLimit = bytes; }
    // Back to the start without an operation of its own, for a new open.
    void Rewind() { m_position = 0; }

    std::vector<uint8_t>& Bytes() { return m_bytes; }
    uint64_t Position() const { return m_position; }
    LONG References() const { return m_references; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_references); }
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override;
    HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG count, ULONG* written) override;
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    bool Fails(Operation operation);

    std::vector<uint8_t> m_bytes;
    uint64_t m_position = 0;
    LONG m_references = 0;
    int m_failAt[kOperationCount] = {};
    bool m_sticky[kOperationCount] = {};
    int m_calls[kOperationCount] = {};
    int m_failAtAny = 0;
    uint64_t m_sizeLimit = 0;
    int m_allCalls = 0;
    bool m_failedAny = false;
    std::vector<uint8_t> m_bytesAtFailure;
};

}  // namespace orvek::test

#endif

// YFileStream: IStream over a buffered binary disk file, the stream of every
// log file that is not opened through a storage provider.
//
// The stream keeps an error state like a standard library stream: once an
// operation fails for another reason than reaching the end of the file,
// every later operation returns E_FAIL, until a seek from the start or the
// end of the file puts the stream at a known place again. A read that
// reaches the end returns S_OK with a short count and leaves the stream
// usable. Writes go through to the file: a write that returns S_OK has
// handed its bytes to the system.
#ifndef ORVEK_STREAM_FILE_STREAM_H
#define ORVEK_STREAM_FILE_STREAM_H

#include <cstdio>
#include <memory>

#include "platform/positional_reads.h"
#include "stream/stream_base.h"

namespace orvek {

class YFileStream final : public YStreamBase {
public:
    YFileStream() = default;
    virtual ~YFileStream();

    YFileStream(const YFileStream&) = delete;
    YFileStream& operator=(const YFileStream&) = delete;

    // Opens the file for the access value: 0x80000000 reads an existing
    // file, 0x40000000 creates or empties it, 0xC0000000 reads and writes an
    // existing file. Other values fail without touching the file system.
    HRESULT OpenFile(const WCHAR* fileName, DWORD access);
    HRESULT IsOpen() const { return m_file != nullptr ? S_OK : E_FAIL; }
    // Reads at offsets of a file opened for reading, beside the stream, for
    // up to readers threads at once (platform/positional_reads.h); null for
    // other access or when the system gives none.
    std::unique_ptr<platform::PositionalReads> PositionalReadsBeside(unsigned readers) const;

    // IUnknown (QueryInterface in YStreamBase)
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // ISequentialStream
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override;
    HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG count, ULONG* written) override;

    // IStream
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
    HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;

private:
    enum class LastOperation { None, Read, Write };

    bool Good() const { return m_file != nullptr && !m_failed; }
    // stdio needs a positioning call between a read and a write on one file;
    // the stream inserts it so that callers may switch freely.
    void SwitchTo(LastOperation next);

    LONG m_references = 0;
    DWORD m_access = 0;
    FILE* m_file = nullptr;
    bool m_failed = false;  // a write, seek or read error: the stream is broken
    int64_t m_position = 0;  // where stdio stands in the file, kept by every call
    LastOperation m_last = LastOperation::None;
};

}  // namespace orvek

#endif

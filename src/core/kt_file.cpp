#include "core/kt_file.h"

#include <cstdlib>
#include <cstring>

namespace orvek {

YKTFile::YKTFile() { m_statistics.size = sizeof(FileStatistics); }

// Measured once on a probe when the library loads, so that the handle
// check of every call is a plain load.
const size_t YKTFile::s_tagOffset = [] {
    YKTFile probe;
    return static_cast<size_t>(reinterpret_cast<const char*>(&probe.m_tag) -
                               reinterpret_cast<const char*>(static_cast<ILoggingConsumer2*>(&probe)));
}();

HRESULT YKTFile::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ILoggingConsumer)) {
        *object = static_cast<ILoggingConsumer2*>(this);
    } else if (IsEqualIID(riid, IID_ISynchronizeEvent)) {
        *object = static_cast<ISynchronizeEvent*>(this);
    } else if (IsEqualIID(riid, IID_IMetadataConsumer)) {
        *object = static_cast<IMetadataConsumer*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG YKTFile::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }

ULONG YKTFile::Release() {
    LONG left = InterlockedDecrement(&m_references);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

// Resources go in a fixed order: the caches and buffers first, then the
// provider's objects and the stream, which may still flush into the file,
// and the plain lists last.
YKTFile::~YKTFile() {
    // A file object that dies while still recorded (a test that drops its
    // reference) must not leave its address behind for a later object.
    handles::Remove(Handle());
    m_readCache.reset();
    m_writeCache.reset();
    delete[] m_packBuffer;
    m_packBuffer = nullptr;
    m_unpackCache.reset();
    if (m_storage != nullptr) m_storage->Release();
    if (m_providerReader != nullptr) m_providerReader->Release();
    if (m_stream != nullptr) m_stream->Release();
    m_storage = nullptr;
    m_providerReader = nullptr;
    m_stream = nullptr;
    LetProviderLibraryGo();
    m_commentAttributes.clear();
    // An object a seek still holds was never handed to the host: its members
    // are ours to give back (a heap block, or the scratch block's use).
    ReleaseHeldObject();
    m_seekBuffer.Clear();
    m_metadataDirectory.clear();
    m_timeIndex.clear();
    m_memberScratch.Clear();
    m_restorePoints.clear();
    m_fileName.clear();
}

// The stream's notification interface, or null when it has none (the
// library's own file stream never has one).
static ISynchronizeEvent* SynchronizeEventOf(IStream* stream) {
    if (stream == nullptr) return nullptr;
    ISynchronizeEvent* event = nullptr;
    if (FAILED(stream->QueryInterface(IID_ISynchronizeEvent, reinterpret_cast<void**>(&event)))) return nullptr;
    return event;
}

HRESULT YKTFile::GetHandle(HANDLE* handle) {
    ISynchronizeEvent* event = SynchronizeEventOf(m_stream);
    if (event == nullptr) return E_NOINTERFACE;
    HRESULT result = event->GetHandle(handle);
    event->Release();
    return result;
}

HRESULT YKTFile::SetEventHandle(HANDLE* handle) {
    ISynchronizeEvent* event = SynchronizeEventOf(m_stream);
    if (event == nullptr) return E_NOINTERFACE;
    HRESULT result = event->SetEventHandle(handle);
    event->Release();
    return result;
}

}  // namespace orvek

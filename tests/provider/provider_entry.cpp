// The test provider's storage, class factory and library exports.
#include "provider_state.h"

namespace test_provider {
namespace {

#ifndef STG_E_FILENOTFOUND
#define STG_E_FILENOTFOUND ((HRESULT)0x80030002)
#endif

// Counts itself among the live objects from construction to deletion.
template <typename Interface>
class Counted : public Interface {
public:
    Counted() { ++TheState().liveObjects; }
    // Virtual so that delete this in Release runs the derived destructor. The count drops after
    // that destructor's body, so ~Storage is recorded while the storage still counts as live.
    virtual ~Counted() { --TheState().liveObjects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // IUnknown and the one interface named by Identifier get the same pointer; other ids leave
        // *object null.
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, Identifier())) return E_NOINTERFACE;
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_references); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The result is kept in a local because m_references is gone once delete this has run.
        const long left = --m_references;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

protected:
    virtual REFIID Identifier() = 0;

private:
    // Starts at one, owned by the code that called new, which must give it up with one Release.
    std::atomic<long> m_references{1};
};

class Storage final : public Counted<IStorage> {
public:
    ~Storage() override { Record("~Storage"); }
    HRESULT STDMETHODCALLTYPE OpenStream(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2,
                                         IStream** stream) override {
        // Recorded before the checks, so refused calls show up too. Opening "Log" with a null
        // reserved1, mode 17 and reserved2 0 gives OpenStream(Log,null,17,0).
        Record("OpenStream(" + Ascii(name) + "," + (reserved1 == nullptr ? "null" : "set") + "," +
               std::to_string(mode) + "," + std::to_string(reserved2) + ")");
        if (name == nullptr || stream == nullptr) return E_POINTER;
        *stream = nullptr;
        State& state = TheState();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        // operator[] adds an empty entry for an unknown name; the reference lets the write branch
        // fill it in place.
        std::shared_ptr<Bytes>& bytes = state.streams[name];
        // The low two bits hold the access mode: 0 read, 1 write, 2 read and write. Mode 17 (0x11)
        // gives 1 and so starts a new stream, while 2 needs an existing one.
        const DWORD access = mode & 3u;
        if (access == STGM_WRITE) {
            // A new vector rather than a cleared one: streams opened earlier still share the old
            // bytes.
            bytes = std::make_shared<Bytes>();  // writing starts a stream afresh
        } else if (bytes == nullptr) {
            // Takes out the empty entry made by the lookup; left in, StreamSize would find the
            // name and dereference a null pointer.
            state.streams.erase(name);
            return STG_E_FILENOTFOUND;
        }
        *stream = NewStream(bytes);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateStream(const OLECHAR*, DWORD, DWORD, DWORD, IStream**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD, IStorage**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE OpenStorage(const OLECHAR*, IStorage*, DWORD, SNB, DWORD, IStorage**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CopyTo(DWORD, const IID*, SNB, IStorage*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumElements(DWORD, void*, DWORD, IEnumSTATSTG**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DestroyElement(const OLECHAR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RenameElement(const OLECHAR*, const OLECHAR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*,
                                              const FILETIME*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetClass(REFCLSID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStateBits(DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }

protected:
    REFIID Identifier() override { return IID_IStorage; }
};

class Factory final : public Counted<IClassFactory> {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        Record("CreateInstance");
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* storage = new Storage();
        // The new storage holds one reference and a successful query adds a second, so the Release
        // below leaves the caller's one. If the query fails, that Release takes the count from 1
        // to 0 and deletes the storage.
        HRESULT result = storage->QueryInterface(riid, object);
        storage->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        // Locks are counted, not flagged: after two locks, one unlock still leaves DllCanUnloadNow
        // at S_FALSE.
        if (lock)
            ++TheState().serverLocks;
        else
            --TheState().serverLocks;
        return S_OK;
    }

protected:
    REFIID Identifier() override { return IID_IClassFactory; }
};

}  // namespace
}  // namespace test_provider

using test_provider::Record;
using test_provider::TheState;

extern "C" {

ORVEK_TEST_PROVIDER_EXPORT HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    Record("DllGetClassObject");
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(clsid, CLSID_OrvekTestProvider)) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new test_provider::Factory();
    // The factory answers for IUnknown and IClassFactory. For another riid the Release below
    // deletes it and the caller gets E_NOINTERFACE.
    HRESULT result = factory->QueryInterface(riid, object);
    factory->Release();
    return result;
}

ORVEK_TEST_PROVIDER_EXPORT HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
    Record("DllCanUnloadNow");
    // An answer set by the tests wins over the counts until Reset. Otherwise a living factory,
    // storage or stream, or a server lock, gives S_FALSE.
    if (TheState().canUnloadNowForced) return TheState().canUnloadNowAnswer;
    return TheState().liveObjects == 0 && TheState().serverLocks == 0 ? S_OK : S_FALSE;
}

}  // extern "C"

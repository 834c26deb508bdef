// Opening a log file in a storage provider: COM on the opening thread, the
// provider's IStorage (from a named library or by ProgID), the stream in it,
// and what the provider tells about the file at open. Also how the provider
// is let go when the file object is destroyed.
#include <new>

#include "core/kt_file.h"
#include "core/logging_system_time.h"

namespace orvek {
namespace {

using platform::WideString;

typedef HRESULT(STDMETHODCALLTYPE* GetClassObjectFunction)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDMETHODCALLTYPE* CanUnloadNowFunction)();

constexpr WCHAR kBar = '|';

// The bar form: "{class id}|library", bars as the only separator, empty
// tokens skipped, tokens after the second ignored. False unless both exist.
bool SplitBarForm(const WCHAR* provider, WideString& classId, WideString& library) {
    WideString tokens[2];
    int found = 0;
    WideString current;
    for (const WCHAR* p = provider;; ++p) {
        if (*p == kBar || *p == 0) {
            if (!current.empty() && found < 2) tokens[found++] = current;
            current.clear();
            if (*p == 0) break;
        } else {
            current.push_back(*p);
        }
    }
    if (found < 2) return false;
    classId = tokens[0];
    library = tokens[1];
    return true;
}

bool HasBar(const WCHAR* text) {
    for (const WCHAR* p = text; *p != 0; ++p)
        if (*p == kBar) return true;
    return false;
}

bool HasSeparator(const WideString& path) {
    return path.find(static_cast<WCHAR>(platform::kPathSeparator)) != WideString::npos;
}

// Loads the library file name from the folder of path (everything up to its
// last separator). Null when path has no separator or the load fails. The
// path is composed at full length; the system decides what it can load.
HMODULE LoadBeside(const WideString& path, const WideString& library) {
    const size_t separator = path.rfind(static_cast<WCHAR>(platform::kPathSeparator));
    if (separator == WideString::npos) return nullptr;
    const WideString composed = path.substr(0, separator + 1) + library;
    return LoadLibraryW(composed.c_str());
}

// Unloads a provider library only when it says that nothing of it is in
// use; a library without DllCanUnloadNow is never unloaded.
bool UnloadIfUnused(HMODULE module) {
    auto canUnloadNow = platform::LibraryFunction<CanUnloadNowFunction>(module, "DllCanUnloadNow");
    if (canUnloadNow == nullptr || canUnloadNow() != S_OK) return false;
    FreeLibrary(module);
    return true;
}

typedef HRESULT (STDMETHODCALLTYPE ILoggingFileInfo::*TimeGetter)(ILoggingSystemTime**);

// Asks the provider to fill our time object, handing it the address of a
// variable that holds the object's interface. A provider that puts another
// pointer into the variable has not filled our object: its answer is not
// taken, and the pointer it left is neither used nor released (whose
// reference it carries is unknown), so our own object is released through
// the pointer we kept.
bool ReadProviderTime(ILoggingFileInfo* info, TimeGetter getter, ILoggingSystemTime* ours) {
    ILoggingSystemTime* holder = ours;
    const HRESULT result = (info->*getter)(&holder);
    return SUCCEEDED(result) && holder == ours;
}

}  // namespace

// The storage modes of IStorage::OpenStream for the access values.
DWORD YKTFile::StorageModeFor(DWORD access) {
    switch (access) {
        case kAccessWrite: return STGM_WRITE;
        case kAccessUpdate: return STGM_READWRITE;
        default: return STGM_READ;
    }
}

int YKTFile::OpenProvider(HMODULE module, const WCHAR* fileName, DWORD mode, const WCHAR* provider) {
    // Another model already on this thread is not an error: the provider may
    // cope with it; only what this object initialised is undone later.
    if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        m_comInitialized = true;
        m_comThreadId = GetCurrentThreadId();
    }

    if (HasBar(provider)) {
        if (!CreateStorageFromLibrary(module, provider)) return 0;
    } else {
        CLSID clsid;
        IStorage* storage = nullptr;
        if (FAILED(CLSIDFromProgID(provider, &clsid)) ||
            FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IStorage, reinterpret_cast<void**>(&storage))) ||
            storage == nullptr)
            return 0;
        m_storage = storage;
    }

    IStream* stream = nullptr;
    if (FAILED(m_storage->OpenStream(fileName, nullptr, mode, 0, &stream)) || stream == nullptr) return 0;
    m_stream = stream;

    ReadFileInfoAtOpen();
    if (m_access == kAccessRead) {
        ILoggingRestorePoints* reader = nullptr;
        if (SUCCEEDED(m_stream->QueryInterface(IID_ILoggingRestorePoints, reinterpret_cast<void**>(&reader))))
            m_providerReader = reader;
    }
    return 1;
}

bool YKTFile::CreateStorageFromLibrary(HMODULE module, const WCHAR* provider) {
    WideString classId, library;
    if (!SplitBarForm(provider, classId, library)) return false;

    // The host's folder first, so that a host ships the provider it wants;
    // this library's folder only when the host has none.
    WideString path;
    if (!platform::ExecutablePathWide(path) || !HasSeparator(path)) return false;
    HMODULE loaded = LoadBeside(path, library);
    if (loaded == nullptr) {
        if (!platform::ModulePathOfWide(module, path)) return false;
        loaded = LoadBeside(path, library);
        if (loaded == nullptr) return false;
    }

    auto getClassObject = platform::LibraryFunction<GetClassObjectFunction>(loaded, "DllGetClassObject");
    CLSID clsid;
    IClassFactory* factory = nullptr;
    IStorage* storage = nullptr;
    const bool created =
        getClassObject != nullptr && SUCCEEDED(CLSIDFromString(classId.c_str(), &clsid)) &&
        SUCCEEDED(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) && factory != nullptr &&
        SUCCEEDED(factory->CreateInstance(nullptr, IID_IStorage, reinterpret_cast<void**>(&storage))) &&
        storage != nullptr;
    if (factory != nullptr) factory->Release();
    if (!created) {
        // A library that cannot be unloaded yet stays with the object, which
        // asks again when it is destroyed, instead of staying loaded for good.
        if (!UnloadIfUnused(loaded)) m_providerModule = loaded;
        return false;
    }
    m_storage = storage;
    m_providerModule = loaded;
    return true;
}

void YKTFile::ReadFileInfoAtOpen() {
    ILoggingFileInfo* info = nullptr;
    if (FAILED(m_stream->QueryInterface(IID_ILoggingFileInfo, reinterpret_cast<void**>(&info))) || info == nullptr)
        return;
    info->SetConsumer(static_cast<ILoggingConsumer2*>(this));

    BYTE value = 0;
    if (SUCCEEDED(info->GetApplicationId(&value))) m_statistics.applicationId = value;
    value = 0;
    if (SUCCEEDED(info->GetApplicationMajor(&value))) m_statistics.applicationMajor = value;
    value = 0;
    if (SUCCEEDED(info->GetApplicationMinor(&value))) m_statistics.applicationMinor = value;
    value = 0;
    if (SUCCEEDED(info->GetApplicationBuild(&value))) m_statistics.applicationBuild = value;
    DWORD count = 0;
    if (SUCCEEDED(info->GetObjectCount(&count))) m_statistics.objectCount = count;

    if (auto* object = new (std::nothrow) YLoggingSystemTime()) {
        object->AddRef();
        ILoggingSystemTime* time = nullptr;
        if (SUCCEEDED(object->QueryInterface(IID_ILoggingSystemTime, reinterpret_cast<void**>(&time)))) {
            if (ReadProviderTime(info, &ILoggingFileInfo::GetMeasurementStartTime, time))
                m_statistics.measurementStartTime = object->Time();
            object->Clear();
            if (ReadProviderTime(info, &ILoggingFileInfo::GetLastObjectTime, time))
                m_statistics.lastObjectTime = object->Time();
            time->Release();
        }
        object->Release();
    }
    info->Release();
}

void YKTFile::LetProviderLibraryGo() {
    if (m_providerModule != nullptr) UnloadIfUnused(m_providerModule);
    m_providerModule = nullptr;
    // COM stays initialised on the opening thread when another thread
    // destroys the object: only the opening thread may undo it.
    if (m_comInitialized && GetCurrentThreadId() == m_comThreadId) CoUninitialize();
    m_comInitialized = false;
}

}  // namespace orvek

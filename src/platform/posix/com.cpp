// CoInitializeEx bookkeeping, class identifiers from text and in-process
// object creation for POSIX builds.
#include <cctype>
#include <map>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/posix/com_registry.h"

namespace {

// How often and in which model the thread is initialised.
struct ThreadCom {
    // Counts successful CoInitializeEx calls, S_FALSE ones included, that CoUninitialize has not
    // yet balanced. The model has meaning only while this is above zero.
    unsigned count = 0;
    DWORD model = COINIT_MULTITHREADED;
};
// One record per thread, so it needs no lock, and initialising one thread does nothing for
// another.
thread_local ThreadCom threadCom;

int HexValue(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads count hexadecimal digits at text[at]; false at any other character.
bool ReadHex(LPCOLESTR text, size_t at, int count, uint64_t& value) {
    // The caller must have proved that count characters exist from at on. The longest group read
    // here has 12 digits, 48 bits, so the shifts never overflow value.
    value = 0;
    for (int i = 0; i < count; ++i) {
        const int digit = HexValue(text[at + i]);
        if (digit < 0) return false;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return true;
}

typedef HRESULT(STDMETHODCALLTYPE* GetClassObjectFunction)(REFCLSID, REFIID, LPVOID*);

// Libraries that CoCreateInstance loaded, by path: loaded once, kept loaded.
std::mutex serversLock;
// Callers hold serversLock while they use the returned map.
std::map<std::string, HMODULE>& LoadedServers() {
    static std::map<std::string, HMODULE> servers;
    return servers;
}

HMODULE LoadServer(const std::string& path) {
    // Held across the load as well, so two threads asking for the same path cannot both load it. A
    // failed load is not recorded, and the next call tries again.
    std::lock_guard<std::mutex> lock(serversLock);
    auto& servers = LoadedServers();
    auto found = servers.find(path);
    if (found != servers.end()) return found->second;
    orvek::platform::WideString wide;
    if (!orvek::platform::WideFromAnsi(path.c_str(), wide)) return nullptr;
    HMODULE module = LoadLibraryW(wide.c_str());
    if (module != nullptr) servers.emplace(path, module);
    return module;
}

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD model) {
    if (model != COINIT_MULTITHREADED && model != COINIT_APARTMENTTHREADED) return E_INVALIDARG;
    if (threadCom.count == 0) {
        threadCom.model = model;
        threadCom.count = 1;
        return S_OK;
    }
    // The count stays as it was, so a caller that gets this error must not call CoUninitialize for
    // it.
    if (threadCom.model != model) return RPC_E_CHANGED_MODE;
    ++threadCom.count;
    return S_FALSE;
}

void CoUninitialize() {
    // A surplus call is ignored instead of wrapping the unsigned count. At zero the thread may
    // choose either model anew; loaded servers stay loaded.
    if (threadCom.count > 0) --threadCom.count;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (text == nullptr || clsid == nullptr) return E_INVALIDARG;
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: 38 characters; the length is
    // checked unit by unit so that a short text is never read beyond its end.
    constexpr size_t kLength = 38;
    for (size_t i = 0; i < kLength; ++i)
        if (text[i] == 0) return CO_E_CLASSSTRING;
    if (text[kLength] != 0 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        return CO_E_CLASSSTRING;
    uint64_t data1, data2, data3, pair, node;
    if (!ReadHex(text, 1, 8, data1) || !ReadHex(text, 10, 4, data2) || !ReadHex(text, 15, 4, data3) ||
        !ReadHex(text, 20, 4, pair) || !ReadHex(text, 25, 12, node))
        return CO_E_CLASSSTRING;
    // Written only after every group has parsed, so a malformed text leaves the caller's clsid
    // untouched.
    clsid->Data1 = static_cast<uint32_t>(data1);
    clsid->Data2 = static_cast<uint16_t>(data2);
    clsid->Data3 = static_cast<uint16_t>(data3);
    // The last eight bytes keep the order of the text whatever the host's byte order: a pair C000
    // gives C0, 00, and a node 000000000046 puts 46 in Data4[7], where the shift is 0.
    clsid->Data4[0] = static_cast<uint8_t>(pair >> 8);
    clsid->Data4[1] = static_cast<uint8_t>(pair);
    for (int i = 0; i < 6; ++i) clsid->Data4[2 + i] = static_cast<uint8_t>(node >> (8 * (5 - i)));
    return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
    std::string narrow;
    if (!orvek::platform::AnsiFromWide(progId, narrow) || narrow.empty()) return CO_E_CLASSSTRING;
    std::string text;
    if (!orvek::platform::com_registry::ClassOfProgId(narrow, text)) return CO_E_CLASSSTRING;
    orvek::platform::WideString wide;
    if (!orvek::platform::WideFromAnsi(text.c_str(), wide)) return CO_E_CLASSSTRING;
    // The registered text passes the same strict parse, so a malformed entry also ends in
    // CO_E_CLASSSTRING.
    return CLSIDFromString(wide.c_str(), clsid);
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (threadCom.count == 0) return CO_E_NOTINITIALIZED;
    // Only in-process servers exist here.
    if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    std::string path;
    if (!orvek::platform::com_registry::ServerOfClass(clsid, path)) return REGDB_E_CLASSNOTREG;
    HMODULE module = LoadServer(path);
    if (module == nullptr) return CO_E_DLLNOTFOUND;
    auto getClassObject = orvek::platform::LibraryFunction<GetClassObjectFunction>(module, "DllGetClassObject");
    if (getClassObject == nullptr) return CO_E_ERRORINDLL;
    IClassFactory* factory = nullptr;
    HRESULT result = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(result)) return result;
    if (factory == nullptr) return E_UNEXPECTED;
    result = factory->CreateInstance(outer, riid, object);
    // The factory reference is dropped whether or not creation succeeded. The object's code stays
    // mapped because LoadServer never unloads a module.
    factory->Release();
    return result;
}

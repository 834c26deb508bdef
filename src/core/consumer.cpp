// Messages from the library itself and from a storage provider reach the
// host's callback here, in the host's ANSI code page; a provider's events
// reach it when it also implements IKTCallback2.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/kt_file.h"

namespace orvek {
namespace {

DWORD MapMessageType(DWORD type) { return type >= 1 && type <= 3 ? type : 0; }
DWORD MapMessageKind(DWORD kind) { return kind == 1 || kind == 2 ? kind : 0; }

// Calls into the host's callback object. Its class may come without run-time
// type information (a host built with -fno-rtti), which the sanitizer's
// vptr check would take for a bad object; the call itself is sound.
#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 8)
#define ORVEK_CALLS_HOST_OBJECT __attribute__((no_sanitize("vptr")))
#else
#define ORVEK_CALLS_HOST_OBJECT
#endif

DWORD MapEventCode(DWORD code) { return code <= 2 ? code + 1 : 0; }

// The host's callback as IKTCallback2, or null. The run-time type query
// reads the type information that the host's compiler put in front of the
// object's virtual function table (the Itanium C++ ABI of g++, clang and
// mingw-w64). A host built without run-time type information leaves a null
// there, on which the query itself would crash: such a callback is taken as
// one without events.
IKTCallback2* AsCallback2(IKTCallback* callback) {
    if (callback == nullptr) return nullptr;
#if defined(__GNUC__)
    const void* const* table = *reinterpret_cast<const void* const* const*>(callback);
    if (table == nullptr || table[-1] == nullptr) return nullptr;
#endif
    return dynamic_cast<IKTCallback2*>(callback);
}

size_t WideLength(LPCWSTR text) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

}  // namespace

ORVEK_CALLS_HOST_OBJECT HRESULT YKTFile::ConsumeMessage(DWORD type, DWORD kind, LPCWSTR text) {
    if (m_callback == nullptr) return S_FALSE;
    DWORD mappedType = MapMessageType(type);
    DWORD mappedKind = MapMessageKind(kind);
    if (text == nullptr) {
        m_callback->OnMessage(mappedType, mappedKind, nullptr);
        return S_OK;
    }
    // Four bytes per character hold any UTF-16 text in UTF-8; a short
    // message stays on the stack. A text too long for one conversion call
    // is announced without words rather than cut.
    size_t units = WideLength(text) + 1;
    if (units > static_cast<size_t>(INT_MAX)) {
        m_callback->OnMessage(mappedType, mappedKind, nullptr);
        return S_OK;
    }
    const int length = static_cast<int>(units);
    char local[128];
    std::vector<char> heap;
    char* buffer = local;
    int capacity = static_cast<int>(sizeof local);
    if (units > sizeof local / 4) {
        // Past INT_MAX the conversion is asked for its size instead.
        capacity = units <= static_cast<size_t>(INT_MAX) / 4 ? static_cast<int>(units * 4) : 0;
        heap.resize(static_cast<size_t>(capacity));
        buffer = heap.data();
    }
    int converted = capacity > 0 ? WideCharToMultiByte(CP_THREAD_ACP, 0, text, length, buffer, capacity, nullptr,
                                                       nullptr)
                                 : 0;
    if (converted == 0 && (capacity == 0 || GetLastError() == ERROR_INSUFFICIENT_BUFFER)) {
        int needed = WideCharToMultiByte(CP_THREAD_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
        if (needed > 0) {
            heap.resize(static_cast<size_t>(needed));
            buffer = heap.data();
            converted = WideCharToMultiByte(CP_THREAD_ACP, 0, text, length, buffer, needed, nullptr, nullptr);
        }
    }
    // A text the code page cannot carry is still announced, without words.
    m_callback->OnMessage(mappedType, mappedKind, converted > 0 ? buffer : nullptr);
    return S_OK;
}

ORVEK_CALLS_HOST_OBJECT HRESULT YKTFile::ConsumeEvent(DWORD code) {
    IKTCallback2* callback2 = AsCallback2(m_callback);
    if (callback2 == nullptr) return S_FALSE;
    callback2->OnEvent(Handle(), MapEventCode(code));
    return S_OK;
}

}  // namespace orvek

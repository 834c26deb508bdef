// Messages from the library itself and from a storage provider reach the
// host's callback here, in the host's ANSI code page.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/kt_file.h"

namespace orvek {
namespace {

DWORD MapMessageType(DWORD type) { return type >= 1 && type <= 3 ? type : 0; }
DWORD MapMessageKind(DWORD kind) { return kind == 1 || kind == 2 ? kind : 0; }

size_t WideLength(LPCWSTR text) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

}  // namespace

HRESULT YKTFile::ConsumeMessage(DWORD type, DWORD kind, LPCWSTR text) {
    if (m_callback == nullptr) return S_FALSE;
    DWORD mappedType = MapMessageType(type);
    DWORD mappedKind = MapMessageKind(kind);
    if (text == nullptr) {
        m_callback->OnMessage(mappedType, mappedKind, nullptr);
        return S_OK;
    }
    // Four bytes per character hold any UTF-16 text in UTF-8; a short
    // message stays on the stack.
    size_t units = WideLength(text) + 1;
    char local[128];
    std::vector<char> heap;
    char* buffer = local;
    int capacity = static_cast<int>(sizeof local);
    if (units * 4 > sizeof local) {
        heap.resize(units * 4);
        buffer = heap.data();
        capacity = static_cast<int>(heap.size());
    }
    int converted = WideCharToMultiByte(CP_THREAD_ACP, 0, text, static_cast<int>(units), buffer, capacity,
                                        nullptr, nullptr);
    if (converted == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        int needed = WideCharToMultiByte(CP_THREAD_ACP, 0, text, static_cast<int>(units), nullptr, 0, nullptr,
                                         nullptr);
        if (needed > 0) {
            heap.resize(static_cast<size_t>(needed));
            buffer = heap.data();
            converted = WideCharToMultiByte(CP_THREAD_ACP, 0, text, static_cast<int>(units), buffer, needed,
                                            nullptr, nullptr);
        }
    }
    // A text the code page cannot carry is still announced, without words.
    m_callback->OnMessage(mappedType, mappedKind, converted > 0 ? buffer : nullptr);
    return S_OK;
}

}  // namespace orvek

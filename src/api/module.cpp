#include "api/export.h"

#ifdef _WIN32
namespace {
HMODULE g_module = nullptr;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    return TRUE;
}

HMODULE orvek::api::ThisModule() { return g_module; }
#else
namespace {
// Any address inside the library identifies it to the dynamic loader.
const char g_anchor = 0;
}  // namespace

HMODULE orvek::api::ThisModule() { return const_cast<char*>(&g_anchor); }
#endif

// The COM services orvek uses, for POSIX: thread initialisation bookkeeping,
// class identifiers from text and from ProgIDs, and in-process object
// creation through the registry file. Same names, arguments and results as
// ole32 on Windows; only what the library needs is here.
#ifndef ORVEK_PLATFORM_POSIX_COM_H
#define ORVEK_PLATFORM_POSIX_COM_H

#include "orvek/posix/wintypes.h"

#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9)

// Per thread, as on Windows: the first call picks the model and returns
// S_OK, later calls with the same model return S_FALSE and count, a call
// with the other model fails with RPC_E_CHANGED_MODE and counts nothing.
// Every successful call is undone by one CoUninitialize on the same thread.
HRESULT CoInitializeEx(LPVOID reserved, DWORD model);
void CoUninitialize();

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hexadecimal digits of either
// case; CO_E_CLASSSTRING for anything else.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);

// Through the [ProgID] section of the registry file (ORVEK_COM_REGISTRY, else
// $XDG_CONFIG_HOME/orvek/registry.ini, else ~/.config/orvek/registry.ini);
// ProgIDs compare without regard to case. CO_E_CLASSSTRING when the file does
// not list the ProgID.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);

// Loads the library that the [CLSID] section of the registry file names for
// the class (an absolute path; anything else counts as unregistered), asks
// its DllGetClassObject for the class factory and lets the factory create
// the object. The library stays loaded for the rest of the process, as COM
// keeps in-process servers loaded. The calling thread must be initialised.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object);

#endif

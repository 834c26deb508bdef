// The Windows types orvek's interface is written in: the real SDK on
// Windows, the project's own POSIX equivalents elsewhere.
#ifndef ORVEK_WINTYPES_H
#define ORVEK_WINTYPES_H

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#else
#include "orvek/posix/wintypes.h"
#endif

#endif

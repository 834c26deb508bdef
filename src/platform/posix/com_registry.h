// The registry file that stands in for the Windows class registry on POSIX:
//
//     [ProgID]
//     Vendor.Provider.1 = {CLSID}
//     [CLSID]
//     {CLSID} = /absolute/path/libprovider.so
//
// Named by ORVEK_COM_REGISTRY, else $XDG_CONFIG_HOME/orvek/registry.ini, else
// ~/.config/orvek/registry.ini. It is read at every lookup, so that a change
// needs no restart. Section and ProgID names compare without regard to case,
// class identifiers as identifiers, values are trimmed.
//
// The file names the code a host loads, so it is taken only as far as it is
// the user's own: a privileged process (setuid and the like) reads none of
// the three variables and so no registry file, and a file that is unsafe to
// follow (config_file.h) lists nothing.
#ifndef ORVEK_PLATFORM_POSIX_COM_REGISTRY_H
#define ORVEK_PLATFORM_POSIX_COM_REGISTRY_H

#include <string>

#include "orvek/posix/wintypes.h"

namespace orvek::platform::com_registry {

// The path of the registry file; false when neither variable nor home is
// set, or when the process runs with more rights than its caller.
bool RegistryFilePath(std::string& path);

// The class identifier text listed for a ProgID.
bool ClassOfProgId(const std::string& progId, std::string& clsidText);

// The server library listed for a class. Only an absolute path counts: a
// relative one would depend on the working directory of the host.
bool ServerOfClass(REFCLSID clsid, std::string& path);

}  // namespace orvek::platform::com_registry

#endif

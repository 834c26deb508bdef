// Why the library's reading of a file ended: at the end of its objects, or
// at damage, which the walk of the file then places and explains.
#ifndef ORVEK_CLI_READ_END_H
#define ORVEK_CLI_READ_END_H

#include <cstdint>
#include <optional>
#include <string>

#include "log_file.h"

namespace orvek::cli {

// After file.Next() gave no object: none when the reading ended behind the
// file's last object, else one line saying after which object it stopped
// and why. objectsRead: the objects read before; fromStart: whether they
// were read from the first object on (not from where a time seek went).
std::optional<std::string> WhyReadingEnded(const LogFile& file, uint64_t objectsRead, bool fromStart);

}  // namespace orvek::cli

#endif

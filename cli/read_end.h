// Why the library's reading of a file ended: at the end of its readable
// part (file_ending.h), or at damage, which the walk of the file then places
// and explains.
#ifndef ORVEK_CLI_READ_END_H
#define ORVEK_CLI_READ_END_H

#include <cstdint>
#include <optional>
#include <string>

#include "file_ending.h"
#include "log_file.h"

namespace orvek::cli {

// After file.Next() gave no object: none when the reading ended at the end
// of the file's readable part, else one line saying after which object it
// stopped and why. objectsRead: the objects read before; fromStart: whether
// they were read from the first object on (not from where a time seek
// went).
std::optional<std::string> WhyReadingEnded(const LogFile& file, uint64_t objectsRead, bool fromStart);

// After file.Next() gave no object: throws ToolError when the reading ended
// short of the file's readable part, or at damage (whatever a seek passed
// over, so that a selection never hides a file cut short); the message
// names `orvek recover` where that gets the intact part out. Returns how
// the file ended (of a closed file read to its end without a sign of
// trouble, without walking it).
FileEnding CheckReadToEnd(const LogFile& file, uint64_t objectsRead, bool fromStart);

// Says on standard error that the file at path was never closed, when the
// ending says so: what a reader got is all there is, but not a closed file.
void NoteUnclosed(const std::string& path, const std::optional<FileEnding>& ending);

// The advice that ends the message of a damaged file.
std::string RecoverAdvice(const std::string& path);

}  // namespace orvek::cli

#endif

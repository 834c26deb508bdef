// A file whose objects are not stored in time order says so in a comment
// attribute, which the import writes and cut and merge carry with the other
// attributes: the number of frames stored after a later one. A time window
// cannot end at the first object past it in such a file, nor begin where the
// time seek lands, so the selection reads it whole and takes each object by
// its own time.
#ifndef ORVEK_CLI_TIME_ORDER_H
#define ORVEK_CLI_TIME_ORDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "extras.h"

namespace orvek::cli {

inline const std::string kOutOfOrderAttribute = "frames.outOfTimeOrder";

// The count the attributes give, 0 without it (or for a value that is no count).
uint64_t FramesOutOfOrder(const std::vector<CommentAttribute>& comments);

}  // namespace orvek::cli

#endif

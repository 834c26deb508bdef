/*
 * Finds the out-of-order count among a file's comment attributes; the first attribute of that name
 * decides, and an empty value or a non-digit gives 0.
 */
#include "time_order.h"

namespace orvek::cli {

uint64_t FramesOutOfOrder(const std::vector<CommentAttribute>& comments) {
    for (const CommentAttribute& attribute : comments) {
        if (attribute.name != kOutOfOrderAttribute) continue;
        uint64_t count = 0;
        for (char c : attribute.value) {
            if (c < '0' || c > '9' || count > UINT64_MAX / 10) return 0;
            count = count * 10 + static_cast<uint64_t>(c - '0');
        }
        return count;
    }
    return 0;
}

}  // namespace orvek::cli
